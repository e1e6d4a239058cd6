// The Tasks-menu support of the common browser: the selection counts, the rights and
// validators of every item, and the handlers other than save as and restore.
#include "client/views/KRCommonTabController.h"

#include "client/shell/KRServiceFailure.h"
#include "client/views/KRBrowserDialogs.h"
#include "client/views/KRBrowserService.h"
#include "client/views/KRRestoreTarget.h"
#include "client/controls/ImageFactory.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KRTabScope.h"
#include "client/views/KRDetailsOutlineView.h"
#include "client/views/KRGroupingOutlineView.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QToolButton>
#include <QUrl>

// Prepares the Tasks-menu items of a browser tab, decides which are enabled, and carries out the
// chosen command on the folders panel (panel 1) or the details panel (panel 2). When a menu is
// about to open, menuNeedsUpdate takes the selection afresh and counts the selected details rows
// by kind in m_multipleSelectionMark. The validators then read those counts together with the
// current share's rights, so the counting has to come first. Handlers that send requests through
// service() do so inside KRServiceFailure::guard, and several check the selection again before
// acting.
KR_DEFINE_LOGGER("KRCommonTabController")

namespace {

// The decoded name, falling back to the stored one for display.
QString displayName(const QString& stored)
{
    const QString decoded = KRRestoreTarget::decodedName(stored, true);
    // The fallback depends on a null result, not an empty one: a decoding that succeeds with an
    // empty name is shown as it is.
    return decoded.isNull() ? stored : decoded;
}

} // namespace

// Having no current node and having a node without a share both give nullopt, so callers test one
// thing. A value also proves that m_currentShareNode is set, which the rights methods rely on when
// they dereference it afterwards.
std::optional<ShareInfo> KRCommonTabController::currentShare() const
{
    return m_currentShareNode ? m_currentShareNode->shareInfo() : std::nullopt;
}

bool KRCommonTabController::isOwnShare(const ShareInfo& share) const
{
    // Without a present user the id is empty and would equal an empty creator id, so that case is
    // refused before the comparison.
    return !presentUserId().isEmpty() && share.getLocalCreatorId() == presentUserId();
}

// Membership alone is not enough: the present user and client must belong to the share and the
// node must also grant reading. The save-as validators use this for shares the user does not own.
bool KRCommonTabController::isReader() const
{
    return m_currentShareNode && m_currentShareNode->containsPresentUser(presentUserId(), presentClientId())
        && m_currentShareNode->hasReadFilePermission();
}

QString KRCommonTabController::localPathOfShare(const ShareInfo& share) const
{
    return SubscriptionInfoArrayAdditions::getLocalPathForMonitorIdentifier(m_clientSubscriptions, share.getMonitorId());
}

QString KRCommonTabController::localPathOfItem(const ShareInfo& share, const QString& relativePath, const QString& root) const
{
    // The subscription of one's own share is that of the backup that holds it.
    QString relative = relativePath;
    // For one's own share the root is the backup's folder, so the share's own path goes in
    // between. With root "/home/u", share path "docs" and item "a/b.txt", the result is
    // "/home/u/docs/a/b.txt"; for another user's share it is "/home/u/a/b.txt".
    if (isOwnShare(share))
        relative = share.getRelpath() + QLatin1Char('/') + relative;
    // A null conversion keeps the stored form of the path. cleanPath then removes the doubled
    // slashes that joining can leave when a part already starts or ends with one.
    const QString decoded = NSCatFileManager::convertFromWindowsLegalPath(relative);
    return QDir::cleanPath(root + QLatin1Char('/') + (decoded.isNull() ? relative : decoded));
}

void KRCommonTabController::alert(const QString& title, const QString& message)
{
    // The panel is a callable that may be unset; the message is then dropped silently. The answer
    // is ignored, as there is a single button.
    if (dialogs()->runAlertPanel)
        dialogs()->runAlertPanel(title, message, tr("KROk"), QString(), QString(), ImageFactory::getInstance()->genieImage());
}

// --- 1. menu preparation

