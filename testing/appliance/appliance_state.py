"""The appliance's own records, for tests of whole sessions: the clients, the local and
remote users, the subscriptions, monitors and shares that the service reads at session
start and creates when the appliance does not know them.

Enabled by an "appliance" entry in the script (see simulator.py):
  "appliance": {
    "protocolVersions": ["2.1"],        read at every call (default ["2.1"])
    "applianceInfo": {...},             plain JSON values, read at every call; without a
                                        "numClients" the appliance counts the clients it knows
    "clients": [...], "localUsers": [...], "remoteUsers": [...],
    "subscriptions": [...], "monitors": [...], "shares": [...],
                                        records (plain JSON dictionaries) the appliance
                                        holds at the start and after each reset
    "reset": N                          a new value forgets everything the appliance
                                        learnt and starts again from the lists above
  }
The script's "methods" still come first, so a test can make any call fail. The state is
written as JSON to the file given (after every change), for the tests to read.

The user calls that change records: user.createMonitor makes the monitor and its backup
share (type 0, a new id, every permission for its creator, going to the creator as its
local user) and answers the share; user.createShare adds a share made from a
known one; user.subscribe adds a subscription to a known share; client.unsubscribe removes
one and tells every client (setSubscriptionInfo with action 3); user.deleteMonitor removes
the monitor with its backup shares and their subscriptions; user.deleteShare removes the
share and its subscriptions and tells every client (setShareInfo with action 3); user.postShare makes or changes a share, user.userCreateRemote
and user.setUserInfo keep the web account and user asked for (peers.py, which also adds
records during a session). client.submitHealthReport is taken and kept nowhere. An unknown
monitor or share is fault 2. Dates and data are kept as their texts.
"""
import base64
import json
import os
import threading
import uuid
import xmlrpc.client

import peers

EVERY_PERMISSION = 2147483647

UNKNOWN_USER = 19

ACTION_DELETE = 3


