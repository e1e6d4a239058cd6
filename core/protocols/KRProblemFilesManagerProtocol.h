#pragma once

// The problem files of the current appliance, served by the service manager on
// "KavroService". A user reads only the problem files of their own owner id.

#include "platform/ipc/Connection.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

class KRProblemFilesManagerProtocol {
public:
    virtual ~KRProblemFilesManagerProtocol() = default;

    // The owner's problem files (a list of KRProblemFileInfo records), or nil when the owner
    // has no folder. The owner id is a uid as decimal text.
    virtual QVariant getProblemFilesFromOwnerId(const QString& ownerId) = 0;
    // Owner id to the number of that owner's problem files.
    virtual QVariantMap getProblemFilesNumberFromAllUsers() = 0;

    static const ProtocolTable<KRProblemFilesManagerProtocol>& protocolTable();
};

class KRProblemFilesManagerProxy : public KRProblemFilesManagerProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    using P = KRProblemFilesManagerProtocol;

    QVariant getProblemFilesFromOwnerId(const QString& ownerId) override
    {
        return send(&P::getProblemFilesFromOwnerId, ownerId);
    }
    QVariantMap getProblemFilesNumberFromAllUsers() override { return send(&P::getProblemFilesNumberFromAllUsers); }
};
