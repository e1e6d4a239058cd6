"""What a storing appliance answers to the browsing calls of a client, from what it
stored (storage.py): folder listings with every version kept, restores of one file or
version to a place the user chose, undelete, revert and the purges.

  user.requestFileList(shareId, folderId)
      queues "syncagent.fileList" (monitor id, folderId, token, items) for the caller
      (while the storage entry says "listings": "held", the listing is answered but kept
      back, and queued once the entry no longer says so):
      an item per file and folder directly in the folder ("" for the share's root),
      each {"path", "size", "isFolder", "isDeleted", "isPending", "isRemoved",
      "versions"}; a file's versions oldest first, its deletion as a last version of
      change type 3; a folder is deleted when every file below it is. Sizes, of items
      and versions alike (and of the versions the file orders carry), are kilobytes
      rounded up, at most 2^31 - 1, as the appliance counts them
  user.getFiles(shareId, localPath, relpath[, transaction])
      queues one save-as "syncagent.filesPut" of that version (the newest without a
      transaction) for the caller, to localPath; a folder restore's temporary share
      answers with the files of the backup it restores, by their paths in it
  user.revertFile(shareId, relpath, transaction)
      the version becomes the newest one again (a new version of the same data) and is
      put back in place into every subscription of the share
  user.undelete(shareId, relpath)
      the file, or every file below the folder ("" for the whole share), is no longer
      deleted and is put back in place into every subscription of the share
  user.purgeDeleted(shareId, folderList)
      forgets every deleted file below the folders ("/" or "" for the whole share)
  user.purgeVersions(shareId, items)
      keeps only the newest version of each file named, or of every file below each
      folder named ("" for the whole share);
      both purges then queue a "syncagent.fileList" naming the paths whose versions went
The answers go to the work queue of the caller's computer: the client id of the calling
user's record, else every computer subscribed to the share. Unknown shares are fault 2. Every change is appended to the journal as
{"event": "undeleted" | "reverted" | "purgedDeleted" | "purgedVersions", "share", "relpath"};
a revert's entry is the version it made, as storage.py journals a stored one.
"""
import uuid

import appliance_state
import storage  # noqa: the store imports this module; names are read at call time

METHODS = ("user.requestFileList", "user.getFiles", "user.revertFile", "user.undelete", "user.purgeDeleted",
           "user.purgeVersions")

# The relative path that marks a save-as order (FilePutInfo).
SAVE_AS_MARKER = "EC8EBDA0-93D7-4A02-9C28-AB6214CBA031"


def answer(store, config, method, params, user):
    """Called by the store under its lock."""
    records = store._records()
    params = appliance_state.resolve_ids(records, method, params)
    share_id = params[0] if params else None
    share = records["shares"].get(share_id)
    if share is None:
        raise storage._Fault(2, "Unknown share %s" % share_id)
    callers = _clients_of(store, records, user, share_id)
    if method == "user.requestFileList":
        folder = _folder(params[1] if len(params) > 1 else "")
        listing = [share.get("monitorId", ""), folder, 0, _listing(store, share_id, folder)]
        if config.get("listings") == "held":
            store.held_listings.append((callers, listing))
        else:
            _queue(store, callers, "syncagent.fileList", listing)
    elif method == "user.getFiles":
        local_path, relpath = params[1], params[2]
        stored_in = share_id
        if share.get("shareType") == storage.TEMPORARY:
            stored_in, files = store._restored_files(records, share)
            relpath = files.get(relpath, relpath)
        version = _version(store, stored_in, relpath, params[3] if len(params) > 3 else None)
        if version is not None:
            _queue(store, callers, "syncagent.filesPut", [[_put(store, local_path, SAVE_AS_MARKER, relpath, version)]])
    elif method == "user.revertFile":
        relpath, transaction = params[1], params[2]
        version = _version(store, share_id, relpath, transaction)
        if version is not None:
            newest = dict(version, transaction=str(uuid.uuid4()).upper())
            store.versions[share_id][relpath].append(newest)
            store.by_transaction[newest["transaction"]] = newest
            store._append(dict(newest, event="reverted"))
            store._tell_size(share_id)
            _put_back(store, records, share_id, [relpath])
    elif method == "user.undelete":
        relpath = _folder(params[1])
        deleted = store.deleted.get(share_id, set())
        paths = [relpath] if relpath in deleted else sorted(p for p in deleted if _below(p, relpath))
        for path in paths:
            deleted.discard(path)
            store._append({"event": "undeleted", "share": share_id, "relpath": path})
        if paths:
            store._tell_size(share_id)
        _put_back(store, records, share_id, paths)
    elif method == "user.purgeDeleted":
        gone = []
        for folder in params[1]:
            for path in sorted(p for p in store.deleted.get(share_id, set()) if _below(p, _folder(folder))):
                store.deleted[share_id].discard(path)
                store.versions.get(share_id, {}).pop(path, None)
                store._append({"event": "purgedDeleted", "share": share_id, "relpath": path})
                gone.append(path)
        _queue(store, callers, "syncagent.fileList", [share.get("monitorId", ""), "", 0, gone])
    elif method == "user.purgeVersions":
        files = store.versions.get(share_id, {})
        gone = []
        for item in params[1]:
            paths = [item] if item in files else sorted(p for p in files if _below(p, _folder(item)))
            for path in paths:
                if len(files.get(path, [])) > 1:
                    files[path] = files[path][-1:]
                    store._append({"event": "purgedVersions", "share": share_id, "relpath": path})
                    gone.append(path)
        _queue(store, callers, "syncagent.fileList", [share.get("monitorId", ""), "", 0, gone])
    return True


