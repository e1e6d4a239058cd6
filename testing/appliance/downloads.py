"""The simulator's one-time download URLs: a GET of a path the script lists under
"downloads" answers that file's contents, streamed from disk in blocks, never held whole
in memory.

  "downloads": {"<path>": {"file": "/absolute/path", "once": true,
                           "after": bytes, "holdWhile": "/absolute/path"}
                          | {"http": status} | {"drop": true} | {"endless": "text"},
                "<prefix>/": {"folder": "/absolute/path"}}

"endless" answers the text over and over without a length, until the client hangs up.
"once" makes the URL one-time: a second GET of it gets 404. "holdWhile" sends the
headers and the first "after" bytes of the file (0 unless given), then nothing more while
the file at that path exists (a test removes it once it has seen the client caught in
the middle). A "folder" entry, whose path ends in "/", answers a GET of that path
followed by plain names (no "." or "..") with the regular file of those names in the
folder (never one outside it), again and again: a benchmark fetches many stored files
without listing each. A path not listed gets 404. Each GET is recorded with method
"GET", its path, the status and the bytes sent; a held one once its first bytes are out,
with "held": their count.
"""
import os
import socket
import threading
import time

BLOCK = 65536

_used = set()
_lock = threading.Lock()


def _in_folder(table, path):
    """The answer of a "folder" entry for the path, None when no such entry holds it."""
    for prefix, entry in table.items():
        if not prefix.endswith("/") or "folder" not in entry or not path.startswith(prefix):
            continue
        names = path[len(prefix):].split("/")
        if any(name in ("", ".", "..") for name in names):
            return {"http": 404}
        # Links are followed only as far as they stay in the folder.
        root = os.path.realpath(entry["folder"])
        target = os.path.realpath(os.path.join(root, *names))
        if not target.startswith(root + os.sep) or not os.path.isfile(target):
            return {"http": 404}
        return {"file": target}
    return None


def serve(handler, script, record):
    entry = {"method": "GET", "path": handler.path, "start": time.monotonic()}
    table = script.get("downloads", {})
    answer = table.get(handler.path)
    if answer is None or "folder" in answer:
        answer = _in_folder(table, handler.path)
    with _lock:
        if answer is not None and answer.get("once") and handler.path in _used:
            answer = None
        if answer is not None and answer.get("once"):
            _used.add(handler.path)
    if answer is None:
        answer = {"http": 404}
    if answer.get("drop"):
        entry["status"] = None
        entry["end"] = time.monotonic()
        record(entry)
        handler.close_connection = True
        handler.connection.shutdown(socket.SHUT_RDWR)
        return
    if "endless" in answer:
        block = answer["endless"].encode() * max(1, BLOCK // max(1, len(answer["endless"])))
        entry["status"], entry["end"] = 200, time.monotonic()
        record(entry)
        handler.close_connection = True
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        handler.send_header("Connection", "close")
        handler.end_headers()
        try:
            while True:
                handler.wfile.write(block)
        except OSError:
            pass
        return
    if "http" in answer:
        body = b"Simulated HTTP error"
        entry["status"], entry["end"] = answer["http"], time.monotonic()
        record(entry)
        handler.send_response(answer["http"])
        handler.send_header("Content-Type", "text/plain")
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)
        handler.wfile.flush()
        return
    path = answer["file"]
    size = os.path.getsize(path)
    entry["status"], entry["size"], entry["end"] = 200, size, time.monotonic()
    gate = answer.get("holdWhile")
    if gate is None:
        record(entry)
    handler.send_response(200)
    handler.send_header("Content-Type", "application/octet-stream")
    handler.send_header("Content-Length", str(size))
    handler.end_headers()
    try:
        with open(path, "rb") as f:
            if gate is not None:
                first = f.read(min(answer.get("after", 0), size))
                handler.wfile.write(first)
                handler.wfile.flush()
                record(dict(entry, held=len(first)))
                while os.path.exists(gate):
                    time.sleep(0.05)
            while True:
                block = f.read(BLOCK)
                if not block:
                    break
                handler.wfile.write(block)
        handler.wfile.flush()
    except OSError:
        # The client hung up in the middle (a test killed it).
        handler.close_connection = True
