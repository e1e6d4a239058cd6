#include "client/browser/KRBackupTabController.h"

#include "client/browser/KRBackupRowDelegate.h"
#include "client/browser/KRBrowserDialogs.h"
#include "client/browser/KRBrowserService.h"
#include "client/controls/ImageFactory.h"
#include "client/controls/KRActionButtonCell.h"
#include "client/controls/KRHeaderContainerView.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KavroMainController.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatString.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QSettings>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

KR_DEFINE_LOGGER("KRBackupTabController")

namespace {

void logCaught(const KRException& e)
{
    KR_LOG_ERROR(QStringLiteral("Exception caught. Exception name = %1. Exception reason = %2.").arg(e.name(), e.reason()));
}

QString detailsCell(const KRDetailsNode* row, int column)
{
    if (!row)
        return QString();
    const VersionInfo* version = row->versionInfo() ? &*row->versionInfo()
        : row->itemInfo() && !row->itemInfo()->getVersions().isEmpty() ? &row->itemInfo()->getVersions().last()
                                                                         : nullptr;
    switch (column) {
    case 0:
        return row->text();
    case 1:
        return version ? QLocale::system().toString(QDateTime::fromSecsSinceEpoch(version->getLastAccessTime().toLongLong()),
                                                    QLocale::ShortFormat)
                       : QString();
    case 2:
        if (row->isFolder())
            return QStringLiteral("--");
        return QLocale::system().formattedDataSize(version ? version->getSize() : row->itemInfo() ? row->itemInfo()->getSize() : 0);
    case 3:
        return row->isFolder() ? QCoreApplication::translate("KRBackupTabController", "KRBckFolderDescr")
                               : QFileInfo(row->text()).suffix().toUpper();
    default:
        return QString();
    }
}

} // namespace

KRBackupTabController* KRBackupTabController::getInstance()
{
    static KRBackupTabController* instance = new KRBackupTabController;
    return instance;
}

KRBackupTabController::KRBackupTabController(QObject* parent)
    : KRCommonTabController(parent), m_rootNodeBckFolders(KRBackupNode::node())
{
}

KRBackupTabController::~KRBackupTabController()
{
    delete m_page;
    delete m_ownTasksMenu;
}

QWidget* KRBackupTabController::tabPage(QWidget* parent)
{
    KRBackupTabController* tab = getInstance();
    // The main controller may still be making its window: its menu is taken when the tab shows.
    tab->m_usesMainMenu = true;
    return tab->page(parent);
}

