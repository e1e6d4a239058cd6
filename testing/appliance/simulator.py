"""The appliance simulator: an independent XML-RPC peer for the tests, written with
Python's standard HTTP server and xmlrpc.client only.

  simulator.py --address 127.x.y.z --port 80 --script SCRIPT.json --record RECORD.jsonl

It prints "READY" once it listens, exits with status 3 when the address is taken and 4
when it may not bind there, and ends when its standard input closes (its test is gone).

The script (JSON, read again before every request, so a test can change it between calls):
  {"keys":    {"<HTTP user>": "<hex key>", "*": "<hex key for any other user>"},
   "methods": {"<method>": [action, ...]},   actions used in turn, the last one repeats;
                                             "<method>@<HTTP user>" is that user's own
                                             queue (a client's work items, say), used
                                             before the method's shared one
   "default": action,                        for methods not listed
   "round": N,                               a new value starts every method's turns
                                             again from its first action
   "downloads": {"<path>": ...},             files answered to GET (downloads.py)
   "storage": {...}}                         an appliance that stores files (storage.py),
                                             which also reports its disk's figures
An action is one of
  {"value": <tagged value>}   a methodResponse with that value (tagged.py)
  {"fault": [code, "text"]}   a fault response
  {"http": status}            an HTTP error status with a short body
  {"raw": "text"}             the text as it stands, as the response body
  {"drop": true}              the connection closed without any answer
  {"flood": bytes}            a methodResponse of exactly that many bytes (one long string),
                              streamed in pieces with its Content-Length
  {"flood": "endless"}        a methodResponse whose string never ends, chunked, until the
                              client closes the connection
  {"stateful": "<kind>"}      answered by sessions.py (session keys, restore password)
with an optional "delay": seconds before answering.

With an "appliance" entry the simulator also keeps an appliance's records and answers
the calls of a session start from them (appliance_state.py), and agrees session keys
(session.createClientSession, session.createUserSession) unless "methods" says otherwise.
  --state FILE   where it writes those records as JSON after every change

Every request is checked against HTTP Basic authentication whose password is the Base64
text of HMAC-SHA1 of the exact body under the user's key; a request that fails the
check gets 401. Each request is recorded as one JSON line: method, params (tagged), user,
authorized, path, body (Base64), start and end (monotonic seconds of the simulator).
"""
import argparse
import base64
import errno
import hashlib
import hmac
import http.server
import json
import os
import socket
import sys
import threading
import time
import xmlrpc.client

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tagged import tagged, untagged  # noqa: E402
import sessions  # noqa: E402
import files  # noqa: E402
import downloads  # noqa: E402
import storage  # noqa: E402
from appliance_state import ApplianceState  # noqa: E402

UNKNOWN_METHOD = {"fault": [1, "Unknown method"]}


class Appliance:
    def __init__(self, script_path, record_path, state=None, store=None):
        self.script_path = script_path
        self.record_path = record_path
        self.lock = threading.Lock()
        self.turns = {}
        self.round = None
        self.state = state
        self.store = store

    def script(self):
        with open(self.script_path) as f:
            return json.load(f)

    def action_for(self, script, method, user=None):
        methods = script.get("methods", {})
        key = "%s@%s" % (method, user)
        if user is None or not methods.get(key):
            key = method
        actions = methods.get(key)
        if not actions:
            if "storage" in script and self.store is not None and self.store.handles(method):
                return {"stateful": "storage"}
            if "appliance" in script and self.state is not None:
                if self.state.handles(method):
                    return {"stateful": "appliance"}
                if method in ("session.createClientSession", "session.createUserSession"):
                    return {"stateful": "keyExchange"}
            return script.get("default", UNKNOWN_METHOD)
        with self.lock:
            if script.get("round") != self.round:
                self.round, self.turns = script.get("round"), {}
            turn = self.turns.get(key, 0)
            self.turns[key] = turn + 1
        return actions[min(turn, len(actions) - 1)]

    def record(self, entry):
        with self.lock, open(self.record_path, "a") as f:
            f.write(json.dumps(entry) + "\n")