class ApplianceState:
    def __init__(self, state_path, session_url):
        self.state_path = state_path
        self.session_url = session_url
        self.lock = threading.Lock()
        self.generation = object()  # no reset seen yet
        self.records = None

    # ------------------------------------------------------------ state

    def _sync(self, config):
        """Starts again from the script's lists at the first call and after a reset."""
        generation = config.get("reset", 0)
        if self.records is None or generation != self.generation:
            self.generation = generation
            self.records = {
                "clients": _by_key(config.get("clients", []), "id"),
                "localUsers": _by_key(config.get("localUsers", []), "id"),
                "remoteUsers": _by_key(config.get("remoteUsers", []), "email"),
                "subscriptions": _by_key(config.get("subscriptions", []), "id"),
                "monitors": _by_key(config.get("monitors", []), "id"),
                "shares": _by_key(config.get("shares", []), "id"),
            }
            self._write()

    def _write(self):
        if not self.state_path:
            return
        with open(self.state_path + ".new", "w") as f:
            json.dump({"reset": self.generation, **self.records}, f)
        os.replace(self.state_path + ".new", self.state_path)

    # ------------------------------------------------------------ calls

    def sync(self, config):
        """Takes a reset in at once, also when the request is answered from the script."""
        with self.lock:
            self._sync(config)

    def handles(self, method):
        return method in _METHODS

    def answer(self, config, method, params):
        """The plain action (value or fault) for one call."""
        with self.lock:
            self._sync(config)
            before = json.dumps(self.records, sort_keys=True)
            try:
                params = resolve_ids(self.records, method, params)
                result = _METHODS[method](self, config, params)
            except _Fault as fault:
                return {"fault": [fault.code, fault.text]}
            except (IndexError, TypeError, KeyError, AttributeError) as e:
                return {"fault": [3, "Bad parameters for %s: %r" % (method, e)]}
            if json.dumps(self.records, sort_keys=True) != before:
                self._write()
            return {"plain": result}

    def list_protocol_versions(self, config, params):
        return list(config.get("protocolVersions", ["2.1"]))

    def get_session(self, config, params):
        return self.session_url

    def get_appliance_info(self, config, params):
        info = dict(config.get("applianceInfo", {"name": "Simulated appliance", "serviceState": 0}))
        info.setdefault("numClients", len(self.records["clients"]))
        return info

    def list_clients(self, config, params):
        return list(self.records["clients"].values())

    def client_create(self, config, params):
        client_id, info = params[0], dict(params[1])
        info["id"] = client_id
        info.pop("action", None)
        self.records["clients"][client_id] = info
        return True

    def get_client_info(self, config, params):
        return self._find("clients", params[0], 2, "Unknown client")

    def set_client_info(self, config, params):
        info = dict(params[0])
        info.pop("action", None)
        known = self._find("clients", info.get("id"), 2, "Unknown client")
        known.update(info)
        return True

    def request_synchronization(self, config, params):
        return True

    def submit_health_report(self, config, params):
        # Taken and kept nowhere: the client drops the answer.
        return True

    def list_client_subscriptions(self, config, params):
        return [s for s in self.records["subscriptions"].values() if s.get("clientId") == params[0]]

    def list_monitors(self, config, params):
        return list(self.records["monitors"].values())

    def get_user_info(self, config, params):
        return self._find("localUsers", params[0], UNKNOWN_USER, "Unknown user")

    def user_create_local(self, config, params):
        info = dict(params[0])
        info.pop("action", None)
        if not info.get("id"):
            raise _Fault(3, "A user without an id")
        self.records["localUsers"][info["id"]] = info
        return True

    def list_local_users(self, config, params):
        return list(self.records["localUsers"].values())

    def list_remote_users(self, config, params):
        return list(self.records["remoteUsers"].values())

    def list_shares(self, config, params):
        return list(self.records["shares"].values())

    def get_share_info(self, config, params):
        return self._find("shares", params[0], 2, "Unknown share")

    def create_monitor(self, config, params):
        monitor = _record(params[0])
        if not monitor.get("id"):
            raise _Fault(3, "A monitor without an id")
        self.records["monitors"][monitor["id"]] = monitor
        share = {"id": str(uuid.uuid4()).upper(), "shareType": 0, "monitorId": monitor["id"],
                 "name": monitor.get("name", ""), "creatorUserId": monitor.get("creatorUserId", ""),
                 "sharePermission": EVERY_PERMISSION}
        # A backup goes to its creator, as the appliance's own share of it says.
        if share["creatorUserId"]:
            share["localUsers"] = [share["creatorUserId"]]
        self.records["shares"][share["id"]] = share
        return dict(share)

    def create_share(self, config, params):
        from_share_id, share = params[0], _record(params[1])
        self._find("shares", from_share_id, 2, "Unknown share")
        share.setdefault("id", str(uuid.uuid4()).upper())
        self.records["shares"][share["id"]] = share
        return dict(share)

    def subscribe(self, config, params):
        subscription = _record(params[0])
        if not subscription.get("id"):
            raise _Fault(3, "A subscription without an id")
        self._find("shares", subscription.get("shareId"), 2, "Unknown share")
        self.records["subscriptions"][subscription["id"]] = subscription
        return dict(subscription)

    def unsubscribe(self, config, params):
        subscription = self._find("subscriptions", params[0], 2, "Unknown subscription")
        del self.records["subscriptions"][params[0]]
        peers._tell(self, "syncagent.setSubscriptionInfo", dict(subscription, action=ACTION_DELETE))
        return True

    def delete_monitor(self, config, params):
        self._find("monitors", params[0], 2, "Unknown monitor")
        del self.records["monitors"][params[0]]
        for share_id, share in list(self.records["shares"].items()):
            if share.get("monitorId") == params[0] and share.get("shareType", 0) == 0:
                self._remove_share(share_id)
        return True

    def delete_share(self, config, params):
        share = self._find("shares", params[0], 2, "Unknown share")
        self._remove_share(params[0])
        peers._tell(self, "syncagent.setShareInfo", dict(share, action=ACTION_DELETE))
        return True

    def _remove_share(self, share_id):
        del self.records["shares"][share_id]
        for key, subscription in list(self.records["subscriptions"].items()):
            if subscription.get("shareId") == share_id:
                del self.records["subscriptions"][key]

    def _find(self, kind, key, code, text):
        record = self.records[kind].get(key)
        if record is None:
            raise _Fault(code, "%s %s" % (text, key))
        return record


