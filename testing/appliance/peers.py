"""The appliance's other computers and users, the shares they make for this computer's
users, the web account and the appliance's own state, as a test sets them during a
session; and the sharing and web-account calls of a client, kept as the appliance would.

A storage order (storage.py) {"id": ..., "announce": {...}} adds its records to the
appliance's (appliance_state.py) and hands each out, with every known client's next work,
as the appliance tells of a change:
  "clients": [...]        kept by "id",       "syncagent.clientCreated"
  "localUsers": [...]     kept by "id",       "syncagent.localUserCreated"
  "remoteUsers": [...]    kept by "email",    "syncagent.remoteUserCreated" (a web
                                              account the appliance created: its "email"
                                              and "serviceAccountId")
  "monitors": [...]       kept by "id",       "syncagent.monitorAvailable" (another
                                              computer's backup, the monitor of the
                                              shares it makes)
  "shares": [...]         kept by "id",       "syncagent.setShareInfo" with action 1 (a
                                              share received: "localUsers" or
                                              "localClients" name this computer's)
  "applianceInfo": {...}  the appliance's information as the script now answers it,
                          "syncagent.setApplianceInfo" (its "serviceState" is the web
                          connection's state the Web Access tab shows), with the disk's
                          figures the storage side adds, as config.getApplianceInfo has them
in that order. Records are plain JSON dictionaries.

The calls (answered from the appliance's records):
  user.postShare (share id, record): a record with action 1 is a new share made from the
      known share of that id (the backup it belongs to), kept under the record's own id;
      any other action changes the share of the record's id (the given id's when the
      record has none). An unknown share is fault 2. The share as kept is then told to
      every known client, "syncagent.setShareInfo" with the record's action.
  user.userCreateRemote (record): the web account asked for is kept in "webAccounts" by
      its e-mail address, awaiting the test's "remoteUsers" announcement.
  user.setUserInfo (record): the fields replace those of the known local user of that id.
Every call is in the simulator's record with its parameters as received.
"""

ANNOUNCED = (("clients", "id", "syncagent.clientCreated"),
             ("localUsers", "id", "syncagent.localUserCreated"),
             ("remoteUsers", "email", "syncagent.remoteUserCreated"),
             ("monitors", "id", "syncagent.monitorAvailable"),
             ("shares", "id", "syncagent.setShareInfo"))

ACTION_ADD = 1


def announce(state, announcement):
    """Adds the records to the appliance's and answers the work items that tell of them."""
    items = []
    with state.lock:
        if state.records is None:
            return items
        for kind, key, method in ANNOUNCED:
            for record in announcement.get(kind, []):
                record = dict(record)
                state.records[kind][record[key]] = record
                told = dict(record, action=ACTION_ADD) if kind == "shares" else record
                items.append({"method": method, "args": [told]})
        state._write()
    if "applianceInfo" in announcement:
        items.append({"method": "syncagent.setApplianceInfo", "args": [dict(announcement["applianceInfo"])]})
    return items


def post_share(state, config, params):
    from appliance_state import _record, _Fault
    given_id, share = params[0], _record(params[1])
    action = params[1].get("action")
    if action == ACTION_ADD:
        source = state._find("shares", given_id, 2, "Unknown share")
        if not share.get("id"):
            raise _Fault(3, "A new share without an id")
        made = {"monitorId": source.get("monitorId")}
        made.update(share)
        state.records["shares"][share["id"]] = made
        _tell(state, "syncagent.setShareInfo", dict(made, action=ACTION_ADD))
        return True
    share_id = share.get("id") or given_id
    known = state._find("shares", share_id, 2, "Unknown share")
    known.update(share)
    known["id"] = share_id
    _tell(state, "syncagent.setShareInfo", dict(known, action=action if action is not None else 2))
    return True


def _tell(state, method, record):
    """News for every client, handed out by the storage side with their next work."""
    state.__dict__.setdefault("news", []).append({"method": method, "args": [record]})


def take_news(state):
    """The news told since the last call (the caller holds no lock of the state)."""
    with state.lock:
        news, state.news = state.__dict__.get("news", []), []
    return news


def user_create_remote(state, config, params):
    from appliance_state import _record, _Fault
    user = _record(params[0])
    if not user.get("email"):
        raise _Fault(3, "A web account without an e-mail address")
    state.records.setdefault("webAccounts", {})[user["email"]] = user
    return True


def set_user_info(state, config, params):
    from appliance_state import _record
    user = _record(params[0])
    known = state._find("localUsers", user.get("id"), 19, "Unknown user")
    known.update(user)
    return True
