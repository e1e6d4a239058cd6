/*
 * Binds the text name of each work-item message to the SharingClientProtocol member that handles
 * it, and gives the table the factory for SharingClientProxy. A proxy call passes a member
 * pointer, and the entry for that member here supplies its text name and its options. Each entry
 * repeats the same options, so a message added without them would not be declared oneway and
 * in-process like its neighbours.
 */
#include "core/protocols/SharingClientProtocol.h"

const ProtocolTable<SharingClientProtocol>& SharingClientProtocol::protocolTable()
{
    using P = SharingClientProtocol;
    // Only the service's own polling thread, through its in-process connection.
    constexpr IpcOptions internal{.oneway = true, .callers = IpcCallers::InProcessOnly};
    // Built once, on the first call; C++ makes that initialization thread-safe, and later calls
    // return the same object. The colons in a name match the arguments of its member:
    // "fileDelete:withRelPath:" has two, for the subscription id and the path. The longer
    // fileDelete names belong to separate members, so a name must stay paired with its own
    // signature.
    static const ProtocolTable<P> table(
        "SharingClientProtocol", ipcProxyFactory<SharingClientProxy>(),
        {
            ipcMethod("fileDelete:withRelPath:", &P::fileDelete, internal),
            ipcMethod("fileDelete:withRelPath:withConfirmationCookie:", &P::fileDeleteWithCookie, internal),
            ipcMethod("fileDelete:withRelPath:withTimestamp:withConfirmationCookie:", &P::fileDeleteWithTimestamp,
                      internal),
            ipcMethod("fileGet:withRelPath:withLiaisonUrl:", &P::fileGet, internal),
            ipcMethod("fileGetThumbnail:withRelPath:withWidth:withHeight:", &P::fileGetThumbnail, internal),
            ipcMethod("fileList:withRelPath:withToken:withList:", &P::fileList, internal),
            ipcMethod("filePut:withRelPath:withFileAttributes:withLiaisonUrl:", &P::filePut, internal),
            ipcMethod("filesPut:", &P::filesPut, internal),
            ipcMethod("filesPutFromOrder:", &P::filesPutFromOrder, internal),
            ipcMethod("filesPutTooLarge:count:", &P::filesPutTooLarge, internal),
            ipcMethod("fileSetAttrs:withRelPath:withFileAttributes:", &P::fileSetAttrs, internal),
            ipcMethod("filesGet:", &P::filesGet, internal),
            ipcMethod("monitorAvailable:", &P::monitorAvailable, internal),
            ipcMethod("monitorDeleted:", &P::monitorDeleted, internal),
            ipcMethod("remoteUserCreated:", &P::remoteUserCreated, internal),
            ipcMethod("setAlertInfo:", &P::setAlertInfo, internal),
            ipcMethod("setAlertList:", &P::setAlertList, internal),
            ipcMethod("setApplianceInfo:", &P::setApplianceInfo, internal),
            ipcMethod("setShareInfo:", &P::setShareInfo, internal),
            ipcMethod("setSubscriptionInfo:", &P::setSubscriptionInfo, internal),
            ipcMethod("setCompletedFiles:", &P::setCompletedFiles, internal),
            ipcMethod("setCompletedFiles:list:", &P::setCompletedFilesList, internal),
            ipcMethod("localUserCreated:", &P::localUserCreated, internal),
            ipcMethod("clientCreated:", &P::clientCreated, internal),
            ipcMethod("getChanges:", &P::getChanges, internal),
        });
    return table;
}