# The records whose ids a call names, by the place of the id among its parameters. The
# appliance matches ids without regard to case, as its records compare them.
_NAMED_IDS = {
    "user.deleteShare": {0: "shares"},
    "user.deleteMonitor": {0: "monitors"},
    "client.unsubscribe": {0: "subscriptions"},
    "user.createShare": {0: "shares"},
    "user.postShare": {0: "shares"},
    "user.requestFileList": {0: "shares"},
    "user.getFiles": {0: "shares"},
    "user.revertFile": {0: "shares"},
    "user.undelete": {0: "shares"},
    "user.purgeDeleted": {0: "shares"},
    "user.purgeVersions": {0: "shares"},
}


def resolve_ids(records, method, params):
    """The parameters with each id the call names spelt as the record's own."""
    params = list(params)
    for place, kind in _NAMED_IDS.get(method, {}).items():
        if place < len(params) and isinstance(params[place], str):
            known = (records or {}).get(kind) or {}
            if params[place] not in known:
                params[place] = next((key for key in known if key.lower() == params[place].lower()), params[place])
    return params


class _Fault(Exception):
    def __init__(self, code, text):
        super().__init__(text)
        self.code, self.text = code, text


def _plain(value):
    """The value with dates and data as texts, so that it can be written as JSON."""
    if isinstance(value, dict):
        return {k: _plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    if isinstance(value, xmlrpc.client.DateTime):
        return value.value
    if isinstance(value, xmlrpc.client.Binary):
        return base64.b64encode(value.data).decode("ascii")
    return value


def _record(value):
    """A received record as kept: plain, without its action."""
    record = _plain(dict(value))
    record.pop("action", None)
    return record


def _by_key(records, key):
    return {record[key]: dict(record) for record in records}


_METHODS = {
    "config.listProtocolVersions": ApplianceState.list_protocol_versions,
    "login.getSession": ApplianceState.get_session,
    "config.getApplianceInfo": ApplianceState.get_appliance_info,
    "config.listClients": ApplianceState.list_clients,
    "config.clientCreate": ApplianceState.client_create,
    "config.getClientInfo": ApplianceState.get_client_info,
    "client.setClientInfo": ApplianceState.set_client_info,
    "client.requestSynchronization": ApplianceState.request_synchronization,
    "client.submitHealthReport": ApplianceState.submit_health_report,
    "client.listClientSubscriptions": ApplianceState.list_client_subscriptions,
    "client.listMonitors": ApplianceState.list_monitors,
    "config.getUserInfo": ApplianceState.get_user_info,
    "client.userCreateLocal": ApplianceState.user_create_local,
    "config.listLocalUsers": ApplianceState.list_local_users,
    "config.listRemoteUsers": ApplianceState.list_remote_users,
    "user.listShares": ApplianceState.list_shares,
    "client.getShareInfo": ApplianceState.get_share_info,
    "user.createMonitor": ApplianceState.create_monitor,
    "user.createShare": ApplianceState.create_share,
    "user.subscribe": ApplianceState.subscribe,
    "client.unsubscribe": ApplianceState.unsubscribe,
    "user.deleteMonitor": ApplianceState.delete_monitor,
    "user.deleteShare": ApplianceState.delete_share,
    "user.postShare": peers.post_share,
    "user.userCreateRemote": peers.user_create_remote,
    "user.setUserInfo": peers.set_user_info,
}
