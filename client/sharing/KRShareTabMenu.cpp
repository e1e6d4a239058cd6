// The Sharing tab's Tasks menu, the rights that enable its items, and the share actions
// behind them: new share, change recipients, stop sharing, synchronise and stop, and the
// file manager's share request.
#include "client/sharing/KRShareTabController.h"

#include "client/shell/KRServiceFailure.h"
#include "client/views/KRBrowserService.h"

#include "client/views/KRBrowserDialogs.h"
#include "client/controls/ImageFactory.h"
#include "client/sharing/KRNewChangeShareController.h"
#include "client/sharing/KRSharingPanelController.h"
#include "client/shell/KRMainMenu.h"
#include "client/views/KRDetailsController.h"
#include "client/views/KRDetailsOutlineView.h"
#include "client/views/KRGroupingOutlineView.h"
#include "client/views/KRNodeTreeModel.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRException.h"
#include "core/util/NSCatFileManager.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QToolButton>

// Builds the Tasks menu, decides which entries are enabled and carries out the chosen one. The
// same tag links the three steps: the table here, validateMenuItem, and onTasksMenuAction.
// Validation does more than answer yes or no, because it also sets the title of the synchronise
// entry, which the dispatch later reads to tell start from stop. The share actions then check
// their conditions, run a panel or question, and hand the result to the service; they do not alter
// the tab's share or subscription records themselves.
QList<QAction*> KRShareTabController::buildTasksMenuItems(const std::optional<ShareInfo>& share,
                                                          const std::optional<UserInfo>& user, bool withShortcuts,
                                                          QObject* parent)
{
    // Built once and kept in display order. QT_TRANSLATE_NOOP only marks the keys for translation
    // and leaves them untranslated here, so a change of language does not require a new table.
    static const QList<TasksMenuEntry> entries = {
        {TagNewShareWeb, QT_TRANSLATE_NOOP("KRShareTabController", "KRSCNewShareWeb"), nullptr},
        {TagNewShareLan, QT_TRANSLATE_NOOP("KRShareTabController", "KRSCNewShareLan"), nullptr},
        {0, nullptr, nullptr},
        {TagOpen, QT_TRANSLATE_NOOP("KRShareTabController", "KRCCOpen"), nullptr},
        {TagOpenInFinder, QT_TRANSLATE_NOOP("KRShareTabController", "KRCCOpenInFinder"), "Ctrl+O"},
        {TagRevealInFinder, QT_TRANSLATE_NOOP("KRShareTabController", "KRCCRevealInFinder"), nullptr},
        {TagStopSharing, QT_TRANSLATE_NOOP("KRShareTabController", "KRSCStopSharingFolder"), nullptr},
        {TagSyncronize, QT_TRANSLATE_NOOP("KRShareTabController", "KRSCSyncronize"), nullptr},
        {TagChangeWebShare, QT_TRANSLATE_NOOP("KRShareTabController", "KRSCChangeWebShare"), nullptr},
        {TagChangeLanShare, QT_TRANSLATE_NOOP("KRShareTabController", "KRSCChangeLanShare"), nullptr},
        {0, nullptr, nullptr},
        {TagSaveAs, QT_TRANSLATE_NOOP("KRShareTabController", "KRCCSaveAs"), nullptr},
        {TagVersionSaveAs, QT_TRANSLATE_NOOP("KRShareTabController", "KRCCSaveVersion"), nullptr},
        {TagUndelete, QT_TRANSLATE_NOOP("KRShareTabController", "KRCCUndeleteFile"), "Ctrl+U"},
        {TagVersionRestore, QT_TRANSLATE_NOOP("KRShareTabController", "KRCCRestoreVersion"), nullptr},
        {TagCancelRestore, QT_TRANSLATE_NOOP("KRShareTabController", "KRCCCancelRestore"), nullptr},
        {0, nullptr, nullptr},
        {TagVersionHistory, QT_TRANSLATE_NOOP("KRShareTabController", "KRCCViewVersionHistory"), nullptr},
        {TagPurge, QT_TRANSLATE_NOOP("KRShareTabController", "KRCCPurge"), nullptr},
    };
    // Both callbacks capture this, so the items must not be triggered or validated after the tab
    // is gone.
    return makeTasksMenuItems("KRShareTabController", entries, share, user, withShortcuts, parent,
                              [this](QAction* a) { return validateMenuItem(a); },
                              [this](QAction* a) { onTasksMenuAction(a); });
}