QList<QAction*> KRCommonTabController::makeTasksMenuItems(const char* context, const QList<TasksMenuEntry>& entries,
                                                         const std::optional<ShareInfo>& share,
                                                         const std::optional<UserInfo>& user, bool withShortcuts,
                                                         QObject* parent, const std::function<bool(QAction*)>& validate,
                                                         const std::function<void(QAction*)>& act)
{
    // The lambda borrows validate and act by reference and is used only during this call. The
    // triggered connection takes its own copy of act, because it fires long after the arguments
    // are gone. With this as context, the connection ends with the controller.
    const auto hookUp = [this, &validate, &act](QAction* item) {
        KRMainMenu::setValidator(item, validate);
        connect(item, &QAction::triggered, this, [act, item] { act(item); });
    };
    QList<QAction*> items;
    for (const TasksMenuEntry& entry : entries) {
        // An entry without a key stands for a separator. It skips the hook-up below, having
        // nothing to validate or trigger.
        if (!entry.key) {
            items.append(KRShareMenuItem::separatorItem(parent));
            continue;
        }
        const QString title = QCoreApplication::translate(context, entry.key);
        KRShareMenuItem* item = createTasksMenuItem(share, user, entry.tag, title, parent);
        if (withShortcuts && entry.shortcut)
            item->setShortcut(QKeySequence(QString::fromLatin1(entry.shortcut)));
        if (entry.tag == TagPurge) {
            auto* purge = new QMenu(title);
            // The submenu is created without a parent and setMenu does not take ownership, so its
            // life is tied to the item here. Without this connection it would stay behind whenever
            // the items are rebuilt.
            connect(item, &QObject::destroyed, purge, &QObject::deleteLater);
            purge->addActions(buildPurgeMenuItems(share, user, withShortcuts, purge));
            // The purge children are not part of the returned list, so a caller cannot reach them
            // there. They get their validator and action here, and are validated when the submenu
            // itself is about to show.
            for (QAction* child : purge->actions())
                hookUp(child);
            connect(purge, &QMenu::aboutToShow, purge, [purge] { KRMainMenu::validate(purge); });
            item->setMenu(purge);
        }
        hookUp(item);
        // The untranslated key becomes the object name, so an item can be found by the same name
        // in whatever language its title is shown.
        item->setObjectName(QString::fromLatin1(entry.key));
        items.append(item);
    }
    return items;
}

QList<QAction*> KRCommonTabController::buildTasksMenuItems(const std::optional<ShareInfo>&,
                                                           const std::optional<UserInfo>&, bool, QObject*)
{
    return {};
}

int KRCommonTabController::panelWithWindowFocus() const
{
    // Either outline serves, as it is needed just to reach the window. The window's own
    // focusWidget() is asked because it still names the widget that had focus when another window
    // is active.
    const QWidget* outline = m_sharesOutlineView ? static_cast<const QWidget*>(m_sharesOutlineView) : m_detailsOutlineView;
    const QWidget* focused = outline ? outline->window()->focusWidget() : nullptr;
    if (!focused)
        return 0;
    if (focused == m_sharesOutlineView)
        return 1;
    if (focused == m_detailsOutlineView)
        return 2;
    // Outside the page the focus is only on its way: on the menu bar while the keyboard
    // walks its menus (after Escape closed one), on the tab bar while the arrow keys switch
    // tabs. The commands still act on the panel of the page that had it last.
    if (m_page && !m_page->isAncestorOf(focused))
        return m_lastFocusedPanel;
    // Focus on some other control inside the page belongs to neither outline, so no panel is
    // reported. The same holds when m_page is not set.
    return 0;
}

QMenu* KRCommonTabController::tasksMenu() const
{
    return scope() ? scope()->tasksMenu() : nullptr;
}

void KRCommonTabController::showTasksItems(const std::optional<ShareInfo>& share, const std::optional<UserInfo>& user)
{
    if (!scope())
        return;
    // The builder captures share and user by value, so it does not depend on the arguments of this
    // call when it runs. Passing this as the owner is what lets refreshTasksMenus later ask
    // whether the Tasks menu shows this tab's items.
    scope()->showTasksItems(
        this, [this, share, user](QObject* parent) { return buildTasksMenuItems(share, user, true, parent); },
        [this] { menuNeedsUpdate(tasksMenu()); });
}

void KRCommonTabController::addTasksMenu()
{
    showTasksItems(std::nullopt, std::nullopt);
    // An empty action menu is filled once; later calls refresh its items, which avoids duplicates.
    // Its items are requested without shortcuts, since the Tasks menu's items already carry them
    // and Qt treats one key sequence on two active actions as ambiguous.
    if (m_actionMenu && m_actionMenu->isEmpty())
        m_actionMenu->addActions(buildTasksMenuItems(std::nullopt, std::nullopt, false, m_actionMenu));
    else
        refreshTasksMenus(std::nullopt, std::nullopt);
}

void KRCommonTabController::refreshTasksMenus(const std::optional<ShareInfo>& share, const std::optional<UserInfo>& user)
{
    // The Tasks menu holds the shown tab's items: a hidden tab leaves it alone.
    if (scope() && scope()->showsTasksItemsOf(this))
        showTasksItems(share, user);
    if (m_actionMenu) {
        refreshTaskMenuItems(m_actionMenu, share, user);
        // The purge children live in a submenu and are not among m_actionMenu's own actions, so
        // the pass above does not reach them. Without this second pass they would keep the
        // previous share and user.
        if (QAction* purge = KRMainMenu::itemWithTag(m_actionMenu, TagPurge); purge && purge->menu())
            refreshTaskMenuItems(purge->menu(), share, user);
    }
}

