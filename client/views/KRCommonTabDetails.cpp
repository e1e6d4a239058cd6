// The details panel of the common browser: listings merged into the tree, versions gone,
// sorting by column, the multiple-selection rules, the remembered selection and the walk
// to a folder.
#include "client/views/KRCommonTabController.h"

#include "client/controls/ImageFactory.h"
#include "client/views/KRDetailsController.h"
#include "client/views/KRDetailsModel.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatString.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>

namespace {

// "a/b/c" gives "a/b"; a path of one component gives itself (the walk ends there).
QString parentPathOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.left(slash);
}

// "a/b/c" gives "a/b", "c" gives "".
QString pathLessLastComponent(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// True when path has no slash, which includes the empty path. A leading slash is enough to fail:
// the last section of "/c" is "c", which differs from the whole.
bool isSingleComponent(const QString& path)
{
    return path.compare(path.section(QLatin1Char('/'), -1), Qt::CaseInsensitive) == 0;
}

QIcon grayed(const QIcon& icon, qreal level)
{
    QPixmap pixmap = icon.pixmap(16, 16);
    if (pixmap.isNull())
        return icon;
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int gray = qGray(c.rgb());
            // Squeezes the range towards mid-gray: level is the share taken from the pixel and
            // replaced by half of 255. At level 0.3 black becomes 38, a gray of 100 becomes 108
            // and white becomes 216. Alpha is kept, so the icon's outline does not change.
            const int mapped = qBound(0, int(gray * (1 - level) + 255 * level * 0.5), 255);
            image.setPixelColor(x, y, QColor(mapped, mapped, mapped, c.alpha()));
        }
    return QIcon(QPixmap::fromImage(image));
}

// The panel's icons, made once per kind: a folder, a file type, each plain or grayed.
const QIcon& folderIcon(bool deleted)
{
    static const QIcon plain(QPixmap::fromImage(ImageFactory::getInstance()->imageFromBundle(QStringLiteral("folder_16_16.tif"))));
    static const QIcon gray = grayed(plain, 0.3);
    return deleted ? gray : plain;
}

// One icon serves a whole extension, made from the first path seen with it; names without an
// extension share the empty key. The result refers into a static hash that a later insert may
// rearrange, so copy or use it before the next call.
const QIcon& fileIcon(const QString& path, bool faded)
{
    static QHash<QString, QIcon> plain;
    static QHash<QString, QIcon> fadedIcons;
    const QString extension = QFileInfo(path).suffix().toLower();
    auto found = plain.find(extension);
    if (found == plain.end())
        found = plain.insert(extension, ImageFactory::getInstance()->imageForFileNamed(path.toLower()));
    if (!faded)
        return *found;
    auto fadedFound = fadedIcons.find(extension);
    if (fadedFound == fadedIcons.end())
        fadedFound = fadedIcons.insert(extension, grayed(*found, 0.25));
    return *fadedFound;
}

// Counts the ancestors of a row: 0 for a top-level row, 1 for its child. An invalid index also
// gives 0.
int levelOf(QModelIndex item)
{
    int level = 0;
    while ((item = item.parent()).isValid())
        ++level;
    return level;
}

// Rows with the same key may be selected together. Siblings share their folder's path, while a
// version row uses its file's own path: "a/b.txt" gives "a" for the file but "a/b.txt" for its
// version rows, so a file and its versions fall in different groups.
QString groupKey(const KRDetailsNode& node)
{
    return node.isVersionRow() ? node.itemPath() : pathLessLastComponent(node.itemPath());
}

} // namespace

KRDetailsNodePtr KRCommonTabController::detailsNodeForItem(const QModelIndex& item)
{
    // The index has to come straight from a KRNodeTreeModel; one from a different model, a proxy
    // for instance, gives null.
    const auto* model = item.isValid() ? qobject_cast<const KRNodeTreeModel*>(item.model()) : nullptr;
    return model ? KRDetailsNode::cast(model->nodePtrForIndex(item)) : nullptr;
}

// Searches by the identifier that createNodeFromItemInfo sets, a path inside the share without a
// leading slash. Several callers take the root as a miss as well as null, and a new caller that
// edits the node found should do the same.
KRDetailsNodePtr KRCommonTabController::detailsNodeWithId(const QString& id) const
{
    return KRDetailsNode::cast(m_detailsRootNode->childById(id, true));
}