QWidget* KRBackupTabController::page(QWidget* parent)
{
    if (m_page) {
        if (parent && m_page->parentWidget() != parent)
            m_page->setParent(parent);
        return m_page;
    }
    m_page = new QWidget(parent);
    m_page->setObjectName(QStringLiteral("backupTab"));
    m_page->setAccessibleName(tr("KRBckTabTitle"));
    auto* layout = new QVBoxLayout(m_page);
    auto* top = new QHBoxLayout;
    m_actionButton = new KRActionButtonCell(m_page);
    m_actionButton->setAccessibleName(QStringLiteral("Backup tasks"));
    m_actionButton->setPopupMode(QToolButton::InstantPopup);
    m_commStatus = new QLabel(m_page);
    m_commStatus->setAccessibleName(QStringLiteral("Communication status"));
    m_commStatusField = m_commStatus;
    top->addWidget(m_actionButton);
    top->addWidget(m_commStatus, 1);
    layout->addLayout(top);

    m_sharesDetailsSplit = new QSplitter(Qt::Horizontal, m_page);
    m_foldersOutline = new KRBrowserOutline({tr("KRBckBackupsColumn")}, [this](KRNode* node, int, int role) -> QVariant {
        const KRBackupNode* row = KRBackupNode::cast(node);
        if (!row)
            return {};
        KRBackupRowModel* folder = row->rowModel();
        switch (role) {
        case Qt::DisplayRole:
            if (folder)
                return folder->displayLines().join(QLatin1Char('\n'));
            if (row->userInfo() && row->clientInfo())
                return isPresentUser(row->userInfo())
                    ? tr("KRBckCreatedByMeFormat").arg(row->clientInfo()->getName())
                    : tr("KRBckCreatedByFormat").arg(row->userInfo()->getName(), row->clientInfo()->getName());
            return {};
        case Qt::AccessibleTextRole:
            return folder ? folder->shareName() : row->getId();
        case Qt::DecorationRole:
            return folder ? QVariant(QIcon(QPixmap::fromImage(ImageFactory::getInstance()->imageFromBundle(folder->shareImage()))))
                          : QVariant();
        case KRBackupRowDelegate::kProgressRole:
            return folder && !folder->isProgressHidden() ? QVariant(folder->progress()) : QVariant();
        case KRBackupRowDelegate::kUploadRole:
            return folder && folder->isDoingUpload();
        default:
            return {};
        }
    }, m_sharesDetailsSplit);
    m_foldersOutline->setAccessibleName(QStringLiteral("Backups"));
    m_foldersOutline->setUniformRowHeights(false);
    m_foldersOutline->setItemDelegate(new KRBackupRowDelegate(m_foldersOutline));
    m_foldersOutline->setSelectionMode(QAbstractItemView::SingleSelection);
    m_foldersOutline->header()->hide();
    m_foldersOutline->setRootNode(m_rootNodeBckFolders);
    m_foldersOutline->setExpandable([](KRNode* node) { return node->childrenCount() > 0; });

    m_leftHeaderContainer = new KRHeaderContainerView(m_sharesDetailsSplit);
    m_leftHeaderContainer->setContainedView(m_foldersOutline);
    m_leftHeaderContainer->setTitle(tr("Backups"));
    // The container places its view once; a layout keeps the outline filling it.
    auto* contained = new QVBoxLayout(m_leftHeaderContainer);
    contained->setContentsMargins(1, int(m_leftHeaderContainer->getHeaderHeight()) + 1, 1, 1);
    contained->addWidget(m_foldersOutline);
    m_sharesDetailsSplit->addWidget(m_leftHeaderContainer);

    m_detailsOutline = new KRBrowserOutline(
        {tr("KRBckNameColumn"), tr("KRBckDateColumn"), tr("KRBckSizeColumn"), tr("KRBckKindColumn")},
        [](KRNode* node, int column, int role) -> QVariant {
            const KRDetailsNode* row = KRDetailsNode::cast(node);
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                return detailsCell(row, column);
            if (role == Qt::DecorationRole && column == 0 && row)
                return row->image();
            return {};
        },
        m_sharesDetailsSplit);
    m_detailsOutline->setAccessibleName(QStringLiteral("Backup contents"));
    m_detailsOutline->setRootNode(m_detailsRootNode);
    m_detailsOutline->setExpandable([](KRNode* node) {
        const KRDetailsNode* row = KRDetailsNode::cast(node);
        return row && row->hasChildren();
    });
    m_sharesDetailsSplit->addWidget(m_detailsOutline);
    m_sharesDetailsSplit->setChildrenCollapsible(false);
    m_leftHeaderContainer->setMinimumWidth(200);
    m_detailsOutline->setMinimumWidth(200);
    layout->addWidget(m_sharesDetailsSplit, 1);
    awakeFromNib();
    return m_page;
}

