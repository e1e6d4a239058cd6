"""The simulator's stateful answers: the session-key exchange and the restore password.
Written apart from the service's code, with Python's integers and the cryptography
package's triple DES, so both sides check each other.

Script entries used here (see simulator.py):
  "bootstrapKey": "<text>"      the key of the session.* calls, for every user
  an action {"stateful": "keyExchange"}      answers session.createClientSession and
      session.createUserSession: [identifier, public value] -> this side's public value;
      from then on that HTTP user's other calls are checked under the agreed key
  an action {"stateful": "restorePassword"}  deciphers the first parameter under the
      first 32 bytes of the user's agreed key and records the pair as "deciphered";
      user.setRestorePassword keeps the second text as the user's restore password,
      user.applyRestorePassword answers whether the second text is that password
"""
import base64
import secrets
import threading
import xmlrpc.client

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

# The SKIP 1024-bit prime, generator 2.
P = int(
    "F488FD584E49DBCD20B49DE49107366B336C380D451D0F7C88B31C7C5B2D8EF6F3C923C043F0A55B188D8EBB558CB85D"
    "38D334FD7C175743A31D186CDE33212CB52AFF3CE1B1294018118D7C84A70A72D686C40319C807297ACA950CD9969FAB"
    "D00A509B0246D3083D66A45D419F9C7CBD894B221926BAABA25EC355E92F78C7", 16)
G = 2

_lock = threading.Lock()
_agreed_keys = {}        # HTTP user -> session key bytes
_restore_passwords = {}  # user id -> restore password


def method_of(body):
    try:
        return xmlrpc.client.loads(body)[1]
    except Exception:
        return None


def key_for(script, user, body, key_hex):
    """The hex key that must sign this request: the bootstrap key for the session calls,
    the agreed key for a user that has exchanged one, else the script's key_hex."""
    method = method_of(body)
    if method is not None and method.startswith("session.") and "bootstrapKey" in script:
        return script["bootstrapKey"].encode("utf-8").hex()
    with _lock:
        agreed = _agreed_keys.get(user)
    if agreed is not None and method is not None and not method.startswith("session."):
        return agreed.hex()
    return key_hex


def decode_pair(text):
    """Splits "<length>.<first><second>", the length counted in UTF-16 code units."""
    digits, dot, rest = text.partition(".")
    if not dot or not digits.isdigit():
        raise ValueError("not a pair text")
    units = rest.encode("utf-16-le")
    length = int(digits) * 2
    if length > len(units):
        raise ValueError("length beyond the text")
    return units[:length].decode("utf-16-le"), units[length:].decode("utf-16-le")


def decipher(text, key):
    if len(key) < 32:
        raise ValueError("key too short")
    decryptor = Cipher(algorithms.TripleDES(key[:24]), modes.CBC(key[24:32])).decryptor()
    padded = decryptor.update(base64.b64decode(text, validate=True)) + decryptor.finalize()
    unpadder = padding.PKCS7(64).unpadder()
    return (unpadder.update(padded) + unpadder.finalize()).decode("utf-8")


def stateful(action, entry):
    """Turns a {"stateful": ...} action into a plain one for this request; other actions
    pass through."""
    kind = action.get("stateful")
    if kind is None:
        return action
    params = xmlrpc.client.loads(base64.b64decode(entry["body"]))[0]
    user = entry["user"]
    if kind == "keyExchange":
        if len(params) != 2 or not isinstance(params[1], str) or not params[1].isdigit():
            return {"fault": [3, "Bad key exchange parameters"]}
        peer = int(params[1])
        if not 1 < peer < P - 1:
            return {"fault": [3, "Public value out of range"]}
        exponent = int.from_bytes(secrets.token_bytes(100), "big")
        with _lock:
            _agreed_keys[user] = str(pow(peer, exponent, P)).encode("ascii")
        return {"value": ["str", str(pow(G, exponent, P))]}
    if kind == "restorePassword":
        with _lock:
            key = _agreed_keys.get(user, b"")
        try:
            first, second = decode_pair(decipher(params[0], key))
        except Exception as e:  # reported to the test through the record and a fault
            entry["decipherError"] = repr(e)
            return {"fault": [4, "Cannot decipher the password"]}
        entry["deciphered"] = [first, second]
        with _lock:
            if entry.get("method") == "user.setRestorePassword":
                _restore_passwords[user] = second
                return {"value": ["bool", True]}
            return {"value": ["bool", _restore_passwords.get(first) == second]}
    return {"fault": [1, "Unknown stateful action " + kind]}
