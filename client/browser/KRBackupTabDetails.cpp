// The Backup and Restore tab's details panel (listings asked for one folder at a time and
// merged as they arrive) and the progress of backups and restores on their rows.
#include "client/browser/KRBackupTabController.h"

#include "client/shell/KRServiceFailure.h"
#include "client/views/KRBrowserDialogs.h"
#include "client/views/KRBrowserService.h"
#include "client/views/KRBackupController.h"
#include "client/views/KRContainerController.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"

#include <QMainWindow>

// Selecting a backup row makes it the current share and requests its files; the reply reaches
// fileList later and is merged only if it belongs to the backup that is current by then. Expanding
// a folder, or clicking one already open, requests that folder's path alone, while collapsing it
// drops its children. These requests set m_needReloadingRootFiles, which lets a repeated selection
// of the same backup keep the listed rows instead of clearing them. Transfer records take a
// separate path: they are sorted, split into uploads and downloads, matched to a row and shown on
// its progress bar, unless the backup is another user's.
KR_DEFINE_LOGGER("KRBackupTabController")

// --- 1. details panel

void KRBackupTabController::selectionDidChange(KRContainerOutlineView*)
{
    folderSelectionDidChange();
}

// A selection that checkSelectedItems refuses is cleared rather than trimmed. The outline is
// therefore read a second time after the check, so that the stored nodes match what is still
// selected and not what the user first picked.
void KRBackupTabController::selectionDidChange(KRDetailsOutlineView*)
{
    {
        resetSelectionFlags();
        const QList<KRDetailsNodePtr> selected = selectedItemsFromOutlineView(m_detailsOutlineView);
        if (checkSelectedItems(selected)) {
            m_selectedItemsIndices = indexOfSelectedItemsFromOutlineView(m_detailsOutlineView);
            m_multipleSelectionDetailsNodes = selected;
        } else {
            deselectItemsFromOutlineView(m_detailsOutlineView);
        }
        setSelectedDetailsNodes(selectedItemsFromOutlineView(m_detailsOutlineView));
        setSelectedDetailsNode(selectedDetailsRow());
    }
}

// The selected row number is stored before refreshDetailsPanel runs, because that method finds its
// backup through m_selectedRowInFoldersPanel and not through an argument.
void KRBackupTabController::folderSelectionDidChange()
{
    if (!m_sharesOutlineView)
        return;
    const int row = m_sharesOutlineView->selectedRow();
    m_sharesOutlineView->setHighlightedRow(row);
    // With nothing selected, the current share, stored row, listed files, header and notice are
    // all emptied together, so no content of the earlier backup stays in view.
    if (row == -1) {
        setCurrentShareNode(nullptr);
        m_selectedRowInFoldersPanel = -1;
        m_detailsRootNode->removeChildren();
        m_detailsOutlineView->setHeaderText(QString(), QString());
        m_detailsOutlineView->reloadData();
        hideListingNotice();
        return;
    }
    // This compares with the row stored by the previous call, so it has to come before the
    // assignment below. Selecting row 4 again after one of its folders was listed keeps the files;
    // moving from row 4 to row 6 clears them.
    if (row == m_selectedRowInFoldersPanel && m_needReloadingRootFiles)
        m_doNotRemoveDetailRootFiles = true;
    m_selectedNodeType = 1;
    m_selectedRowInFoldersPanel = row;
    KRNode* item = KRNodeTreeModel::nodeAtRow(m_sharesOutlineView, row);
    // The outline hands out a plain pointer; shared_from_this turns it into shared ownership, so
    // the node outlives a change of the tree while it is the current one. A row of another node
    // kind gives null, which the code below tests for.
    KRShareInfoViewNodePtr node = item ? KRShareInfoViewNode::cast(item->shared_from_this()) : nullptr;
    // The mark is brought up to date first, since the details panel and the password question
    // below both depend on isOtherUsersBackup.
    if (auto* backup = KRBackupNode::cast(node.get()))
        markIfOtherUsers(backup);
    setCurrentShareNode(node);
    refreshTasksMenuForFolderNode(node.get());
    setRelativePath(node && node->shareInfo() ? node->shareInfo()->getRelpath() : QString());
    refreshDetailsPanel(m_relativePath);
    // Another user's backup of this computer stays closed whatever password is given.
    if (node && node->shareInfo() && !node->isOtherUsersBackup()
        && !node->containsPresentUser(presentUserId(), presentClientId())) {
        // The password is asked for only while this tab is showing. Otherwise the selection
        // changed in the background, and the row's group is just opened.
        if (isTabItemSelected()) {
            KRBrowserDialogs* dialogs = KRBrowserDialogs::getInstance();
            // When no sheet is installed the answer is 0, the same as a refusal. Only 1 requests
            // the listing a second time, now that the password has been given.
            const int answer = dialogs->runOtherPrivacyPwdSheet
                ? dialogs->runOtherPrivacyPwdSheet(m_page ? m_page->window() : nullptr,
                                                   node->userInfo() ? node->userInfo()->getId() : QString(),
                                                   node->userInfo() ? node->userInfo()->getName() : QString(),
                                                   node->clientInfo() ? node->clientInfo()->getName() : QString())
                : 0;
            if (answer == 1)
                refreshDetailsPanel(m_relativePath);
        } else {
            expandGroupOfUserNode(node.get());
        }
    }
    // Cleared last, so that the next selection keeps its rows only if another folder was requested
    // in between.
    m_needReloadingRootFiles = false;
}

