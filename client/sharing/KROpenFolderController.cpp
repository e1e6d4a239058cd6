/*
 * Lets the user pick a share, or a folder inside one, from a tree with two groups. prepare builds
 * a tree of nodes from the shares, and reload mirrors it into the widget, whose rows point to
 * their nodes. Opening a row requests its listing; the answer arrives later as a notification,
 * fileList adds the new folders to the nodes through updateOneNode, and the widget is rebuilt. OK
 * makes check turn the current row into the selected share and the path inside it. Ids made of
 * share id and path tie listings, nodes and reopened rows together.
 */
#include "client/sharing/KROpenFolderController.h"

#include "client/controls/ImageFactory.h"
#include "client/controls/KRAlertPanel.h"
#include "client/controls/KRDialogRun.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/ServiceCallBackAccessPoint.h"
#include "client/views/KRBrowserService.h"
#include "core/records/ItemInfo.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatString.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

KR_DEFINE_LOGGER("KROpenFolderController")

namespace {

// Holds a plain pointer to the row's node; the row does not own it.
constexpr int kNodeRole = Qt::UserRole + 1;

// When the conversion gives a null text the name is used unchanged, so the row still has a label.
QString decoded(const QString& name)
{
    const QString local = NSCatFileManager::convertFromWindowsLegalPath(name);
    return local.isNull() ? name : local;
}

QIcon icon(const char* name)
{
    return QIcon(QPixmap::fromImage(ImageFactory::getInstance()->imageFromBundle(QString::fromLatin1(name))));
}

// The folder image of a folder deleted on the appliance: its greys washed out.
QIcon deletedFolderIcon()
{
    QImage image = ImageFactory::getInstance()->imageFromBundle(QStringLiteral("folder_16_16.tif"));
    // In this format each pixel can be set to a colour of its own and keeps its alpha, which an
    // image with a colour table would not allow.
    QImage gray = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < gray.height(); ++y)
        for (int x = 0; x < gray.width(); ++x) {
            const QColor c = gray.pixelColor(x, y);
            const int level = qGray(c.rgb());
            // Level 0 becomes 77, level 128 becomes 77 + 89 = 166 and level 255 becomes 77 + 178 =
            // 255.
            const int washed = 77 + level * (255 - 77) / 255; // black stays dark, white stays white
            gray.setPixelColor(x, y, QColor(washed, washed, washed, c.alpha()));
        }
    return QIcon(QPixmap::fromImage(gray));
}

} // namespace

KROpenFolderController* KROpenFolderController::controller(QObject* parent)
{
    auto* controller = new KROpenFolderController(parent);
    controller->buildWindow();
    return controller;
}

KROpenFolderController::KROpenFolderController(QObject* parent) : QObject(parent)
{
    // Qt does not register resources from a static library by itself, and repeating the call for
    // each controller does no harm.
    Q_INIT_RESOURCE(sharing);
}

KROpenFolderController::~KROpenFolderController()
{
    // The observer's callback uses this object, so it has to be removed before the object is gone.
    if (m_fileListObservation)
        NotificationCenter::defaultCenter()->removeObserver(*m_fileListObservation);
    delete m_window;
}

