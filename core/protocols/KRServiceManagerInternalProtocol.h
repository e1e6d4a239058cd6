#pragma once

// What the service's own transfer threads send to the service manager over its name
// "KavroService", so that it is handled on the manager's connection thread, one message
// at a time with the appliance's orders, and never on the sender's thread.

#include "platform/ipc/Connection.h"

#include <QVariantList>

class KRServiceManagerInternalProtocol {
public:
    virtual ~KRServiceManagerInternalProtocol() = default;

    // Completion dictionaries ("changeType", "monId", "relPath") of files the appliance
    // already holds, handled as the appliance's own completed-files order.
    virtual void forceSetCompletedFiles(const QVariantList& files) = 0;

    static const ProtocolTable<KRServiceManagerInternalProtocol>& protocolTable();
};

class KRServiceManagerInternalProxy : public KRServiceManagerInternalProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    using P = KRServiceManagerInternalProtocol;

    void forceSetCompletedFiles(const QVariantList& files) override { send(&P::forceSetCompletedFiles, files); }
};
