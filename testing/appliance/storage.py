"""An appliance that stores files: with a "storage" entry in the script (beside the
"appliance" entry, whose shares and subscriptions it reads) the simulator takes backups
and hands out restores, so that a real service can run whole cycles against it.

  "storage": {
    "sleep": 200,               milliseconds of the "sleep" items client.getWork answers
                                when a client has nothing else to do (default 200)
    "batch": 500,               the batch size of the "syncagent.getChanges" items (default 500)
    "permitEvery": 2,           seconds after which an idle client gets another
                                "syncagent.getChanges" in place of a "sleep" (default 2),
                                so a restarted reporter is never left waiting
    "orders": [order, ...]      restore and delete orders, each queued once (by its "id")
    "listings": "held"          listings asked for are answered but kept back (listings.py)
    "fetches": "held"           changes reported are taken, but the "syncagent.filesGet" items
                                that fetch their contents are kept back, and queued once the
                                entry no longer says so (the changes stay not backed up)
    "heldDownloads": {"<relative path>": {"after": bytes, "holdWhile": path}}
                                a GET of a stored version of that file (by its path in its
                                share) sends its first "after" bytes, then nothing more while
                                the file at "holdWhile" exists: the client is caught in the
                                middle of the file (downloads.py)
    "diskSize": MB              the disk's size in megabytes (default 1 TiB): config.getApplianceInfo
                                and every "syncagent.setApplianceInfo" an announcement hands out
                                report "diskUsed" (every stored version, megabytes rounded up)
                                and "diskFree" (the rest), in megabytes as the appliance does,
                                unless the information given (the "appliance" entry's
                                "applianceInfo", or the one announced) has them
  }
An order is one of
  {"id": "r1", "restore": "<share id>", "into": "<subscription id>"[, "paths": [...]]}
      "syncagent.filesPut" with a FilePutInfo record and a one-time download URL for the
      newest stored version of every file of the share (or of the paths given) that is
      not deleted, on the work queue of the target subscription's client
  {"id": "d1", "delete": "<relative path>", "subscription": "<subscription id>"[, "timestamp": N]}
      "syncagent.fileDelete" (subscription id, relative path, time stamp, confirmation
      cookie {"order": id, "subscriptionId", "relPath"}); client.confirmFileOp records the
      cookie it hands back
  {"id": "p1", "announce": {...}}
      records the appliance learns and tells every client it knows of (peers.py)
  {"id": "s1", "store": "<share id>", "files": {"<relative path>": "/absolute/path", ...}}
      a first version of each file, as if another computer had backed it up into the share
  {"id": "s2", "store": "<share id>", "folder": "/absolute/path"[, "under": "<relative path>"]}
      the same for every regular file below the folder, by its path in it (below "under")
  {"id": "f1", "synchronised": "<subscription id>"}
      the subscription's first download is over: it becomes type 0 and its client gets
      "syncagent.setSubscriptionInfo" with action 2 (modify)
  {"id": "a1", "alert": <tagged dict>}
      "syncagent.setAlertInfo" with the alert's dictionary (tagged.py), on the work queue
      of every client the appliance knows

What a client (the HTTP user, its client id) gets from client.getWork, in this order:
its queued items; a "syncagent.getChanges" with the batch size when it had none for
"permitEvery" seconds (at once at the first call); once for each subscription of its own to a backup share (type 0) or a temporary share
(type 4, a folder restore), "syncagent.setShareInfo" and "syncagent.setSubscriptionInfo"
with action 1 (add), and for a folder restore a "syncagent.filesPut" of every stored file of
the backup of the same monitor below the share's "relpath" (the temporary share then has the
"size" of those files, as a backup share has, so that the restore's progress has a whole); once for each subscription of its own of
type 2 (download first) to a share received from another computer, "syncagent.setSubscriptionInfo"
with action 1 and a "syncagent.filesPut" of every stored file of that share; then "sleep". client.reportChanges turns each Add or Edit change into a FileGetInfo of one
"syncagent.filesGet" item (a fresh transaction and one-time upload URL each), each Delete
and Attribute Change into a "syncagent.setCompletedFiles" entry, and then queues a
"syncagent.getChanges" for the next batch. client.requestSetMetadataStream answers a
one-time URL for the metadata of the fetch order's transaction; a complete data PUT makes
a version of (share, relative path) with that metadata, and queues its
"syncagent.setCompletedFiles" entry. A stored version, a deletion, a revert or an undelete sets the share's
"size" (kilobytes, rounded up, of the newest versions of its files that are not deleted)
and each client subscribed to the share gets one "syncagent.setShareInfo" of it with
action 2 (modify) when it next has nothing else to do. A data URL already used answers 409, an unknown one
404. client.requestGetMetadataStream answers a one-time download URL of a version's
metadata (one that answers 404 when the version has none).

Bodies are streamed to and from files under "storage/" beside the record. Every stored
version, deletion and confirmation is appended as a JSON line to "storage.jsonl" there:
  {"event": "version", "share", "relpath", "data", "metadata" (path or null), "size",
   "transaction", "changeType", "posixAttributes", "date"}
  {"event": "deleted", "share", "relpath"}
  {"event": "confirmed", "cookie"}
"""
import json
import os
import threading
import time
import uuid

