#pragma once

// The desktop client's callback object, handed to the service by reference when the
// client registers. The service sends it no events (they travel as the notification
// "KavroClientNotification"): it only asks for its description, to learn whether the
// client is still there.

#include "platform/ipc/Connection.h"

class KRClientProtocol {
public:
    virtual ~KRClientProtocol() = default;
    static const ProtocolTable<KRClientProtocol>& protocolTable();
};

class KRClientProtocolProxy : public KRClientProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
};
