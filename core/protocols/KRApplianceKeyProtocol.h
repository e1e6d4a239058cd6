#pragma once

// Root-only provisioning of per-appliance keys, served by KavroService on "KavroService"
// so that the running configuration store makes the change.

#include "platform/ipc/Connection.h"

#include <QByteArray>
#include <QString>

// What a provisioning request came to.
enum KRApplianceKeyResult : qint32 {
    KRApplianceKeyAdded = 0,           // the user (new or known) now has the appliance and key
    KRApplianceKeyAlreadyPresent = 1,  // the same key was already stored for that appliance
    KRApplianceKeyKeptExisting = 2,    // another key is stored for that appliance and stays
    KRApplianceKeyUnknownUser = 3,     // no such local user
    KRApplianceKeyInvalidArgument = 4, // an empty serial or key
    KRApplianceKeySaveFailed = 5,      // Config.plist could not be written
};

class KRApplianceKeyProtocol {
public:
    virtual ~KRApplianceKeyProtocol() = default;
    // Adds the appliance with its key to the local user's record, creating the record
    // with a new user id when the user has none. Answers a KRApplianceKeyResult.
    virtual qint32 addDromo(const QString& serial, const QByteArray& privateKey, const QString& userName) = 0;
    static const ProtocolTable<KRApplianceKeyProtocol>& protocolTable();
};

class KRApplianceKeyProxy : public KRApplianceKeyProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    qint32 addDromo(const QString& serial, const QByteArray& privateKey, const QString& userName) override
    {
        return send(&KRApplianceKeyProtocol::addDromo, serial, privateKey, userName);
    }
};