import listings
import peers
from tagged import untagged

UPLOAD_PREFIX = "/storage/put/"
METADATA_PREFIX = "/storage/meta/"
DOWNLOAD_PREFIX = "/storage/get/"
INT32_MAX = 2147483647
ADD, EDIT, DELETE, ATTRIBUTES = 2, 1, 3, 5
TEMPORARY = 4
ACTION_ADD = 1
ACTION_MODIFY = 2
KILOBYTE = 1024
MEGABYTE = 1024 * 1024
DEFAULT_DISK_SIZE = 1 << 20  # megabytes
SUBSCRIBED, DOWNLOAD_FIRST = 0, 2  # subscription types
STORED_MODE = 0o100644

_METHODS = ("client.getWork", "client.reportChanges", "client.requestSetMetadataStream",
            "client.requestGetMetadataStream", "client.confirmFileOp")


class Claim:
    """What a PUT to a storage path does: its status and, for 201, where the body goes."""

    def __init__(self, status, target=None):
        self.status, self.target = status, target


class Storage:
    def __init__(self, record_path, base_url, state):
        self.folder = os.path.join(os.path.dirname(os.path.abspath(record_path)), "storage")
        self.journal = os.path.join(os.path.dirname(os.path.abspath(record_path)), "storage.jsonl")
        self.base_url = base_url
        self.state = state
        self.lock = threading.Lock()
        self.queues = {}          # client id -> list of work items
        self.permitted = {}       # client id -> when it last got a getChanges
        self.announced = set()    # subscription ids whose news went out
        self.orders_done = set()
        self.uploads = {}         # upload path -> pending fetch or metadata
        self.used_uploads = set()
        self.downloads = {}       # download path -> file
        self.metadata = {}        # transaction -> metadata file
        self.versions = {}        # share id -> relpath -> list of versions
        self.deleted = {}         # share id -> set of relpaths
        self.by_transaction = {}  # transaction -> version
        self.resized = {}         # client id -> ids of shares whose size may have changed since it heard
        self.told_sizes = {}      # (client id, share id) -> the size it last heard
        self.held_listings = []   # (client ids, listing) kept back while the script says so
        self.held_fetches = []    # (client id, fetch orders) kept back while the script says so

    def handles(self, method):
        return method in _METHODS or method in listings.METHODS

    # ------------------------------------------------------------ calls

    def answer(self, config, method, params, user):
        with self.lock:
            self._take_orders(config)
            if method == "client.getWork":
                return {"plain": self._work(config, user)}
            if method == "client.reportChanges":
                return {"plain": self._report(config, user, params[0], params[1])}
            if method == "client.requestSetMetadataStream":
                return {"plain": self._metadata_upload(dict(params[0]))}
            if method == "client.requestGetMetadataStream":
                return {"plain": self._metadata_download(dict(params[0]))}
            if method in listings.METHODS:
                return {"plain": listings.answer(self, config, method, params, user)}
            if method == "client.confirmFileOp":
                self._append({"event": "confirmed", "cookie": params[0] if params else None})
                return {"plain": True}
        return {"fault": [1, "Unknown method"]}

    def take_orders(self, config):
        """Queues the script's new orders at once, whoever calls next."""
        with self.lock:
            self._take_orders(config)

    def _work(self, config, user):
        queue = self.queues.setdefault(user, [])
        now = time.monotonic()
        last = self.permitted.get(user)
        if not queue and (last is None or now - last >= config.get("permitEvery", 2)):
            queue.append(_item("syncagent.getChanges", [config.get("batch", 500)]))
        if not queue:
            self._announce(user, queue)
        if not queue:
            self._tell_sizes(user, queue)
        if not queue:
            return _item("sleep", [config.get("sleep", 200)])
        item = queue.pop(0)
        if item["method"] == "syncagent.getChanges":
            self.permitted[user] = now
        return item

    def _announce(self, user, queue):
        records = self._records()
        for sub_id, subscription in records["subscriptions"].items():
            if sub_id in self.announced or subscription.get("clientId") != user:
                continue
            share = records["shares"].get(subscription.get("shareId"))
            if share is None:
                continue
            synchronising = _synchronises(share, subscription)
            if share.get("shareType", 0) not in (0, TEMPORARY) and not synchronising:
                continue
            self.announced.add(sub_id)
            restored = self._restored_files(records, share) if share.get("shareType") == TEMPORARY else None
            if restored is not None:
                share = self._sized(share, *restored)
            # A share received is known already; a backup or restore share is told first.
            if not synchronising:
                queue.append(_item("syncagent.setShareInfo", [dict(share, action=ACTION_ADD)]))
            queue.append(_item("syncagent.setSubscriptionInfo", [dict(subscription, action=ACTION_ADD)]))
            if restored is not None:
                puts = self._puts(restored[0], sub_id, restored[1])
                if puts:
                    queue.append(_item("syncagent.filesPut", [puts]))
            elif synchronising:
                self._first_download(share, sub_id, queue)

    def _restored_files(self, records, share):
        """What a folder restore puts into its new subscription: the backup of the same
        monitor as the temporary share, and every stored file below the share's folder,
        by its path in that folder (a map to its path in the backup)."""
        backup = next((shared_id for shared_id, known in records["shares"].items()
                       if known.get("monitorId") == share.get("monitorId") and known.get("shareType", 0) == 0), None)
        folder = (share.get("relpath") or "").strip("/")
        prefix = folder + "/" if folder else ""
        files = {relpath[len(prefix):]: relpath for relpath in self.versions.get(backup, {})
                 if relpath.startswith(prefix)}
        return backup, files

    def _sized(self, share, backup, files):
        """The temporary share with the size of what it restores (kilobytes, rounded up,
        of the newest versions that are not deleted), kept in the appliance's records."""
        versions = self.versions.get(backup, {})
        deleted = self.deleted.get(backup, set())
        size = kilobytes(sum(versions[relpath][-1]["size"] for relpath in files.values()
                              if relpath not in deleted and versions.get(relpath)))
        with self.state.lock:
            kept = ((self.state.records or {}).get("shares") or {}).get(share.get("id"))
            if kept is not None and kept.get("size") != size:
                kept["size"] = size
                self.state._write()
        return dict(share, size=size)

    def _first_download(self, share, sub_id, queue):
        """A share synchronised into a folder of this computer: every stored file of the
        share, put into the new subscription."""
        puts = self._puts(share.get("id"), sub_id, {relpath: relpath for relpath in self.versions.get(share.get("id"), {})})
        if puts:
            queue.append(_item("syncagent.filesPut", [puts]))

    def _report(self, config, user, subscription_id, changes):
        subscription = self._records()["subscriptions"].get(subscription_id)
        if subscription is None:
            raise _Fault(2, "Unknown subscription %s" % subscription_id)
        share_id = subscription.get("shareId")
        monitor_id = self._monitor_of(subscription)
        fetches, completed = [], []
        for change in changes:
            relpath, kind = change.get("id"), change.get("changeType")
            if kind in (ADD, EDIT):
                transaction = str(uuid.uuid4()).upper()
                path = UPLOAD_PREFIX + uuid.uuid4().hex
                self.uploads[path] = {"kind": "data", "client": user, "share": share_id, "monitor": monitor_id,
                                      "relpath": relpath, "transaction": transaction, "change": dict(change)}
                fetches.append({"subscriptionId": subscription_id, "relPath": relpath,
                                "liaisonUrl": self.base_url + path, "transaction": transaction})
            elif kind in (DELETE, ATTRIBUTES):
                if kind == DELETE:
                    self.deleted.setdefault(share_id, set()).add(relpath)
                    self._append({"event": "deleted", "share": share_id, "relpath": relpath})
                    self._tell_size(share_id)
                elif self.versions.get(share_id, {}).get(relpath):
                    self.versions[share_id][relpath][-1]["posixAttributes"] = change.get("posixAttributes", 0)
                completed.append({"changeType": kind, "monId": monitor_id, "relPath": relpath})
        queue = self.queues.setdefault(user, [])
        if fetches and config.get("fetches") == "held":
            self.held_fetches.append((user, fetches))
        elif fetches:
            queue.append(_item("syncagent.filesGet", [fetches]))
        for entry in completed:
            self._complete(user, entry)
        queue.append(_item("syncagent.getChanges", [config.get("batch", 500)]))
        return True

    def _metadata_upload(self, info):
        share_id = info.get("shareID")
        if share_id not in self._records()["shares"]:
            raise _Fault(2, "Monitor not found for share %s" % share_id)
        path = METADATA_PREFIX + uuid.uuid4().hex
        self.uploads[path] = {"kind": "metadata", "transaction": info.get("transaction") or "",
                              "share": share_id, "relpath": info.get("relpath")}
        info["liaisonUrl"] = self.base_url + path
        return info

    def _metadata_download(self, info):
        version = self.by_transaction.get(info.get("transaction") or "")
        path = DOWNLOAD_PREFIX + uuid.uuid4().hex
        if version is not None and version.get("metadata"):
            self.downloads[path] = version["metadata"]
        info["liaisonUrl"] = self.base_url + path
        return info

    # ------------------------------------------------------------ orders

    def _take_orders(self, config):
        listings.release_held(self, config)
        if config.get("fetches") != "held":
            for user, fetches in self.held_fetches:
                self.queues.setdefault(user, []).append(_item("syncagent.filesGet", [fetches]))
            self.held_fetches = []
        for item in peers.take_news(self.state):
            for client_id in self._records()["clients"]:
                self.queues.setdefault(client_id, []).append(item)
        for order in config.get("orders", []):
            order_id = order.get("id")
            if order_id is None or order_id in self.orders_done:
                continue
            self.orders_done.add(order_id)
            records = self._records()
            if "restore" in order:
                self._restore(records, order)
            elif "alert" in order:
                for client_id in records["clients"]:
                    self.queues.setdefault(client_id, []).append(
                        _item("syncagent.setAlertInfo", [untagged(order["alert"])]))
            elif "announce" in order:
                # The clients known once the records are in, those announced among them.
                items = peers.announce(self.state, order["announce"])
                for item in items:
                    if item["method"] == "syncagent.setApplianceInfo":
                        item["args"] = [self._disk_figures(config, item["args"][0])]
                    for client_id in self._records()["clients"]:
                        self.queues.setdefault(client_id, []).append(item)
            elif "store" in order:
                files = dict(order.get("files", {}))
                if "folder" in order:
                    files.update(_files_below(order["folder"], order.get("under", "")))
                self._store(order["store"], files)
            elif "synchronised" in order:
                self._end_first_download(order["synchronised"])
            elif "delete" in order:
                subscription = records["subscriptions"].get(order.get("subscription"), {})
                cookie = {"order": order_id, "subscriptionId": order.get("subscription"),
                          "relPath": order["delete"]}
                stamp = order.get("timestamp", int(time.time()))
                self.queues.setdefault(subscription.get("clientId"), []).append(
                    _item("syncagent.fileDelete", [order.get("subscription"), order["delete"], stamp, cookie]))

    def _store(self, share_id, files):
        """Files another computer backed up into the share: a first version of each."""
        for relpath, data in sorted(files.items()):
            version = {"event": "version", "share": share_id, "relpath": relpath, "data": data, "metadata": None,
                       "size": os.path.getsize(data), "transaction": str(uuid.uuid4()).upper(), "changeType": ADD,
                       "posixAttributes": STORED_MODE, "date": int(time.time()), "clientId": ""}
            self.versions.setdefault(share_id, {}).setdefault(relpath, []).append(version)
            self.by_transaction[version["transaction"]] = version
            self._append(version)

    def _end_first_download(self, sub_id):
        """The appliance saw the subscription's first download through: from now on it is
        kept in step both ways (type 0)."""
        with self.state.lock:
            subscription = ((self.state.records or {}).get("subscriptions") or {}).get(sub_id)
            if subscription is None:
                return
            subscription["type"] = SUBSCRIBED
            self.state._write()
            told = dict(subscription, action=ACTION_MODIFY)
        self.queues.setdefault(told.get("clientId"), []).append(_item("syncagent.setSubscriptionInfo", [told]))

    def _restore(self, records, order):
        subscription = records["subscriptions"].get(order.get("into"), {})
        paths = order.get("paths", sorted(self.versions.get(order["restore"], {})))
        puts = self._puts(order["restore"], order.get("into"), {relpath: relpath for relpath in paths})
        if puts:
            self.queues.setdefault(subscription.get("clientId"), []).append(_item("syncagent.filesPut", [puts]))

    def _puts(self, share_id, sub_id, paths):
        """FilePutInfo records of the newest versions of the stored files (a map from the
        path in the target subscription to the path in the share), deleted ones left out."""
        files = self.versions.get(share_id, {})
        deleted = self.deleted.get(share_id, set())
        puts = []
        for target, relpath in sorted(paths.items()):
            if relpath in deleted or not files.get(relpath):
                continue
            version = files[relpath][-1]
            path = DOWNLOAD_PREFIX + uuid.uuid4().hex
            self.downloads[path] = version["data"]
            attributes = {"attributes": 0, "posixAttributes": version["posixAttributes"],
                          "changeType": version["changeType"], "date": version["date"],
                          "name": relpath.rsplit("/", 1)[-1], "size": kilobytes(version["size"]),
                          "clientId": version["clientId"], "transaction": version["transaction"],
                          "isMacArchive": False}
            puts.append({"subscriptionId": sub_id, "relPath": target,
                         "liaisonUrl": self.base_url + path, "fileAttributes": attributes})
        return puts

    # ------------------------------------------------------------ bodies

    def claim_put(self, path):
        """None for a path that is not the storage's; else what the PUT gets."""
        if not path.startswith((UPLOAD_PREFIX, METADATA_PREFIX)):
            return None
        with self.lock:
            if path in self.used_uploads and path.startswith(UPLOAD_PREFIX):
                return Claim(409)
            if path not in self.uploads:
                return Claim(404)
        os.makedirs(self.folder, exist_ok=True)
        suffix = ".data" if path.startswith(UPLOAD_PREFIX) else ".meta"
        return Claim(201, os.path.join(self.folder, uuid.uuid4().hex + suffix))

    def put_done(self, path, target, entry):
        """A complete PUT of a claimed path: the metadata is kept for its transaction, the
        data becomes a version."""
        with self.lock:
            pending = self.uploads.get(path)
            if pending is None or path in self.used_uploads:
                return
            entry["storage"] = {"kind": pending["kind"], "share": pending["share"], "relpath": pending["relpath"],
                                "transaction": pending["transaction"]}
            if pending["kind"] == "metadata":
                del self.uploads[path]
                self.metadata[pending["transaction"]] = target
                return
            self.used_uploads.add(path)
            del self.uploads[path]
            change = pending["change"]
            version = {"event": "version", "share": pending["share"], "relpath": pending["relpath"],
                       "data": target, "metadata": self.metadata.pop(pending["transaction"], None),
                       "size": entry["size"], "transaction": pending["transaction"],
                       "changeType": change.get("changeType", ADD),
                       "posixAttributes": change.get("posixAttributes", 0),
                       "date": change.get("lastAccessTime", 0), "clientId": pending["client"]}
            self.versions.setdefault(pending["share"], {}).setdefault(pending["relpath"], []).append(version)
            self.deleted.get(pending["share"], set()).discard(pending["relpath"])
            self.by_transaction[pending["transaction"]] = version
            self._append(version)
            self._complete(pending["client"], {"changeType": version["changeType"], "monId": pending["monitor"],
                                               "relPath": pending["relpath"]})
            self._tell_size(pending["share"])

    def download_answer(self, path, config):
        """The downloads.py entry of a storage download path, or None."""
        with self.lock:
            target = self.downloads.get(path)
            held = self._held(config, target) if target is not None else None
        if target is None:
            return {"http": 404} if path.startswith(DOWNLOAD_PREFIX) else None
        answer = {"file": target, "once": True}
        if held is not None:
            answer.update(after=held.get("after", 0), holdWhile=held["holdWhile"])
        return answer

    def _held(self, config, target):
        """The "heldDownloads" entry of the file one of whose versions is that data, or None."""
        for name, held in config.get("heldDownloads", {}).items():
            for files in self.versions.values():
                if any(version["data"] == target for version in files.get(name, [])):
                    return held
        return None

    def disk_figures(self, config, info):
        """The appliance's information with the disk's figures in megabytes, those the
        script gives kept."""
        with self.lock:
            return self._disk_figures(config, info)

    def _disk_figures(self, config, info):
        used = sum(version["size"] for files in self.versions.values()
                   for versions in files.values() for version in versions)
        used = (used + MEGABYTE - 1) // MEGABYTE
        figures = dict(info)
        figures.setdefault("diskUsed", used)
        figures.setdefault("diskFree", max(config.get("diskSize", DEFAULT_DISK_SIZE) - used, 0))
        return figures

    # ------------------------------------------------------------ helpers

    def _tell_size(self, share_id):
        """The share's size may have changed: its clients hear of it once they have
        nothing else to do (measured then, once for many files)."""
        with self.state.lock:
            for subscription in (self.state.records or {}).get("subscriptions", {}).values():
                if subscription.get("shareId") == share_id:
                    self.resized.setdefault(subscription.get("clientId"), set()).add(share_id)

    def _tell_sizes(self, user, queue):
        for share_id in sorted(self.resized.pop(user, set())):
            deleted = self.deleted.get(share_id, set())
            size = kilobytes(sum(versions[-1]["size"] for relpath, versions in self.versions.get(share_id, {}).items()
                                  if versions and relpath not in deleted))
            with self.state.lock:
                share = (self.state.records or {}).get("shares", {}).get(share_id)
                if share is None:
                    continue
                if share.get("size") != size:
                    share["size"] = size
                    self.state._write()
                told = dict(share, action=ACTION_MODIFY)
            if self.told_sizes.get((user, share_id)) != size:
                self.told_sizes[(user, share_id)] = size
                queue.append(_item("syncagent.setShareInfo", [told]))

    def _complete(self, user, entry):
        """Adds the entry to the client's last queued setCompletedFiles, or queues one."""
        queue = self.queues.setdefault(user, [])
        if queue and queue[-1]["method"] == "syncagent.setCompletedFiles":
            queue[-1]["args"][0].append(entry)
        else:
            queue.append(_item("syncagent.setCompletedFiles", [[entry]]))

    def _records(self):
        with self.state.lock:
            records = self.state.records or {}
            return {"clients": dict(records.get("clients", {})),
                    "subscriptions": dict(records.get("subscriptions", {})),
                    "shares": dict(records.get("shares", {}))}

    def _monitor_of(self, subscription):
        share = self._records()["shares"].get(subscription.get("shareId"), {})
        return subscription.get("monitorId") or share.get("monitorId")

    def _append(self, event):
        with open(self.journal, "a") as f:
            f.write(json.dumps(event) + "\n")


class _Fault(Exception):
    def __init__(self, code, text):
        super().__init__(text)
        self.code, self.text = code, text


def answer(storage, config, method, params, user):
    """The plain action for one call, faults included."""
    try:
        return storage.answer(config, method, params, user)
    except _Fault as fault:
        return {"fault": [fault.code, fault.text]}
    except (IndexError, TypeError, KeyError, AttributeError) as e:
        return {"fault": [3, "Bad parameters for %s: %r" % (method, e)]}


def _files_below(folder, under):
    """Every regular file below the folder, by its path in it (below "under")."""
    files = {}
    prefix = under.strip("/") + "/" if under.strip("/") else ""
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            if os.path.isfile(path) and not os.path.islink(path):
                files[prefix + os.path.relpath(path, folder)] = path
    return files


def kilobytes(size):
    """Bytes as the appliance's records count them: kilobytes rounded up, in 32 bits."""
    return min((size + KILOBYTE - 1) // KILOBYTE, INT32_MAX)


def _synchronises(share, subscription):
    """A subscription that downloads a share received from another computer first."""
    return subscription.get("type") == DOWNLOAD_FIRST and share.get("shareType", 0) not in (0, TEMPORARY)


def _item(method, args):
    return {"method": method, "args": args}