// Either sends a request or shows a notice, and returns without waiting for files. The outline is
// reloaded at once with whatever rows remain, and fileList fills it when the reply comes.
void KRBackupTabController::refreshDetailsPanel(const QString& relativePath)
{
    KRServiceFailure::guard([&] {
        setSelectedDetailsNode(nullptr);
        const KRShareInfoViewNode* row =
            m_sharesOutlineView ? KRShareInfoViewNode::cast(KRNodeTreeModel::nodeAtRow(m_sharesOutlineView, m_selectedRowInFoldersPanel)) : nullptr;
        // The keep flag works for one call only. When it is set, the reply is merged into the rows
        // already there; when it is not, the root starts empty, so files of two backups never mix.
        if (m_doNotRemoveDetailRootFiles)
            m_doNotRemoveDetailRootFiles = false;
        else
            m_detailsRootNode->removeChildren();
        setRelativePath(relativePath);
        // For another user's backup no listing is requested at all; the notice takes its place. A
        // user heading or an empty selection has no share and only hides the notice.
        if (row && row->shareInfo() && row->isOtherUsersBackup())
            showOtherUsersNotice(*row->shareInfo());
        else if (row && row->shareInfo())
            requestFileList(row->shareInfo()->getId(), relativePath);
        else
            hideListingNotice();
    });
    if (m_detailsOutlineView)
        m_detailsOutlineView->reloadData();
}

void KRBackupTabController::itemWillExpand(KRContainerOutlineView*, const QModelIndex&)
{
    m_sharesOutlineView->setHighlightedRow(m_sharesOutlineView->selectedRow());
}

// The children are requested when the folder opens. The row is selected before the path is set, so
// that m_relativePath ends as this folder's path even if the selection handlers change it.
void KRBackupTabController::itemWillExpand(KRDetailsOutlineView*, const QModelIndex& item)
{
    KRServiceFailure::guard([&] {
        KRDetailsNodePtr node = detailsNodeForItem(item);
        if (!node)
            return;
        setSelectedDetailsNode(node);
        if (!node->hasChildren() || !node->isFolder())
            return;
        const int row = KRNodeTreeModel::rowForNode(m_detailsOutlineView, node.get());
        if (row >= 0)
            m_detailsOutlineView->selectRowIndexes({row}, false);
        setRelativePath(node->itemInfo() ? node->itemPath() : QString());
        // The remembered selection is dropped only when no listing is being merged. An expansion
        // that happens during a merge leaves it in place, so it can still be used afterwards.
        if (!m_fileListIsUpdating && row >= 0) {
            m_lastSelectedItemsHelper.clear();
            m_lastSelectedItems.clear();
        }
        if (currentShare()) {
            requestFileList(currentShare()->getId(), m_relativePath);
            m_needReloadingRootFiles = true;
        }
    });
}

void KRBackupTabController::itemDidExpand(KRContainerOutlineView*, const QModelIndex&)
{
    // Opening a group moves the rows below it, so the highlight is taken again from the selection:
    // with row 5 selected, opening a group of three backups above it moves the highlight to row 8.
    m_sharesOutlineView->setHighlightedRow(m_sharesOutlineView->selectedRow());
}

void KRBackupTabController::itemDidExpand(KRDetailsOutlineView*, const QModelIndex&)
{
    resetSelectionFlags();
}

void KRBackupTabController::itemWillCollapse(KRDetailsOutlineView*, const QModelIndex& item)
{
    KRDetailsNodePtr node = detailsNodeForItem(item);
    if (!node)
        return;
    // A folder is listed again at its next expansion.
    if (node->itemInfo() && node->itemInfo()->getIsFolder())
        node->removeChildren();
    setSelectedDetailsNode(node);
}

void KRBackupTabController::itemDidCollapse(KRContainerOutlineView*, const QModelIndex&)
{
    // Closing a group moves later rows up, so the highlighted row number is read again here too.
    m_sharesOutlineView->setHighlightedRow(m_sharesOutlineView->selectedRow());
}

