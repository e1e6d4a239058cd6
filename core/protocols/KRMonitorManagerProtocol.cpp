/*
 * Describes the calls the monitor daemon accepts, as a table of selector, method pointer and
 * options. Most entries make the caller wait, including several that return nothing, so for those
 * a return also marks the end of the call on the monitor's side. The rest are handed over without
 * a reply. The proxy in the header sends with the same method pointers that are listed here.
 */
#include "core/protocols/KRMonitorManagerProtocol.h"

const ProtocolTable<KRMonitorManagerProtocol>& KRMonitorManagerProtocol::protocolTable()
{
    using P = KRMonitorManagerProtocol;
    // Only the root service and the root support-report tool call the monitor.
    constexpr IpcOptions waits{.callers = IpcCallers::RootOnly};
    // Fits only methods with neither a result nor output arguments. The five entries that use it
    // return void, so nothing is lost, but their sender cannot tell when the work is done.
    constexpr IpcOptions oneway{.oneway = true, .callers = IpcCallers::RootOnly};
    // The colons in a selector match the method's arguments: createMonitor has four of each,
    // getFolders none. containsFolderPath has to wait, since besides its return value it fills
    // isContained and isChild through pointers, which needs a reply while the caller's variables
    // still exist.
    static const ProtocolTable<P> table(
        "KRMonitorManagerProtocol", ipcProxyFactory<KRMonitorManagerProxy>(),
        {
            ipcMethod("createMonitor:monitoredFolders:isNewSession:dromoIp:", &P::createMonitor, waits),
            ipcMethod("startMonitor", &P::startMonitor, waits),
            ipcMethod("stopMonitor", &P::stopMonitor, waits),
            ipcMethod("destroyMonitor", &P::destroyMonitor, waits),
            ipcMethod("pauseMonitor:", &P::pauseMonitor, waits),
            ipcMethod("addFolder:", &P::addFolder, waits),
            ipcMethod("updateFolderWithSubscriptionId:withSubscriptionType:", &P::updateFolderWithSubscriptionId, waits),
            ipcMethod("removeFolderWithSubscriptionId:", &P::removeFolderWithSubscriptionId, waits),
            ipcMethod("getFolderWithSubscriptionId:", &P::getFolderWithSubscriptionId, waits),
            ipcMethod("getFolderWithMonitorId:", &P::getFolderWithMonitorId, waits),
            ipcMethod("isRootFolderWorkingForSubscriptionId:", &P::isRootFolderWorkingForSubscriptionId, waits),
            ipcMethod("getFolders", &P::getFolders, waits),
            ipcMethod("requestSynchronization", &P::requestSynchronization, waits),
            ipcMethod("requestSynchronizationForFolder:relpath:deepSync:", &P::requestSynchronizationForFolder, waits),
            ipcMethod("requestSynchronizationForFolders:", &P::requestSynchronizationForFolders, waits),
            ipcMethod("needsReport:filePath:shareType:", &P::needsReport, waits),
            ipcMethod("updateFile:subscriptionId:dateModified:posixPermissions:macAttributes:isDeleted:", &P::updateFile,
                      waits),
            ipcMethod("resetFileBackupState:subscriptionId:", &P::resetFileBackupState, waits),
            ipcMethod("containsFolderPath:isContained:isChild:", &P::containsFolderPath, waits),
            ipcMethod("modifyExcludedFolders:forSubscriptionId:", &P::modifyExcludedFolders, oneway),
            ipcMethod("isFolderInsideExcludedFolders:", &P::isFolderInsideExcludedFolders, waits),
            ipcMethod("serviceDOWasCreated", &P::serviceDOWasCreated, waits),
            ipcMethod("getLogLevel", &P::getLogLevel, waits),
            ipcMethod("setLogLevel:", &P::setLogLevel, oneway),
            ipcMethod("setCompletedFiles:", &P::setCompletedFiles, oneway),
            ipcMethod("filesGet:", &P::filesGet, oneway),
            ipcMethod("serviceDidUploadScannedFiles", &P::serviceDidUploadScannedFiles, oneway),
        });
    return table;
}
