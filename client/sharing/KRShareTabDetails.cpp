// The Sharing tab's details panel (listings asked one folder at a time, accepted only for
// the current share) and the progress of shares' transfers on their rows.
#include "client/sharing/KRShareTabController.h"

#include "client/shell/KRServiceFailure.h"
#include "client/views/KRBrowserService.h"

#include "client/sharing/KRShareController.h"
#include "client/views/KRDetailsController.h"
#include "client/views/KRDetailsModel.h"
#include "client/views/KRDetailsOutlineView.h"
#include "client/views/KRGroupingOutlineView.h"
#include "client/views/KRNodeTreeModel.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"

// Drives the details panel from the row chosen in the folders outline, and the progress shown on
// share rows from transfer records. A row change clears m_relativePath and asks the service for
// one folder's listing; the answer arrives separately in fileList, which merges it into the tree
// below m_detailsRootNode. Expanding a folder asks for that folder's listing, and collapsing it
// drops its children. Two flags carry state between these steps: m_needReloadingRootFiles notes
// that a subfolder was asked for, and m_doNotRemoveDetailRootFiles then spares the tree once.
// Progress finds a row under its creator's group and updates that row's controller.
KR_DEFINE_LOGGER("KRShareTabController")

namespace {

// Zero size counts as complete, which also avoids a division by zero: 50 of 200 gives 25, 0 of 0
// gives 100.
double percentage(double done, double size)
{
    return size == 0 ? 100.0 : done / size * 100.0;
}

} // namespace

void KRShareTabController::foldersSelectionDidChange()
{
    const int row = selectedFoldersRow();
    m_sharesOutlineView->setHighlightedRow(row);
    // With no row selected, the current share, the recorded row, the tree, the header and the
    // notice are all reset together, so a late listing finds no current share and is not accepted.
    if (row == -1) {
        setCurrentShareNode(nullptr);
        m_selectedRowInFoldersPanel = -1;
        m_detailsRootNode->removeChildren();
        m_detailsOutlineView->setHeaderText(QString(), QString());
        reloadDetailsOutline();
        hideListingNotice();
        return;
    }
    KRShareNode* node = nodeAtRow(row);
    // Marking comes before refreshShareDetails, which reads the mark to choose between the notice
    // and a listing request.
    if (node)
        markIfOtherUsers(node);
    refreshTasksMenuForShareNode(node);
    // Choosing the recorded row again after a subfolder was asked for keeps the tree that is
    // already open; a different row never sets this flag, so its predecessor's files are removed.
    if (row == m_selectedRowInFoldersPanel && m_needReloadingRootFiles)
        m_doNotRemoveDetailRootFiles = true;
    m_selectedRowInFoldersPanel = row;
    // Level 0 is a group heading and gives type 0; a deeper row gives 1.
    m_selectedNodeType = m_sharesOutlineView->levelForRow(row) == 0 ? 0 : 1;
    setCurrentShareNode(node ? std::static_pointer_cast<KRShareInfoViewNode>(node->shared_from_this()) : nullptr);
    m_relativePath.clear();
    refreshShareDetails(QString());
    // Cleared only now because the test above needs the old value; a later subfolder request sets
    // it again.
    m_needReloadingRootFiles = false;
}

// Works on the recorded row, so m_selectedRowInFoldersPanel must be set before the call. The row
// leads to one of three results: the notice for another user's backup, a listing request for a
// share, or no notice for a heading or a missing row.
void KRShareTabController::refreshShareDetails(const QString& relativePath)
{
    KRServiceFailure::guard([&] {
        m_selectedDetailsNode.reset();
        m_files.clear();
        const KRShareNode* node = nodeAtRow(m_selectedRowInFoldersPanel);
        // The flag is used up by a single refresh; the next one removes the children again unless
        // it is set anew.
        if (m_doNotRemoveDetailRootFiles)
            m_doNotRemoveDetailRootFiles = false;
        else
            m_detailsRootNode->removeChildren();
        m_relativePath = relativePath;
        if (node && node->shareInfo() && node->isOtherUsersBackup())
            showOtherUsersNotice(*node->shareInfo());
        else if (node && node->shareInfo())
            requestFileList(node->shareInfo()->getId(), m_relativePath);
        else
            hideListingNotice();
    });
    reloadDetailsOutline();
}

void KRShareTabController::fileList(const QVariant& monitorId, const QVariant&, const QVariant&, const QVariant& list)
{
    const std::optional<ShareInfo> share = currentShare();
    // The user may have moved to another share while the listing was under way, so the answer
    // counts only when its monitor id is that of the share chosen now.
    const bool current = share && monitorId.toString() == share->getMonitorId();
    if (current) {
        m_files.clear();
        QList<ItemInfo> items;
        const QVariantList elements = list.toList();
        // A map describes an item to show, while a string names a node whose versions are to be
        // deleted from the tree. Other types are logged and skipped without losing the rest of the
        // list.
        for (int i = 0; i < elements.size(); ++i) {
            const QVariant& element = elements.at(i);
            if (element.typeId() == QMetaType::QVariantMap)
                items.append(ItemInfo::itemInfoWithDictionary(element.toMap()));
            else if (element.typeId() == QMetaType::QString)
                deleteNodeVersions(element.toString(), m_detailsOutlineView);
            else
                KR_LOG_DEBUG(QStringLiteral("Item %1 has type other than dictionary or string. Ignoring object: %2")
                                 .arg(i)
                                 .arg(element.toString()));
        }
        m_files = items;
        if (!m_files.isEmpty())
            addFileListToDetailsPanel(m_sharesOutlineView, m_detailsOutlineView);
        // Reloaded even when no items came, because string elements may have changed the tree.
        reloadDetailsOutline();
    }
    // Called for rejected answers too, with the flag telling which case it was.
    fileListAnswered(current);
}