void KRBackupTabController::awakeFromNib()
{
    m_foldersOutline->setOutlineDelegate(this);
    m_foldersOutline->setIndentation(30);
    m_foldersOutline->reloadData();
    m_detailsOutline->setOutlineDelegate(this);
    m_detailsOutline->header()->setMinimumSectionSize(80);
    m_detailsOutline->setColumnWidth(0, 200);
    m_detailsOutline->setColumnWidth(1, 140);
    m_detailsOutline->header()->setStretchLastSection(true);
    m_detailsOutline->reloadData();
    m_actionMenu = new QMenu(m_actionButton);
    m_actionButton->setMenu(m_actionMenu);
    connect(m_actionMenu, &QMenu::aboutToShow, m_actionMenu, [this] {
        menuNeedsUpdate(m_actionMenu);
        KRMainMenu::validate(m_actionMenu);
    });
    setSortedColumn(m_detailsOutline, 0, true);
    m_isAwake = true;
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("backupControllerDidAwake"), nullptr);
    QSettings settings;
    const QByteArray state = settings.value(QStringLiteral("backupSplitView")).toByteArray();
    if (!state.isEmpty())
        m_sharesDetailsSplit->restoreState(state);
    connect(m_sharesDetailsSplit, &QSplitter::splitterMoved, this, [this] {
        QSettings().setValue(QStringLiteral("backupSplitView"), m_sharesDetailsSplit->saveState());
        refreshFoldersOutlineView();
    });
}

int KRBackupTabController::selectedPanel() const
{
    if (m_foldersOutline && m_foldersOutline->hasFocus())
        return 1;
    if (m_detailsOutline && m_detailsOutline->hasFocus())
        return 2;
    return 0;
}

void KRBackupTabController::updateCommStatus()
{
    if (m_commStatus)
        m_commStatus->setText(numRequests() > 0 ? tr("KRCCCommunicating") : QString());
}

// --- shown and hidden

void KRBackupTabController::itemWillBeSelected()
{
    try {
        KR_LOG_DEBUG(QStringLiteral("Backup&Restore panel will be selected. Registering with KRServiceAccessPoint."));
        service()->registerDelegate(this);
        if (m_foldersOutline) {
            m_foldersOutline->setAcceptsFolderDrops(true);
            m_detailsOutline->setAcceptsFolderDrops(true);
        }
        m_lastSelectedItemsHelper.clear();
    } catch (const KRException& e) {
        logCaught(e);
    }
    refreshBackupTab();
    expandToPreviousSelectedItem();
}

void KRBackupTabController::itemWillBeDeselected()
{
    try {
        KR_LOG_DEBUG(QStringLiteral("Backup&Restore panel will be deselected. Unregistering from KRServiceAccessPoint."));
        m_lastExpandedUsers = QStringList();
        m_selectedItem.clear();
        m_selectedUser.clear();
        if (m_foldersOutline) {
            if (const KRShareInfoViewNode* row = KRShareInfoViewNode::cast(m_foldersOutline->itemAtRow(m_foldersOutline->selectedRow()))) {
                if (row->containsPresentUser(presentUserId(), presentClientId()))
                    m_selectedItem = row->shareInfo()->getId();
                else if (row->userInfo())
                    m_selectedUser = row->userInfo()->getId();
            }
            for (int i = 0; i < m_rootNodeBckFolders->childrenCount(); ++i) {
                const KRShareInfoViewNode* group = KRShareInfoViewNode::cast(m_rootNodeBckFolders->childAtIndex(i).get());
                if (group && group->userInfo() && m_foldersOutline->isItemExpanded(group))
                    m_lastExpandedUsers->append(group->userInfo()->getId());
            }
            m_foldersOutline->setAcceptsFolderDrops(false);
            m_detailsOutline->setAcceptsFolderDrops(false);
            const KRDetailsNodePtr row = selectedDetailsRow();
            setLastSelectedRelativePath(row ? row->itemPath() : QString());
            setLastSelectedShareId(currentShare() ? currentShare()->getId() : QString());
            m_lastSelectedWasExpanded = row && m_detailsOutline->isItemExpanded(row.get());
            preserveLastSelectedItems();
        }
        service()->unregisterDelegate(this);
    } catch (const KRException& e) {
        logCaught(e);
    }
}

// --- full refresh

