/*
 * Declares the work-item messages as pure virtual methods and supplies the proxy that sends them.
 * A sender calls a method on SharingClientProxy, which passes the matching member pointer and the
 * arguments to send; a class that handles the messages derives from SharingClientProtocol and
 * overrides the same methods. Both sides share one set of signatures, so a changed argument has to
 * be changed in the protocol and the proxy together. Since the methods return void, a caller
 * learns nothing here about the outcome of the work.
 */
#pragma once

// The service manager's handlers of the appliance's work items, sent by the service's own
// polling thread through its in-process connection to "KavroService". Every message is
// oneway: the polling thread never waits for a handler. Records travel by copy.

#include "core/records/AlertInfo.h"
#include "core/records/ApplianceInfo.h"
#include "core/records/ClientInfo.h"
#include "core/records/MonitorInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "core/records/UserInfo.h"
#include "platform/ipc/Connection.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// A new message needs a pure virtual here, an override in the proxy and an entry in
// protocolTable(). Without the override the proxy stays abstract and cannot be created; a
// forgotten entry gets no such help from the compiler.
class SharingClientProtocol {
public:
    // Lets a proxy or a handler be destroyed correctly through a pointer to the protocol.
    virtual ~SharingClientProtocol() = default;

    virtual void fileDelete(const QString& subscriptionId, const QString& relpath) = 0;
    // Has a C++ name of its own, although its message name starts like fileDelete's: with
    // overloads, &P::fileDelete would be ambiguous where the argument types cannot settle it.
    virtual void fileDeleteWithCookie(const QString& subscriptionId, const QString& relpath,
                                      const QVariant& confirmationCookie) = 0;
    // Timestamp and cookie are both QVariant, so the signature fixes neither their type nor that
    // they hold a value.
    virtual void fileDeleteWithTimestamp(const QString& subscriptionId, const QString& relpath,
                                         const QVariant& timestamp, const QVariant& confirmationCookie) = 0;
    virtual void fileGet(const QString& subscriptionId, const QString& relpath, const QString& liaisonUrl) = 0;
    virtual void fileGetThumbnail(const QString& subscriptionId, const QString& relpath, qint32 width,
                                  qint32 height) = 0;
    // Keyed by monitor id, unlike the neighbouring file messages, which take a subscription id.
    virtual void fileList(const QString& monitorId, const QString& relpath, const QVariant& token,
                          const QVariantList& list) = 0;
    // The attributes are the dictionary form of a VersionInfo.
    virtual void filePut(const QString& subscriptionId, const QString& relpath, const QVariantMap& fileAttributes,
                         const QString& liaisonUrl) = 0;
    // The whole list travels inside the message, whereas filesPutFromOrder sends only a path, so
    // that message does not grow with the number of files.
    virtual void filesPut(const QVariantList& filePutInfos) = 0; // FilePutInfo dictionaries
    // The same order as the polling thread wrote it to a restore order's file (of any
    // length), read and queued from there.
    virtual void filesPutFromOrder(const QString& orderPath) = 0;
    // A restore order longer than the service may keep was refused whole: the user is told.
    // The subscription id is its first put order's; the count, the put orders read.
    virtual void filesPutTooLarge(const QString& subscriptionId, qint64 count) = 0;
    virtual void fileSetAttrs(const QString& subscriptionId, const QString& relpath,
                              const QVariantMap& fileAttributes) = 0;
    virtual void filesGet(const QVariantList& fileGetInfos) = 0; // FileGetInfo dictionaries
    virtual void monitorAvailable(const MonitorInfo& monitor) = 0;
    virtual void monitorDeleted(const QString& monitorId) = 0;
    virtual void remoteUserCreated(const UserInfo& user) = 0;
    // Takes a typed record, while setAlertList takes an untyped value whose shape its handler has
    // to check.
    virtual void setAlertInfo(const AlertInfo& alert) = 0;
    virtual void setAlertList(const QVariant& alertList) = 0; // as received
    virtual void setApplianceInfo(const ApplianceInfo& appliance) = 0;
    virtual void setShareInfo(const ShareInfo& share) = 0;
    virtual void setSubscriptionInfo(const SubscriptionInfo& subscription) = 0;
    virtual void setCompletedFiles(const QVariant& completedFiles) = 0;
    // Shares the start of its message name with setCompletedFiles; the extra "list:" part and the
    // separate C++ name keep the two apart.
    virtual void setCompletedFilesList(const QVariant& first, const QVariant& completedFiles) = 0;
    virtual void localUserCreated(const UserInfo& user) = 0;
    virtual void clientCreated(const ClientInfo& client) = 0;
    virtual void getChanges(qint32 batchSize) = 0;

    // Returns a reference to one table shared by all callers, who must not expect a copy of their
    // own.
    static const ProtocolTable<SharingClientProtocol>& protocolTable();

