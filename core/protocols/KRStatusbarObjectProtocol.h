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
