"""One-time upload URLs of the simulator: an HTTP PUT to any path stores its body on disk,
streamed in pieces, never whole in memory.

The script may hold
  "uploads": {"<path>": action, "*": action}    how a PUT to that path is answered
An action is {} (store and answer 201), or
  {"http": status}   read and drop the body, answer with that status
  {"hold": seconds}  record the start, read nothing for that long (the client sees a
                     stalled transfer), then go on as {}
  {"holdWhile": path}
                     record the start, read nothing while the file at that path exists
                     (a test removes it once it has seen the transfer under way), then
                     go on as {}
  {"drop": bytes}    read at most that many bytes of the body, then close the connection
                     without an answer (a connection lost mid-transfer)
  {"sequence": [action, ...]}
                     the n-th PUT the rule applies to gets the n-th action; once the list
                     is used up, PUTs are stored as with {}
Each PUT is recorded as a line with method "PUT", path, status, size (bytes received),
complete (the whole announced body arrived), stored (the file that holds it, for a
complete 201), start and end; a held PUT is first recorded with "phase": "begun".
"""
import os
import threading
import time
import urllib.parse

CHUNK = 1 << 20
ZEROS = bytes(CHUNK)

_sequence_lock = threading.Lock()
_sequence_used = {}  # rule key -> how many PUTs it has answered


def _resolved(rules, path):
    """The action for a PUT to the path, a sequence's next step taken."""
    key = path if path in rules else "*"
    action = rules.get(key, {})
    if "sequence" not in action:
        return action
    with _sequence_lock:
        used = _sequence_used.get(key, 0)
        _sequence_used[key] = used + 1
    steps = action["sequence"]
    return steps[used] if used < len(steps) else {}


def stored_path(record_path, url_path):
    folder = os.path.join(os.path.dirname(os.path.abspath(record_path)), "files")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, urllib.parse.quote(url_path, safe=""))


def handle_put(handler, store=None):
    """With a store (storage.py) that claims the path, the body goes where it says and a
    complete 201 is handed to it; the script's rules still come first."""
    appliance = handler.appliance
    start = time.monotonic()
    script = appliance.script()
    rules = script.get("uploads", {})
    action = _resolved(rules, handler.path)
    claim = store.claim_put(handler.path) if store is not None and "storage" in script else None
    if claim is not None and "http" not in action and claim.status != 201:
        action = dict(action, http=claim.status)
    entry = {"method": "PUT", "path": handler.path, "start": start, "expect": handler.headers.get("Expect")}
    if "hold" in action:
        appliance.record(dict(entry, phase="begun"))
        time.sleep(action["hold"])
    if "holdWhile" in action:
        appliance.record(dict(entry, phase="begun"))
        while os.path.exists(action["holdWhile"]):
            time.sleep(0.05)

    length = int(handler.headers.get("Content-Length", "0"))
    if "drop" in action:
        handler.rfile.read(min(action["drop"], length))
        appliance.record(dict(entry, status=None, size=0, complete=False, dropped=True, end=time.monotonic()))
        handler.close_connection = True
        return
    status = action.get("http", 201)
    target = None
    if status == 201:
        target = claim.target if claim is not None else stored_path(appliance.record_path, handler.path)
    received = 0
    partial = target + ".part" if target else None
    out = open(partial, "wb") if partial else None
    try:
        while received < length:
            piece = handler.rfile.read(min(CHUNK, length - received))
            if not piece:
                break
            received += len(piece)
            # A comparison stops at the first byte that is not zero; counting zeros read
            # every byte in Python's own loop and held whole uploads to its speed.
            if out and piece == ZEROS[:len(piece)]:
                out.seek(len(piece), os.SEEK_CUR)  # zeros stay holes: a sparse file stays sparse
            elif out:
                out.write(piece)
    except OSError:
        pass
    finally:
        if out:
            out.truncate(out.tell())
            out.close()
    complete = received == length
    if partial:
        if complete:
            os.replace(partial, target)
        else:
            os.unlink(partial)
    entry.update(status=status, size=received, complete=complete, end=time.monotonic())
    if complete and target:
        entry["stored"] = target
        if claim is not None:
            store.put_done(handler.path, target, entry)
    appliance.record(entry)
    if not complete:
        handler.close_connection = True
        return
    handler.answer(status, b"" if status == 201 else b"Simulated HTTP error")
