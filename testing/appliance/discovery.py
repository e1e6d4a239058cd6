"""The appliance's side of discovery, for the tests: listens on the multicast group,
answers each discovery request with its description and records every datagram.
Run it only inside a network namespace of the test's own.

  discovery.py --description DESCRIPTION.json --record RECORD.jsonl [--group G] [--port P]
               [--announce-every SECONDS]

It prints "READY" once it has joined the group and ends when its standard input closes.
With --announce-every it also sends its replies unasked at that interval, as an appliance
may announce itself (the description is read again for each announcement).

The description (JSON, read again for every request, so a test can change it):
  {"respType": "...",                 the reply type; left out: no respType attribute
   "elements": {"<tag>": "<value>", ...}   one configuration element per tag, value in "val"
                                       (null: the element without val)
   "update": {"mac-url": "...", ...}   the attributes of the update element, if any
   "raw": "text"                       sent as it stands instead of a built reply
   "from": "address"                   the address the reply is sent from; left out: the
                                       address it names (its ip-address element), as an
                                       appliance answers from its own address
   "silent": true}                     answer nothing
or, for several appliances on the network, {"appliances": [description, ...]}: one reply
per description, in order, each built as above ("silent" leaves that one out, as an
appliance that was turned off).
Every datagram received is recorded as one JSON line: payload (text, or Base64 under
"payload64" when it is not UTF-8), sender address, time (monotonic seconds).
"""
import argparse
import base64
import json
import os
import socket
import struct
import sys
import threading
import time
from xml.sax.saxutils import quoteattr

GROUP = "231.4.2.0"
PORT = 19430


def reply_text(description):
    if "raw" in description:
        return description["raw"]
    parts = ["<vornex-response"]
    if "respType" in description:
        parts.append(" respType=" + quoteattr(description["respType"]))
    parts.append(">")
    for tag, value in description.get("elements", {}).items():
        parts.append("<%s />" % tag if value is None else "<%s val=%s />" % (tag, quoteattr(value)))
    update = description.get("update")
    if update is not None:
        parts.append("<update" + "".join(" %s=%s" % (k, quoteattr(v)) for k, v in update.items()) + " />")
    parts.append("</vornex-response>")
    return "".join(parts)


def sender_address(description):
    if "from" in description:
        return description["from"]
    return description.get("elements", {}).get("ip-address")


def replies(description):
    """The replies to one discovery request, in the order they are sent, each with the
    address to send it from (None: the responder's own)."""
    if "appliances" in description:
        return [(reply_text(one), sender_address(one)) for one in description["appliances"] if not one.get("silent")]
    return [] if description.get("silent") else [(reply_text(description), sender_address(description))]


def group_interface_index():
    """The index of the interface of the multicast route (224.0.0.0/4); None without one."""
    try:
        with open("/proc/net/route") as routes:
            for line in list(routes)[1:]:
                fields = line.split()
                if len(fields) > 7 and fields[1] == "000000E0" and fields[7] == "000000F0":
                    return socket.if_nametoindex(fields[0])
    except OSError:
        pass
    return None


def sender_from(address):
    """A socket that sends to the group from the address: one of this network's own, or,
    as root may, any other (through the interface of the multicast route, since such an
    address names none); None when it cannot be had."""
    for foreign in (False, True):
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
        try:
            sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
            sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
            if foreign:
                index = group_interface_index()
                if index is None:
                    raise OSError("no multicast route")
                sender.setsockopt(socket.SOL_IP, socket.IP_TRANSPARENT, 1)
                sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF,
                                  struct.pack("4s4si", bytes(4), bytes(4), index))
            sender.bind((address, 0))
            return sender
        except (OSError, AttributeError):
            sender.close()
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--description", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--group", default=GROUP)
    parser.add_argument("--port", type=int, default=PORT)
    parser.add_argument("--announce-every", type=float, default=0.0)
    args = parser.parse_args()

    receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    receiver.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    # A service on the same host binds the same port (its socket reuses the port too).
    receiver.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    receiver.bind(("0.0.0.0", args.port))
    membership = struct.pack("4s4s", socket.inet_aton(args.group), socket.inet_aton("0.0.0.0"))
    receiver.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    # Our own replies must not come back to us.
    receiver.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
    receiver.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)

    def answer():
        with open(args.description) as f:
            description = json.load(f)
        for reply, address in replies(description):
            sender = sender_from(address) if address else None
            try:
                (sender or receiver).sendto(reply.encode("utf-8"), (args.group, args.port))
            except OSError as error:
                print("cannot send from %s: %s" % (address, error), file=sys.stderr, flush=True)
            finally:
                if sender:
                    sender.close()

    def announce():
        while True:
            time.sleep(args.announce_every)
            answer()

    def serve():
        while True:
            data, sender = receiver.recvfrom(65536)
            entry = {"from": sender[0], "time": time.monotonic()}
            try:
                entry["payload"] = data.decode("utf-8")
            except UnicodeDecodeError:
                entry["payload64"] = base64.b64encode(data).decode("ascii")
            with open(args.record, "a") as f:
                f.write(json.dumps(entry) + "\n")
            if not entry.get("payload", "").startswith("<vornex-discover"):
                continue
            answer()

    threading.Thread(target=serve, daemon=True).start()
    if args.announce_every > 0:
        threading.Thread(target=announce, daemon=True).start()
    print("READY", flush=True)
    sys.stdin.read()  # until the test closes our input or ends
    os._exit(0)


if __name__ == "__main__":
    main()
