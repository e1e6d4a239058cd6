/*
 * Maps client events to the selector names and argument keys they travel with, and back again. One
 * static table holds a row for each event, and the lookups all read it: by event through a linear
 * search, by name through a hash built from the same rows. A sender calls userInfo to put the
 * selector name among the arguments; a receiver can pass that name to eventNamed to recover the
 * event, then use keys to see which arguments belong to it.
 */
#include "core/protocols/KRClientEvents.h"

#include <QHash>

#include <algorithm>

namespace {

// The keys stand in the order of the selector's parts, normally one per colon:
// "fileList:withRelPath:withToken:withList:" has four colons and lists the monitor id, relative
// path, token and list keys. Logout is the exception, with two colons and no keys.
struct Row {
    KRClientEvent event;
    QString selectorName;
    QStringList keys;
};

// Built on the first call and constant afterwards, so references to its rows stay valid while the
// program runs. Row order decides only the order of allEvents().
const QList<Row>& table()
{
    using E = KRClientEvent;
    using K = KRClientEvents;
    static const QList<Row> rows{
        {E::ServiceWillConnectToDromo, QStringLiteral("serviceWillConnectToDromo:"), {K::kKavroConfigurationKey}},
        {E::ServiceDidConnectToDromo, QStringLiteral("serviceDidConnectToDromo:"), {K::kKavroConfigurationKey}},
        {E::ServiceInProgressToConnectToDromo, QStringLiteral("serviceInProgressToConnectToDromo:percentage:"),
         {K::kKavroConfigurationKey, K::kPercentageKey}},
        {E::ServiceFailedToConnectToDromo, QStringLiteral("serviceFailedToConnectToDromo:reason:"),
         {K::kKavroConfigurationKey, K::kReasonKey}},
        {E::SessionEnded, QStringLiteral("sessionEnded"), {}},
        {E::NewDeviceDetected, QStringLiteral("newDeviceDetected:"), {K::kKavroConfigurationKey}},
        {E::DeviceDiscovery, QStringLiteral("deviceDiscovery"), {}},
        {E::WebUserCreated, QStringLiteral("webUserCreated:"), {K::kWebUserInfoKey}},
        {E::NewAlertAvailable, QStringLiteral("newAlertAvailable:"), {K::kAlertInfoKey}},
        {E::AlertChanged, QStringLiteral("alertChanged:"), {K::kAlertInfoKey}},
        {E::AlertDeleted, QStringLiteral("alertDeleted:"), {K::kAlertInfoKey}},
        {E::AllAlertsDeleted, QStringLiteral("allAlertsDeleted"), {}},
        {E::NewActivityAvailable, QStringLiteral("newActivityAvailable:"), {K::kActivityInfoKey}},
        {E::NewActivitiesAvailable, QStringLiteral("newActivitiesAvailable:"), {K::kActivitiesKey}},
        {E::RemoveFileBackingUpActivity, QStringLiteral("removeFileBackingUpActivity:"), {K::kActivityInfoKey}},
        {E::AllActivitiesDeleted, QStringLiteral("allActivitiesDeleted"), {}},
        {E::ContextualMenuAddFoldersToBackup, QStringLiteral("contextualMenuAddFoldersToBackup:"), {K::kFolderListKey}},
        {E::ContextualMenuAddSharesViaWeb, QStringLiteral("contextualMenuAddSharesViaWeb:"), {K::kFolderListKey}},
        {E::ContextualMenuAddSharesViaLAN, QStringLiteral("contextualMenuAddSharesViaLAN:"), {K::kFolderListKey}},
        {E::ContextualMenuViewFolder, QStringLiteral("contextualMenuViewFolder:shareId:subscriptionId:shareType:"),
         {K::kFolderKey, K::kShareIdKey, K::kSubscriptionIdKey, K::kShareTypeKey}},
        {E::UploadProgressForFolder, QStringLiteral("uploadProgressForFolder:"), {K::kFolderUploadInfoKey}},
        {E::DownloadProgressForFolder, QStringLiteral("downloadProgressForFolder:"), {K::kFolderDownloadInfoKey}},
        {E::NumberOfFilesOutOfSynchChanged, QStringLiteral("numberOfFilesOutOfSynchChanged:"), {K::kNumberKey}},
        {E::LastCompletedDateChanged, QStringLiteral("lastCompletedDateChanged:"), {K::kDateKey}},
        {E::EnableWebAccessForNewBackupsChanged, QStringLiteral("enableWebAccessForNewBackupsChanged:"),
         {K::kEnabledKey}},
        {E::FileList, QStringLiteral("fileList:withRelPath:withToken:withList:"),
         {K::kMonitorIdKey, K::kRelPathKey, K::kTokenKey, K::kListKey}},
        {E::MonitorAvailable, QStringLiteral("monitorAvailable:"), {K::kMonitorInfoKey}},
        {E::MonitorDeleted, QStringLiteral("monitorDeleted:"), {K::kMonitorIdKey}},
        {E::SetApplianceInfo, QStringLiteral("setApplianceInfo:"), {K::kInfoKey}},
        {E::RemoteUserCreated, QStringLiteral("remoteUserCreated:"), {K::kUserKey}},
        {E::SetShareInfo, QStringLiteral("setShareInfo:"), {K::kInfoKey}},
        {E::SetSubscriptionInfo, QStringLiteral("setSubscriptionInfo:"), {K::kInfoKey}},
        {E::LocalUserCreated, QStringLiteral("localUserCreated:"), {K::kUserKey}},
        {E::ClientCreated, QStringLiteral("clientCreated:"), {K::kClientKey}},
        {E::NewSharesArrived, QStringLiteral("newSharesArrived:"), {K::kSharesKey}},
        {E::NewProblemFilesFound, QStringLiteral("newProblemFilesFound:forOwnerId:"),
         {K::kNewProblemFilesNumberKey, K::kOwnerIdKey}},
        {E::Login, QStringLiteral("loginFunction:uid:"), {K::kUserNameKey, K::kUidKey}},
        // The name ends in "uid:" but nothing else travels.
        {E::Logout, QStringLiteral("logoutFunction:uid:"), {}},
    };
    return rows;
}

// Requires a row for the event, because the search result is dereferenced directly. Add the row
// together with any new enumerator.
const Row& row(KRClientEvent event)
{
    const QList<Row>& rows = table();
    return *std::find_if(rows.cbegin(), rows.cend(), [event](const Row& entry) { return entry.event == event; });
}

} // namespace