void KRBackupTabController::refreshBackupTab()
{
    try {
        m_rootNodeBckFolders->removeChildren();
        if (m_foldersOutline)
            m_foldersOutline->reloadData();
        m_detailsRootNode->removeChildren();
        if (m_detailsOutline) {
            m_detailsOutline->setHeaderText(QString(), QString());
            m_detailsOutline->reloadData();
        }
        m_presentClient = service()->getPresentClient();
        m_presentUser = service()->getPresentUser();
        setCurrentShareNode(nullptr);
        addTasksMenu();
    } catch (const KRException& e) {
        logCaught(e);
    }
    refreshSubscriptionInfos();
    refreshUsersPanel();
    refreshProgressTransformationInfo();
}

void KRBackupTabController::refreshSubscriptionInfos()
{
    try {
        m_selectedRowInFoldersPanel = -1;
        m_dictDeletedItems.clear();
        m_files.clear();
        m_allClients = service()->listClientsFromCache();
        m_localUsers = service()->listLocalUsersFromCache();
        m_remoteUsers = service()->listRemoteUsersFromCache();
        m_clientSubscriptions = service()->listClientSubscriptionsFromCache(presentClientId());
        m_monitors = service()->listMonitorsFromCache();
        m_allShares = service()->listSharesFromCache();
        m_webUser = service()->getRemoteUser();
        refreshShares();
    } catch (const KRException& e) {
        logCaught(e);
    }
}

void KRBackupTabController::refreshShares()
{
    m_dictLocalShares.clear();
    m_localShares.clear();
    m_sharesMonitorId.clear();
    for (const QVariant& element : std::as_const(m_allShares)) {
        const auto* share = codableFromVariant<ShareInfo>(element);
        if (!share)
            continue;
        const qint32 type = share->getShareType();
        if (type == 0 || type == 3) {
            const std::optional<UserInfo> creator = UserInfoArrayAdditions::userInfoForId(m_localUsers, share->getLocalCreatorId());
            if (share->getLocalCreatorId().isEmpty() || !creator)
                continue;
            auto entry = std::find_if(m_dictLocalShares.begin(), m_dictLocalShares.end(),
                                      [&](const auto& pair) { return pair.first == share->getLocalCreatorId(); });
            if (entry == m_dictLocalShares.end())
                m_dictLocalShares.append({share->getLocalCreatorId(), creator->getClientId()});
            else
                entry->second = creator->getClientId();
            m_localShares.append(element);
        } else if (type == 1) {
            m_sharesMonitorId.append(share->getMonitorId());
        }
    }
    for (const QVariant& element : std::as_const(m_localShares)) {
        const auto* share = codableFromVariant<ShareInfo>(element);
        if (KRNodePtr node = m_rootNodeBckFolders->childById(share->getId(), true); node && node != m_rootNodeBckFolders)
            refreshFolderNode(*share);
    }
}

