/*
 * Turns slot calls into plain data that a test can compare with ==. A slot passes its own name and
 * its arguments to one private helper, which appends the pair to a public list, so the list holds
 * the calls in the order they were made. Records are stored as their hashtable() maps, so two
 * deliveries are equal when their names and maps are equal. A second, smaller object only counts
 * calls of a single slot, and a printer writes a delivery out when a comparison fails.
 */
#pragma once

// A delegate of the service callback object that answers every event and records each
// delivery as its method name and arguments (records in their dictionary forms).

#include "client/shell/ServiceCallBackAccessPoint.h"

#include <QDebug>
#include <QObject>
#include <QPair>
#include <QVariantList>

#include <ostream>

// The recorded name is a literal in each slot and is not read from the meta-object, so renaming a
// slot means changing its literal too, or the tests go on seeing the old name.
class RecordingDelegate : public QObject {
    Q_OBJECT
public:
    using Delivery = QPair<QString, QVariantList>;
    // Oldest call first, and nothing here empties it. A slot without arguments leaves an empty
    // list as the second half of its pair.
    QList<Delivery> deliveries;

public slots:
    void serviceWillConnectToDromo(const KRKavroConfiguration& c) { add("serviceWillConnectToDromo", {c.hashtable()}); }
    void serviceDidConnectToDromo(const KRKavroConfiguration& c) { add("serviceDidConnectToDromo", {c.hashtable()}); }
    void serviceInProgressToConnectToDromo(const KRKavroConfiguration& c, int percentage)
    {
        // The percentage stays a number next to the map, so a call with 75 is recorded as two
        // arguments, the configuration's map and 75.
        add("serviceInProgressToConnectToDromo", {c.hashtable(), percentage});
    }
    void serviceFailedToConnectToDromo(const KRKavroConfiguration& c, const KRActivityInfo& reason)
    {
        add("serviceFailedToConnectToDromo", {c.hashtable(), reason.hashtable()});
    }
    void sessionEnded() { add("sessionEnded", {}); }
    void newDeviceDetected(const KRKavroConfiguration& c) { add("newDeviceDetected", {c.hashtable()}); }
    void deviceDiscovery() { add("deviceDiscovery", {}); }
    void webUserCreated(const KRWebUserInfo& u) { add("webUserCreated", {u.hashtable()}); }
    void newAlertAvailable(const AlertInfo& a) { add("newAlertAvailable", {a.hashtable()}); }
    void alertChanged(const AlertInfo& a) { add("alertChanged", {a.hashtable()}); }
    void alertDeleted(const AlertInfo& a) { add("alertDeleted", {a.hashtable()}); }
    void allAlertsDeleted() { add("allAlertsDeleted", {}); }
    void newActivityAvailable(const KRActivityInfo& a) { add("newActivityAvailable", {a.hashtable()}); }
    void newActivitiesAvailable(const QList<KRActivityInfo>& activities)
    {
        QVariantList forms;
        for (const KRActivityInfo& a : activities)
            forms.append(a.hashtable());
        // The explicit QVariant keeps the list as one argument. Two activities give an argument
        // list of size 1 whose only element is a list of 2 maps; the bare list in braces could be
        // taken for the argument list itself.
        add("newActivitiesAvailable", {QVariant(forms)});
    }
    void removeFileBackingUpActivity(const KRActivityInfo& a) { add("removeFileBackingUpActivity", {a.hashtable()}); }
    void allActivitiesDeleted() { add("allActivitiesDeleted", {}); }
    void contextualMenuAddFoldersToBackup(const QVariant& l) { add("contextualMenuAddFoldersToBackup", {l}); }
    void contextualMenuAddSharesViaWeb(const QVariant& l) { add("contextualMenuAddSharesViaWeb", {l}); }
    void contextualMenuAddSharesViaLAN(const QVariant& l) { add("contextualMenuAddSharesViaLAN", {l}); }
    void contextualMenuViewFolder(const QVariant& folder, const QVariant& shareId, const QVariant& subscriptionId,
                                  const QVariant& shareType)
    {
        // All four positions are kept. An argument that came as an invalid QVariant is stored as
        // one, so those after it do not move up.
        add("contextualMenuViewFolder", {folder, shareId, subscriptionId, shareType});
    }
    void refreshUploadProgressForFolder(const KRFolderTransferInformation& i)
    {
        add("refreshUploadProgressForFolder", {i.hashtable()});
    }
    void refreshDownloadProgressForFolder(const KRFolderTransferInformation& i)
    {
        add("refreshDownloadProgressForFolder", {i.hashtable()});
    }
    void numberOfFilesOutOfSynchChanged(const QVariant& n) { add("numberOfFilesOutOfSynchChanged", {n}); }
    void lastCompletedDateChanged(const QVariant& d) { add("lastCompletedDateChanged", {d}); }
    void enableWebAccessForNewBackupsChanged(const QVariant& e) { add("enableWebAccessForNewBackupsChanged", {e}); }
    void fileList(const QVariant& monitorId, const QVariant& relPath, const QVariant& token, const QVariant& list)
    {
        add("fileList", {monitorId, relPath, token, list});
    }
    void monitorAvailable(const MonitorInfo& m) { add("monitorAvailable", {m.hashtable()}); }
    void monitorDeleted(const QVariant& id) { add("monitorDeleted", {id}); }
    void setApplianceInfo(const ApplianceInfo& i) { add("setApplianceInfo", {i.hashtable()}); }
    void remoteUserCreated(const UserInfo& u) { add("remoteUserCreated", {u.hashtable()}); }
    void setShareInfo(const ShareInfo& s) { add("setShareInfo", {s.hashtable()}); }
    void setSubscriptionInfo(const SubscriptionInfo& s) { add("setSubscriptionInfo", {s.hashtable()}); }
    void localUserCreated(const UserInfo& u) { add("localUserCreated", {u.hashtable()}); }
    void clientCreated(const ClientInfo& c) { add("clientCreated", {c.hashtable()}); }
    void newSharesArrived(const QList<ShareInfo>& shares)
    {
        QVariantList forms;
        for (const ShareInfo& s : shares)
            forms.append(s.hashtable());
        // Wrapped for the same reason as the activities: three shares are one argument holding
        // three maps, and no shares are one argument holding an empty list.
        add("newSharesArrived", {QVariant(forms)});
    }
    void newProblemFilesFound(const QVariant& number, const QVariant& ownerId)
    {
        add("newProblemFilesFound", {number, ownerId});
    }
    void loginFunction(const QVariant& userName, const QVariant& uid) { add("loginFunction", {userName, uid}); }
    void logoutFunction() { add("logoutFunction", {}); }
    void connectionToServiceDidDie(const NotificationCenter::Notification& n)
    {
        // Just the notification's name is kept; whatever else it carries cannot be compared
        // through this recorder.
        add("connectionToServiceDidDie", {n.name});
    }

private:
    void add(const char* method, const QVariantList& arguments)
    {
        deliveries.append({QString::fromLatin1(method), arguments});
    }
};

// Answers the upload progress only under the event's own name, which no delivery uses.
class UploadNameDelegate : public QObject {
    Q_OBJECT
public:
    // Counts the calls and drops the argument, so it tells whether and how often the slot ran but
    // not with what.
    int calls = 0;
public slots:
    void uploadProgressForFolder(const KRFolderTransferInformation&) { ++calls; }
};

// Readable failures: a delivery as Qt's debug text.
inline void PrintTo(const RecordingDelegate::Delivery& delivery, std::ostream* os)
{
    // GoogleTest finds this printer by argument-dependent lookup, through the QString inside the
    // pair. The QDebug is a temporary that ends with its statement, so the text is complete before
    // it is copied to the stream.
    QString text;
    QDebug(&text) << delivery.first << delivery.second;
    *os << text.toStdString();
}