void KRBackupTabController::itemDidCollapse(KRDetailsOutlineView*, const QModelIndex& item)
{
    // The reload can move or rebuild rows, so the index is held as a persistent one and its row
    // number is worked out only after the reload.
    const QPersistentModelIndex collapsed(item);
    m_detailsOutlineView->reloadData();
    m_detailsOutlineView->selectRowIndexes({m_detailsOutlineView->rowForItem(collapsed)}, false);
    resetSelection();
}

// A click with several rows selected stops after resetSelection, because the path, the current
// node and the menu set below describe a single item.
void KRBackupTabController::doActionInBckDetails()
{
    KRServiceFailure::guard([&] {
        resetSelectionFlags();
        const int clicked = m_detailsOutlineView->rowForItem(m_detailsOutlineView->currentIndex());
        if (clicked < 0)
            return;
        resetSelection();
        if (m_detailsOutlineView->numberOfSelectedRows() > 1)
            return;
        KRNode* item = KRNodeTreeModel::nodeAtRow(m_detailsOutlineView, clicked);
        KRDetailsNodePtr node = item ? KRDetailsNode::cast(item->shared_from_this()) : nullptr;
        if (!node)
            return;
        setRelativePath(node->itemPath());
        setSelectedDetailsNode(node);
        refreshTasksMenuForDetailsNode(node);
        // Clicking a folder that is already open refreshes its listing. A closed folder is left
        // alone here, since itemWillExpand requests its files when it opens.
        if (node->hasChildren() && node->isFolder() && m_detailsOutlineView->isItemExpanded(KRNodeTreeModel::indexOfNode(m_detailsOutlineView, node.get())) && currentShare()) {
            setRelativePath(node->itemInfo() ? node->itemPath() : QString());
            requestFileList(currentShare()->getId(), m_relativePath);
            m_needReloadingRootFiles = true;
        }
    });
}

void KRBackupTabController::doDoubleActionInBckDetails()
{
    resetSelectionFlags();
    // The tree keeps its expanded state on the first column's index, so a double click in another
    // column is mapped to that one first.
    const QModelIndex item = m_detailsOutlineView->currentIndex().siblingAtColumn(0);
    if (!item.isValid() || !currentShare())
        return;
    if (m_detailsOutlineView->isItemExpanded(item))
        m_detailsOutlineView->collapseItem(item);
    else
        m_detailsOutlineView->expandItem(item, false);
}

// Replies come in their own time, so one for a backup that is no longer selected must not add
// rows. The monitor id decides this, compared without regard to case.
void KRBackupTabController::fileList(const QVariant& monitorId, const QVariant&, const QVariant&, const QVariant& list)
{
    const std::optional<ShareInfo> share = currentShare();
    const bool current = share && share->getMonitorId().compare(monitorId.toString(), Qt::CaseInsensitive) == 0;
    if (current) {
        QList<ItemInfo> items;
        const QVariantList elements = list.toList();
        for (qsizetype i = 0; i < elements.size(); ++i) {
            // A map describes an item to show, and a string names one whose versions are to be
            // removed. A list of two maps and one string thus leaves two entries in m_files and
            // makes one deleteNodeVersions call.
            const QVariant& element = elements.at(i);
            if (element.typeId() == QMetaType::QVariantMap)
                items.append(ItemInfo::itemInfoWithDictionary(element.toMap()));
            else if (element.typeId() == QMetaType::QString)
                deleteNodeVersions(element.toString(), m_detailsOutlineView);
            else
                KR_LOG_DEBUG(QStringLiteral("Item %1 has type other than dictionary or string. Ignoring object: %2")
                                 .arg(i).arg(element.toString()));
        }
        m_files = items;
        if (!m_files.isEmpty())
            addFileListToDetailsPanel(m_sharesOutlineView, m_detailsOutlineView);
    }
    // Called for replies to other backups as well, with false, so that the listing state hears of
    // every answer.
    fileListAnswered(current);
}

// --- 2. folder progress

double KRBackupTabController::progressPercentage(const KRFolderTransferInformation& record)
{
    // Text that is not a number converts to 0. An empty folder counts as complete, which also
    // avoids dividing by zero: 50 of 200 bytes gives 25.0, and 0 of 0 gives 100.0.
    const quint64 size = record.getFolderSize().toULongLong();
    const quint64 done = record.getCompletedBytes().toULongLong();
    return size == 0 ? 100.0 : double(done) / double(size) * 100.0;
}