void KRBackupTabController::refreshUsersPanel()
{
    QList<KRNode*> toExpand;
    bool presentHasGroup = false;
    for (const auto& [creatorId, clientId] : std::as_const(m_dictLocalShares)) {
        KRShareInfoViewNodePtr group;
        for (const QVariant& element : std::as_const(m_localShares)) {
            const auto* share = codableFromVariant<ShareInfo>(element);
            const std::optional<UserInfo> user = UserInfoArrayAdditions::userInfoForId(m_localUsers, share->getLocalCreatorId());
            const std::optional<ClientInfo> client =
                user ? ClientInfoArrayAdditions::clientInfoForId(m_allClients, user->getClientId()) : std::nullopt;
            if (!user || share->getLocalCreatorId().compare(creatorId, Qt::CaseInsensitive) != 0
                || user->getClientId().compare(clientId, Qt::CaseInsensitive) != 0)
                continue;
            if (!group) {
                if (!client)
                    continue;
                group = createCreatedByNodeForFoldersPanel(*user, *client);
                if (!group)
                    break;
                if (isPresentUser(user))
                    presentHasGroup = true;
            }
            if (client)
                if (KRShareInfoViewNodePtr row = createFolderNodeForFoldersPanel(*share, *user, *client))
                    group->addChild(row);
        }
        if (!group)
            continue;
        group->sortByShareName(true);
        m_rootNodeBckFolders->addChild(group);
        if (group->belongsToThePresentUser(presentUserId()))
            toExpand.append(group.get());
    }
    m_rootNodeBckFolders->sortByUserCompName(true, presentUserId());
    if (!presentHasGroup && m_presentUser) {
        const std::optional<UserInfo> user = UserInfoArrayAdditions::userInfoForId(m_localUsers, m_presentUser->getId());
        const std::optional<ClientInfo> client =
            user ? ClientInfoArrayAdditions::clientInfoForId(m_allClients, user->getClientId()) : std::nullopt;
        if (user && client)
            if (KRShareInfoViewNodePtr group = createCreatedByNodeForFoldersPanel(*user, *client)) {
                m_rootNodeBckFolders->addChild(group, 0);
                toExpand.append(group.get());
            }
    }
    if (!m_foldersOutline)
        return;
    m_foldersOutline->reloadData();
    m_foldersOutline->recalculateGrid();
    if (!m_lastExpandedUsers) {
        for (KRNode* group : std::as_const(toExpand))
            m_foldersOutline->expandItem(group, true);
    } else {
        for (const QString& userId : std::as_const(*m_lastExpandedUsers))
            for (int i = 0; i < m_rootNodeBckFolders->childrenCount(); ++i) {
                const KRShareInfoViewNode* group = KRShareInfoViewNode::cast(m_rootNodeBckFolders->childAtIndex(i).get());
                if (group && group->userInfo() && group->userInfo()->getId() == userId) {
                    m_foldersOutline->expandItem(m_rootNodeBckFolders->childAtIndex(i).get(), true);
                    break;
                }
            }
    }
    for (int row = 0; row < m_foldersOutline->numberOfRows(); ++row) {
        const KRShareInfoViewNode* node = KRShareInfoViewNode::cast(m_foldersOutline->itemAtRow(row));
        const bool match = !m_selectedItem.isEmpty()
            ? node && node->shareInfo() && node->shareInfo()->getId() == m_selectedItem
            : !m_selectedUser.isEmpty() && node && node->userInfo() && node->userInfo()->getId() == m_selectedUser;
        if (match) {
            m_foldersOutline->selectRow(row, false);
            break;
        }
    }
}

void KRBackupTabController::refreshFoldersOutlineView()
{
    if (m_foldersOutline)
        m_foldersOutline->recalculateGrid();
}

// --- rows

bool KRBackupTabController::isMine(const ShareInfo& share) const
{
    return share.getLocalCreatorId().compare(presentUserId(), Qt::CaseInsensitive) == 0 && !presentUserId().isEmpty();
}

KRShareInfoViewNodePtr KRBackupTabController::createCreatedByNodeForFoldersPanel(const UserInfo& user, const ClientInfo& client)
{
    std::shared_ptr<KRBackupNode> group = KRBackupNode::node();
    group->setUserInfo(user);
    group->setClientInfo(client);
    group->setId(user.getId());
    return group;
}