void KROpenFolderController::buildWindow()
{
    m_window = new QDialog;
    m_window->setWindowTitle(tr("KROFCTitle"));
    m_window->setAccessibleName(tr("KROFCTitle"));
    auto* layout = new QVBoxLayout(m_window);
    m_folderList = new QTreeWidget;
    m_folderList->setAccessibleName(tr("KROFCTitle"));
    m_folderList->setHeaderHidden(true);
    m_folderList->setFont(QFont(QStringLiteral("Helvetica"), 12));
    m_folderList->setTextElideMode(Qt::ElideRight);
    connect(m_folderList, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        // reload opens rows itself, which emits this signal too; without the test each rebuild
        // would request the listings again.
        if (!m_reloading)
            outlineViewItemDidExpand(nodeOfItem(item));
    });
    layout->addWidget(m_folderList, 1);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(tr("KROk"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(tr("KRCancel"), QDialogButtonBox::RejectRole);
    ok->setAccessibleName(tr("KROk"));
    cancel->setAccessibleName(tr("KRCancel"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &KROpenFolderController::onOk);
    connect(cancel, &QPushButton::clicked, this, &KROpenFolderController::onCancel);
    layout->addWidget(buttons);
    m_window->resize(380, 420);
}

// Gets from the plain pointer in the row back to a shared one through the node itself. A null item
// or a row without a node gives null.
KROpenFolderNodePtr KROpenFolderController::nodeOfItem(QTreeWidgetItem* item) const
{
    auto* node = item ? static_cast<KROpenFolderNode*>(item->data(0, kNodeRole).value<void*>()) : nullptr;
    return node ? std::static_pointer_cast<KROpenFolderNode>(node->shared_from_this()) : nullptr;
}

// The nodes are built anew for each run, so folders listed in an earlier run have to be requested
// again.
void KROpenFolderController::prepare()
{
    m_rootNode = KROpenFolderNode::node();
    m_localBackupsNode = KROpenFolderNode::node();
    m_localBackupsNode->setAreLocalBackups(true);
    m_localBackupsNode->setIsFolder(false);
    m_localSharesNode = KROpenFolderNode::node();
    m_localSharesNode->setAreLocalShares(true);
    m_localSharesNode->setIsFolder(false);
    // A backup another user of this computer made is not the user's to share: this computer's
    // subscriptions tell whose each is, asked for once, when a backup is to be offered.
    std::optional<QVariantList> thisComputersSubscriptions;
    const auto isOtherUsers = [&](const ShareInfo& backup) {
        // When this says root, no backup is held back and the subscriptions are not needed.
        if (m_otherUsersBackups.clientIsRoot())
            return false;
        if (!thisComputersSubscriptions) {
            // The list is created before the call, so a call that brings nothing leaves an empty
            // list, and the next backup does not ask again.
            thisComputersSubscriptions.emplace();
            KRServiceFailure::guard([&] {
                *thisComputersSubscriptions =
                    KRBrowserService::getInstance()->listClientSubscriptionsFromCache(m_localUser.getClientId());
            });
        }
        return m_otherUsersBackups.isOtherUsers(backup, *thisComputersSubscriptions, m_localUser.getId());
    };
    for (const QVariant& element : m_allShares) {
        const ShareInfo* record = codableFromVariant<ShareInfo>(element);
        if (!record)
            continue;
        const bool mine = m_localUser.getId() == record->getLocalCreatorId();
        const int type = record->getShareType();
        // Types 0 and 3 count only when the user created them, type 1 only when someone else did.
        // A type 1 share of the user's own falls through to null and is not offered.
        KROpenFolderNodePtr group = (type == 0 || type == 3) && mine ? m_localBackupsNode
            : type == 1 && !mine                                    ? m_localSharesNode
                                                                     : nullptr;
        // The owner test comes last and only for backups, so shares of others never cause the
        // subscriptions to be fetched.
        if (!group || (group == m_localBackupsNode && isOtherUsers(*record)))
            continue;
        // One copy of the record, which the folders found below this row will share.
        auto share = std::make_shared<const ShareInfo>(*record);
        auto row = KROpenFolderNode::node();
        row->setShare(share);
        row->setRelativePath(share->getRelpath());
        // updateOneNode builds the id it searches for in the same way; if the two differed,
        // listings would find no row.
        row->setId(KROpenFolderNode::joinedPath(share->getId(), share->getRelpath()));
        row->setIsShare(true);
        row->setIsFolder(false);
        row->setIsDeleted(share->getIsDeleted().toBool());
        group->addChild(row);
    }
    m_localBackupsNode->sortByShareName(true);
    m_localSharesNode->sortByShareName(true);
    m_rootNode->addChild(m_localBackupsNode);
    m_rootNode->addChild(m_localSharesNode);
    reload();
    m_folderList->expandToDepth(0);
    // Registered at the first run and kept until destruction. A second registration would handle
    // each listing twice.
    if (!m_fileListObservation)
        m_fileListObservation = NotificationCenter::defaultCenter()->addObserver(
            kKavroClientFileListNotification, nullptr,
            [this](const NotificationCenter::Notification& n) { fileList(n); });
}

// Fills one row from its node and calls itself for the children, so a whole branch is built by one
// call.
void KROpenFolderController::fillItem(QTreeWidgetItem* item, const KROpenFolderNodePtr& node,
                                      const QSet<QString>& expanded)
{
    QString label;
    if (node->getAreLocalBackups()) {
        label = tr("KROFCLocalBackups");
        item->setIcon(0, icon("Backup_16_16.tif"));
    } else if (node->getAreLocalShares()) {
        label = tr("KROFCLocalShares");
        item->setIcon(0, icon("ShareMedium_16_16.tif"));
    } else if (node->getIsShare()) {
        label = decoded(node->getShare()->getName());
        item->setIcon(
            0, icon(node->getShare()->getIsDeleted().toBool() ? "Backup_16_16_Deleted.tif" : "Backup_16_16.tif"));
    } else {
        // Only the last part of the path is shown: "Docs/Plans" appears as "Plans".
        label = decoded(QFileInfo(node->getRelativePath()).fileName());
        item->setIcon(0, node->getIsDeleted() ? deletedFolderIcon() : icon("folder_16_16.tif"));
        if (node->getIsDeleted()) {
            QFont font = item->font(0);
            font.setStrikeOut(true);
            item->setFont(0, font);
        }
    }
    item->setText(0, label);
    item->setData(0, Qt::AccessibleTextRole, label);
    // Stored as exactly the pointer type that nodeOfItem casts back to, since a void pointer keeps
    // no record of it.
    item->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(node.get())));
    // A row not listed yet shows the control although it has no children, because opening it is
    // what requests them. Once listed, it keeps the control only if folders were found. Qt by
    // itself would show none on a childless row, hence the explicit policy.
    const bool expandable = node->isGroup() || !node->getWasEpanded() || node->childrenCount() > 0;
    item->setChildIndicatorPolicy(expandable ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicator);
    for (int i = 0; i < node->childrenCount(); ++i)
        fillItem(new QTreeWidgetItem(item), node->folderChildAtIndex(i), expanded);
    if (expanded.contains(node->getId().toString()))
        item->setExpanded(true);
}