QMenu* KRShareTabController::refreshTasksMenu()
{
    // The focused outline decides what the menu is about. With neither focused, the menu is
    // returned as it was last filled.
    if (selectedPanel() == 2)
        refreshTasksMenuForDetailsNode(detailsNodeAt(m_detailsOutlineView->currentIndex()));
    else if (selectedPanel() == 1)
        refreshTasksMenuForShareNode(foldersPanelItem());
    return tasksMenu();
}

void KRShareTabController::refreshTasksMenuForShareNode(KRShareInfoViewNode* node)
{
    // A null node, as after deselecting, fills the menu with neither share nor user, and entries
    // that need a share are refused by their validators.
    const std::optional<ShareInfo> share = node ? node->shareInfo() : std::nullopt;
    const std::optional<UserInfo> user = node ? node->userInfo() : std::nullopt;
    refreshTasksMenus(share, user);
}

void KRShareTabController::refreshTasksMenuForDetailsNode(const KRDetailsNodePtr& node)
{
    // The recorded node is skipped, so a caller that also records the new node must refresh the
    // menu first, or nothing happens here.
    if (!node || node == m_selectedDetailsNode)
        return;
    const std::optional<ShareInfo> share = currentShare();
    const KRShareInfoViewNode* row = foldersPanelItem();
    const std::optional<UserInfo> user = row ? row->userInfo() : std::nullopt;
    refreshTasksMenus(share, user);
    // Folders count as 1, like share rows in the folders outline; other details nodes count as 2.
    m_selectedNodeType = node->isFolder() ? 1 : 2;
}

// --- rights

bool KRShareTabController::validateMenuItem(QAction* action)
{
    // Only KRShareMenuItem carries the tag, share and user that the checks read; another kind of
    // action is disabled.
    auto* item = dynamic_cast<KRShareMenuItem*>(action);
    if (!item)
        return false;
    // Placed ahead of the switch so that no single validator has to repeat it; the two new-share
    // entries are exempt.
    if (actsOnChosenShare(item->tag()) && choosesOtherUsersBackup())
        return false;
    switch (item->tag()) {
    case TagSaveAs: return validateMenuItemSaveAs(item);
    case TagVersionSaveAs: return validateMenuItemVersionSaveAs(item);
    case TagUndelete: return validateMenuItemUndelete(item);
    case TagVersionRestore: return validateMenuItemVersionRestore(item);
    case TagCancelRestore: return validateMenuItemCancelRestore(item);
    case TagOpen: return validateMenuItemOpen(item);
    case TagOpenInFinder:
    case TagRevealInFinder: return validateMenuItemShareOpenInFinder(item);
    case TagVersionHistory: return validateMenuItemVersionHistory(item);
    // The general purge entry is always enabled. Each specific purge tag must pass the common
    // purge check as well as its own condition.
    case TagPurge: return true;
    case TagPurgeDeletedFilesFromFolder: return validateMenuItemPurge(item) && validateMenuItemPurgeDeletedFilesFromFolder(item);
    case TagPurgeVersions: return validateMenuItemPurge(item) && validateMenuItemPurgeVersions(item);
    case TagPurgeDeletedFolder: return validateMenuItemPurge(item) && validateMenuItemPurgeDeletedFolder(item);
    case TagPurgeOldVersions: return validateMenuItemPurge(item) && validateMenuItemPurgeOldVersions(item);
    case TagPurgeDeletedFile: return validateMenuItemPurge(item) && validateMenuItemPurgeDeletedFile(item);
    case TagNewShareWeb:
    case TagNewShareLan: return validateMenuItemNewShare(item);
    case TagStopSharing: return validateMenuItemStopSharing(item);
    case TagSyncronize: return validateMenuItemSyncronize(item);
    case TagChangeWebShare:
    case TagChangeLanShare: return validateMenuItemChangeUsers(item);
    // A new tag stays disabled until it gets a case here, and does nothing until it gets one in
    // onTasksMenuAction too.
    default: return false;
    }
}