void KRCommonTabController::setUpActionMenu()
{
    m_actionMenu = new QMenu(m_actionButton);
    m_actionButton->setMenu(m_actionMenu);
    connect(m_actionMenu, &QMenu::aboutToShow, m_actionMenu, [this] {
        // The order matters: validators such as save as and undelete read the counts that
        // menuNeedsUpdate fills. Validating first would enable items according to the selection of
        // the previous opening.
        menuNeedsUpdate(m_actionMenu);
        KRMainMenu::validate(m_actionMenu);
    });
}

void KRCommonTabController::menuNeedsUpdate(QMenu*)
{
    resetSelection();
    setSelectedDetailsNodes(m_lastSelectedItemsHelper);
    // The counts are cleared before the early return, so without a share or outside the details
    // panel they are all zero and no stale count from an earlier selection can enable an item.
    m_multipleSelectionMark.fill(0);
    KRDetailsOutlineView* details = getDetailsOutlineView();
    if (!currentShare() || selectedPanel() != 2)
        return;
    // A row adds to one kind, and an expanded folder or file adds to a second count as well. Two
    // live files, one of them expanded, plus a deleted folder that is closed give Files 2,
    // ExpandedFiles 1 and DeletedFolders 1. Version rows are counted without regard to deletion or
    // expansion.
    for (const KRDetailsNodePtr& node : std::as_const(m_selectedDetailsNodes)) {
        const bool expanded = details && details->isItemExpanded(KRNodeTreeModel::indexOfNode(details, node.get()));
        if (node->isFolder()) {
            ++m_multipleSelectionMark[node->isItemDeleted() ? DeletedFolders : Folders];
            if (expanded)
                ++m_multipleSelectionMark[ExpandedFolders];
        } else if (node->isVersionRow()) {
            ++m_multipleSelectionMark[VersionRows];
        } else {
            ++m_multipleSelectionMark[node->isItemDeleted() ? DeletedFiles : Files];
            if (expanded)
                ++m_multipleSelectionMark[ExpandedFiles];
        }
    }
}

KRShareMenuItem* KRCommonTabController::createTasksMenuItem(const std::optional<ShareInfo>& share,
                                                           const std::optional<UserInfo>& user, int tag,
                                                           const QString& title, QObject* parent)
{
    KRShareMenuItem* item = KRShareMenuItem::menuItem(parent);
    item->setMenuItemId(share ? share->getMonitorId() : QString());
    item->setShareInfo(share);
    item->setUserInfo(user);
    item->setTag(tag);
    item->setText(title);
    return item;
}

// Swaps the share and user in place, so the actions keep their connections, validators and
// shortcuts. Actions of another class and separators are passed over, and submenus are not
// entered.
void KRCommonTabController::refreshTaskMenuItems(QMenu* menu, const std::optional<ShareInfo>& share,
                                                 const std::optional<UserInfo>& user)
{
    if (!menu)
        return;
    for (QAction* action : menu->actions())
        if (auto* item = dynamic_cast<KRShareMenuItem*>(action); item && !item->isSeparator()) {
            item->setShareInfo(share);
            item->setUserInfo(user);
        }
}

QList<QAction*> KRCommonTabController::buildPurgeMenuItems(const std::optional<ShareInfo>& share,
                                                           const std::optional<UserInfo>& user, bool, QObject* parent)
{
    // No purge item has a key of its own: the shortcut entries hold only the modifier.
    return {
        createTasksMenuItem(share, user, TagPurgeDeletedFilesFromFolder, tr("KRCCPurgeDeletedFiles"), parent),
        createTasksMenuItem(share, user, TagPurgeVersions, tr("KRCCPurgeOldVersions"), parent),
        createTasksMenuItem(share, user, TagPurgeDeletedFolder, tr("KRCCDeletedFolder"), parent),
        createTasksMenuItem(share, user, TagPurgeOldVersions, tr("KRCCPurgeOldVersionsFile"), parent),
        createTasksMenuItem(share, user, TagPurgeDeletedFile, tr("KRCCPurgeDeletedFile"), parent),
    };
}

// --- 2. rights

bool KRCommonTabController::currentNodeHasRestoreRights() const
{
    const std::optional<ShareInfo> share = currentShare();
    if (!share)
        return false;
    // Type 0 leaves restoring to the creator. Type 1 also admits a subscriber, provided the
    // subscription is of type 0 or 2 and the node grants editing. A share of any other type is
    // refused, even to its creator.
    switch (share->getShareType()) {
    case 0:
        return share->isUserCreator(presentUserId());
    case 1: {
        if (share->isUserCreator(presentUserId()))
            return true;
        const std::optional<SubscriptionInfo> subscription =
            SubscriptionInfoArrayAdditions::getSubscriptionForShareId(m_clientSubscriptions, share->getId());
        if (!subscription)
            return false;
        const int type = subscription->getType();
        return (type == 0 || type == 2) && m_currentShareNode->hasEditFilePermission();
    }
    default:
        return false;
    }
}