void KRBackupTabController::refreshProgressTransformationInfo()
{
    KRServiceFailure::guard([&] {
        QVariantList records = service()->getFoldersTransferInformation();
        constructFolderTransferDict(records);
        QList<KRFolderTransferInformation> sorted;
        for (const QVariant& element : std::as_const(records))
            if (const auto* record = codableFromVariant<KRFolderTransferInformation>(element))
                sorted.append(*record);
        // Order matters because several records can concern one row, and each handler compares a
        // record's start date with the one the row stored earlier. The stable sort leaves records
        // that compare equal in the order the service gave them.
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return a.folderTransferListSorting(b) < 0;
        });
        for (const KRFolderTransferInformation& record : std::as_const(sorted)) {
            const int type = record.getOperationType().toInt();
            if (type == 0)
                uploadProgressForFolder(record);
            else if (type == 1)
                downloadProgressForFolder(record);
        }
    });
}

void KRBackupTabController::uploadProgressForFolder(const KRFolderTransferInformation& record)
{
    KRBackupNode* node = folderNodeFor(record.getUserId(), record.getShareId());
    // markIfOtherUsers comes last in the test because it needs a node, and it updates the mark as
    // it answers. Another user's row gets no progress.
    if (!node || !node->folderController() || markIfOtherUsers(node))
        return;
    KRBackupController* folder = node->folderController().get();
    const double percentage = progressPercentage(record);
    const bool finished = record.getFinishDate().isValid();
    // The row has already shown a transfer that started later, so its stored date is kept. With
    // 10:00 stored, a record from 09:00 takes this branch, while one from 10:00 or later takes the
    // other and becomes the stored date.
    if (node->getLastProgressDate().isValid() && node->getLastProgressDate() > record.getStartDate()) {
        if (finished) {
            folder->setBackUpState(unsigned(percentage), record.getFinishDate());
            folder->setIsProgressHidden(true);
        } else {
            folder->setNewBackupState(record.getStartDate());
            folder->setIsProgressHidden(false);
        }
        folder->setIsDoingUpload(true);
        folder->setProgress(percentage);
    } else {
        node->setLastProgressDate(record.getStartDate());
        folder->setIsProgressHidden(false);
        folder->setIsDoingUpload(true);
        if (finished) {
            folder->setBackUpState(unsigned(percentage), record.getFinishDate());
            folder->setIsProgressHidden(true);
        } else {
            folder->setIsProgressHidden(false);
            folder->setProgress(percentage);
            // No start date before the folder's first bytes (a scan's report): the bar
            // shows alone and the backup-state line stays as it is.
            folder->setNewBackupState(record.getStartDate());
        }
    }
    // A state line shown for the first time makes the row taller.
    fitFolderRow(folder);
    // The row's new height is set by fitFolderRow above, so the grid is measured again only after
    // it.
    if (m_sharesOutlineView) {
        m_sharesOutlineView->recalculateGrid();
        m_sharesOutlineView->reloadData();
    }
}

void KRBackupTabController::downloadProgressForFolder(const KRFolderTransferInformation& record)
{
    const std::optional<MonitorInfo> monitor = MonitorInfoArrayAdditions::monitorForMonitorId(m_monitors, record.getMonitorId());
    if (!monitor)
        return;
    // A download record is traced through its monitor: the monitor names the creator, the
    // creator's id finds the group, and the row is the child with the same monitor id. A missing
    // link ends the update with no change.
    KRNodePtr group = m_rootNodeBckFolders->childById(monitor->getCreatorUserId(), false);
    if (!group || group == m_rootNodeBckFolders)
        return;
    KRBackupNode* node = nullptr;
    for (int i = 0; i < group->childrenCount() && !node; ++i) {
        KRBackupNode* row = KRBackupNode::cast(group->childAtIndex(i).get());
        if (row && row->shareInfo() && row->shareInfo()->getMonitorId() == record.getMonitorId())
            node = row;
    }
    if (!node || !node->folderController() || markIfOtherUsers(node))
        return;
    const QDateTime shown = node->getLastProgressDate();
    // Unlike an upload, a download older than what the row shows is ignored. With 10:00 shown, a
    // record from 09:00 or without a start date is dropped, while one from exactly 10:00 passes,
    // so later reports of the same transfer keep moving the bar.
    if ((shown.isValid() && !record.getStartDate().isValid()) || (shown.isValid() && shown > record.getStartDate()))
        return;
    node->setLastProgressDate(record.getStartDate());
    KRBackupController* folder = node->folderController().get();
    folder->setIsProgressHidden(false);
    folder->setIsDoingUpload(false);
    // A finished restore only hides the bar; the backup-state line is not touched, since a restore
    // does not change when the folder was last backed up.
    if (record.getFinishDate().isValid()) {
        folder->setIsProgressHidden(true);
    } else {
        folder->setProgress(progressPercentage(record));
    }
    folder->setFontSize(10);
    folder->resizeShareView();
    fitFolderRow(folder);
    if (m_sharesOutlineView) {
        m_sharesOutlineView->recalculateGrid();
        m_sharesOutlineView->reloadData();
    }
}