// Gives null for an invalid index and for a node of another type, so callers have to test the
// result.
KRDetailsNodePtr KRShareTabController::detailsNodeAt(const QModelIndex& item) const
{
    const KRNodePtr node = item.isValid() ? m_shareDetailsOVController->model()->nodePtrForIndex(item) : nullptr;
    return std::dynamic_pointer_cast<KRDetailsNode>(node);
}

QList<KRDetailsNodePtr> KRShareTabController::selectedDetailsRows() const
{
    QList<KRDetailsNodePtr> nodes;
    // The outline pointer is null until the page exists; the list is then empty.
    if (m_detailsOutlineView)
        for (const QModelIndex& index : m_detailsOutlineView->selectionModel()->selectedRows())
            if (KRDetailsNodePtr node = detailsNodeAt(index))
                nodes.append(node);
    return nodes;
}

void KRShareTabController::resetSelection()
{
    m_lastSelectedItems = selectedDetailsRows();
    m_lastSelectedItemsHelper = m_lastSelectedItems;
}

void KRShareTabController::selectionDidChange(KRDetailsOutlineView*)
{
    resetSelectionFlags();
    QList<KRDetailsNodePtr> nodes = selectedDetailsRows();
    QList<int> rows;
    // These are row numbers within each node's parent, not positions on screen: the first file of
    // two different folders gives 0 both times.
    for (const KRDetailsNodePtr& node : std::as_const(nodes))
        rows.append(m_shareDetailsOVController->model()->indexForNode(node.get()).row());
    // A combination that checkSelectedItems refuses is cleared as a whole and not recorded as the
    // multiple selection.
    if (checkSelectedItems(nodes)) {
        m_selectedItemsIndices = rows;
        m_multipleSelectionDetailsNodes = nodes;
    } else {
        m_detailsOutlineView->selectionModel()->clearSelection();
        nodes.clear();
    }
    setSelectedDetailsNodes(nodes);
    // Clearing a selection in Qt leaves the current index alone, so this still follows the current
    // row after a refused selection.
    setSelectedDetailsNode(detailsNodeAt(m_detailsOutlineView->currentIndex()));
}

void KRShareTabController::doActionInShareDetailsView()
{
    KRServiceFailure::guard([&] {
        resetSelectionFlags();
        const QModelIndex clicked = m_detailsOutlineView->currentIndex();
        const KRDetailsNodePtr node = detailsNodeAt(clicked);
        if (!node)
            return;
        resetSelection();
        // With several rows selected, the click only refreshes the remembered selection; path and
        // single node stay as they were.
        if (m_detailsOutlineView->selectionModel()->selectedRows().size() > 1)
            return;
        m_relativePath = node->itemInfo() ? node->itemInfo()->getPath() : QString();
        setSelectedDetailsNode(node);
        // A click on a folder that is already open asks for its listing again. Expansion belongs
        // to column 0, hence the sibling index when another column was clicked.
        if (node->hasChildren() && node->isFolder() && m_detailsOutlineView->isExpanded(clicked.siblingAtColumn(0))
            && currentShare()) {
            m_relativePath = node->itemInfo() ? node->getRelativePath() : QString();
            requestFileList(currentShare()->getId(), m_relativePath);
            m_needReloadingRootFiles = true;
        }
    });
}

void KRShareTabController::doDoubleActionInShareDetailsView()
{
    resetSelectionFlags();
    const QModelIndex clicked = m_detailsOutlineView->currentIndex().siblingAtColumn(0);
    if (!clicked.isValid() || !currentShare())
        return;
    // Only toggles the row; the listing request for an opening folder is made in itemWillExpand.
    m_detailsOutlineView->setExpanded(clicked, !m_detailsOutlineView->isExpanded(clicked));
}

void KRShareTabController::itemWillExpand(KRDetailsOutlineView*, const QModelIndex& item)
{
    KRServiceFailure::guard([&] {
        const KRDetailsNodePtr node = detailsNodeAt(item);
        if (!node)
            return;
        setSelectedDetailsNode(node);
        if (!node->hasChildren() || !node->isFolder() || !currentShare())
            return;
        m_detailsOutlineView->selectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect
                                                                          | QItemSelectionModel::Rows);
        m_relativePath = node->itemInfo() ? node->getRelativePath() : QString();
        // Outside a listing update, an expansion drops the remembered selection. During one it is
        // kept, so that opening rows does not lose it.
        if (!m_fileListIsUpdating) {
            m_lastSelectedItemsHelper.clear();
            m_lastSelectedItems.clear();
        }
        requestFileList(currentShare()->getId(), m_relativePath);
        // Makes a repeated choice of the same share row keep the opened folders, see
        // foldersSelectionDidChange.
        m_needReloadingRootFiles = true;
    });
}