bool KRCommonTabController::currentNodeHasUndeleteRights() const
{
    return currentNodeHasRestoreRights();
}

bool KRCommonTabController::currentNodeHasPurgeRights() const
{
    const std::optional<ShareInfo> share = currentShare();
    if (!share)
        return false;
    if (share->isUserCreator(presentUserId()))
        return true;
    // Membership counts twice: for a type 0 share it is sufficient by itself, and for the others
    // it is the last condition after the subscription and the permissions.
    const bool contains = m_currentShareNode->containsPresentUser(presentUserId(), presentClientId());
    if (share->getShareType() == 0 && contains)
        return true;
    const std::optional<SubscriptionInfo> subscription =
        SubscriptionInfoArrayAdditions::getSubscriptionForShareId(m_clientSubscriptions, share->getId());
    if (!subscription || (subscription->getType() != 0 && subscription->getType() != 2))
        return false;
    // A subscriber needs all four permissions together. With a type 1 share and a type 2
    // subscription, lacking just the right to remove files is enough to refuse the purge.
    const KRShareInfoViewNode& row = *m_currentShareNode;
    if (!row.hasPurgeMonitorPermission() || !row.hasAddFilePermission() || !row.hasEditFilePermission()
        || !row.hasRemoveFilePermission())
        return false;
    return contains;
}

// --- 3. validators

bool KRCommonTabController::validateMenuItemComputerRestore(KRShareMenuItem*)
{
    const KRShareInfoViewNode* item = foldersPanelItem();
    if (selectedPanel() != 1 || isCreatedByNodeSelected() || !item || item->isShareDeleted())
        return false;
    // One's own share is refused here, unlike in save as. Another user's share needs both
    // membership and read permission.
    return !isOwnShare(*item->shareInfo()) && item->containsPresentUser(presentUserId(), presentClientId())
        && item->hasReadFilePermission();
}

bool KRCommonTabController::validateMenuItemSaveAs(KRShareMenuItem*)
{
    const std::optional<ShareInfo> share = currentShare();
    if (selectedPanel() == 1) {
        const KRShareInfoViewNode* item = foldersPanelItem();
        if (isCreatedByNodeSelected() || !item || item->isShareDeleted() || !share)
            return false;
        return isOwnShare(*share) || isReader();
    }
    if (selectedPanel() == 2) {
        // At least one live file or folder must be selected, and no version row. Two live files
        // with a deleted one still pass, but adding a version row turns the item off, as versions
        // have a save-as command of their own.
        if (!share || (m_multipleSelectionMark[Files] < 1 && m_multipleSelectionMark[Folders] < 1)
            || m_multipleSelectionMark[VersionRows] > 0)
            return false;
        return isOwnShare(*share) || isReader();
    }
    return false;
}

bool KRCommonTabController::validateMenuItemVersionSaveAs(KRShareMenuItem*)
{
    const std::optional<ShareInfo> share = currentShare();
    const KRDetailsNodePtr row = selectedDetailsRow();
    // The null test on row comes before its use, and versionInfo() is read only once the row is
    // known to be a version row. A version with change type 3 is refused here and in version
    // restore alike.
    if (selectedPanel() != 2 || !share || !row || !row->isVersionRow() || row->versionInfo()->getFileChangeType() == 3)
        return false;
    return share->isUserCreator(presentUserId()) || isReader();
}

bool KRCommonTabController::validateMenuItemOpen(KRShareMenuItem*)
{
    KRDetailsOutlineView* details = getDetailsOutlineView();
    if (!currentShare() || selectedPanel() != 2 || m_selectedDetailsNodes.size() != 1)
        return false;
    const KRDetailsNodePtr& node = m_selectedDetailsNodes.first();
    // Without a details view the folder counts as closed and the item is enabled; handleOpen then
    // finds no view and does nothing.
    return node->isFolder() && !(details && details->isItemExpanded(KRNodeTreeModel::indexOfNode(details, node.get())));
}

bool KRCommonTabController::validateMenuItemOpenInFinder(KRShareMenuItem* item)
{
    // The item must carry the present user, because the paths opened are on this computer. This is
    // why refreshing the user in the menu items matters for the result.
    if (!item || !isPresentUser(item->userInfo()))
        return false;
    if (selectedPanel() == 2)
        return currentShare() && (m_multipleSelectionMark[Files] >= 1 || m_multipleSelectionMark[Folders] >= 1);
    if (selectedPanel() == 1) {
        const KRShareInfoViewNode* row = foldersPanelItem();
        return !isCreatedByNodeSelected() && row && !row->isShareDeleted();
    }
    return false;
}