// --- D. merging a listing

void KRCommonTabController::addFileListToDetailsPanel(KRGroupingOutlineView*, KRDetailsOutlineView* detailsOV)
{
    // Merges m_files into the tree in place: finds each item's parent, removes, updates or adds
    // its node, corrects the deleted marks of the folders above, then sorts, reloads, resumes a
    // pending folder walk and restores the selection. With a user's heading chosen or no current
    // share there is nothing to merge into.
    const std::optional<ShareInfo> share = currentShare();
    if (isCreatedByNodeSelected() || !share)
        return;
    // Stays set through the reload and the selection changes at the end, not just the tree edits.
    // It is cleared on the last line, so a return added in between would leave it set.
    m_fileListIsUpdating = true;
    QString base = share->getRelpath();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QList<KRDetailsNodePtr> made;
    // Lookups by identifier, built once per merge: a listing of a large folder stays linear.
    QHash<KRNode*, QHash<QString, KRNodePtr>> childrenById;
    // Gives a parent's children by identifier, filled the first time that parent is asked for. If
    // two children have the same identifier the first wins. After that the index is not read from
    // the tree again, so the loop below has to repeat its own adds and removals in it.
    auto childIndex = [&](KRNode* parent) -> QHash<QString, KRNodePtr>& {
        auto found = childrenById.find(parent);
        if (found == childrenById.end()) {
            found = childrenById.insert(parent, {});
            for (int i = 0; i < parent->childrenCount(); ++i) {
                const KRNodePtr& child = parent->childAtIndex(i);
                if (child->getId().typeId() == QMetaType::QString && !found->contains(child->getId().toString()))
                    found->insert(child->getId().toString(), child);
            }
        }
        return *found;
    };
    QHash<QString, KRDetailsNodePtr> parentsByPath;
    for (const ItemInfo& item : std::as_const(m_files)) {
        const QString path = item.getPath();
        KRDetailsNodePtr parent = m_detailsRootNode;
        if (!isSingleComponent(path)) {
            const QString parentPath = parentPathOf(path);
            // With base "Docs", the item "Docs/a/b.txt" has the parent path "Docs/a", which is
            // longer than the base, so the folder is looked up by its path relative to it. For
            // "Docs/x.txt" the parent path is "Docs" itself and the item goes under the root.
            if (parentPath.size() > base.size()) {
                const QString relative = NSCatString::relativePathTo(parentPath, base);
                if (!relative.isEmpty()) {
                    auto known = parentsByPath.constFind(relative);
                    // Misses are remembered as well as hits, so a folder that is not in the tree
                    // is searched for once and not again for each of its items.
                    parent = known != parentsByPath.cend() ? *known : detailsNodeWithId(relative);
                    parentsByPath.insert(relative, parent);
                }
            }
        }
        // An item whose folder is not in the tree is left out. Within one listing a folder
        // therefore has to come ahead of its contents for them to be added.
        if (!parent)
            continue;
        const QString key = path.size() > base.size() ? NSCatString::relativePathTo(path, base) : path;
        // This reference points into childrenById and holds only until childIndex adds another
        // parent, so it must not be kept beyond this pass of the loop.
        QHash<QString, KRNodePtr>& siblings = childIndex(parent.get());
        KRNodePtr existing = siblings.value(key);
        if (item.getIsRemoved()) {
            if (existing) {
                parent->removeChild(existing);
                siblings.remove(key);
                // The removed node may have been a folder, and remembered parents may lie below
                // it. Without the clear, later items could be added to a branch that is no longer
                // shown.
                parentsByPath.clear();
            }
            continue;
        }
        KRDetailsNodePtr node = createNodeFromItemInfo(item, *share);
        if (!node)
            continue;
        made.append(node);
        setRPNodeImage(node.get(), *node->itemInfo());
        KRDetailsNode* inTree = node.get();
        // A node already in the tree stays there and is handed the new one's data, so pointers
        // held elsewhere, such as m_selectedDetailsNode, still mean a shown row. The new node then
        // remains outside the tree, though it is still listed in made.
        if (KRDetailsNodePtr old = KRDetailsNode::cast(existing)) {
            old->replaceInfo(*node);
            inTree = old.get();
        } else {
            parent->addChild(node);
            if (!siblings.contains(node->getId().toString()))
                siblings.insert(node->getId().toString(), node);
        }
        // Must be given the node that is in the tree, since the walk compares it by pointer with
        // the folder's children.
        fixDeleteUndelete(parent.get(), inTree, base);
    }
    // The share's deleted flag follows the listing.
    if (m_currentShareNode && m_currentShareNode->shareInfo()) {
        // An empty panel counts as not deleted; otherwise one top-level row that is not deleted is
        // enough to keep the share undeleted. The folders panel is refreshed only when the flag
        // changes.
        bool allDeleted = m_detailsRootNode->childrenCount() > 0;
        for (int i = 0; i < m_detailsRootNode->childrenCount(); ++i)
            allDeleted = allDeleted && m_detailsRootNode->detailsChildAt(i)->isItemDeleted();
        ShareInfo* current = m_currentShareNode->mutableShareInfo();
        if (current->getIsDeleted().toBool() != allDeleted) {
            current->setIsDeleted(allDeleted ? 1 : 0);
            refreshFolderNode(*current);
        }
    }
    m_detailsRootNode->recursiveSortChildren(m_columnSortString);
    if (detailsOV) {
        // Leaves room for the indentation of the deepest level: a depth of 4 gives 70 and so the
        // floor of 80 applies, a depth of 5 gives 86.
        detailsOV->header()->setMinimumSectionSize(std::max(80, 16 * m_detailsRootNode->getDepthSize() + 6));
        detailsOV->reloadData();
    }
    // The walk goes first because expanding a folder moves the rows below it, and the selection
    // looks up its row numbers afterwards.
    expandDetailPanelPathIfNecessary();
    selectDetailNodesIfNecessary(made);
    m_fileListIsUpdating = false;
}