bool KRShareTabController::actsOnChosenShare(int tag)
{
    // A new share is the one thing the menu does that is not about the chosen one.
    return tag != TagNewShareWeb && tag != TagNewShareLan;
}

bool KRShareTabController::validateMenuItemNewShare(KRShareMenuItem*)
{
    // One or no selected details row is accepted, and so is a tab whose page has not been made
    // yet.
    return !m_detailsOutlineView || m_detailsOutlineView->selectionModel()->selectedRows().size() <= 1;
}

bool KRShareTabController::validateMenuItemStopSharing(KRShareMenuItem* item)
{
    // Stopping is offered for a share row only, not for its files, so focus in the details panel
    // disables the entry.
    if (selectedPanel() != 1 || !item->shareInfo())
        return false;
    const ShareInfo& share = *item->shareInfo();
    // The creator may always stop a share; a recipient needs the revoke bit in the permission
    // mask.
    return isMine(share) || (isReceived(share) && (share.getSharePermission() & ShareInfo::PermissionRevokePermissions));
}

bool KRShareTabController::validateMenuItemChangeUsers(KRShareMenuItem* item)
{
    if (selectedPanel() != 1 || !item->shareInfo())
        return false;
    const ShareInfo& share = *item->shareInfo();
    // Same pattern as for stopping, but a recipient needs the assign bit, so one of the two
    // entries may be enabled without the other.
    return isMine(share) || (isReceived(share) && (share.getSharePermission() & ShareInfo::PermissionAssignPermissions));
}

bool KRShareTabController::validateMenuItemSyncronize(KRShareMenuItem* item)
{
    // Users do not synchronise their own shares, so the entry is refused before its title is
    // touched.
    if (selectedPanel() != 1 || !item->shareInfo() || isMine(*item->shareInfo()))
        return false;
    const ShareInfo& share = *item->shareInfo();
    QMenu* tasks = tasksMenu();
    QAction* tasksItem = tasks ? KRMainMenu::itemWithTag(tasks, TagSyncronize) : nullptr;
    QAction* popupItem = m_actionMenu ? KRMainMenu::itemWithTag(m_actionMenu, TagSyncronize) : nullptr;
    auto retitle = [&](const QString& title) {
        // The entry may exist in both the Tasks menu and the popup menu; both get the same title,
        // and a menu without it is passed over.
        for (QAction* action : {tasksItem, popupItem})
            if (action)
                action->setText(title);
    };
    // An existing subscription comes first, whatever the permission bits say: someone who has lost
    // the subscribe right can still stop.
    if (!SubscriptionInfoArrayAdditions::getSubscriptionIdForShareId(m_clientSubscriptions, share.getId()).isEmpty()) {
        if (!tasksItem)
            return false;
        retitle(tr("KRSCStopSyncronize"));
        return true;
    }
    // Without a subscription, starting needs a received share and the subscribe bit. If this fails
    // too, the entry is disabled and keeps its last title.
    if (isReceived(share) && (share.getSharePermission() & ShareInfo::PermissionSubscribe)) {
        retitle(tr("KRSCSyncronize"));
        return true;
    }
    return false;
}

bool KRShareTabController::validateMenuItemShareOpenInFinder(KRShareMenuItem* item)
{
    const std::optional<ShareInfo>& share = item->shareInfo();
    // True when the share belongs to someone else but this computer holds a subscription to it,
    // which means a local folder exists to open.
    const bool subscribedHere = share && !isMine(*share)
        && !SubscriptionInfoArrayAdditions::getSubscriptionIdForShareId(m_clientSubscriptions, share->getId()).isEmpty();
    switch (selectedPanel()) {
    case 2: {
        // A version, a missing share or no current row leaves nothing to open in the file manager.
        if (isVersionNodeSelected() || !currentShare() || !m_detailsOutlineView->currentIndex().isValid())
            return false;
        if (isPresentUser(item->userInfo()) || subscribedHere)
            return m_multipleSelectionMark[Files] + m_multipleSelectionMark[Folders] > 0;
        return false;
    }
    case 1: {
        // Deleted shares and group headings are refused first, even when they belong to the
        // present user.
        if ((share && share->getIsDeleted().toBool()) || isCreatedByNodeSelected())
            return false;
        return isPresentUser(item->userInfo()) || subscribedHere;
    }
    default:
        return false;
    }
}