bool KRCommonTabController::validateMenuItemRevealInFinder(KRShareMenuItem* item)
{
    return validateMenuItemOpenInFinder(item);
}

bool KRCommonTabController::validateMenuItemVersionHistory(KRShareMenuItem*)
{
    // Enabled while at least one selected file is still closed. ExpandedFiles covers live and
    // deleted files, so both are added on the left: two live and one deleted file with two
    // expanded give 3 > 2, enabled; with all three expanded 3 > 3 fails.
    return selectedPanel() == 2 && currentShare()
        && m_multipleSelectionMark[Files] + m_multipleSelectionMark[DeletedFiles] > m_multipleSelectionMark[ExpandedFiles];
}

bool KRCommonTabController::validateMenuItemVersionRestore(KRShareMenuItem*)
{
    KRDetailsOutlineView* details = getDetailsOutlineView();
    if (!currentNodeHasRestoreRights() || selectedPanel() != 2 || !details)
        return false;
    const int selected = details->selectedRow();
    const KRDetailsNode* row = KRDetailsNode::cast(KRNodeTreeModel::nodeAtRow(details, selected));
    if (!row || !row->isVersionRow() || row->versionInfo()->getFileChangeType() == 3)
        return false;
    const int level = details->levelForRow(selected);
    // Versions of one file are neighbouring rows at the same level, so a change of level right
    // below means that no further version follows.
    if (details->levelForRow(selected + 1) != level)
        return false; // the last version shown
    int last = selected;
    // Walks down to the last version of the same file. With versions in rows 4, 5 and 6 and row 4
    // selected, last becomes 6 and the transactions of rows 4 and 6 are compared; equal ones
    // refuse the restore. The node test ends the walk at the bottom of the outline.
    while (KRNodeTreeModel::nodeAtRow(details, last + 1) && details->levelForRow(last + 1) == level)
        ++last;
    const KRDetailsNode* lastRow = KRDetailsNode::cast(KRNodeTreeModel::nodeAtRow(details, last));
    return lastRow && lastRow->versionInfo()
        && lastRow->versionInfo()->getTransaction() != row->versionInfo()->getTransaction();
}

bool KRCommonTabController::validateMenuItemUndelete(KRShareMenuItem* item)
{
    // The title is reset first, because an earlier validation may have left the folder or
    // multiple-selection wording on the same item. It remains as set here when the item is
    // refused.
    if (item)
        item->setText(tr("KRCCUndeleteFile"));
    if (!currentNodeHasUndeleteRights())
        return false;
    auto title = [&](const QString& text) {
        if (item)
            item->setText(text);
    };
    if (selectedPanel() == 2) {
        // With fewer than two nodes the title follows the kind of the one row: a deleted folder
        // changes it, a deleted file keeps the default.
        if (m_selectedDetailsNodes.size() < 2) {
            if (m_multipleSelectionMark[DeletedFolders] >= 1) {
                title(tr("KRCCUndeleteFolder"));
                return true;
            }
            return m_multipleSelectionMark[DeletedFiles] >= 1;
        }
        // In a larger selection one deleted file or folder is enough. Live rows may be mixed in,
        // and handleUndelete skips them.
        if (m_multipleSelectionMark[DeletedFiles] == 0 && m_multipleSelectionMark[DeletedFolders] == 0)
            return false;
        title(tr("KRCCUndeleteSelectedItems"));
        return true;
    }
    if (selectedPanel() == 1) {
        const KRShareInfoViewNode* row = foldersPanelItem();
        if (row && row->shareInfo() && row->shareInfo()->getIsDeleted().toBool()) {
            title(tr("KRCCUndeleteFolder"));
            return true;
        }
    }
    return false;
}

// The purge entry just opens its submenu, so it stays enabled even when no purge is possible; the
// children are validated separately.
bool KRCommonTabController::validateMenuItemPurge(KRShareMenuItem*)
{
    return true;
}

// Finds what a folder purge would act on: the share in the folders panel, or a single selected
// folder in the details panel. The name is written only when the result is true, and in its stored
// form, so callers decode it before display.
bool KRCommonTabController::purgeMenuTarget(bool deletedFoldersToo, QString* name)
{
    if (!currentNodeHasPurgeRights())
        return false;
    if (selectedPanel() == 1) {
        const KRShareInfoViewNode* row = foldersPanelItem();
        if (!row || !row->shareInfo())
            return false;
        *name = row->shareInfo()->getName();
        return true;
    }
    if (selectedPanel() == 2) {
        const KRDetailsNodePtr row = selectedDetailsRow();
        if (m_selectedDetailsNodes.size() > 1 || !row || row->isVersionRow() || !row->isFolder()
            || (!deletedFoldersToo && row->isItemDeleted()))
            return false;
        *name = KRRestoreTarget::lastComponent(row->itemPath());
        return true;
    }
    return false;
}

