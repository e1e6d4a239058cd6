// The Backup and Restore tab's Tasks menu and the backup actions behind it: adding folders
// to the backup, removing a backup and changing its exclusions.
#include "client/browser/KRBackupTabController.h"

#include "client/shell/KRServiceFailure.h"
#include "client/views/KRBrowserDialogs.h"
#include "client/views/KRBrowserService.h"
#include "client/controls/ImageFactory.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KRShellHooks.h"
#include "core/records/KRMonitoredFolder.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatString.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>

// Supplies the entries of the Tasks menu, decides which are enabled and carries out the chosen one
// on the selected share or details row. validateMenuItem and onBckFolderMenuAction are handed over
// as callbacks; both read an item's tag, turn away actions on another user's backup and then
// branch on the tag. Dialogs are reached through hooks in KRBrowserDialogs that may be unset, so a
// hook is tested before it is called. Removals, exclusions and ended shares go to the service,
// while new folders are only proposed to the shell.
KR_DEFINE_LOGGER("KRBackupTabController")

namespace {

QImage backupIcon()
{
    return ImageFactory::getInstance()->imageFromBundle(QStringLiteral("Backup_64_64.tif"));
}

} // namespace

QList<QAction*> KRBackupTabController::buildTasksMenuItems(const std::optional<ShareInfo>& share,
                                                           const std::optional<UserInfo>& user, bool withShortcuts,
                                                           QObject* parent)
{
    // QT_TRANSLATE_NOOP only marks a key for the translation tools and leaves the plain key here,
    // so building the table once does not fix a language. Entries with tag 0 and no key stand
    // between the groups. The more specific purge tags are not listed, but validation and action
    // handle them too.
    static const QList<TasksMenuEntry> entries = {
        {TagNewBackup, QT_TRANSLATE_NOOP("KRBackupTabController", "KRCCNewBackup"), "Ctrl+N"},
        {TagRecommendedBackup, QT_TRANSLATE_NOOP("KRBackupTabController", "KRCCRecommendedBackup"), "Ctrl+R"},
        {TagRemoveBackup, QT_TRANSLATE_NOOP("KRBackupTabController", "KRCCRemoveBackup"), nullptr},
        {TagExcludeFolders, QT_TRANSLATE_NOOP("KRBackupTabController", "KRCCExcludeFolders"), nullptr},
        {0, nullptr, nullptr},
        {TagSaveAs, QT_TRANSLATE_NOOP("KRBackupTabController", "KRCCSaveAs"), nullptr},
        {TagVersionSaveAs, QT_TRANSLATE_NOOP("KRBackupTabController", "KRCCSaveVersion"), nullptr},
        {TagUndelete, QT_TRANSLATE_NOOP("KRBackupTabController", "KRCCUndeleteFile"), "Ctrl+U"},
        {TagVersionRestore, QT_TRANSLATE_NOOP("KRBackupTabController", "KRCCRestoreVersion"), nullptr},
        {TagComputerRestore, QT_TRANSLATE_NOOP("KRBackupTabController", "KRCCRestoreComputer"), nullptr},
        {TagCancelRestore, QT_TRANSLATE_NOOP("KRBackupTabController", "KRCCCancelRestore"), nullptr},
        {0, nullptr, nullptr},
        {TagOpen, QT_TRANSLATE_NOOP("KRBackupTabController", "KRCCOpen"), nullptr},
        {TagOpenInFinder, QT_TRANSLATE_NOOP("KRBackupTabController", "KRCCOpenInFinder"), "Ctrl+O"},
        {TagRevealInFinder, QT_TRANSLATE_NOOP("KRBackupTabController", "KRCCRevealInFinder"), nullptr},
        {TagShareViaWeb, QT_TRANSLATE_NOOP("KRBackupTabController", "KRCCShareViaWeb"), nullptr},
        {TagShareViaLocal, QT_TRANSLATE_NOOP("KRBackupTabController", "KRCCShareViaLocalNetwork"), nullptr},
        {TagVersionHistory, QT_TRANSLATE_NOOP("KRBackupTabController", "KRCCViewVersionHistory"), nullptr},
        {TagPurge, QT_TRANSLATE_NOOP("KRBackupTabController", "KRCCPurge"), nullptr},
    };
    return makeTasksMenuItems("KRBackupTabController", entries, share, user, withShortcuts, parent,
                              [this](QAction* a) { return validateMenuItem(a); },
                              [this](QAction* a) { onBckFolderMenuAction(a); });
}

