#pragma once

#include <QString>

// This computer's address on the network and whether a host answers ICMP echo.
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
};