void KRShareTabController::itemWillCollapse(KRDetailsOutlineView*, const QModelIndex& item)
{
    const KRDetailsNodePtr node = detailsNodeAt(item);
    if (!node)
        return;
    // Asked for again at the next expansion.
    if (node->isFolder()) {
        node->removeChildren();
        reloadDetailsOutline();
    }
    setSelectedDetailsNode(node);
}

// The collapsed row becomes the selection, since itemWillCollapse may have removed the child that
// was selected, and is then remembered in its place.
void KRShareTabController::itemDidCollapse(KRDetailsOutlineView*, const QModelIndex& item)
{
    m_detailsOutlineView->selectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect
                                                                      | QItemSelectionModel::Rows);
    resetSelection();
}

void KRShareTabController::itemDidExpand(KRDetailsOutlineView*, const QModelIndex&)
{
    resetSelectionFlags();
}

// --- progress

void KRShareTabController::refreshProgressTransformationInfo()
{
    // The dictionary is built from the complete list first; of the records, only those with
    // operation type 1 go on to the rows here.
    KRServiceFailure::guard([&] {
        const QVariantList records = service()->getFoldersTransferInformation();
        constructFolderTransferDict(records);
        for (const QVariant& element : records)
            if (const auto* record = codableFromVariant<KRFolderTransferInformation>(element))
                if (record->getOperationType().toInt() == 1)
                    downloadProgressForFolder(*record);
    });
}

void KRShareTabController::uploadProgressForFolder(const KRFolderTransferInformation& record)
{
    const double percent = percentage(double(record.getCompletedBytes().toULongLong()),
                                      double(record.getFolderSize().toULongLong()));
    // An upload is looked up directly: the record's user id names the group and its share id the
    // child. The group itself is ruled out as a result of the search.
    KRShareNode* group = groupNode(record.getUserId(), Qt::CaseSensitive);
    const KRNodePtr found = group ? group->childById(record.getShareId(), false) : nullptr;
    auto* row = found && found.get() != group ? KRShareNode::cast(found.get()) : nullptr;
    KRShareController* controller = row ? row->getShareController().get() : nullptr;
    // Rows of another user's backup show name and size alone, so they get no progress.
    if (!controller || markIfOtherUsers(row))
        return;
    if (controller->isProgressHidden())
        controller->setIsProgressHidden(false);
    controller->setIsDoingUpload(true);
    // A valid finish date hides the bar again; otherwise it shows the new percentage.
    if (record.getFinishDate().isValid())
        controller->setIsProgressHidden(true);
    else
        controller->setProgress(percent);
    controller->setFontSize(10);
    controller->resizeShareView();
    reloadSharesOutline();
}

void KRShareTabController::downloadProgressForFolder(const KRFolderTransferInformation& record)
{
    const double percent = percentage(double(record.getCompletedBytes().toFloat()),
                                      double(record.getFolderSize().toFloat()));
    // For a download the group comes from the creator of the record's monitor. If the monitor or
    // its group is not known, the record is dropped.
    const std::optional<MonitorInfo> monitor = MonitorInfoArrayAdditions::monitorForMonitorId(m_monitors, record.getMonitorId());
    KRShareNode* group = monitor ? groupNode(monitor->getCreatorUserId(), Qt::CaseSensitive) : nullptr;
    if (!group)
        return;
    KRShareNode* row = nullptr;
    // An exact share id wins over a shared monitor id, hence two passes. With rows A and B both on
    // monitor 7, a record for B finds B although A comes first; a record on monitor 7 with a share
    // id not in the group falls back to A.
    for (int i = 0; i < group->childrenCount() && !row; ++i) {
        auto* candidate = KRShareNode::cast(group->childAtIndex(i).get());
        if (candidate && candidate->shareInfo() && candidate->shareInfo()->getId() == record.getShareId())
            row = candidate;
    }
    for (int i = 0; i < group->childrenCount() && !row; ++i) {
        auto* candidate = KRShareNode::cast(group->childAtIndex(i).get());
        if (candidate && candidate->shareInfo() && candidate->shareInfo()->getMonitorId() == record.getMonitorId())
            row = candidate;
    }
    KRShareController* controller = row ? row->getShareController().get() : nullptr;
    if (!controller || markIfOtherUsers(row))
        return;
    if (controller->isProgressHidden())
        controller->setIsProgressHidden(false);
    controller->setIsDoingUpload(false);
    if (record.getFinishDate().isValid()) {
        controller->setIsProgressHidden(true);
    } else {
        controller->setIsProgressHidden(false);
        controller->setProgress(percent);
    }
    controller->setFontSize(10);
    controller->resizeShareView();
    reloadSharesOutline();
}
