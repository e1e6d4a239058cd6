/*
 * Pairs every selector of the service's protocol with the member function that carries it out, and
 * fixes for each pair who may call and whether the caller waits for the end. KRConnectionProxy
 * passes the same member functions to send(), so a call and its row meet on the function, not on
 * matching text in two places. The rows marked one-way are all void methods without an outError,
 * since nothing can come back to a caller that does not wait. A method that gains a result must
 * therefore move from command to waitingCommand or consoleQuery.
 */
#include "core/protocols/KRConnectionProtocol.h"

// Builds the table on the first call and hands out the same one afterwards; a function-local
// static is initialized once even if several threads arrive together. The option sets below differ
// in two ways, the callers and the waiting. waitingCommand and consoleQuery hold the same values
// today and differ in what they say of a row: the first marks calls made for their effect or
// checked outcome, the second calls made to read. Changing one of them leaves the rows of the
// other as they are.
const ProtocolTable<KRConnectionProtocol>& KRConnectionProtocol::protocolTable()
{
    using P = KRConnectionProtocol;
    // A command of the console user's desktop programs (or of root: the monitor daemon).
    constexpr IpcOptions command{.oneway = true, .callers = IpcCallers::ConsoleUserOrRoot};
    // The same, for a caller that waits for its end.
    constexpr IpcOptions waitingCommand{.callers = IpcCallers::ConsoleUserOrRoot};
    // A query that shows the console user's appliance, users, shares, subscriptions,
    // folders or transfers: no other local user may read them.
    constexpr IpcOptions consoleQuery{.callers = IpcCallers::ConsoleUserOrRoot};
    // Only the service's own threads, through its in-process connection.
    constexpr IpcOptions internal{.oneway = true, .callers = IpcCallers::InProcessOnly};
    // Each colon in a selector stands for one argument, in the order of the C++ parameters:
    // "revertFile:relpath:versionId:" has three for three strings, "unregisterClient" has none.
    // uidArgument counts from 0, so it is 1 where the status item comes before its uid and 0 where
    // the uid stands alone; moving the parameter means changing the index too. Those two rows name
    // no callers, because users away from the console register as well. The rows without options,
    // such as isSessionStarted or getLogLevelForApp, use the defaults and answer plain flags,
    // numbers or text instead of the user's records.
    static const ProtocolTable<P> table(
        "KRConnectionProtocol", ipcProxyFactory<KRConnectionProxy>(),
        {
            ipcMethod("registerClient:", &P::registerClient, command),
            ipcMethod("unregisterClient", &P::unregisterClient, command),
            // Every logged-in user's status item registers, each under its own id.
            ipcMethod("registerStatusbarObject:withUID:", &P::registerStatusbarObject, {.oneway = true, .uidArgument = 1}),
            ipcMethod("unregisterStatusbarObject:", &P::unregisterStatusbarObject, {.oneway = true, .uidArgument = 0}),

            ipcMethod("connectToDromo:", &P::connectToDromo, command),
            ipcMethod("disconnectFromDromo:", &P::disconnectFromDromo, command),
            ipcMethod("setIsDisconnectedByTheUser:", &P::setIsDisconnectedByTheUser, command),
            ipcMethod("setCanConnectToDromos:", &P::setCanConnectToDromos, command),
            ipcMethod("getSelectedDromo", &P::getSelectedDromo, consoleQuery),
            // The appliances' serials, addresses, MAC addresses and names: the client's.
            ipcMethod("getAllKnownDevices", &P::getAllKnownDevices, consoleQuery),
            ipcMethod("configureDevice:", &P::configureDevice, command),
            ipcMethod("getLastRescanTicks", &P::getLastRescanTicks),
            ipcMethod("doDiscovery", &P::doDiscovery, waitingCommand),
            ipcMethod("isSessionStarted", &P::isSessionStarted),
            ipcMethod("getServicePath", &P::getServicePath),
            ipcMethod("getLogLevelForApp:", &P::getLogLevelForApp),
            ipcMethod("setLogLevel:forApp:", &P::setLogLevel, command),

            ipcMethod("getApplianceInfoFromCache", &P::getApplianceInfoFromCache, consoleQuery),
            ipcMethod("listClientsFromCache", &P::listClientsFromCache, consoleQuery),
            ipcMethod("listLocalUsersFromCache", &P::listLocalUsersFromCache, consoleQuery),
            ipcMethod("listRemoteUsersFromCache", &P::listRemoteUsersFromCache, consoleQuery),
            ipcMethod("listMonitorsFromCache", &P::listMonitorsFromCache, consoleQuery),
            ipcMethod("listSharesFromCache", &P::listSharesFromCache, consoleQuery),
            ipcMethod("listClientSubscriptionsFromCache:", &P::listClientSubscriptionsFromCache, consoleQuery),
            ipcMethod("updateShares:", &P::updateShares, internal),
            ipcMethod("deviceTimedOut", &P::deviceTimedOut, internal),

            ipcMethod("addFolderToBackup:monitoredFolder:", &P::addFolderToBackup, command),
            ipcMethod("removeFolderFromBackup:", &P::removeFolderFromBackup, command),
            ipcMethod("removeFoldersFromBackup:", &P::removeFoldersFromBackup, command),
            ipcMethod("addMonitoredFolder:", &P::addMonitoredFolder, command),
            ipcMethod("downloadFile:localPath:relpath:transaction:", &P::downloadFile, command),
            ipcMethod("downloadFolder:relpath:", &P::downloadFolder, command),
            ipcMethod("enableWebAccessForShare:enable:", &P::enableWebAccessForShare, command),
            ipcMethod("purgeDeleted:folderList:", &P::purgeDeleted, command),
            ipcMethod("purgeVersions:items:areFolders:", &P::purgeVersions, command),
            ipcMethod("revertFile:relpath:versionId:", &P::revertFile, command),
            ipcMethod("revertFileReplacingChanges:relpath:versionId:", &P::revertFileReplacingChanges, command),
            ipcMethod("undelete:relpath:isFolder:", &P::undelete, command),
            ipcMethod("postShare:share:", &P::postShare, command),
            ipcMethod("deleteShare:", &P::deleteShare, command),
            ipcMethod("deleteMonitor:", &P::deleteMonitor, command),
            ipcMethod("unsubscribe:", &P::unsubscribe, command),
            ipcMethod("synchronize:", &P::synchronize, command),
            ipcMethod("stopRestoring:", &P::stopRestoring, command),
            ipcMethod("getFileList:folderId:", &P::getFileList, command),
            ipcMethod("modifyExcludedFolders:subscriptionId:", &P::modifyExcludedFolders, command),
            ipcMethod("isFolderInsideExcludedFolders:", &P::isFolderInsideExcludedFolders, consoleQuery),
            ipcMethod("getFolderUploadTransferInformation:", &P::getFolderUploadTransferInformation, consoleQuery),
            ipcMethod("getFoldersTransferInformation", &P::getFoldersTransferInformation, consoleQuery),
            ipcMethod("contextualMenuAddFoldersToBackup:", &P::contextualMenuAddFoldersToBackup, command),
            ipcMethod("contextualMenuAddSharesViaWeb:", &P::contextualMenuAddSharesViaWeb, command),
            ipcMethod("contextualMenuAddSharesViaLAN:", &P::contextualMenuAddSharesViaLAN, command),
            ipcMethod("contextualMenuViewFolder:shareId:subscriptionId:shareType:", &P::contextualMenuViewFolder, command),

            ipcMethod("getPresentUser", &P::getPresentUser, consoleQuery),
            ipcMethod("getPresentClient", &P::getPresentClient, consoleQuery),
            ipcMethod("getRemoteUser", &P::getRemoteUser, consoleQuery),
            ipcMethod("createWebUser:enableBackupsForWebAccess:", &P::createWebUser, command),
            ipcMethod("enableWebAccessForNewBackups:", &P::enableWebAccessForNewBackups, command),
            ipcMethod("getEnableWebAccessForNewBackups", &P::getEnableWebAccessForNewBackups, consoleQuery),
            ipcMethod("getNumberOfFilesOutOfSynch", &P::getNumberOfFilesOutOfSynch, consoleQuery),
            ipcMethod("getLastCompletedDate", &P::getLastCompletedDate, consoleQuery),
            ipcMethod("fileTransferProcessorIdle", &P::fileTransferProcessorIdle),
            ipcMethod("fileTransferReporterIdle", &P::fileTransferReporterIdle),
            ipcMethod("setRestorePassword:oldPassword:outError:", &P::setRestorePassword, waitingCommand),
            ipcMethod("applyRestorePassword:password:", &P::applyRestorePassword, waitingCommand),
            ipcMethod("getMetadataInfo:outError:", &P::getMetadataInfo, waitingCommand),
            ipcMethod("metadataReady:", &P::metadataReady, command),
            ipcMethod("forceSynchronization:relpath:deepSync:displayActivity:", &P::forceSynchronization, command),
            ipcMethod("getFolderWithSubscriptionId:", &P::getFolderWithSubscriptionId, consoleQuery),
            ipcMethod("getFolderWithMonitorId:", &P::getFolderWithMonitorId, consoleQuery),
            ipcMethod("wasKavroRestoredFromAnotherComputer", &P::wasKavroRestoredFromAnotherComputer),
            ipcMethod("resetKavroRestoredFlag", &P::resetKavroRestoredFlag, waitingCommand),
            ipcMethod("getSupportReportInformation", &P::getSupportReportInformation, consoleQuery),

            ipcMethod("addDromo:withPrivateKey:forUser:", &P::addDromo, {.callers = IpcCallers::RootOnly}),
        });
    // The reference stays good after the function returns, because the table has static storage
    // and lives until the program's own statics are destroyed. Callers can keep it without
    // copying. It is const, so the set of selectors and their caller rules cannot be changed
    // through it once built; a new selector has to be a new row above, together with its virtual
    // method and its override in the proxy.
    return table;
}