void KRBackupTabController::refreshTasksMenuForFolderNode(KRShareInfoViewNode* node)
{
    const std::optional<ShareInfo> share = node ? node->shareInfo() : std::nullopt;
    const std::optional<UserInfo> user = node ? node->userInfo() : std::nullopt;
    refreshTasksMenus(share, user);
}

QMenu* KRBackupTabController::refreshTasksMenu()
{
    // Opening it prepares and validates its items.
    return tasksMenu();
}

// Share and user still come from the folders panel when a details row is chosen. The node itself
// only decides m_selectedNodeType: 1 for a folder, 2 for the rest, a node without item info
// included. Passing the node that is already selected changes nothing.
void KRBackupTabController::refreshTasksMenuForDetailsNode(const KRDetailsNodePtr& node)
{
    if (!node || node == m_selectedDetailsNode)
        return;
    const std::optional<ShareInfo> share = currentShare();
    const KRShareInfoViewNode* row = m_sharesOutlineView ? KRShareInfoViewNode::cast(KRNodeTreeModel::nodeAtRow(m_sharesOutlineView, m_sharesOutlineView->selectedRow())) : nullptr;
    const std::optional<UserInfo> user = row ? row->userInfo() : std::nullopt;
    refreshTasksMenus(share, user);
    m_selectedNodeType = node->itemInfo() && node->itemInfo()->getIsFolder() ? 1 : 2;
}

// An action that is not a KRShareMenuItem has its tag read by KRMainMenu::tagOf. In that case item
// is null and is passed on as null, so a validator has to test it before use. A tag without a case
// is disabled.
bool KRBackupTabController::validateMenuItem(QAction* action)
{
    auto* item = dynamic_cast<KRShareMenuItem*>(action);
    const int tag = item ? item->tag() : KRMainMenu::tagOf(action);
    if (actsOnChosenBackup(tag) && choosesOtherUsersBackup())
        return false;
    // An item whose dialog this build does not have is disabled.
    KRBrowserDialogs* dialogs = KRBrowserDialogs::getInstance();
    switch (tag) {
    case TagNewBackup:
    case TagRecommendedBackup:
        return bool(dialogs->runAddFolderPanel);
    case TagRemoveBackup:
        return validateMenuItemRemoveBackup(item);
    case TagExcludeFolders:
        return dialogs->runExclusionEditor && validateMenuItemExcludeFolders(item);
    case TagSaveAs:
        return validateMenuItemSaveAs(item);
    case TagVersionSaveAs:
        return validateMenuItemVersionSaveAs(item);
    case TagUndelete:
        return validateMenuItemUndelete(item);
    case TagVersionRestore:
        return validateMenuItemVersionRestore(item);
    case TagComputerRestore:
        return validateMenuItemComputerRestore(item);
    case TagCancelRestore:
        return validateMenuItemCancelRestore(item);
    case TagOpen:
        return validateMenuItemOpen(item);
    case TagOpenInFinder:
        return validateMenuItemOpenInFinder(item);
    case TagRevealInFinder:
        return validateMenuItemRevealInFinder(item);
    case TagShareViaWeb:
    case TagShareViaLocal:
        return dialogs->shareFolder && validateMenuItemShare(item);
    case TagVersionHistory:
        return validateMenuItemVersionHistory(item);
    case TagPurge:
        return validateMenuItemPurge(item);
    case TagPurgeDeletedFilesFromFolder:
        return validateMenuItemPurgeDeletedFilesFromFolder(item);
    case TagPurgeVersions:
        return validateMenuItemPurgeVersions(item);
    case TagPurgeDeletedFolder:
        return validateMenuItemPurgeDeletedFolder(item);
    case TagPurgeOldVersions:
        return validateMenuItemPurgeOldVersions(item);
    case TagPurgeDeletedFile:
        return validateMenuItemPurgeDeletedFile(item);
    default:
        return false;
    }
}