void KRBackupTabController::setUpFolderRow(KRBackupNode* node, const ShareInfo& share, const UserInfo& user,
                                           const ClientInfo& client, bool creating)
{
    KRBackupRowModel* folder = node->rowModel();
    folder->setShareName(share.getName());
    folder->setShareImage(share.getIsDeleted().toBool() ? QStringLiteral("Backup_24_24_Deleted.tif") : QStringLiteral("Backup_24_24.tif"));
    const QString localPath = SubscriptionInfoArrayAdditions::getLocalPathForShareId(m_clientSubscriptions, share.getId());
    folder->setLocalPathState(localPath);
    const bool mine = isMine(share);
    const bool cached = m_excludedRelpathsClientCache.contains(share.getMonitorId());
    auto entries = [&] {
        QVariantList list;
        for (const QString& path : m_excludedRelpathsClientCache.value(share.getMonitorId()))
            list.append(QVariantMap{{QStringLiteral("excludedRelpath"), path}, {QStringLiteral("wasPurgedFlag"), false}});
        return list;
    };
    if (mine && cached) {
        const QVariantList list = entries();
        if (!creating || !list.isEmpty())
            folder->setExcludingFoldersState(list);
    } else {
        folder->setExcludingFoldersState(std::nullopt);
    }
    folder->setFolderState(share.getSize());
    folder->setSharedState(m_sharesMonitorId.contains(share.getMonitorId()));
    if (!mine && client.getId() != presentClientId()) {
        const std::optional<SubscriptionInfo> subscription =
            SubscriptionInfoArrayAdditions::getSubscriptionInfoForMonitorId(m_clientSubscriptions, share.getMonitorId());
        if (subscription && subscription->getType() == 0)
            folder->setSyncState(true, subscription->getLocalPath());
        else
            folder->setSyncState(false, QStringLiteral(""));
    }
    node->setShareInfo(share);
    node->setUserInfo(user);
    node->setClientInfo(client);
    node->setSubscriptionId(SubscriptionInfoArrayAdditions::getSubscriptionIdForShareId(m_clientSubscriptions, share.getId()));
    node->setLocalPath(localPath);
    node->setId(share.getId());
}

KRShareInfoViewNodePtr KRBackupTabController::createFolderNodeForFoldersPanel(const ShareInfo& share, const UserInfo& user,
                                                                              const ClientInfo& client)
{
    if (isMine(share))
        KRCommonTabController::createFolderNodeForFoldersPanel(share, user, client);
    std::shared_ptr<KRBackupNode> node = KRBackupNode::node();
    node->setRowModel(std::make_shared<KRBackupRowModel>());
    setUpFolderRow(node.get(), share, user, client, true);
    KRBackupRowModel* folder = node->rowModel();
    folder->setIsProgressHidden(true);
    return node;
}

void KRBackupTabController::modifyFolderNodeForFoldersPanel(KRShareInfoViewNode* node, const ShareInfo& share,
                                                            const UserInfo& user, const ClientInfo& client)
{
    auto* row = dynamic_cast<KRBackupNode*>(node);
    if (!row || !row->rowModel())
        return;
    setUpFolderRow(row, share, user, client, false);
}

KRBackupNode* KRBackupTabController::folderNodeFor(const QString& userId, const QString& shareId) const
{
    KRNodePtr group = m_rootNodeBckFolders->childById(userId, false);
    if (!group || group == m_rootNodeBckFolders)
        return nullptr;
    KRNodePtr row = group->childById(shareId, false);
    return row && row != group ? KRBackupNode::cast(row.get()) : nullptr;
}

void KRBackupTabController::refreshFolderNode(const ShareInfo& share)
{
    const std::optional<UserInfo> user = UserInfoArrayAdditions::userInfoForId(m_localUsers, share.getLocalCreatorId());
    const std::optional<ClientInfo> client =
        user ? ClientInfoArrayAdditions::clientInfoForId(m_allClients, user->getClientId()) : std::nullopt;
    KRBackupNode* node = folderNodeFor(share.getLocalCreatorId(), share.getId());
    if (!user || !client || !node)
        return;
    modifyFolderNodeForFoldersPanel(node, share, *user, *client);
    if (m_foldersOutline)
        m_foldersOutline->reloadData();
}

// --- share and subscription events