// Rebuilds all rows from the nodes. Open rows and the current row are remembered by id, since
// clear destroys the items themselves.
void KROpenFolderController::reload()
{
    // The rows opened before stay open; opening them again asks for no listing.
    QSet<QString> expanded;
    // A std::function, because the lambda has to call itself for the children.
    std::function<void(QTreeWidgetItem*)> collect = [&](QTreeWidgetItem* item) {
        if (item->isExpanded())
            if (const KROpenFolderNodePtr node = nodeOfItem(item))
                expanded.insert(node->getId().toString());
        for (int i = 0; i < item->childCount(); ++i)
            collect(item->child(i));
    };
    for (int i = 0; i < m_folderList->topLevelItemCount(); ++i)
        collect(m_folderList->topLevelItem(i));
    QString current;
    if (const KROpenFolderNodePtr node = nodeOfItem(m_folderList->currentItem()))
        current = node->getId().toString();
    // Stays set until the last row is in place, as fillItem opens rows along the way.
    m_reloading = true;
    m_folderList->clear();
    if (m_rootNode) {
        for (int i = 0; i < m_rootNode->childrenCount(); ++i) {
            // The item joins the tree before it is filled, because setExpanded has no effect on an
            // item outside a tree.
            auto* item = new QTreeWidgetItem(m_folderList);
            fillItem(item, m_rootNode->folderChildAtIndex(i), expanded);
            // Group rows have no id: they are open unless the user closed them.
            item->setExpanded(true);
        }
        // Group rows have no id, so a current group row is not made current again.
        if (!current.isEmpty())
            for (QTreeWidgetItemIterator it(m_folderList); *it; ++it)
                if (nodeOfItem(*it)->getId().toString() == current)
                    m_folderList->setCurrentItem(*it);
    }
    m_reloading = false;
}

// Groups are filled by prepare and have nothing to request. For other rows this only sends the
// request; the folders come in through fileList.
void KROpenFolderController::outlineViewItemDidExpand(const KROpenFolderNodePtr& node)
{
    if (!node || node->isGroup() || !node->getShare())
        return;
    KRServiceFailure::guard([&] {
        const QString shareId = node->getShare()->getId();
        if (shareId.isEmpty())
            return;
        // The path inside the share: with a share at "Docs", the row "Docs/Plans" gives "/Plans",
        // and the share's own row gives an empty text.
        const QString folderId = node->getRelativePath().mid(node->getShare()->getRelpath().size());
        KR_LOG_DEBUG(QStringLiteral("Requesting file list for path %1").arg(folderId));
        // A requester that has been set takes the place of the service call.
        if (m_fileListRequester)
            m_fileListRequester(shareId, folderId);
        else
            ServiceAccessPoint::getInstance()->getFileList(shareId, folderId);
    });
}

void KROpenFolderController::fileList(const NotificationCenter::Notification& notification)
{
    const QVariantMap& info = notification.userInfo;
    const QString monitorId = info.value(QStringLiteral("monitorId")).toString();
    // Without a monitor id the listing cannot be matched to a share.
    if (info.isEmpty() || monitorId.isEmpty())
        return;
    KRServiceFailure::guard([&] {
        QVariantList items;
        // Entries that are not maps are dropped before they reach the conversion.
        for (const QVariant& element : info.value(QStringLiteral("list")).toList())
            if (element.metaType() == QMetaType::fromType<QVariantMap>())
                items.append(codableVariant(ItemInfo::itemInfoWithDictionary(element.toMap())));
        const QString relPath = NSCatString::resolvedPathString(info.value(QStringLiteral("relPath")).toString());
        for (const KROpenFolderNodePtr& group : {m_localBackupsNode, m_localSharesNode}) {
            if (!group)
                continue;
            for (int i = 0; i < group->childrenCount(); ++i) {
                KROpenFolderNodePtr row = group->folderChildAtIndex(i);
                // Several shares can have the same monitor id, so each of them is tried; those
                // that do not contain the path are left unchanged by updateOneNode.
                if (row->getShare() && row->getShare()->getMonitorId() == monitorId)
                    updateOneNode(row, monitorId, relPath, items);
            }
        }
    });
    // One rebuild after all shares are updated, not one for each.
    reload();
}