// Whatever is not one of the two tags for adding counts as acting on a backup, so a tag introduced
// later falls under the other-user check unless it is excepted here.
bool KRBackupTabController::actsOnChosenBackup(int tag)
{
    // Adding backups is the one thing the menu does that is not about the chosen one.
    return tag != TagNewBackup && tag != TagRecommendedBackup;
}

// Panel 1 is the folders panel. The row needs share info, has to contain the present user on this
// client and must carry the permission to delete monitors.
bool KRBackupTabController::validateMenuItemRemoveBackup(KRShareMenuItem*)
{
    const KRShareInfoViewNode* row = foldersPanelItem();
    return selectedPanel() == 1 && row && row->shareInfo() && row->containsPresentUser(presentUserId(), presentClientId())
        && row->hasDeleteMonitorPermission();
}

// With no active window, as when another application has the focus, the item is not held back. The
// backup must have been created by the present user; the delete permission asked for removal plays
// no part.
bool KRBackupTabController::validateMenuItemExcludeFolders(KRShareMenuItem*)
{
    // A dialog in front of the main window disables the item.
    const bool mainWindow = !QApplication::activeWindow() || (m_page && QApplication::activeWindow() == m_page->window());
    const KRShareInfoViewNode* row = foldersPanelItem();
    return mainWindow && selectedPanel() == 1 && row && row->shareInfo() && row->shareInfo()->isUserCreator(presentUserId());
}

// Only items of the present user can be shared. In the folders panel a row with share info is
// enough. In the details panel, number 2, it takes a single folder, because the action passes on
// just one relative path.
bool KRBackupTabController::validateMenuItemShare(KRShareMenuItem* item)
{
    if (!item || !isPresentUser(item->userInfo()))
        return false;
    if (selectedPanel() == 1) {
        const KRShareInfoViewNode* row = foldersPanelItem();
        return row && row->shareInfo();
    }
    if (selectedPanel() == 2) {
        const KRDetailsNodePtr row = selectedDetailsRow();
        return m_detailsOutlineView->numberOfSelectedRows() <= 1 && row && row->itemInfo() && row->itemInfo()->getIsFolder();
    }
    return false;
}

// Share and subscription id are read once and handed to the handlers, which therefore keep working
// on the backup selected when the action came, even if the selection changes while a dialog is
// open. The share may be empty; handleRemoveBackup and handleExcludeFolders then do nothing.
void KRBackupTabController::onBckFolderMenuAction(QAction* action)
{
    auto* item = dynamic_cast<KRShareMenuItem*>(action);
    const int tag = item ? item->tag() : KRMainMenu::tagOf(action);
    // A shortcut may come before the menu was validated again.
    if (actsOnChosenBackup(tag) && choosesOtherUsersBackup())
        return;
    const std::optional<ShareInfo> share = currentShare();
    const QString subscriptionId = m_currentShareNode ? m_currentShareNode->subscriptionId() : QString();
    switch (tag) {
    case TagNewBackup:
        return handleNewBackup(false);
    case TagRecommendedBackup:
        return handleNewBackup(true);
    case TagRemoveBackup:
        return handleRemoveBackup(share);
    case TagExcludeFolders:
        return handleExcludeFolders(share);
    case TagSaveAs:
        return handleSaveAs(share, QString());
    case TagVersionSaveAs:
        return handleVersionSaveAs();
    case TagUndelete:
        return handleUndelete();
    case TagVersionRestore:
        return handleVersionRestore();
    case TagComputerRestore:
        return handleSaveAs(share, QDir::homePath());
    case TagCancelRestore:
        return handleCancelRestore(share);
    case TagOpen:
        return handleOpen();
    case TagOpenInFinder:
        return handleOpenInFinder(share, subscriptionId);
    case TagRevealInFinder:
        return handleRevealInFinder(share, subscriptionId);
    case TagShareViaWeb:
    case TagShareViaLocal:
        if (share && KRBrowserDialogs::getInstance()->shareFolder) {
            // The relative path is set on a copy, as share still describes the backup as selected.
            // If the chosen details folder has the path Photos/2020, the copy gets that path; from
            // the folders panel the relpath stays unchanged.
            ShareInfo copy = *share;
            const KRDetailsNodePtr row = selectedDetailsRow();
            if (selectedPanel() == 2 && row && row->isFolder())
                copy.setRelpath(row->itemPath());
            KRBrowserDialogs::getInstance()->shareFolder(copy, tag == TagShareViaLocal);
        }
        return;
    case TagVersionHistory:
        return handleVersionHistory(share);
    case TagPurgeDeletedFilesFromFolder:
        return handlePurgeDeletedFilesFromFolder(share);
    case TagPurgeVersions:
        return handlePurgeVersions(share);
    case TagPurgeDeletedFolder:
        return handlePurgeDeletedFolder();
    case TagPurgeOldVersions:
        return handlePurgeFileVersions(share);
    case TagPurgeDeletedFile:
        return handlePurgeDeletedFile();
    default:
        return;
    }
}