void KRBackupTabController::setShareInfo(const ShareInfo& share)
{
    const qint32 type = share.getShareType();
    switch (share.getAction()) {
    case 1:
    case 2:
        replaceShareInfo(share);
        if (type == 0 || type == 3)
            addOrModifyNodeToFoldersPanel(share, m_rootNodeBckFolders, m_foldersOutline);
        break;
    case 3:
        removeShareInfo(share);
        if (type == 0 || type == 3)
            removeNodeFromFoldersPanel(share, m_rootNodeBckFolders, m_foldersOutline, m_detailsOutline);
        break;
    default:
        break;
    }
}

void KRBackupTabController::replaceShareInfo(const ShareInfo& share)
{
    const qint32 index = SubscriptionInfoArrayAdditions::getIndexofObject(m_allShares, share);
    if (index == RecordArray::kNotFound) {
        KR_LOG_INFO(QStringLiteral("Adding shareInfo %1 to the all shares array").arg(share.getName()));
        m_allShares.append(codableVariant(share));
    } else {
        KR_LOG_INFO(QStringLiteral("Replacing shareInfo %1 at index %2").arg(share.getName()).arg(index));
        m_allShares[index] = codableVariant(share);
    }
    if (share.getShareType() == 1) {
        if (!m_sharesMonitorId.contains(share.getMonitorId()))
            m_sharesMonitorId.append(share.getMonitorId());
        return;
    }
    const std::optional<UserInfo> creator = UserInfoArrayAdditions::userInfoForId(m_localUsers, share.getLocalCreatorId());
    if (share.getLocalCreatorId().isEmpty() || !creator)
        return;
    auto entry = std::find_if(m_dictLocalShares.begin(), m_dictLocalShares.end(),
                              [&](const auto& pair) { return pair.first == share.getLocalCreatorId(); });
    if (entry == m_dictLocalShares.end())
        m_dictLocalShares.append({share.getLocalCreatorId(), creator->getClientId()});
    else
        entry->second = creator->getClientId();
    const qint32 local = SubscriptionInfoArrayAdditions::getIndexofObject(m_localShares, share);
    if (local == RecordArray::kNotFound)
        m_localShares.append(codableVariant(share));
    else
        m_localShares[local] = codableVariant(share);
}

void KRBackupTabController::removeShareInfo(const ShareInfo& share)
{
    if (share.getShareType() == 1) {
        const int index = int(m_sharesMonitorId.indexOf(share.getMonitorId()));
        if (index >= 0) {
            KR_LOG_INFO(QStringLiteral("Removing share %1 from m_sharesMonitorId. Share index = %2").arg(share.getName()).arg(index));
            m_sharesMonitorId.removeAt(index);
        }
        return;
    }
    if (share.getLocalCreatorId().isEmpty())
        return;
    const qint32 index = SubscriptionInfoArrayAdditions::getIndexofObject(m_localShares, share);
    if (index == RecordArray::kNotFound)
        return;
    KR_LOG_INFO(QStringLiteral("Removing share %1 from m_localShares. Share index = %2").arg(share.getName()).arg(index));
    m_dictLocalShares.removeIf([&](const auto& pair) { return pair.first == share.getLocalCreatorId(); });
    m_localShares.removeAt(index);
}

void KRBackupTabController::newSharesArrived(const QList<ShareInfo>& shares)
{
    m_allShares.clear();
    for (const ShareInfo& share : shares)
        m_allShares.append(codableVariant(share));
    refreshShares();
}

