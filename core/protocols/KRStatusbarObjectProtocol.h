#pragma once

// The object that each user's status item registers with the service under its user
// id. The service calls it oneway, arguments by copy; its thumbnail calls are those of
// the status item's image maker and travel on the same link.

#include "core/protocols/KRImageMakerProtocol.h"
#include "platform/ipc/Connection.h"

class KRStatusbarObjectProtocol : public KRImageMakerProtocol {
public:
    virtual void connectedToDromo() = 0;
    virtual void notConnectedToDromo() = 0;
    // Path of the client application.
    virtual void startApplication(const QString& path) = 0;
    virtual void kavroWasRestoredFromAnotherComputer() = 0;
    virtual void networkIsUp() = 0;
    virtual void networkIsDown() = 0;
    virtual void dromoIsUp() = 0;
    virtual void dromoIsDown() = 0;
    void addImageRequest(const KRImageRequestInfo& request) override = 0;
    void addImageRequests(const QVariantList& requests) override = 0;
    void purgeImageRequestsWithShareId(const QString& shareId) override = 0;
    static const ProtocolTable<KRStatusbarObjectProtocol>& protocolTable();
};

class KRStatusbarObjectProxy : public KRStatusbarObjectProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    void connectedToDromo() override { send(&KRStatusbarObjectProtocol::connectedToDromo); }
    void notConnectedToDromo() override { send(&KRStatusbarObjectProtocol::notConnectedToDromo); }
    void startApplication(const QString& path) override { send(&KRStatusbarObjectProtocol::startApplication, path); }
    void kavroWasRestoredFromAnotherComputer() override
    {
        send(&KRStatusbarObjectProtocol::kavroWasRestoredFromAnotherComputer);
    }
    void networkIsUp() override { send(&KRStatusbarObjectProtocol::networkIsUp); }
    void networkIsDown() override { send(&KRStatusbarObjectProtocol::networkIsDown); }
    void dromoIsUp() override { send(&KRStatusbarObjectProtocol::dromoIsUp); }
    void dromoIsDown() override { send(&KRStatusbarObjectProtocol::dromoIsDown); }
    void addImageRequest(const KRImageRequestInfo& request) override
    {
        send(&KRStatusbarObjectProtocol::addImageRequest, request);
    }
    void addImageRequests(const QVariantList& requests) override
    {
        send(&KRStatusbarObjectProtocol::addImageRequests, requests);
    }
    void purgeImageRequestsWithShareId(const QString& shareId) override
    {
        send(&KRStatusbarObjectProtocol::purgeImageRequestsWithShareId, shareId);
    }
};

// What the desktop client asks of its user's status item, served under "KavroStatusItem"
// followed by the user's id; only that user and root reach the name's folder.
class KRStatusbarPreferencesProtocol {
public:
    virtual ~KRStatusbarPreferencesProtocol() = default;
    virtual void clientOpened() = 0;
    // 1: the icon pulses while files go up; 0: never.
    virtual void setPulsationState(qint32 state) = 0;
    virtual qint32 pulsationState() = 0;
    static const ProtocolTable<KRStatusbarPreferencesProtocol>& protocolTable();
};

class KRStatusbarPreferencesProxy : public KRStatusbarPreferencesProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    void clientOpened() override { send(&KRStatusbarPreferencesProtocol::clientOpened); }
    void setPulsationState(qint32 state) override { send(&KRStatusbarPreferencesProtocol::setPulsationState, state); }
    qint32 pulsationState() override { return send(&KRStatusbarPreferencesProtocol::pulsationState); }
};