def release_held(store, config):
    """The listings kept back, queued once the script no longer holds them."""
    if config.get("listings") == "held":
        return
    for callers, listing in store.held_listings:
        _queue(store, callers, "syncagent.fileList", listing)
    store.held_listings = []


def _folder(path):
    return (path or "").strip("/")


def _below(path, folder):
    return not folder or path == folder or path.startswith(folder + "/")


def _clients_of(store, records, user, share_id):
    with store.state.lock:
        known = ((store.state.records or {}).get("localUsers") or {}).get(user) or {}
    if known.get("clientId"):
        return [known["clientId"]]
    return sorted({s.get("clientId") for s in records["subscriptions"].values() if s.get("shareId") == share_id})


def _queue(store, clients, method, args):
    for client in clients if isinstance(clients, list) else [clients]:
        store.queues.setdefault(client, []).append(storage._item(method, args))


def _version(store, share_id, relpath, transaction):
    versions = store.versions.get(share_id, {}).get(relpath, [])
    if transaction:
        return next((v for v in versions if v["transaction"] == transaction), None)
    return versions[-1] if versions else None


def _version_record(version, relpath):
    return {"attributes": 0, "posixAttributes": version["posixAttributes"], "changeType": version["changeType"],
            "date": version["date"], "name": relpath.rsplit("/", 1)[-1], "parentFolderId": "",
            "size": storage.kilobytes(version["size"]), "sourceUserId": "", "clientId": version["clientId"],
            "transaction": version["transaction"], "isMacArchive": False}


def _listing(store, share_id, folder):
    files = store.versions.get(share_id, {})
    deleted = store.deleted.get(share_id, set())
    prefix = folder + "/" if folder else ""
    entries, folders = [], {}
    for relpath in sorted(files):
        if not relpath.startswith(prefix):
            continue
        rest = relpath[len(prefix):]
        if "/" in rest:
            child = prefix + rest.split("/", 1)[0]
            folders[child] = folders.get(child, True) and relpath in deleted
            continue
        versions = [_version_record(v, relpath) for v in files[relpath]]
        if relpath in deleted:
            last = dict(versions[-1], changeType=storage.DELETE, transaction="deleted-" + versions[-1]["transaction"])
            versions.append(last)
        entries.append({"path": relpath, "size": versions[-1]["size"], "isFolder": False,
                        "isDeleted": relpath in deleted, "isPending": False, "isRemoved": False,
                        "versions": versions})
    for child, all_deleted in sorted(folders.items()):
        entries.append({"path": child, "size": 0, "isFolder": True, "isDeleted": all_deleted, "isPending": False,
                        "isRemoved": False, "versions": []})
    return entries


def _put(store, subscription_id, relpath, name, version):
    path = storage.DOWNLOAD_PREFIX + uuid.uuid4().hex
    store.downloads[path] = version["data"]
    return {"subscriptionId": subscription_id, "relPath": relpath, "liaisonUrl": store.base_url + path,
            "fileAttributes": _version_record(version, name)}


def _put_back(store, records, share_id, paths):
    """The newest version of each path, in place, into every subscription of the share."""
    for sub_id, subscription in sorted(records["subscriptions"].items()):
        if subscription.get("shareId") != share_id:
            continue
        puts = [_put(store, sub_id, path, path, store.versions[share_id][path][-1])
                for path in paths if store.versions.get(share_id, {}).get(path)]
        if puts:
            _queue(store, subscription.get("clientId"), "syncagent.filesPut", [puts])
