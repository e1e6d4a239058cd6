/*
 * Describes the monitor's callbacks to the service as a table of selector, method pointer and
 * options. Two option sets share the same caller restriction and differ only in whether the sender
 * waits, so choosing one for an entry decides whether the monitor's thread blocks.
 */
#include "core/protocols/KRMonitorManagerDelegateProtocol.h"

const ProtocolTable<KRMonitorManagerDelegateProtocol>& KRMonitorManagerDelegateProtocol::protocolTable()
{
    using P = KRMonitorManagerDelegateProtocol;
    // Only the root monitor daemon calls back.
    constexpr IpcOptions waits{.callers = IpcCallers::RootOnly};
    // Suits messages whose result the monitor does not need. addTransfers belongs here although it
    // returns a qint32, so its sender cannot learn what the service made of the transfers.
    constexpr IpcOptions oneway{.oneway = true, .callers = IpcCallers::RootOnly};
    // The three bool methods take waits because their answer exists only once the service has
    // replied. Moving one to oneway would leave its caller without a real answer.
    static const ProtocolTable<P> table(
        "KRMonitorManagerDelegateProtocol", ipcProxyFactory<KRMonitorManagerDelegateProxy>(),
        {
            ipcMethod("fileMonitorHasChanges:fromSubscriptionId:ignoredFiles:", &P::fileMonitorHasChanges, oneway),
            ipcMethod("fileMonitorDidAddFolder:", &P::fileMonitorDidAddFolder, oneway),
            ipcMethod("fileMonitorDidRemoveFolder:", &P::fileMonitorDidRemoveFolder, oneway),
            ipcMethod("fileMonitorBeginScanning:subscriptionId:", &P::fileMonitorBeginScanning, oneway),
            ipcMethod("fileMonitorEndScanning:subscriptionId:subscriptionPath:folderSize:", &P::fileMonitorEndScanning,
                      oneway),
            ipcMethod("filesForUploadNumber:monitoredFolder:", &P::filesForUploadNumber, oneway),
            ipcMethod("addTransfers:operationType:", &P::addTransfers, oneway),
            ipcMethod("updateProblemFiles:forSubscriptionId:forOwnerId:", &P::updateProblemFiles, oneway),
            ipcMethod("hasShareWritePermission:", &P::hasShareWritePermission, waits),
            ipcMethod("hasFolderSizeToBeCalculatedForFolderWithSubscriptionId:",
                      &P::hasFolderSizeToBeCalculatedForFolderWithSubscriptionId, waits),
            ipcMethod("suspendSubscription:", &P::suspendSubscription, oneway),
            ipcMethod("reinstantiateSubscription:", &P::reinstantiateSubscription, oneway),
            ipcMethod("isSubfolderDeleted:relpath:", &P::isSubfolderDeleted, waits),
            ipcMethod("purgeDeleted:folderList:", &P::purgeDeleted, oneway),
        });
    return table;
}