bool KRCommonTabController::validateMenuItemPurgeDeletedFilesFromFolder(KRShareMenuItem* item)
{
    if (item)
        item->setText(tr("KRCCPurgeDeletedFiles"));
    QString name;
    // Deleted folders are left out with false, since they have a purge command of their own.
    // Purging old versions passes true and accepts them.
    const bool enabled = purgeMenuTarget(false, &name);
    if (enabled && item)
        item->setText(tr("KRCCPurgeDeletedFilesFormat").arg(displayName(name)));
    return enabled;
}

bool KRCommonTabController::validateMenuItemPurgeVersions(KRShareMenuItem* item)
{
    if (item)
        item->setText(tr("KRCCPurgeOldVersions"));
    QString name;
    const bool enabled = purgeMenuTarget(true, &name);
    if (enabled && item)
        item->setText(tr("KRCCPurgeOldVersionsFormat").arg(displayName(name)));
    return enabled;
}

bool KRCommonTabController::validateMenuItemPurgeDeletedFolder(KRShareMenuItem* item)
{
    const KRDetailsNodePtr row = selectedDetailsRow();
    const bool enabled = currentNodeHasPurgeRights() && selectedPanel() == 2 && m_selectedDetailsNodes.size() <= 1 && row
        && !row->isVersionRow() && row->isFolder() && row->isItemDeleted();
    // The row's path is read only when enabled is true, which already proves that row is not null.
    // Otherwise the plain title replaces a folder name left from an earlier validation.
    if (item)
        item->setText(enabled ? tr("KRCCDeletedFolderFormat").arg(displayName(KRRestoreTarget::lastComponent(row->itemPath())))
                              : tr("KRCCDeletedFolder"));
    return enabled;
}

bool KRCommonTabController::validateMenuItemPurgeOldVersions(KRShareMenuItem*)
{
    const KRDetailsNodePtr row = selectedDetailsRow();
    // A file's children are its versions, so two are the least that leave an older one to purge.
    // Deleted files qualify as well, and handlePurgeFileVersions applies the same threshold.
    return currentNodeHasPurgeRights() && selectedPanel() == 2 && m_selectedDetailsNodes.size() <= 1 && row
        && !row->isVersionRow() && !row->isFolder() && row->childrenCount() >= 2;
}

bool KRCommonTabController::validateMenuItemPurgeDeletedFile(KRShareMenuItem*)
{
    const KRDetailsNodePtr row = selectedDetailsRow();
    return currentNodeHasPurgeRights() && selectedPanel() == 2 && m_selectedDetailsNodes.size() <= 1 && row
        && !row->isFolder() && row->isItemDeleted() && !row->isVersionRow();
}

bool KRCommonTabController::validateMenuItemCancelRestore(KRShareMenuItem*)
{
    const KRShareInfoViewNode* row = foldersPanelItem();
    if (selectedPanel() != 1 || isCreatedByNodeSelected() || !row || !row->shareInfo())
        return false;
    const QString monitorId = row->shareInfo()->getMonitorId();
    // A restore under way shows as a subscription of type 1 with the share's monitor id.
    // handleCancelRestore stops the subscriptions that match the same two values.
    return RecordArray::indexOf<SubscriptionInfo>(m_clientSubscriptions, [&](const SubscriptionInfo& subscription) {
               return subscription.getMonitorId() == monitorId && subscription.getType() == 1;
           }) != RecordArray::kNotFound;
}

// --- 11 to 18. handlers

bool KRCommonTabController::isDotFile(const QString& name)
{
    if (name == QLatin1String("."))
        return true;
    // True for "." and ".profile"; false for "..", "..x", "a.txt" and an empty name. The length
    // test comes first so that at(1) stays within the string.
    return name.size() >= 2 && name.at(0) == QLatin1Char('.') && name.at(1) != QLatin1Char('.');
}

void KRCommonTabController::handleUndelete()
{
    KRServiceFailure::guard([&] {
        const std::optional<ShareInfo> share = currentShare();
        if (!share)
            return;
        // Outside the details panel a single request goes out for the share itself, without
        // looking at selected rows.
        if (selectedPanel() != 2) {
            service()->undelete(share->getId(), QStringLiteral(""), true);
            return;
        }
        const bool dotFiles = std::any_of(m_selectedDetailsNodes.begin(), m_selectedDetailsNodes.end(),
                                          [](const KRDetailsNodePtr& node) {
                                              return isDotFile(KRRestoreTarget::lastComponent(node->itemPath()));
                                          });
        // The message appears once however many such names are selected, and it does not stop the
        // command: the requests below are still sent.
        if (dotFiles)
            alert(tr("KRCCUndeleteSelectedItems"), tr("KRCCDotFilesDownload"));
        for (const KRDetailsNodePtr& node : std::as_const(m_selectedDetailsNodes)) {
            if (node->isVersionRow() || !node->isItemDeleted())
                continue;
            // Folders are sent with true as the last argument and files with false. A file without
            // any version row gets no request.
            if (node->isFolder())
                service()->undelete(share->getId(), node->itemPath(), true);
            else if (node->childrenCount() >= 1)
                service()->undelete(share->getId(), node->itemPath(), false);
        }
    });
}