// The item is taken by value because its path is cut down to the part inside the share, and the
// node and its version rows store that cut copy. Null means that the item gets no row: it is an
// excluded folder, or its path does not reach inside the share.
KRDetailsNodePtr KRCommonTabController::createNodeFromItemInfo(ItemInfo item, const ShareInfo& share)
{
    const QString monitorId = share.getMonitorId();
    if (!monitorId.isEmpty() && item.getIsFolder()) {
        const QStringList excluded = m_excludedRelpathsClientCache.value(monitorId);
        // The excluded paths are compared in local form, so the item's path is converted back from
        // its Windows-legal spelling first.
        const QString local = NSCatFileManager::convertFromWindowsLegalPath(item.getPath());
        for (const QString& path : excluded)
            if (!local.isNull() && NSCatString::isChildFolder(local, path))
                return nullptr;
    }
    KRDetailsNodePtr node = KRDetailsNode::node();
    node->setRelativePath(item.getPath());
    const QString shareRelPath = share.getRelpath();
    if (!share.getId().isEmpty() && !shareRelPath.isEmpty()) {
        if (!item.getPath().contains(shareRelPath) || item.getPath().size() <= shareRelPath.size())
            return nullptr;
        // For the share path "Docs" the item "Docs/a/b.txt" becomes "/a/b.txt". The node keeps
        // that as its relative path, but its identifier loses the leading slash below and becomes
        // "a/b.txt", and its text is "b.txt". The length test above drops the share's own folder.
        const QString inside = item.getPath().mid(shareRelPath.size());
        node->setRelativePath(inside);
        item.setPath(inside);
    }
    QString id = item.getPath();
    while (id.startsWith(QLatin1Char('/')))
        id.remove(0, 1);
    node->setText(item.getPath().section(QLatin1Char('/'), -1));
    node->setId(id);
    node->setIsFolder(item.getIsFolder());
    if (!item.getVersions().isEmpty()) {
        node->setHasChildren(true);
        // Each version row carries the file's item and relative path besides its own version. That
        // is how groupKey can tell which file it belongs to, and why a path alone does not tell a
        // version row from its file.
        for (const VersionInfo& version : item.getVersions()) {
            KRDetailsNodePtr row = KRDetailsNode::node();
            row->setText(version.getFileChangeTypeAsString());
            row->setItemInfo(item);
            row->setVersionInfo(version);
            row->setRelativePath(node->getRelativePath());
            row->setImage(fileIcon(item.getPath(), version.getFileChangeType() == 3));
            node->addChild(row);
        }
    }
    node->setItemInfo(item);
    return node;
}