void KRBackupTabController::updateFolderNodeUsingSubscriptionInfo(const SubscriptionInfo& subscription)
{
    try {
        const std::optional<ShareInfo> share = ShareInfoArrayAdditions::shareForShareId(m_localShares, subscription.getShareId());
        const std::optional<UserInfo> creator =
            share ? UserInfoArrayAdditions::userInfoForId(m_localUsers, share->getLocalCreatorId()) : std::nullopt;
        if (!share || !creator)
            return;
        KRBackupNode* node = nullptr;
        for (int i = 0; i < m_rootNodeBckFolders->childrenCount() && !node; ++i) {
            const KRNodePtr& group = m_rootNodeBckFolders->childAtIndex(i);
            if (group->getId().toString().compare(creator->getId(), Qt::CaseInsensitive) != 0)
                continue;
            for (int j = 0; j < group->childrenCount() && !node; ++j) {
                KRBackupNode* row = KRBackupNode::cast(group->childAtIndex(j).get());
                if (row && row->shareInfo() && row->shareInfo()->getId().compare(share->getId(), Qt::CaseInsensitive) == 0)
                    node = row;
            }
        }
        if (!node || !node->rowModel())
            return;
        const QString localPath = SubscriptionInfoArrayAdditions::getLocalPathForShareId(m_clientSubscriptions, share->getId());
        node->rowModel()->setLocalPathState(localPath);
        node->setLocalPath(localPath);
        const std::optional<KRMonitoredFolder> folder = service()->getFolderWithSubscriptionId(
            SubscriptionInfoArrayAdditions::getSubscriptionIdForShareId(m_clientSubscriptions, share->getId()));
        if (folder && !folder->getExcludedFolders().toList().isEmpty())
            node->rowModel()->setExcludingFoldersState(folder->getExcludedFolders().toList());
        node->setSubscriptionId(subscription.getId());
        if (m_foldersOutline) {
            m_foldersOutline->recalculateGrid();
            m_foldersOutline->reloadData();
        }
    } catch (const KRException& e) {
        logCaught(e);
    }
}

void KRBackupTabController::removeFolderNodeUsingSubscriptionInfo(const SubscriptionInfo& subscription)
{
    if (const std::optional<ShareInfo> share = ShareInfoArrayAdditions::shareForShareId(m_localShares, subscription.getShareId()))
        removeNodeFromFoldersPanel(*share, m_rootNodeBckFolders, m_foldersOutline, m_detailsOutline);
}

// --- folders outline behaviour

void KRBackupTabController::outlineAction(KRBrowserOutline* outline)
{
    if (outline == m_foldersOutline)
        doActionInBckFolders();
    else if (outline == m_detailsOutline)
        doActionInBckDetails();
}

void KRBackupTabController::outlineDoubleAction(KRBrowserOutline* outline)
{
    if (outline == m_foldersOutline)
        doDoubleActionInBckFolders();
    else if (outline == m_detailsOutline)
        doDoubleActionInBckDetails();
}

void KRBackupTabController::doActionInBckFolders()
{
    m_foldersOutline->setFocus();
    if (m_needReloadingRootFiles)
        folderSelectionDidChange();
    if (KRNode* item = m_foldersOutline->itemAtRow(m_foldersOutline->selectedRow()); item && !m_foldersOutline->isItemExpanded(item))
        m_foldersOutline->expandItem(item, false);
}

void KRBackupTabController::doDoubleActionInBckFolders()
{
    try {
        KRNode* item = m_foldersOutline->itemAtRow(m_foldersOutline->selectedRow());
        if (!item)
            return;
        if (m_foldersOutline->isItemExpanded(item))
            m_foldersOutline->collapseItem(item);
        else
            m_foldersOutline->expandItem(item, false);
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught. Exception name = %1, Exception reason = %2").arg(e.name(), e.reason()));
    }
}

bool KRBackupTabController::outlineShouldCollapseItem(KRBrowserOutline* outline, KRNode* item)
{
    if (outline != m_foldersOutline)
        return true;
    const int selected = m_foldersOutline->selectedRow();
    if (selected >= 0 && m_foldersOutline->levelForRow(selected) > 0) {
        int row = selected;
        while (row >= 0 && m_foldersOutline->levelForRow(row) != 0)
            --row;
        if (row < 0)
            KR_LOG_ERROR(QStringLiteral("The selected row has no parent."));
        else if (m_foldersOutline->itemAtRow(row) == item) {
            m_foldersOutline->selectRow(row, false);
            doActionInBckFolders();
        }
    }
    return true;
}