// --- dispatch

void KRShareTabController::onTasksMenuAction(QAction* action)
{
    auto* item = dynamic_cast<KRShareMenuItem*>(action);
    if (!item)
        return;
    // A shortcut may come before the menu was validated again.
    if (actsOnChosenShare(item->tag()) && choosesOtherUsersBackup())
        return;
    // Taken once before the switch. Some handlers get this current share and others the share
    // stored in the item when the menu was filled, so the menu has to be refreshed whenever the
    // row changes.
    const std::optional<ShareInfo> current = currentShare();
    const QString subscriptionId = m_currentShareNode ? m_currentShareNode->subscriptionId() : QString();
    switch (item->tag()) {
    case TagSaveAs: handleSaveAs(current, QString()); break;
    case TagVersionSaveAs: handleVersionSaveAs(); break;
    case TagUndelete: handleUndelete(); break;
    case TagVersionRestore: handleVersionRestore(); break;
    case TagCancelRestore: handleCancelRestore(current); break;
    case TagOpen: handleOpen(); break;
    case TagOpenInFinder: handleOpenInFinder(current, subscriptionId); break;
    case TagRevealInFinder: handleRevealInFinder(current, subscriptionId); break;
    case TagVersionHistory: handleVersionHistory(item->shareInfo()); break;
    case TagPurgeDeletedFilesFromFolder: handlePurgeDeletedFilesFromFolder(current); break;
    case TagPurgeVersions: handlePurgeVersions(current); break;
    case TagPurgeDeletedFolder: handlePurgeDeletedFolder(); break;
    case TagPurgeOldVersions: handlePurgeFileVersions(current); break;
    case TagPurgeDeletedFile: handlePurgeDeletedFile(); break;
    case TagNewShareWeb: handleNewShareViaWeb(); break;
    case TagNewShareLan: handleNewShareViaLan(); break;
    case TagStopSharing: handleStopSharing(item->shareInfo()); break;
    case TagSyncronize:
        // The title is the only record of which action was offered. The key compared here must
        // stay the same as the one set in validateMenuItemSyncronize, or a stop request would run
        // as a start.
        if (item->text() == tr("KRSCStopSyncronize"))
            handleStopSyncronize(item->shareInfo());
        else
            handleSyncronize(item->shareInfo());
        break;
    case TagChangeWebShare: handleChangeUsers(current, false); break;
    case TagChangeLanShare: handleChangeUsers(current, true); break;
    // The general purge tag ends here and does nothing; the specific purge tags do the work.
    default: break;
    }
}

// --- share actions

void KRShareTabController::runSharingPanel(bool newShare, bool viaLocal, const std::optional<ShareInfo>& share)
{
    // Made without a parent and owned by the pointer, so the panel is deleted on each way out,
    // including an exception from the service.
    std::unique_ptr<KRSharingPanelController> panel(KRSharingPanelController::controller(nullptr, m_theAddressBook));
    panel->setShares(m_allShares);
    panel->setMonitors(m_monitors);
    panel->setLocalUsers(m_localUsers);
    panel->setClients(m_allClients);
    // With no present user or client known, the panel gets default records instead of the call
    // failing.
    panel->setLocalUser(m_presentUser.value_or(UserInfo()));
    panel->setLocalClient(m_presentClient.value_or(ClientInfo()));
    panel->setWebUser(m_webUser);
    // A function set in panels() replaces the modal window and must return the same end codes, of
    // which 1 means accepted.
    const int answer = m_panels.runSharingPanel ? m_panels.runSharingPanel(*panel, newShare, viaLocal, share)
                                                : panel->runModalForNewShare(newShare, viaLocal, share);
    // Any other end code, or a panel that holds no share, leaves the service untouched.
    if (answer != 1 || !panel->getShare())
        return;
    // A change goes to the share itself; a new share to the share it was made from.
    service()->postShare(newShare ? panel->getParentShareId() : panel->getShare()->getId(), *panel->getShare());
}

