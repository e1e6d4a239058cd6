/*
 * Runs the sharing panel for a new share and posts the outcome to the service. The panel gets its
 * records and item path first, then the callbacks run, then the modal loop; the share is sent only
 * after the panel ends with 1.
 */
#include "client/sharing/KRShareFolderAction.h"

#include "client/sharing/KRSharingPanelController.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/ServiceAccessPoint.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "core/util/KRException.h"

#include <QDialog>

#include <memory>

int KRShareFolderAction::shareFolder(const ShareInfo& share, bool viaLocal,
                                     const KRCommonTabController::SharingRecords& records,
                                     const std::function<void(KRSharingPanelController*)>& panelStarted,
                                     const std::function<void()>& showSharingTab)
{
    const std::unique_ptr<KRSharingPanelController> panel(KRSharingPanelController::controller());
    panel->setShares(records.shares);
    panel->setMonitors(records.monitors);
    panel->setLocalUsers(records.localUsers);
    panel->setClients(records.clients);
    if (records.presentUser)
        panel->setLocalUser(*records.presentUser);
    if (records.presentClient)
        panel->setLocalClient(*records.presentClient);
    panel->setWebUser(records.webUser);
    // The folder's own path is the backup's; the share's may be a folder inside it.
    const std::optional<ShareInfo> backup = RecordArray::withId<ShareInfo>(records.shares, share.getId());
    // If the records hold no share with this id, the share's own path is used.
    panel->setItemPath(backup ? backup->getRelpath() : share.getRelpath());
    if (showSharingTab)
        showSharingTab();
    // Called before the modal run, which holds this function until it ends. The panel is owned
    // here and destroyed on return, so the callback must not keep the pointer.
    if (panelStarted)
        panelStarted(panel.get());
    if (panel->runModalForNewShare(true, viaLocal, share) != 1)
        return 0;
    const bool sent = KRServiceFailure::guard([&] {
        ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::postShare, panel->getParentShareId(),
                                                   panel->getShare());
    });
    // 0 stands both for a panel that ended with something other than 1 and for a failed post.
    return sent ? 1 : 0;
}
