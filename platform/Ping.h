#pragma once

#include <QByteArray>

// ICMP echo (RFC 792). A raw ICMP socket when the process may open one (root), else a
// ping socket (net.ipv4.ping_group_range). The kernel rewrites the identifier of a ping
// socket, so replies are matched on their sequence number and on a payload that is new
// for every call; on a raw socket the identifier (the process id) must match as well.
class Ping {
public:
    // Sends `count` echo requests to the host (dotted address or name) one after the
    // other; after each it waits for that request's reply, one second at most per receive:
    // with returnAfterReply until the first reply or that second, otherwise until
    // `timeoutSeconds` have passed. Stores the number of requests answered in *received
    // (when given). Answers 0 when every request was sent and every wait ended normally,
    // 22 for invalid arguments, 65 when the name cannot be resolved, else the system
    // error number of the failing step.
    static int simplePing(const QByteArray& host, int count, int timeoutSeconds,
                          bool returnAfterReply, int* received);
};