void KRCommonTabController::handlePurgeDeletedFilesFromFolder(const std::optional<ShareInfo>&)
{
    KRServiceFailure::guard([&] {
        const std::optional<ShareInfo> share = currentShare();
        if (!share)
            return;
        const KRDetailsNodePtr row = selectedDetailsRow();
        // A details row gives its own path, such as "/a/b", while the folders panel gives "/" for
        // the whole share. The share comes from the current node, not from the argument.
        const QStringList list{selectedPanel() == 2 && row ? row->itemPath() : QStringLiteral("/")};
        KR_LOG_DEBUG(QStringLiteral("Purging files from share with Id = %1,  folder list = %2").arg(share->getId(), list.join(QLatin1Char(','))));
        service()->purgeDeleted(share->getId(), list);
    });
}

void KRCommonTabController::handlePurgeVersions(const std::optional<ShareInfo>& share)
{
    KRServiceFailure::guard([&] {
        if (!share)
            return;
        const KRDetailsNodePtr row = selectedDetailsRow();
        // The share is the one given by the menu item, but the path follows the present selection.
        // The true here marks the folder form of the request; the single-file handler below passes
        // false.
        service()->purgeVersions(share->getId(), {selectedPanel() == 2 && row ? row->itemPath() : QStringLiteral("")}, true);
    });
}

void KRCommonTabController::handlePurgeFileVersions(const std::optional<ShareInfo>& share)
{
    KRServiceFailure::guard([&] {
        const KRDetailsNodePtr node = m_selectedDetailsNode;
        if (!share || !node || node->isFolder() || node->isVersionRow() || node->childrenCount() < 2)
            return;
        service()->purgeVersions(share->getId(), {node->itemPath()}, false);
        // Reached only after the request was made without an exception, so a refused selection or
        // a failed call leaves it out.
        statusIncRequests();
    });
}

void KRCommonTabController::handlePurgeDeletedFolder()
{
    KRServiceFailure::guard([&] {
        const std::optional<ShareInfo> share = currentShare();
        const KRDetailsNodePtr row = selectedDetailsRow();
        if (!share || !row)
            return;
        // The folder's own path is sent through purgeDeleted, the same call that purges deleted
        // files inside a folder. That the row is a deleted folder is established by
        // validateMenuItemPurgeDeletedFolder; here a share and a row suffice.
        const QStringList list{row->itemPath()};
        KR_LOG_DEBUG(QStringLiteral("Purging directory from share with Id = %1,  folder list = %2").arg(share->getId(), list.join(QLatin1Char(','))));
        service()->purgeDeleted(share->getId(), list);
    });
}

void KRCommonTabController::handlePurgeDeletedFile()
{
    KRServiceFailure::guard([&] {
        const std::optional<ShareInfo> share = currentShare();
        const KRDetailsNodePtr node = m_selectedDetailsNode;
        if (!share || !node)
            return;
        KR_LOG_DEBUG(QStringLiteral("Purging file from share with Id = %1,  folder list = %2").arg(share->getId(), node->itemPath()));
        // The row's state is tested again at the time of the command: a folder, a live file or a
        // version row sends nothing.
        if (!node->isFolder() && node->isItemDeleted() && !node->isVersionRow())
            service()->purgeDeleted(share->getId(), {node->itemPath()});
    });
}

void KRCommonTabController::handleOpen()
{
    KRDetailsOutlineView* details = getDetailsOutlineView();
    if (!details || m_selectedDetailsNodes.size() != 1)
        return;
    const KRDetailsNodePtr node = m_selectedDetailsNodes.first();
    if (node->isFolder() && !details->isItemExpanded(KRNodeTreeModel::indexOfNode(details, node.get())))
        details->expandItem(KRNodeTreeModel::indexOfNode(details, node.get()), false);
}

void KRCommonTabController::handleVersionHistory(const std::optional<ShareInfo>&)
{
    KRDetailsOutlineView* details = getDetailsOutlineView();
    if (!details)
        return;
    // Goes through the whole selection and opens the files that are still closed. Folders, version
    // rows and files without versions are passed over, so a mixed selection is fine.
    for (const KRDetailsNodePtr& node : std::as_const(m_selectedDetailsNodes))
        if (!node->isFolder() && !node->isVersionRow() && node->childrenCount() > 0 && !details->isItemExpanded(KRNodeTreeModel::indexOfNode(details, node.get())))
            details->expandItem(KRNodeTreeModel::indexOfNode(details, node.get()), false);
}