// Moves the selection in the folders panel to the backup chosen in the popup. If the remembered
// row already shows a share with the same id, ignoring case, only the focus moves and the details
// stay as they are.
void KRBackupTabController::onPopupButtonClick(KRShareMenuItem* item)
{
    if (!item || !item->shareInfo() || !m_sharesOutlineView)
        return;
    KRNode* node = KRNodeTreeModel::nodeAtRow(m_sharesOutlineView, m_selectedRowInFoldersPanel);
    KRNodePtr target = m_rootNodeBckFolders->childById(item->shareInfo()->getId(), true);
    bool changed = false;
    const KRShareInfoViewNode* row = KRShareInfoViewNode::cast(node);
    if (!row || !row->shareInfo()) {
        node = target.get();
        // node is now the target itself, whose id is the one searched for. Without this flag the
        // comparison below would match and return before the row gets selected.
        changed = true;
    }
    m_sharesOutlineView->setFocus();
    row = KRShareInfoViewNode::cast(node);
    if (!changed && row && row->shareInfo()
        && row->shareInfo()->getId().compare(item->shareInfo()->getId(), Qt::CaseInsensitive) == 0)
        return;
    m_sharesOutlineView->selectRowIndexes({KRNodeTreeModel::rowForNode(m_sharesOutlineView, target.get())}, false);
    // Read back from the view, so the remembered row is the one really selected when the details
    // panel is emptied and filled again.
    m_selectedRowInFoldersPanel = m_sharesOutlineView->selectedRow();
    m_detailsRootNode->removeChildren();
    refreshDetailsPanel(QString());
}

// --- adding folders

void KRBackupTabController::handleNewBackup(bool recommended)
{
    KRServiceFailure::guard(
        [&] {
            KRBrowserDialogs* dialogs = KRBrowserDialogs::getInstance();
            if (!dialogs->runAddFolderPanel)
                return;
            const QStringList chosen =
                dialogs->runAddFolderPanel(SubscriptionInfoArrayAdditions::getLocalPathsFromSubscriptions(m_clientSubscriptions), recommended);
            if (!chosen.isEmpty())
                confirmBackupForFolders(chosen);
        },
        [&] {
            refreshBackupTab();
        });
}

// A refused folder is skipped after its own alert and does not stop the others: of three folders
// with one unreadable, two are proposed. Nothing is added to the backup here. If no folder is left
// or the shell has set no hook, the method ends silently.
void KRBackupTabController::confirmBackupForFolders(const QStringList& folders)
{
    QList<KRMonitoredFolder> proposed;
    for (const QString& path : folders) {
        if (!checkFolder(path))
            continue;
        KRMonitoredFolder folder = KRMonitoredFolder::monitoredFolder();
        folder.setPath(path);
        folder.setName(QFileInfo(path).fileName());
        folder.setOriginalPriority(1);
        folder.setScanTime(0);
        proposed.append(folder);
    }
    if (const auto& confirm = KRShellHooks::getInstance()->addMonitoredFolders; confirm && !proposed.isEmpty())
        confirm(proposed);
}