void KRCommonTabController::setRPNodeImage(KRDetailsNode* node, const ItemInfo& item)
{
    if (item.getIsFolder()) {
        node->setImage(folderIcon(item.getIsDeleted()));
        // A folder is marked as having children even when none are in the tree, so it can be
        // expanded before its own listing has been merged. A file gets the mark only from its
        // versions, in createNodeFromItemInfo.
        node->setHasChildren(true);
        return;
    }
    node->setImage(fileIcon(item.getPath(), item.getIsDeleted()));
}

// Carries a change of the deleted mark upwards from child. An undeleted child undeletes its
// folder; a deleted child marks its folder deleted only when all the folder's other children are
// deleted too. If "a" holds x and y and x is already deleted, deleting y marks "a", and the walk
// goes on to the folder above.
void KRCommonTabController::fixDeleteUndelete(KRDetailsNode* folder, KRDetailsNode* child, const QString& shareRelPath)
{
    KRDetailsNode* current = folder;
    KRDetailsNode* changed = child;
    bool propagate = true;
    QString key = current ? current->getId().toString() : QString();
    // The walk ends at a node with an empty identifier or at the share's own folder, so neither is
    // changed.
    while (current && !key.isEmpty() && key.compare(shareRelPath, Qt::CaseInsensitive) != 0) {
        ItemInfo* item = current->mutableItemInfo();
        if (!item)
            break;
        const bool wasDeleted = item->getIsDeleted();
        setRPNodeImage(current, *item);
        if (propagate) {
            if (!changed->isItemDeleted() && item->getIsDeleted()) {
                item->setIsDeleted(false);
                setRPNodeImage(current, *item);
            } else {
                propagate = false;
            }
        }
        if (changed->isItemDeleted() && !item->getIsDeleted()) {
            bool othersDeleted = true;
            for (int i = 0; i < current->childrenCount(); ++i) {
                const KRDetailsNodePtr other = current->detailsChildAt(i);
                if (other && other.get() != changed && !other->isItemDeleted())
                    othersDeleted = false;
            }
            if (othersDeleted) {
                item->setIsDeleted(true);
                setRPNodeImage(current, *item);
                propagate = true;
            }
        }
        // A level whose mark did not change leaves the ones above as they were.
        if (!propagate && item->getIsDeleted() == wasDeleted)
            break;
        const QString path = item->getPath();
        if (isSingleComponent(path))
            break;
        const QString parentPath = parentPathOf(path);
        KRDetailsNodePtr parent = detailsNodeWithId(parentPath);
        if (!parent || parent == m_detailsRootNode)
            break;
        key = parentPath;
        // The folder just handled is the changed child for the level above.
        changed = current;
        current = parent.get();
    }
}

// --- E. versions gone

void KRCommonTabController::deleteNodeVersions(const QString& path, KRDetailsOutlineView* detailsOV)
{
    const std::optional<ShareInfo> share = currentShare();
    const QString id = share ? NSCatString::relativePathTo(path, share->getRelpath()) : path;
    KRDetailsNodePtr node = detailsNodeWithId(id);
    if (!node || node == m_detailsRootNode)
        return;
    // Rows are removed from the front, so the last ones survive: of five versions the fifth
    // remains, or the fourth and fifth when the file is deleted. This depends on the rows to be
    // kept standing last among the children.
    const int keep = node->isItemDeleted() ? 2 : 1;
    while (node->childrenCount() > keep)
        node->removeChild(node->childAtIndex(0));
    if (detailsOV)
        detailsOV->reloadData();
}

// --- F. sorting