void KRCommonTabController::handleOpenInFinder(const std::optional<ShareInfo>& share, const QString& subscriptionId)
{
    openOrReveal(share, subscriptionId, false);
}

void KRCommonTabController::handleRevealInFinder(const std::optional<ShareInfo>& share, const QString& subscriptionId)
{
    openOrReveal(share, subscriptionId, true);
}

void KRCommonTabController::openOrReveal(const std::optional<ShareInfo>& given, const QString& subscriptionId, bool reveal)
{
    KRServiceFailure::guard([&] {
        QString root;
        const qint32 index = SubscriptionInfoArrayAdditions::getIndexOfSubscriptionId(m_clientSubscriptions, subscriptionId);
        // The local path of the given subscription takes precedence. An empty or unknown id leaves
        // root empty, and the path is then looked up through the share's monitor id.
        if (!subscriptionId.isEmpty() && index != RecordArray::kNotFound)
            root = codableFromVariant<SubscriptionInfo>(m_clientSubscriptions.at(index))->getLocalPath();
        auto failed = [&](const QString& path, bool folder) {
            alert(tr("KRCCOpenFailed"),
                  (folder ? tr("KRCCCannotOpenFolder") : tr("KRCCCannotOpenFile")).arg(QFileInfo(path).fileName()));
        };
        // Opening and revealing both show the item in the file manager; a file opens in its application.
        auto show = [&](const QString& path, bool folder) {
            // Revealing "/d/a.txt" opens "/d", while opening it opens the file itself. A folder is
            // opened directly in both cases.
            const QString target = reveal && !folder ? QFileInfo(path).absolutePath() : path;
            return QDesktopServices::openUrl(QUrl::fromLocalFile(target));
        };
        if (selectedPanel() == 2) {
            const std::optional<ShareInfo> share = currentShare();
            if (!share)
                return;
            if (root.isEmpty())
                root = localPathOfShare(*share);
            for (const KRDetailsNodePtr& node : std::as_const(m_selectedDetailsNodes)) {
                if (node->isItemDeleted() || node->isVersionRow())
                    continue;
                const QString path = localPathOfItem(*share, node->getRelativePath(), root);
                // The tests run left to right, so nothing is opened unless the path exists and
                // lies outside the trash. A failure is reported for that item and the loop goes on
                // with the next.
                if (!QFileInfo::exists(path) || NSCatFileManager::isPathInUserTrash(path) || !show(path, node->isFolder()))
                    failed(path, node->isFolder());
            }
            return;
        }
        if (!given)
            return;
        if (root.isEmpty())
            root = localPathOfShare(*given);
        QString path = root;
        // One's own share lies below the backup's folder, so root "/home/u" with share path "docs"
        // gives "/home/u/docs". An empty share path leaves the root as it is.
        if (isOwnShare(*given) && !given->getRelpath().isEmpty())
            path = QDir::cleanPath(root + QLatin1Char('/') + NSCatFileManager::convertFromWindowsLegalPath(given->getRelpath()));
        if (path.isEmpty() || !QFileInfo::exists(path) || !show(path, true))
            failed(path, true);
    });
}

void KRCommonTabController::handleCancelRestore(const std::optional<ShareInfo>& share)
{
    KRServiceFailure::guard([&] {
        // Without a panel the question cannot be asked, and an unconfirmed restore is left
        // running.
        if (!share || !dialogs()->runAlertPanel)
            return;
        const int answer = dialogs()->runAlertPanel(tr("KRCCCancelRestorePanelTitle"), tr("KRCCCancelRestorePanelText"),
                                                    tr("KRNo"), tr("KRYes"), QString(),
                                                    ImageFactory::getInstance()->genieImage());
        if (answer != 0)
            return; // only the second button (Yes) stops the restore
        for (const QVariant& element : std::as_const(m_clientSubscriptions))
            if (const auto* subscription = codableFromVariant<SubscriptionInfo>(element);
                subscription && subscription->getMonitorId() == share->getMonitorId() && subscription->getType() == 1)
                service()->stopRestoring(*subscription);
    });
}

void KRCommonTabController::handleForceSynchronization()
{
    KRServiceFailure::guard([&] {
        const std::optional<ShareInfo> share = currentShare();
        // The conditions are checked here because this command has no effect outside the folders
        // panel, without a share, or while another user's backup is chosen.
        if (selectedPanel() != 1 || !share || choosesOtherUsersBackup())
            return;
        // Matching goes by share id and type 0, unlike cancelling a restore, which goes by monitor
        // id and type 1. Elements that do not hold a subscription are skipped.
        for (const QVariant& element : std::as_const(m_clientSubscriptions))
            if (const auto* subscription = codableFromVariant<SubscriptionInfo>(element);
                subscription && subscription->getShareId() == share->getId() && subscription->getType() == 0)
                service()->forceSynchronization(subscription->getId(), QStringLiteral(""), true, true);
    });
}