// Uses the separate new-share sheet, while the web and local network entries go through
// runSharingPanel. The sheet receives the same records before it runs and follows the same rule:
// only code 1 together with a share is posted, to the parent share's id.
void KRShareTabController::handleNewShare()
{
    KRServiceFailure::guard([&] {
        std::unique_ptr<KRNewChangeShareController> sheet(KRNewChangeShareController::controller(nullptr, m_theAddressBook));
        sheet->setShares(m_allShares);
        sheet->setMonitors(m_monitors);
        sheet->setLocalUsers(m_localUsers);
        sheet->setClients(m_allClients);
        sheet->setLocalUser(m_presentUser.value_or(UserInfo()));
        sheet->setLocalClient(m_presentClient.value_or(ClientInfo()));
        sheet->setWebUser(m_webUser);
        if (sheet->runModalForNewShare(true, std::nullopt) == 1 && sheet->getShare())
            service()->postShare(sheet->getParentShareId(), *sheet->getShare());
    });
}

void KRShareTabController::handleNewShareViaWeb()
{
    KRServiceFailure::guard([&] {
        // The second argument is viaLocal: false here for the web, true in handleNewShareViaLan.
        runSharingPanel(true, false, std::nullopt);
    });
}

void KRShareTabController::handleNewShareViaLan()
{
    KRServiceFailure::guard([&] {
        runSharingPanel(true, true, std::nullopt);
    });
}

// Without a share nothing opens. With one, the panel runs in change mode, and runSharingPanel
// posts the result to the id of the share the panel returns.
void KRShareTabController::handleChangeUsers(const std::optional<ShareInfo>& share, bool viaLocal)
{
    KRServiceFailure::guard([&] {
        if (share)
            runSharingPanel(false, viaLocal, share);
    });
}

void KRShareTabController::handleStopSharing(const std::optional<ShareInfo>& share)
{
    KRServiceFailure::guard([&] {
        if (!share)
            return;
        const int answer = dialogs()->runAlertPanel(tr("KRSCStopSharingFolder"), tr("KRSCStopSharingQuestion"),
                                                    tr("KRSCStopSharing"), tr("KRCancel"), QString(),
                                                    ImageFactory::getInstance()->imageFromBundle(
                                                        QStringLiteral("ShareMedium_64_64.tif")));
        // Only answer 1 deletes; cancelling or closing with another code keeps the share.
        if (answer == 1)
            service()->deleteShare(share->getId());
    });
}

void KRShareTabController::handleSyncronize(const std::optional<ShareInfo>& share)
{
    KRServiceFailure::guard([&] {
        if (!share)
            return;
        // The conditions of the menu entry are tested again at the moment of use, as subscriptions
        // and rights can change after the menu was validated. An existing subscription is
        // explained to the user, whereas a missing right just ends the action.
        if (!SubscriptionInfoArrayAdditions::getSubscriptionIdForShareId(m_clientSubscriptions, share->getId()).isEmpty()) {
            dialogs()->runAlertPanel(tr("KRSCSyncronize"), tr("KRSCUnableToSynchAlreadySynched"), tr("KROk"), QString(),
                                     QString(), ImageFactory::getInstance()->genieImage());
            return;
        }
        if (!isReceived(*share) || !(share->getSharePermission() & ShareInfo::PermissionSubscribe))
            return;
        // The confirmation is a replaceable function; when none is set, nothing is synchronised.
        const auto& confirm = dialogs()->runSynchronizeConfirm;
        if (confirm && confirm() == 1)
            doSyncronize(*share);
    });
}