class Flood:
    """An answer far longer than any real one, written piece by piece so that the
    simulator never holds it: a fixed number of bytes, or no end at all."""
    HEAD = b"<?xml version='1.0'?>\n<methodResponse><params><param><value><string>"
    TAIL = b"</string></value></param></params></methodResponse>\n"
    PIECE = b"x" * (1 << 20)

    def __init__(self, size):
        self.size = None if size == "endless" else int(size)

    def send(self, handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "text/xml")
        if self.size is None:
            handler.send_header("Transfer-Encoding", "chunked")
        else:
            handler.send_header("Content-Length", str(self.size))
        handler.end_headers()
        handler.close_connection = True
        try:
            if self.size is None:
                handler.wfile.write(b"%x\r\n%s\r\n" % (len(self.HEAD), self.HEAD))
                while True:
                    handler.wfile.write(b"%x\r\n%s\r\n" % (len(self.PIECE), self.PIECE))
            wrapped = self.size >= len(self.HEAD) + len(self.TAIL)
            filler = self.size - len(self.HEAD) - len(self.TAIL) if wrapped else self.size
            handler.wfile.write(self.HEAD if wrapped else b"")
            while filler:
                piece = self.PIECE[:min(filler, len(self.PIECE))]
                handler.wfile.write(piece)
                filler -= len(piece)
            handler.wfile.write(self.TAIL if wrapped else b"")
            handler.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass


class LongWork:
    """A work item whose list is long (a restore of many files): written element by
    element with chunked encoding, so that the simulator never holds its whole text."""
    ELEMENTS = 1000   # the shortest list answered this way
    PIECE = 1 << 20

    def __init__(self, item):
        self.item = item

    @staticmethod
    def wanted(value):
        args = value.get("args") if isinstance(value, dict) else None
        return bool(args) and isinstance(args[0], list) and len(args[0]) >= LongWork.ELEMENTS

    def summary(self):
        return {"method": self.item.get("method"), "elements": len(self.item["args"][0])}

    def send(self, handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "text/xml")
        handler.send_header("Transfer-Encoding", "chunked")
        handler.end_headers()
        pending = []
        size = 0

        def write(text):
            nonlocal size
            pending.append(text.encode("utf-8"))
            size += len(pending[-1])
            if size >= self.PIECE:
                flush()

        def flush():
            nonlocal size
            if size:
                handler.wfile.write(b"%x\r\n%s\r\n" % (size, b"".join(pending)))
                pending.clear()
                size = 0

        rest = {key: value for key, value in self.item.items() if key != "args"}
        try:
            write("<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><struct>\n")
            for key, value in rest.items():
                write("<member>\n<name>%s</name>\n%s</member>\n" % (xmlrpc.client.escape(key), _value_text(value)))
            write("<member>\n<name>args</name>\n<value><array><data>\n<value><array><data>\n")
            for element in self.item["args"][0]:
                write(_value_text(element))
            write("</data></array></value>\n")
            for value in self.item["args"][1:]:
                write(_value_text(value))
            write("</data></array></value>\n</member>\n</struct></value>\n</param>\n</params>\n"
                  "</methodResponse>\n")
            flush()
            handler.wfile.write(b"0\r\n\r\n")
            handler.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            handler.close_connection = True


def _value_text(value):
    """One value's XML-RPC text ("<value>...</value>"), as xmlrpc.client writes it."""
    text = xmlrpc.client.dumps((value,), allow_none=True)
    return text[len("<params>\n<param>\n"):-len("</param>\n</params>\n")]


def expected_password(key_hex, body):
    digest = hmac.new(bytes.fromhex(key_hex), body, hashlib.sha1).digest()
    return base64.b64encode(digest).decode("ascii")