// Adds the listed subfolders below the one node the listing is about. An empty listing still marks
// that node as listed, but a path without a node changes nothing.
void KROpenFolderController::updateOneNode(const KROpenFolderNodePtr& shareNode, const QString&, const QString& relPath,
                                           const QVariantList& fileItems)
{
    const QString shareId = shareNode->getShare()->getId();
    // The listed path is relative to the share, so the share's own path is put before it, and the
    // share id before both.
    const QString targetId =
        KROpenFolderNode::joinedPath(shareId, KROpenFolderNode::joinedPath(shareNode->getRelativePath(), relPath));
    const KRNodePtr found = shareNode->childById(targetId, true);
    if (!found)
        return;
    auto target = std::static_pointer_cast<KROpenFolderNode>(found);
    // Listed: a folder without subfolders loses its disclosure control.
    target->setWasEpanded(true);
    for (const QVariant& element : fileItems) {
        const ItemInfo* item = codableFromVariant<ItemInfo>(element);
        // Only folders can be chosen here, so files are passed over.
        if (!item || !item->getIsFolder())
            continue;
        // Compared with the target so that only direct children are added: for "Docs/Plans/Old"
        // the parent is "Docs/Plans", and the item is dropped when the listing is for "Docs".
        const QString parentId = KROpenFolderNode::joinedPath(shareId, QFileInfo(item->getPath()).path());
        const QString id = KROpenFolderNode::joinedPath(shareId, item->getPath());
        bool known = false;
        // Listing a folder again adds no second row for a known subfolder. Its existing node, with
        // anything already opened below it, stays as it is.
        for (int i = 0; i < target->childrenCount() && !known; ++i)
            known = KRNode::idsEqual(target->childAtIndex(i)->getId(), id);
        if (parentId != targetId || known)
            continue;
        auto folder = KROpenFolderNode::node();
        // Opening the folder and choosing it both read the share from its node.
        folder->setShare(shareNode->getShare());
        folder->setRelativePath(item->getPath());
        folder->setId(id);
        folder->setIsDeleted(item->getIsDeleted());
        target->addChild(folder);
    }
    target->sortByShareName(true);
}

// Decides whether the current row can be shared and, if so, stores the choice. Without a current
// row it refuses silently; for a group or a missing right it tells the user why, and the dialog
// stays open.
bool KROpenFolderController::check()
{
    const KROpenFolderNodePtr node = nodeOfItem(m_folderList->currentItem());
    if (!node)
        return false;
    const QImage image = ImageFactory::getInstance()->imageFromBundle(QStringLiteral("ShareMedium_64_64.tif"));
    if (node->isGroup()) {
        RunAlertPanelWithParentWindow(
            tr("KRSharing"), tr("KROFCSelectAFolder"), tr("KROk"), QString(), QString(), image, m_window);
        return false;
    }
    // Rows other than groups get their share in prepare or updateOneNode, so it can be
    // dereferenced here.
    const ShareInfo& share = *node->getShare();
    // The right is asked for only with type 1, the shares made by others; the user's own backups
    // pass without it.
    if (share.getShareType() == 1 && !(share.getSharePermission() & ShareInfo::PermissionAssignPermissions)) {
        RunAlertPanelWithParentWindow(tr("KRSharing"), tr("KROFCDontHaveRightsToShare"), tr("KROk"), QString(),
                                      QString(), image, m_window);
        return false;
    }
    // A copy is changed, because the record itself is shared with the other rows of the share.
    ShareInfo selected = share;
    selected.setRelpath(node->getRelativePath());
    setSelectedShare(selected);
    // For a share at "Docs" and the row "Docs/Plans", the selected share gets the path
    // "Docs/Plans", and "/Plans" is stored here.
    setRelPathToSelectedShare(node->getRelativePath().mid(share.getRelpath().size()));
    return true;
}

int KROpenFolderController::runModal()
{
    m_runningAsSheet = false;
    return run(nullptr);
}

int KROpenFolderController::runSheetModalForWindow(QWidget* window)
{
    m_runningAsSheet = true;
    return run(window);
}

int KROpenFolderController::run(QWidget* sheetParent)
{
    // Has to come before the dialog is shown, as it is what fills the tree and listens for
    // listings.
    prepare();
    return KRDialogRun::runSheet(m_window, sheetParent);
}

void KROpenFolderController::onOk()
{
    if (check())
        m_window->done(1);
}

// The selected share and path are not touched, so they keep their earlier values.
void KROpenFolderController::onCancel()
{
    m_window->done(0);
}