QString KRShareTabController::synchronizeShareName(const ShareInfo& share)
{
    const QString local = NSCatFileManager::convertFromWindowsLegalPath(share.getName());
    const QString illegal = NSCatFileManager::getXMLParserIllegalCharSet();
    // Null means the conversion gave no name at all, and the share's own name is used.
    if (local.isNull())
        return share.getName();
    // A single illegal character anywhere rejects the whole local form. The name is not cleaned up
    // character by character, so the result is always one of the two complete names.
    for (const QChar c : local)
        if (illegal.contains(c))
            return share.getName();
    return local;
}

void KRShareTabController::doSyncronize(const ShareInfo& share)
{
    KRServiceFailure::guard([&] {
        const QString name = synchronizeShareName(share);
        const auto& choose = dialogs()->runSynchronizePanel;
        // The chooser gets the current subscriptions along with the share and the proposed name.
        // An empty path, from cancelling or from having no chooser, ends the action before a
        // folder record is made.
        const QString path = choose ? choose({tr("KRSCSyncronizeTitle"), tr("KRSCSyncronizeCommand"), share, name,
                                              m_clientSubscriptions})
                                    : QString();
        if (path.isEmpty())
            return;
        KRMonitoredFolder folder;
        folder.setPath(path);
        folder.setOriginalPriority(2);
        folder.setScanTime(120);
        folder.setShareId(share.getId());
        folder.setMonitorId(share.getMonitorId());
        // The volume details are read from the directory that contains the chosen folder: for
        // "/Users/a/Docs" that is "/Users/a".
        const QString parent = QFileInfo(path).path();
        const QVariantMap attributes = NSCatFileManager::importantFileAttributesForBackupSaveSync(parent);
        // Without attributes the record would lack its mount path and free space, so the exception
        // stops it before synchronize is reached.
        if (attributes.isEmpty())
            throw KRException(QStringLiteral("NULL pointer"),
                              QStringLiteral("Unable to get important attributes for path %1").arg(parent));
        folder.setMountName(attributes.value(QStringLiteral("mountPath")).toString());
        folder.setVolumeFreeSpace(attributes.value(QStringLiteral("volumeFreeSpace")));
        folder.setVolumeIgnoresOwnership(attributes.value(QStringLiteral("volumeIgnoresOwnership")));
        // Owner and group are those of the user at the console, which need not be the user this
        // process runs as.
        folder.setOwnerId(quint32(KRComputerUtils::getCurrentConsoleUserUID()));
        folder.setGroupId(quint32(KRComputerUtils::getCurrentConsoleUserGID()));
        service()->synchronize(folder);
    });
}

void KRShareTabController::handleStopSyncronize(const std::optional<ShareInfo>& share)
{
    KRServiceFailure::guard([&] {
        // A share without a subscription is passed over silently, so a request repeated after the
        // subscription has gone does no harm.
        if (share && !SubscriptionInfoArrayAdditions::getSubscriptionIdForShareId(m_clientSubscriptions, share->getId()).isEmpty())
            doStopSyncronize(*share);
    });
}

void KRShareTabController::doStopSyncronize(const ShareInfo& share)
{
    // The service ends a subscription by its own id, not the share's, so the id is looked up in
    // the current records.
    const QString subscriptionId = SubscriptionInfoArrayAdditions::getSubscriptionIdForShareId(m_clientSubscriptions, share.getId());
    if (!subscriptionId.isEmpty())
        service()->unsubscribe(subscriptionId);
}

// --- the file manager's share request

