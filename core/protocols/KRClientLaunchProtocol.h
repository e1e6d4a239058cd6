#pragma once

// What a user's running desktop client serves on "KavroClient" followed by the user's
// decimal id: a later start of the client, as that user, hands it its arguments (the folders
// it was opened with) instead of opening a second window, and ends.

#include "platform/ipc/Connection.h"

class KRClientLaunchProtocol {
public:
    virtual ~KRClientLaunchProtocol() = default;

    // Answered once the client has taken the arguments, before it acts on them.
    virtual void openWithArguments(const QStringList& arguments) = 0;

    static const ProtocolTable<KRClientLaunchProtocol>& protocolTable();
};

class KRClientLaunchProxy : public KRClientLaunchProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    using P = KRClientLaunchProtocol;

    void openWithArguments(const QStringList& arguments) override { send(&P::openWithArguments, arguments); }
};