def basic_credentials(header):
    if not header or not header.startswith("Basic "):
        return None, None
    try:
        user, _, password = base64.b64decode(header[6:]).decode("utf-8").partition(":")
    except (ValueError, UnicodeDecodeError):
        return None, None
    return user, password


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    appliance = None

    def log_message(self, format, *args):
        pass

    def setup(self):
        super().setup()
        # Headers and body leave in two writes; without this each answer waits for the
        # client's delayed acknowledgement.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def do_POST(self):
        start = time.monotonic()
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        script = self.appliance.script()
        user, password = basic_credentials(self.headers.get("Authorization"))
        keys = script.get("keys", {})
        key = keys.get(user, keys.get("*")) if user is not None else None
        key = sessions.key_for(script, user, body, key)
        authorized = key is not None and hmac.compare_digest(password, expected_password(key, body))
        entry = {"path": self.path, "user": user, "authorized": authorized,
                 "body": base64.b64encode(body).decode("ascii"), "start": start}
        try:
            params, method = xmlrpc.client.loads(body)
            entry["method"], entry["params"] = method, tagged(list(params))
        except Exception as e:  # a request we cannot read is recorded and refused
            entry["method"], entry["error"] = None, repr(e)

        if not authorized:
            reply = (401, b"Unauthorized", [("WWW-Authenticate", 'Basic realm="appliance"')])
        elif entry["method"] is None:
            reply = (400, b"Bad request", [])
        else:
            if "appliance" in script and self.appliance.state is not None:
                self.appliance.state.sync(script["appliance"])
            if "storage" in script and self.appliance.store is not None:
                self.appliance.store.take_orders(script["storage"])
            action = self.appliance.action_for(script, entry["method"], user)
            if action.get("stateful") == "storage":
                action = storage.answer(self.appliance.store, script["storage"], entry["method"], list(params), user)
                if "plain" in action and LongWork.wanted(action["plain"]):
                    entry["answer"] = LongWork(action["plain"]).summary()
                else:
                    entry["answer"] = tagged(action["plain"]) if "plain" in action else action
            if action.get("stateful") == "appliance":
                action = self.appliance.state.answer(script["appliance"], entry["method"], list(params))
                if (entry["method"] == "config.getApplianceInfo" and "plain" in action and "storage" in script
                        and self.appliance.store is not None):
                    action = {"plain": self.appliance.store.disk_figures(script["storage"], action["plain"])}
            action = sessions.stateful(action, entry)
            reply = self.reply_for(action)
        # Recorded before the answer goes out, so a test that has its answer finds the
        # request in the record; "end" is when the answer began.
        entry["end"] = time.monotonic()
        self.appliance.record(entry)
        if reply is None:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        else:
            self.answer(*reply)

    def do_PUT(self):
        files.handle_put(self, self.appliance.store)

    def do_GET(self):
        script = self.appliance.script()
        answer = self.appliance.store.download_answer(self.path, script["storage"]) if "storage" in script else None
        if answer is not None:
            script = dict(script, downloads=dict(script.get("downloads", {}), **{self.path: answer}))
        downloads.serve(self, script, self.appliance.record)

    def reply_for(self, action):
        """(status, body, headers) for the action, or None to drop the connection."""
        time.sleep(action.get("delay", 0))
        if action.get("drop"):
            return None
        if "http" in action:
            return (action["http"], b"Simulated HTTP error", [])
        if "fault" in action:
            code, text = action["fault"]
            fault = xmlrpc.client.Fault(code, text)
            return (200, xmlrpc.client.dumps(fault, methodresponse=True).encode("utf-8"), [])
        if "raw" in action:
            return (200, action["raw"].encode("utf-8"), [])
        if "flood" in action:
            return (200, Flood(action["flood"]), [])
        if "plain" in action and LongWork.wanted(action["plain"]):
            return (200, LongWork(action["plain"]), [])
        if "plain" in action:
            value = (action["plain"],)
            return (200, xmlrpc.client.dumps(value, methodresponse=True, allow_none=True).encode("utf-8"), [])
        value = (untagged(action["value"]),)
        return (200, xmlrpc.client.dumps(value, methodresponse=True, allow_none=True).encode("utf-8"), [])

    def answer(self, status, body, headers=()):
        if isinstance(body, (Flood, LongWork)):
            body.send(self)
            return
        if status in (204, 304):
            body = b""
        self.send_response(status)
        self.send_header("Content-Type", "text/xml" if status == 200 else "text/plain")
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--port", type=int, default=80)
    parser.add_argument("--script", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--state")
    args = parser.parse_args()

    port = "" if args.port == 80 else ":%d" % args.port
    state = ApplianceState(args.state, "http://%s%s/Session" % (args.address, port))
    store = storage.Storage(args.record, "http://%s%s" % (args.address, port), state)
    Handler.appliance = Appliance(args.script, args.record, state, store)
    try:
        server = http.server.ThreadingHTTPServer((args.address, args.port), Handler)
    except OSError as e:
        sys.exit(3 if e.errno == errno.EADDRINUSE else 4)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("READY", flush=True)
    sys.stdin.read()  # until the test closes our input or ends
    os._exit(0)


if __name__ == "__main__":
    main()