void KRCommonTabController::setSortedColumn(KRDetailsOutlineView* outline, int column, bool ascending)
{
    // Records and shows the order but does not sort; the caller sorts and sets m_columnSortString.
    // The state is stored even without an outline.
    m_bSortAscending = ascending;
    m_lastClickedColumn = column;
    if (outline) {
        outline->header()->setSortIndicatorShown(true);
        outline->header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
}

bool KRCommonTabController::didClickTableColumn(KRDetailsOutlineView* outline, const QString& identifier)
{
    if (outline != getDetailsOutlineView())
        return false;
    const int column = KRDetailsModel::columnWithIdentifier(identifier);
    if (column == m_lastClickedColumn) {
        m_bSortAscending = !m_bSortAscending;
    } else {
        // While no column is recorded (-1), the first click sorts descending; after that a newly
        // clicked column starts ascending. From a fresh start, clicks on columns 2, 2 and 0 give
        // descending, ascending, ascending.
        m_bSortAscending = m_lastClickedColumn != -1;
        m_lastClickedColumn = column;
    }
    m_columnSortString = KRDetailsController::sortText(KRDetailsModel::identifierOfColumn(column), m_bSortAscending);
    m_detailsRootNode->recursiveSortChildren(m_columnSortString);
    setSortedColumn(outline, column, m_bSortAscending);
    outline->reloadData();
    // The selection is carried over the sort as nodes, because row numbers from before it may now
    // mean other items. A node that has no row at present is passed over.
    QList<int> rows;
    for (const KRDetailsNodePtr& node : std::as_const(m_multipleSelectionDetailsNodes))
        if (const int row = KRNodeTreeModel::rowForNode(outline, node.get()); row >= 0)
            rows.append(row);
    if (!rows.isEmpty())
        outline->selectRowIndexes(rows, false);
    return true;
}

bool KRCommonTabController::isVersionNodeSelected() const
{
    const KRDetailsNodePtr row = selectedDetailsRow();
    return row && row->isVersionRow();
}

KRDetailsNodePtr KRCommonTabController::selectedDetailsRow() const
{
    KRDetailsOutlineView* outline = getDetailsOutlineView();
    if (!outline)
        return nullptr;
    KRNode* item = KRNodeTreeModel::nodeAtRow(outline, outline->selectedRow());
    // The outline gives a plain pointer. Taking shared ownership here keeps the node alive for the
    // caller even if a later merge removes it from the tree.
    return item ? KRDetailsNode::cast(item->shared_from_this()) : nullptr;
}

// --- G, H. selection

bool KRCommonTabController::shouldSelectItem(KRDetailsOutlineView* outline, const QModelIndex& item)
{
    if (outline != getDetailsOutlineView() || !item.isValid())
        return true;
    KRDetailsNodePtr node = detailsNodeForItem(item);
    if (!node)
        return true;
    if (m_multipleSelectionDetailsNodes.contains(node))
        return true;
    // The first row asked about in a gesture starts a new set, unless selectionContinues was
    // called, in which case the earlier set is kept and this row must fit it. Later rows are
    // measured against the first of the set until resetSelectionFlags ends the gesture.
    if (!m_selectionInProgress) {
        m_selectionInProgress = true;
        if (!m_selectionContinues) {
            m_multipleSelectionDetailsNodes = {node};
            return true;
        }
        m_selectionContinues = false;
    }
    if (m_multipleSelectionDetailsNodes.isEmpty())
        return true;
    const KRDetailsNodePtr first = m_multipleSelectionDetailsNodes.first();
    // The level is needed besides the folder test below: a version row of "a/x" has the relative
    // path "a/x" and so the same folder "a" as the file "a/y". Only its deeper level keeps it out
    // of a set of files.
    if (levelOf(item) != levelOf(KRNodeTreeModel::indexOfNode(outline, first.get())))
        return false;
    if (first->isVersionRow())
        return false;
    if (pathLessLastComponent(node->getRelativePath()) != pathLessLastComponent(first->getRelativePath()))
        return false;
    m_multipleSelectionDetailsNodes.append(node);
    return true;
}

void KRCommonTabController::resetSelectionFlags()
{
    // The set itself is left alone, as didClickTableColumn and preserveLastSelectedItems still
    // read it after the gesture.
    m_selectionInProgress = false;
    m_selectionContinues = false;
}

void KRCommonTabController::resetSelection()
{
    // Remembers what the outline really has selected, whereas preserveLastSelectedItems takes the
    // set built by shouldSelectItem. The helper starts as a copy and grows as later listings bring
    // matching nodes, while the first list stays as the record of what to look for.
    m_lastSelectedItems = selectedItemsFromOutlineView(getDetailsOutlineView());
    m_lastSelectedItemsHelper = m_lastSelectedItems;
}

QList<KRDetailsNodePtr> KRCommonTabController::selectedItemsFromOutlineView(KRDetailsOutlineView* outline) const
{
    QList<KRDetailsNodePtr> nodes;
    if (!outline)
        return nodes;
    for (int row : outline->selectedRowIndexes())
        if (KRNode* item = KRNodeTreeModel::nodeAtRow(outline, row))
            if (KRDetailsNodePtr node = KRDetailsNode::cast(item->shared_from_this()))
                nodes.append(node);
    return nodes;
}

QList<int> KRCommonTabController::indexOfSelectedItemsFromOutlineView(KRDetailsOutlineView* outline) const
{
    return outline ? outline->selectedRowIndexes() : QList<int>();
}

bool KRCommonTabController::checkSelectedItems(const QList<KRDetailsNodePtr>& nodes) const
{
    if (nodes.size() < 2)
        return true;
    const QString key = groupKey(*nodes.first());
    int versionRows = 0;
    for (const KRDetailsNodePtr& node : nodes) {
        if (groupKey(*node) != key)
            return false;
        // Two versions of one file have the same group key, so the key alone would let them
        // through; they are counted to allow one at most.
        if (node->isVersionRow() && ++versionRows > 1)
            return false;
    }
    return true;
}

void KRCommonTabController::deselectItemsFromOutlineView(KRDetailsOutlineView* outline)
{
    if (!outline || m_selectedItemsIndices.isEmpty())
        return;
    KRNode* reference = KRNodeTreeModel::nodeAtRow(outline, m_selectedItemsIndices.first());
    const KRDetailsNode* referenceNode = KRDetailsNode::cast(reference);
    const QString key = referenceNode ? groupKey(*referenceNode) : QString();
    int versionRows = 0;
    for (int row : outline->selectedRowIndexes()) {
        const KRDetailsNode* node = KRDetailsNode::cast(KRNodeTreeModel::nodeAtRow(outline, row));
        if (node && node->isVersionRow())
            ++versionRows;
        // A row stays if it was among the remembered rows or belongs to the group of the first of
        // them: with "a/x" remembered, "a/y" stays and "b/z" goes. Version rows are counted
        // whether they stay or not, and two or more put the remembered selection back.
        if (!m_selectedItemsIndices.contains(row) && (!node || groupKey(*node) != key))
            outline->deselectRow(row);
    }
    if (versionRows >= 2)
        outline->selectRowIndexes(m_selectedItemsIndices, false);
}

void KRCommonTabController::preserveLastSelectedItems()
{
    m_lastSelectedItems = m_multipleSelectionDetailsNodes;
}

void KRCommonTabController::selectDetailNodesIfNecessary(const QList<KRDetailsNodePtr>& madeNodes)
{
    // Remembered nodes are matched by path, since a listing makes new node objects for the same
    // items.
    for (const KRDetailsNodePtr& remembered : std::as_const(m_lastSelectedItems))
        for (const KRDetailsNodePtr& node : madeNodes)
            if (node->itemPath() == remembered->itemPath()) {
                m_lastSelectedItemsHelper.append(node);
                break;
            }
    KRDetailsOutlineView* outline = getDetailsOutlineView();
    if (!outline)
        return;
    QList<int> rows;
    for (const KRDetailsNodePtr& node : std::as_const(m_lastSelectedItemsHelper)) {
        // A made node that took the place of one in the tree is found by its identifier.
        KRNodePtr shown = m_detailsRootNode->childById(node->getId(), true);
        // The helper can hold both the remembered node and a new one for the same item, which lead
        // to one row, hence the check for duplicates. Nodes inside a collapsed folder have no row
        // and are skipped.
        if (const int row = KRNodeTreeModel::rowForNode(outline, shown ? shown.get() : node.get()); row >= 0 && !rows.contains(row))
            rows.append(row);
    }
    if (rows.isEmpty())
        return;
    outline->selectRowIndexes(rows, false);
    outline->scrollRowToVisible(rows.last());
}

// --- I. the walk to a folder

void KRCommonTabController::handleContextualMenuViewFolder(const QString& localPath, const QString& shareId,
                                                           const QString& subscriptionId)
{
    const qint32 index = SubscriptionInfoArrayAdditions::getIndexOfSubscriptionId(m_clientSubscriptions, subscriptionId);
    if (index == RecordArray::kNotFound)
        return;
    const auto* subscription = codableFromVariant<SubscriptionInfo>(m_clientSubscriptions.at(index));
    // The subscription's own folder is a row of the folders panel, so that panel gets the focus; a
    // path below it is found in the details panel.
    QWidget* focus = subscription && localPath == subscription->getLocalPath()
        ? static_cast<QWidget*>(getFoldersOutlineView())
        : getDetailsOutlineView();
    if (focus)
        focus->setFocus();
    selectSubFolderInDetailsView(localPath, shareId, subscriptionId, true);
    resetSelection();
}

KRNodePtr KRCommonTabController::shareRowInFoldersPanel(const ShareInfo& share, bool expand)
{
    const KRNodePtr root = getRootNode();
    KRGroupingOutlineView* outline = getFoldersOutlineView();
    if (!root || !outline)
        return {};
    const KRNodePtr heading = root->childById(share.getLocalCreatorId(), false);
    if (!heading || heading == root)
        return {};
    if (expand) {
        // Callers next ask for the row number of the share, which it has only while its heading is
        // expanded.
        outline->expandItem(KRNodeTreeModel::indexOfNode(outline, heading.get()), false);
        outline->selectRowIndexes({KRNodeTreeModel::rowForNode(outline, heading.get())}, true);
    }
    KRNodePtr row = heading->childById(share.getId(), false);
    return row == heading ? KRNodePtr() : row;
}

void KRCommonTabController::selectSubFolderInDetailsView(const QString& localPath, const QString& shareId,
                                                         const QString& subscriptionId, bool expand)
{
    // The previous walk is dropped before the checks, so a request that fails leaves no walk
    // pending.
    m_shareIdForViewPath.clear();
    m_contextualRelPathComponents.clear();
    m_contextualIndex = 0;
    const KRNodePtr root = getRootNode();
    const std::optional<ShareInfo> share = ShareInfoArrayAdditions::shareForShareId(m_allShares, shareId);
    const qint32 index = SubscriptionInfoArrayAdditions::getIndexOfSubscriptionId(m_clientSubscriptions, subscriptionId);
    if (shareId.isEmpty() || subscriptionId.isEmpty() || !root || !share || index == RecordArray::kNotFound)
        return;
    const auto* subscription = codableFromVariant<SubscriptionInfo>(m_clientSubscriptions.at(index));
    KRGroupingOutlineView* outline = getFoldersOutlineView();
    const KRNodePtr row = shareRowInFoldersPanel(*share, expand);
    if (!row)
        return;
    const QStringList wanted = NSCatString::pathComponents(localPath);
    const QStringList folder = NSCatString::pathComponents(subscription->getLocalPath());
    // For "/home/Docs/a/b" under a subscription at "/home/Docs" the components left to walk are
    // "a" and "b". They are converted to the Windows-legal spelling because the details nodes are
    // identified by such paths. With nothing left, only the share's row is chosen.
    if (wanted.size() > folder.size()) {
        for (const QString& component : wanted.mid(folder.size()))
            m_contextualRelPathComponents.append(NSCatFileManager::convertToWindowsLegalPath(component));
        m_shareIdForViewPath = share->getId();
        m_contextualIndex = 0;
    }
    // The walk is stored before the row is chosen, so it is in place when a merge for this share
    // calls expandDetailPanelPathIfNecessary.
    outline->selectRowIndexes({KRNodeTreeModel::rowForNode(outline, row.get())}, true);
    outline->scrollRowToVisible(KRNodeTreeModel::rowForNode(outline, row.get()));
}

void KRCommonTabController::selectSubFolderInDetailsViewWithRelPath(const QString& relPath, const QString& shareId,
                                                                    bool expand)
{
    m_shareIdForViewPath.clear();
    m_contextualRelPathComponents.clear();
    m_contextualIndex = 0;
    const KRNodePtr root = getRootNode();
    const std::optional<ShareInfo> share = ShareInfoArrayAdditions::shareForShareId(m_allShares, shareId);
    if (shareId.isEmpty() || !root || !share)
        return;
    KRGroupingOutlineView* outline = getFoldersOutlineView();
    const KRNodePtr row = shareRowInFoldersPanel(*share, expand);
    if (!row)
        return;
    if (!relPath.isEmpty()) {
        // The components are used as they stand, without conversion, and empty ones are dropped:
        // "a//b/" gives "a" and "b".
        m_contextualRelPathComponents = relPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        m_shareIdForViewPath = share->getId();
    }
    outline->selectRowIndexes({KRNodeTreeModel::rowForNode(outline, row.get())}, true);
    outline->scrollRowToVisible(KRNodeTreeModel::rowForNode(outline, row.get()));
}

void KRCommonTabController::expandToPreviousSelectedItem()
{
    // Only starts the walk; the folders on the way are opened as their listings are merged.
    if (!m_lastSelectedShareId.isEmpty())
        selectSubFolderInDetailsViewWithRelPath(m_lastSelectedRelativePath, m_lastSelectedShareId, true);
}

void KRCommonTabController::expandDetailPanelPathIfNecessary()
{
    KRDetailsOutlineView* outline = getDetailsOutlineView();
    const std::optional<ShareInfo> share = currentShare();
    // A walk meant for another share is given up as soon as the tab shows a different one or none.
    if (!m_shareIdForViewPath.isEmpty() && (!share || share->getId().compare(m_shareIdForViewPath, Qt::CaseInsensitive) != 0)) {
        m_shareIdForViewPath.clear();
        m_contextualRelPathComponents.clear();
        m_contextualIndex = 0;
    }
    while (!m_shareIdForViewPath.isEmpty() && share && outline && !m_contextualRelPathComponents.isEmpty()) {
        QString path = m_contextualRelPathComponents.mid(0, m_contextualIndex + 1).join(QLatin1Char('/'));
        if (share->getLocalCreatorId() == presentUserId() && !share->getRelpath().isEmpty())
            path = QDir::cleanPath(share->getRelpath() + QLatin1Char('/') + path);
        KRDetailsNodePtr node = detailsNodeWithId(path);
        // The next folder is not in the tree yet. The walk keeps its components and index, so the
        // next merge tries again from this same component.
        if (!node || node == m_detailsRootNode) {
            if (m_selectedDetailsNode)
                outline->scrollRowToVisible(KRNodeTreeModel::rowForNode(outline, m_selectedDetailsNode.get()));
            break;
        }
        ++m_contextualIndex;
        const bool lastPass = m_contextualIndex >= m_contextualRelPathComponents.size();
        // The walk is cleared before the last folder is expanded and selected, so a merge that
        // follows finds nothing left to resume.
        if (lastPass) {
            m_shareIdForViewPath.clear();
            m_contextualRelPathComponents.clear();
            m_contextualIndex = 0;
        }
        bool shouldExpand = true;
        // At the end of a walk to a remembered path the earlier state is restored rather than the
        // folder simply opened: a single item is expanded only if it was before. With several
        // items the target is their common folder, "a" for "a/b"; for a top-level "c" parentPathOf
        // gives "c" again and the node stays.
        if (lastPass && !m_lastSelectedRelativePath.isNull()) {
            if (m_lastSelectedItems.size() == 1) {
                shouldExpand = m_lastSelectedWasExpanded;
            } else if (m_lastSelectedItems.size() >= 2) {
                if (KRDetailsNodePtr parent = detailsNodeWithId(parentPathOf(path)); parent && parent != m_detailsRootNode)
                    node = parent;
                shouldExpand = m_lastSelectedWasExpanded;
            }
        }
        bool endsWalk = lastPass;
        // A collapsed folder is expanded and ends this pass, as its contents may still have to be
        // listed; an expanded one is passed through at once. For "a/b/c" with "a" open and "b"
        // closed, this pass stops at "b" with the index at 2, and the next merge goes on with "c".
        if (shouldExpand && !outline->isItemExpanded(KRNodeTreeModel::indexOfNode(outline, node.get()))) {
            outline->expandItem(KRNodeTreeModel::indexOfNode(outline, node.get()), false);
            endsWalk = true;
        }
        if (endsWalk) {
            outline->selectRowIndexes({KRNodeTreeModel::rowForNode(outline, node.get())}, true);
            if (m_selectedDetailsNode)
                outline->scrollRowToVisible(KRNodeTreeModel::rowForNode(outline, m_selectedDetailsNode.get()));
            break;
        }
    }
    // Runs with or without a walk, so the selected node keeps its highlight after the reload as
    // long as it has a row.
    if (outline && m_selectedDetailsNode)
        if (const int row = KRNodeTreeModel::rowForNode(outline, m_selectedDetailsNode.get()); row >= 0)
            outline->selectRowIndexes({row}, false);
}