// The checks run in order and the first failure ends them, so a folder causes at most one alert.
// The characters of the whole path are tested before the disk is looked at, and existing backups
// come last.
bool KRBackupTabController::checkFolder(const QString& path)
{
    // Returns false so that a check can alert and leave in one statement. Without an alert hook
    // the folder is still refused.
    auto refuse = [&](const QString& caption, const QString& message) {
        if (KRBrowserDialogs::getInstance()->runAlertPanel)
            KRBrowserDialogs::getInstance()->runAlertPanel(caption, message, tr("KROk"), QString(), QString(), backupIcon());
        return false;
    };
    const QString illegal = NSCatFileManager::getXMLParserIllegalCharSet();
    if (std::any_of(path.begin(), path.end(), [&](QChar c) { return illegal.contains(c); }))
        return refuse(tr("KRAFPCBackupXMLIllegalCaption"),
                      tr("KRAFPCBackupXMLIllegalMessage").arg(NSCatString::stringByRemovingCharactersInSet(path, illegal)));
    // A path that does not exist is not readable either, so it is refused here as well.
    if (!QFileInfo(path).isReadable())
        return refuse(tr("KRAFPCAddFolders"), tr("KRCCFolderNotReadable").arg(path));
    if (NSCatString::contains32BitUTFChar(path))
        return refuse(tr("KRAFPCAddFolders"), tr("KRCCUnsupportedBackupName").arg(path));
    // Overlap counts in both directions: with /home/a/Docs backed up, /home/a/Docs/Work and
    // /home/a are both refused, since files would otherwise belong to two backups.
    for (const QString& local : SubscriptionInfoArrayAdditions::getLocalPathsFromSubscriptions(m_clientSubscriptions))
        if (NSCatString::isChildOrParent(path, local))
            return refuse(tr("KRAFPCCannotAddFolders"), tr("KRAFPCSelectedFolderAdded"));
    return true;
}

// --- removing and excluding

void KRBackupTabController::handleRemoveBackup(const std::optional<ShareInfo>& share)
{
    KRServiceFailure::guard([&] {
        // Without a way to ask, the backup is left alone instead of being removed unasked.
        if (!share || !KRBrowserDialogs::getInstance()->runAlertPanel)
            return;
        const QString decoded = NSCatFileManager::convertFromWindowsLegalPath(share->getName());
        const QString name = decoded.isNull() ? share->getName() : decoded;
        // Each part is filled by its own arg() before the parts are joined, so a backup name
        // containing %1 is not taken for the placeholder of the next part.
        const QString message = tr("KRBckBackupRemove1Format").arg(name) + QStringLiteral("\n\n")
            + tr("KRBckBackupRemove2Format").arg(name) + tr("KRBckBackupRemove3");
        const int answer = KRBrowserDialogs::getInstance()->runAlertPanel(tr("KRBckBackupRemove4"), message, tr("KRRemove"),
                                                                         tr("KRCancel"), QString(), backupIcon());
        // 1 is taken as the Remove button; with another answer the backup stays.
        if (answer == 1)
            service()->deleteMonitor(share->getMonitorId());
    });
}

// Returns what a has and the other list lacks, in the order of a; the comparison is exact,
// including case. handleExcludeFolders calls it both ways: old Cache, Tmp and edited Tmp, Logs
// give Logs as added and Cache as removed.
QStringList KRBackupTabController::itemsFromStringArray(const QStringList& a, const QStringList& whichDoNotExistIn)
{
    QStringList items;
    for (const QString& item : a)
        if (!whichDoNotExistIn.contains(item))
            items.append(item);
    return items;
}