void KRShareTabController::contextualMenuAddShares(const QStringList& folders, bool viaLocal)
{
    KRServiceFailure::guard([&] {
        if (folders.isEmpty())
            return;
        // The first folder of the request is the one shared; the search below takes the first
        // subscription whose local folder contains it.
        const QString folder = folders.first();
        std::optional<SubscriptionInfo> subscription;
        for (const QVariant& element : std::as_const(m_clientSubscriptions)) {
            const auto* candidate = codableFromVariant<SubscriptionInfo>(element);
            const QString local = candidate ? candidate->getLocalPath() : QString();
            // Inside means the folder itself or below a separator: "Docs2" is not in "Docs".
            if (candidate && !local.isEmpty() && local.size() <= folder.size()
                && folder.left(local.size()).compare(local, Qt::CaseInsensitive) == 0
                && (folder.size() == local.size() || folder.at(local.size()) == QLatin1Char('/'))) {
                subscription = *candidate;
                break;
            }
        }
        if (!subscription)
            return;
        const QString local = subscription->getLocalPath();
        // The extra 1 skips the separator: with local "/A/Docs", the folder "/A/Docs/Old/x" leaves
        // "Old/x", which is then converted to the form the appliance stores. The subscribed folder
        // itself has no remainder.
        const QString relPath = folder.compare(local, Qt::CaseInsensitive) == 0
            ? QString(QLatin1String(""))
            : NSCatFileManager::convertToWindowsLegalPath(folder.mid(local.size() + 1));
        // Subscription and share are joined by monitor id; the first share with that monitor is
        // taken, and without one the request ends quietly.
        const qint32 index = RecordArray::indexOf<ShareInfo>(
            m_allShares, [&](const ShareInfo& share) { return share.getMonitorId() == subscription->getMonitorId(); });
        if (index == RecordArray::kNotFound)
            return;
        // The index came from a search over ShareInfo elements, so the cast finds a record. It is
        // copied so that the panel does not depend on m_allShares staying the same while it is
        // open.
        const ShareInfo share = *codableFromVariant<ShareInfo>(m_allShares.at(index));
        std::unique_ptr<KRSharingPanelController> panel(KRSharingPanelController::controller(nullptr, m_theAddressBook));
        panel->setShares(m_allShares);
        panel->setMonitors(m_monitors);
        panel->setLocalUsers(m_localUsers);
        panel->setClients(m_allClients);
        panel->setLocalUser(m_presentUser.value_or(UserInfo()));
        panel->setLocalClient(m_presentClient.value_or(ClientInfo()));
        panel->setWebUser(m_webUser);
        // These two calls are what sets this route apart from runSharingPanel: the share and the
        // path inside it are already chosen when the panel opens.
        panel->setSelectedShare(share);
        panel->setItemPath(relPath);
        const int answer = m_panels.runSharingPanel ? m_panels.runSharingPanel(*panel, true, viaLocal, std::nullopt)
                                                    : panel->runModalForNewShare(true, viaLocal, std::nullopt);
        // This is always a new share, so it is posted to the parent share and never replaces an
        // existing one.
        if (answer == 1 && panel->getShare())
            service()->postShare(panel->getParentShareId(), *panel->getShare());
    });
}

void KRShareTabController::onPopupButtonClick(const ShareInfo& share)
{
    // The button may sit on a row other than the selected one. The recorded row is compared by
    // share id, and force covers the cases with nothing to compare: no row, a row that is gone, or
    // a heading.
    const KRShareNode* recorded = nodeAtRow(m_selectedRowInFoldersPanel);
    bool force = false;
    if (m_selectedRowInFoldersPanel == -1 || !recorded || !recorded->shareInfo())
        force = true;
    // Focus moves even when the row stays the same, because selectedPanel has to answer 1 for the
    // share actions to be enabled.
    m_sharesOutlineView->setFocus();
    // force is tested first, which keeps the recorded node from being read when it is null or has
    // no share.
    if (!force && recorded->shareInfo()->getId().compare(share.getId(), Qt::CaseInsensitive) == 0)
        return;
    const KRNodePtr node = m_shareRootNode->childById(share.getId(), true);
    // The root is ruled out as a search result, since it has no row to select.
    if (!node || node == m_shareRootNode)
        return;
    const int row = m_sharesOutlineView->rowForItem(m_sharesModel->indexForNode(node.get()));
    selectFoldersRow(row);
    // refreshShareDetails reads the recorded row, so the new one must be stored before the call,
    // or the listing of the previous share would be requested.
    m_selectedRowInFoldersPanel = row;
    m_detailsRootNode->removeChildren();
    refreshShareDetails(QString());
}