    // The same messages bound to a class R that derives from this protocol, for the
    // table of an object that serves them beside a protocol of its own.
    template <class R>
    static QList<IpcMethod> methodsFor()
    {
        // R cannot be deduced, as there are no arguments, so callers name it: methodsFor<R>(). The
        // list comes back by value and can be joined to R's own entries.
        return ipcMethodsOf<SharingClientProtocol, R>();
    }
};

// The sending side: each override passes send the pointer to the protocol member of the same name,
// then its own arguments in declared order. The pointer picks the message, so one copied from a
// neighbour with the same signature would compile and send the wrong message.
class SharingClientProxy : public SharingClientProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    using P = SharingClientProtocol;

    void fileDelete(const QString& subscriptionId, const QString& relpath) override
    {
        send(&P::fileDelete, subscriptionId, relpath);
    }
    void fileDeleteWithCookie(const QString& subscriptionId, const QString& relpath,
                              const QVariant& confirmationCookie) override
    {
        send(&P::fileDeleteWithCookie, subscriptionId, relpath, confirmationCookie);
    }
    // The last two arguments have the same type, so swapping them would compile; the order has to
    // stay timestamp, then cookie, as in the protocol.
    void fileDeleteWithTimestamp(const QString& subscriptionId, const QString& relpath, const QVariant& timestamp,
                                 const QVariant& confirmationCookie) override
    {
        send(&P::fileDeleteWithTimestamp, subscriptionId, relpath, timestamp, confirmationCookie);
    }
    // Three texts in a row: only their order tells subscription, path and liaison URL apart.
    void fileGet(const QString& subscriptionId, const QString& relpath, const QString& liaisonUrl) override
    {
        send(&P::fileGet, subscriptionId, relpath, liaisonUrl);
    }
    void fileGetThumbnail(const QString& subscriptionId, const QString& relpath, qint32 width, qint32 height) override
    {
        send(&P::fileGetThumbnail, subscriptionId, relpath, width, height);
    }
    void fileList(const QString& monitorId, const QString& relpath, const QVariant& token,
                  const QVariantList& list) override
    {
        send(&P::fileList, monitorId, relpath, token, list);
    }
    void filePut(const QString& subscriptionId, const QString& relpath, const QVariantMap& fileAttributes,
                 const QString& liaisonUrl) override
    {
        send(&P::filePut, subscriptionId, relpath, fileAttributes, liaisonUrl);
    }
    void filesPut(const QVariantList& filePutInfos) override { send(&P::filesPut, filePutInfos); }
    void filesPutFromOrder(const QString& orderPath) override { send(&P::filesPutFromOrder, orderPath); }
    // The count is 64-bit here and in the protocol, so a large order's count is not narrowed on
    // the way.
    void filesPutTooLarge(const QString& subscriptionId, qint64 count) override
    {
        send(&P::filesPutTooLarge, subscriptionId, count);
    }
    void fileSetAttrs(const QString& subscriptionId, const QString& relpath, const QVariantMap& fileAttributes) override
    {
        send(&P::fileSetAttrs, subscriptionId, relpath, fileAttributes);
    }
    void filesGet(const QVariantList& fileGetInfos) override { send(&P::filesGet, fileGetInfos); }
    void monitorAvailable(const MonitorInfo& monitor) override { send(&P::monitorAvailable, monitor); }
    void monitorDeleted(const QString& monitorId) override { send(&P::monitorDeleted, monitorId); }
    void remoteUserCreated(const UserInfo& user) override { send(&P::remoteUserCreated, user); }
    void setAlertInfo(const AlertInfo& alert) override { send(&P::setAlertInfo, alert); }
    void setAlertList(const QVariant& alertList) override { send(&P::setAlertList, alertList); }
    void setApplianceInfo(const ApplianceInfo& appliance) override { send(&P::setApplianceInfo, appliance); }
    void setShareInfo(const ShareInfo& share) override { send(&P::setShareInfo, share); }
    void setSubscriptionInfo(const SubscriptionInfo& subscription) override
    {
        send(&P::setSubscriptionInfo, subscription);
    }
    void setCompletedFiles(const QVariant& completedFiles) override { send(&P::setCompletedFiles, completedFiles); }
    // Both arguments are QVariant, so only their order tells the first value from the completed
    // files.
    void setCompletedFilesList(const QVariant& first, const QVariant& completedFiles) override
    {
        send(&P::setCompletedFilesList, first, completedFiles);
    }
    void localUserCreated(const UserInfo& user) override { send(&P::localUserCreated, user); }
    void clientCreated(const ClientInfo& client) override { send(&P::clientCreated, client); }
    void getChanges(qint32 batchSize) override { send(&P::getChanges, batchSize); }
};
