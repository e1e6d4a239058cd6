#pragma once

#include <QString>

// This computer's address on the network and whether a host answers ICMP echo or a
// TCP connection.
// Class methods only; no state; callable from any thread.
class KRNetUtils {
public:
    KRNetUtils() = delete;

    // The primary IPv4 address as dotted text; "0.0.0.0" when there is none.
    static QString getComputerIPAddress();
    // The router of the primary network service; null when there is none.
    static QString getRouterAddress();
    // The echo routine's result code; *received gets the number of answered requests.
    static int SimplePing(const char* host, int numberOfPacketsToSend, int pingTimeOutInSeconds,
                          bool returnImediatelyAfterReply, int* numberOfPacketsReceived);
    // An echo to this computer's own address: 2 packets, 2 s, return after reply.
    static bool checkLocalhost();
    // An echo to the appliance: 4 packets, 2 s, return after reply; false for null.
    static bool checkDromo(const QString& address);
    // The appliance answers: its echo, or, where this user may not send one (a ping socket
    // refused) or none comes back (the appliance drops them), a TCP connection to the HTTP
    // port that the service reaches it on. False for null.
    static bool isDromoReachable(const QString& address);
    // A TCP connection to the port of the host (dotted IPv4 or a name) is accepted within
    // the time; it is closed at once.
    static bool canConnect(const QString& host, quint16 port, int timeoutMilliseconds);
};