// Reads the current exclusions from the service, lets the user edit them and sends the list back
// only if it differs. Then the view is refreshed, shares inside newly excluded folders are ended
// and the changed paths are synchronised.
void KRBackupTabController::handleExcludeFolders(const std::optional<ShareInfo>& share)
{
    KRServiceFailure::guard([&] {
        KRBrowserDialogs* dialogs = KRBrowserDialogs::getInstance();
        if (!share || !dialogs->runExclusionEditor)
            return;
        const QString monitorId = share->getMonitorId();
        QStringList old;
        const std::optional<KRMonitoredFolder> folder = service()->getFolderWithMonitorId(monitorId);
        // If the service returns no folder, old stays empty and whatever the editor gives back
        // counts as added.
        if (folder)
            for (const QVariant& entry : folder->getExcludedFolders().toList())
                old.append(entry.toMap().value(QStringLiteral("excludedRelpath")).toString());
        // Joins the local path of the share's backup and its relpath. /home/a/Docs with Work gives
        // /home/a/Docs/Work; with an empty relpath cleanPath drops the trailing slash and leaves
        // /home/a/Docs.
        auto sharedFolderOf = [&](const ShareInfo& other) {
            return QDir::cleanPath(SubscriptionInfoArrayAdditions::getLocalPathForMonitorIdentifier(m_clientSubscriptions, other.getMonitorId())
                                   + QLatin1Char('/') + other.getRelpath());
        };
        QStringList localSharePaths;
        for (const QVariant& element : std::as_const(m_allShares))
            if (const auto* other = codableFromVariant<ShareInfo>(element);
                other && other->getLocalCreatorId() == presentUserId() && other->getShareType() == 1 && other->getMonitorId() == monitorId)
                localSharePaths.append(sharedFolderOf(*other));
        QString basePath = SubscriptionInfoArrayAdditions::getLocalPathForMonitorIdentifier(m_clientSubscriptions, monitorId);
        // A backup just added can be listed before its subscription reaches this window: its
        // folder is then the one the service watches, not a folder that no longer exists.
        if (basePath.isEmpty() && folder)
            basePath = folder->getPath();
        KRBrowserDialogs::ExclusionEditor editor;
        editor.message = tr("KREVExclusionMessage");
        editor.excludedRelpaths = old;
        editor.basePath = basePath;
        editor.localSharePaths = localSharePaths;
        editor.window = m_page ? m_page->window() : nullptr;
        const std::optional<QStringList> edited = dialogs->runExclusionEditor(editor);
        // No value means the editor was cancelled. An empty list is a real answer that takes out
        // all exclusions.
        if (!edited)
            return;
        // The list of shares can change while the editor is open, so the share is looked up again
        // before anything is sent for it.
        if (SubscriptionInfoArrayAdditions::getIndexofObject(m_allShares, *share) == RecordArray::kNotFound) {
            KR_LOG_WARN(QStringLiteral("ShareInfo not found after closing the exclusion panel: %1").arg(share->getName()));
            return;
        }
        const QStringList added = itemsFromStringArray(*edited, old);
        const QStringList removed = itemsFromStringArray(old, *edited);
        if (added.isEmpty() && removed.isEmpty())
            return;
        QVariantList entries;
        // The service gets the complete new list, not the difference, so unchanged paths are sent
        // again.
        for (const QString& path : *edited)
            entries.append(QVariantMap{{QStringLiteral("excludedRelpath"), path}, {QStringLiteral("wasPurgedFlag"), false}});
        const QString subscriptionId = SubscriptionInfoArrayAdditions::getSubscriptionIdForShareId(m_clientSubscriptions, share->getId());
        service()->modifyExcludedFolders(entries, subscriptionId);
        // When the last exclusion is gone the key is removed, so no empty list stays behind.
        if (edited->isEmpty())
            m_excludedRelpathsClientCache.remove(monitorId);
        else
            m_excludedRelpathsClientCache.insert(monitorId, *edited);
        refreshFolderNode(*share);
        refreshDetailsPanel(QStringLiteral(""));
        // Dropping an exclusion puts the path back into the backup, which is why the log speaks of
        // an addition here and of a removal in the next loop. The new list has to reach the
        // service before these calls, which act on paths whose state it changes.
        for (const QString& path : removed) {
            KR_LOG_DEBUG(QStringLiteral("Exclusion forceSynch for addition of path: %1").arg(path));
            service()->forceSynchronization(subscriptionId, path, true, false);
        }
        for (const QString& path : added) {
            // The path is made absolute to compare it with the shares' local folders: with base
            // /home/a/Docs and path Work, a share of /home/a/Docs/Work/Plans is ended. The search
            // covers the present user's type 1 shares in all backups, not only the edited one.
            const QString excluded = QDir::cleanPath(basePath + QLatin1Char('/') + path);
            for (const QVariant& element : std::as_const(m_allShares))
                if (const auto* other = codableFromVariant<ShareInfo>(element);
                    other && other->getLocalCreatorId() == presentUserId() && other->getShareType() == 1
                    && NSCatString::isChildFolder(sharedFolderOf(*other), excluded)) {
                    KR_LOG_INFO(QStringLiteral("Exclusion of %1 caused to stop sharing %2").arg(path, other->getName()));
                    service()->deleteShare(other->getId());
                }
            KR_LOG_DEBUG(QStringLiteral("Exclusion forceSynch for removal of path: %1").arg(path));
            service()->forceSynchronization(subscriptionId, path, true, false);
        }
    });
}