// Follows table order, which need not be the enumerator order.
QList<KRClientEvent> KRClientEvents::allEvents()
{
    QList<KRClientEvent> events;
    for (const Row& entry : table())
        events.append(entry.event);
    return events;
}

QString KRClientEvents::selectorName(KRClientEvent event)
{
    return row(event).selectorName;
}

QStringList KRClientEvents::keys(KRClientEvent event)
{
    return row(event).keys;
}

// Matches the whole name, case and colons included: "sessionEnded" gives SessionEnded, while
// "sessionEnded:" gives nullopt.
std::optional<KRClientEvent> KRClientEvents::eventNamed(const QString& selectorName)
{
    // Selector names must be unique across rows, since a repeated insert replaces the earlier
    // event and that one could no longer be found by name.
    static const QHash<QString, KRClientEvent> byName = [] {
        QHash<QString, KRClientEvent> names;
        for (const Row& entry : table())
            names.insert(entry.selectorName, entry.event);
        return names;
    }();
    const auto found = byName.constFind(selectorName);
    if (found == byName.cend())
        return std::nullopt;
    return *found;
}

// Works on its own copy of the arguments, so the caller's map is unchanged. The arguments are not
// compared with keys(event); supplying the right ones is up to the caller. For Login with a user
// name and a uid, the result has three entries, the added one holding "loginFunction:uid:".
QVariantMap KRClientEvents::userInfo(KRClientEvent event, QVariantMap arguments)
{
    // Replaces any value already stored under this key, so the name always agrees with the event.
    arguments.insert(kSelectorNameKey, selectorName(event));
    return arguments;
}
