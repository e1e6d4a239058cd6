/*
 * Runs the Backup and Restore tab: a two-level tree with a heading per user and that user's
 * backups beneath, and a panel with the chosen backup's contents. Showing the tab follows the
 * service's events and rebuilds the tree from the service's cached lists; hiding it records the
 * selection and the open groups for the next rebuild. In between, share events change the record
 * lists first and then the affected rows. The tree can exist without widgets, so the refresh code
 * checks whether page() has made the outlines before touching them.
 */
#include "client/browser/KRBackupTabController.h"

#include "client/shell/KRServiceFailure.h"
#include "client/views/KRBrowserDialogs.h"
#include "client/views/KRBrowserService.h"
#include "client/shell/KRTabScope.h"
#include "client/controls/ImageFactory.h"
#include "client/controls/KRHeaderContainerView.h"
#include "client/shell/KRMainMenu.h"
#include "client/views/KRBackupController.h"
#include "client/views/KRCommonUserController.h"
#include "client/views/KRContainerController.h"
#include "client/views/KRContainerViewCell.h"
#include "client/views/KRDetailsController.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatString.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QToolButton>
#include <QResizeEvent>
#include <QTimer>

KR_DEFINE_LOGGER("KRBackupTabController")

static void registerBrowserResources()
{
    // The rows' icons live in a static library: nothing else would pull them in.
    Q_INIT_RESOURCE(browser);
}

namespace {

// Folders dropped on the panels are offered for backup only while the tab is shown.
void acceptFolderDrops(QAbstractItemView* outline, bool accepts)
{
    // Item views receive drag events on their viewport, so the viewport's flag has to change
    // together with the view's own.
    outline->setAcceptDrops(accepts);
    outline->viewport()->setAcceptDrops(accepts);
}

} // namespace

KRBackupTabController* KRBackupTabController::getInstance()
{
    // Made on the first call and not deleted here, so the destructor does not run during static
    // cleanup, when Qt's application object may be gone.
    static KRBackupTabController* instance = new KRBackupTabController;
    return instance;
}

KRBackupTabController::KRBackupTabController(QObject* parent)
    : KRCommonTabController(parent), m_rootNodeBckFolders(KRBackupNode::node())
{
    // The static local runs the registration once, however many controllers are made.
    // registerBrowserResources() stands outside the unnamed namespace because Q_INIT_RESOURCE has
    // to be used at global scope.
    static const bool registered = (registerBrowserResources(), true);
    Q_UNUSED(registered);
}

KRBackupTabController::~KRBackupTabController()
{
    // The page's outlines go with it: the filter must not look at them while they are destroyed.
    if (m_sharesOutlineView)
        m_sharesOutlineView->viewport()->removeEventFilter(this);
    // Both pointers are cleared before the page is deleted, since eventFilter() and the refresh
    // methods take a non-null outline as one they may use.
    m_sharesOutlineView = nullptr;
    m_detailsOutlineView = nullptr;
    delete m_page;
}

QWidget* KRBackupTabController::page(QWidget* parent)
{
    // When makePage() answers false, nothing below runs: a second pass would put a new model on
    // the outline and connect its signals twice.
    if (!makePage(parent, {QStringLiteral("backupTab"), tr("KRBckTabTitle"), QStringLiteral("Backup tasks"),
                           QStringLiteral("Backups"), QStringLiteral("Backup contents")}))
        return m_page;
    // Model, root and row views are in place before awakeFromNib(), which makes this controller
    // the outline's delegate and reloads it; viewForItem() then answers from m_foldersRows.
    m_foldersModel = new KRNodeTreeModel(m_sharesOutlineView);
    m_foldersModel->setRoot(m_rootNodeBckFolders);
    m_foldersRows.emplace(m_foldersModel);
    m_sharesOutlineView->setModel(m_foldersModel);
    m_leftHeaderContainer->setTitle(tr("Backups"));
    awakeFromNib();
    return m_page;
}

void KRBackupTabController::awakeFromNib()
{
    m_ctrlBckFolders = KRContainerController::outlineControllerWithColumn(m_sharesOutlineView);
    m_ctrlBckFolders->setDelegate(this);
    connect(m_sharesOutlineView, &QAbstractItemView::clicked, this, [this] { doActionInBckFolders(); });
    connect(m_sharesOutlineView, &QAbstractItemView::doubleClicked, this, [this] { doDoubleActionInBckFolders(); });
    m_sharesOutlineView->viewport()->installEventFilter(this);
    m_sharesOutlineView->reloadData();
    m_ctrlBckDetails = KRDetailsController::outlineControllerWithColumn(m_detailsOutlineView);
    m_ctrlBckDetails->setDelegate(this);
    m_ctrlBckDetails->setRootNode(m_detailsRootNode);
    // The double action opens and closes a folder itself.
    m_detailsOutlineView->setExpandsOnDoubleClick(false);
    setUpDetailsColumns();
    connect(m_detailsOutlineView, &QAbstractItemView::clicked, this, [this] { doActionInBckDetails(); });
    connect(m_detailsOutlineView, &QAbstractItemView::doubleClicked, this, [this] { doDoubleActionInBckDetails(); });
    m_detailsOutlineView->reloadData();
    setUpActionMenu();
    setSortedColumn(m_detailsOutlineView, 0, true);
    // The flag is set before the notification goes out, so an observer finds the tab awake. The
    // split comes last because its callback refits rows and needs the outline and its model wired.
    m_isAwake = true;
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("backupControllerDidAwake"), nullptr);
    autosaveSplit(QStringLiteral("backupSplitView"), [this] { refreshFoldersOutlineView(); });
}

bool KRBackupTabController::eventFilter(QObject* watched, QEvent* event)
{
    // The rows follow the outline's width once the outline has finished its own layout.
    if (m_sharesOutlineView && watched == m_sharesOutlineView->viewport() && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // Only a change of width matters to the rows: going from 300x400 to 300x500 schedules
        // nothing. The zero timer runs the refit on a later pass of the event loop, and naming
        // this as its context drops the call if the controller is gone by then.
        if (resize->size().width() != resize->oldSize().width())
            QTimer::singleShot(0, this, [this] { refreshFoldersOutlineView(); });
    }
    return KRCommonTabController::eventFilter(watched, event);
}

int KRBackupTabController::selectedPanel() const
{
    return panelWithWindowFocus();
}

// --- shown and hidden

void KRBackupTabController::itemWillBeSelected()
{
    // Following comes before the caches are read below. In the reverse order, a change announced
    // between the two would find no receiver and be absent from the lists as well.
    KRServiceFailure::guard([&] {
        KR_LOG_DEBUG(QStringLiteral("Backup&Restore panel will be selected. Registering with KRServiceAccessPoint."));
        followCommonServiceEvents();
        using E = KRServiceEvents;
        using T = KRBackupTabController;
        KRServiceEventsScope& events = scope()->events();
        events.follow(&E::setShareInfo, this, &T::setShareInfo);
        events.follow(&E::newSharesArrived, this, &T::newSharesArrived);
        events.follow(&E::fileList, this, &T::fileList);
        // Without a page there is nothing to drop on. itemWillBeDeselected() switches both
        // outlines off again.
        if (m_sharesOutlineView) {
            acceptFolderDrops(m_sharesOutlineView, true);
            acceptFolderDrops(m_detailsOutlineView, true);
        }
        m_lastSelectedItemsHelper.clear();
    });
    // The rebuild chooses the row left chosen, and the walk back to it chooses it again:
    // its listing is asked for once.
    holdListingRequests();
    try {
        // The tree is rebuilt first, because the walk back to the earlier selection needs the new
        // rows.
        refreshBackupTab();
        expandToPreviousSelectedItem();
    } catch (...) {
        // The hold ends on the failing path too, and the failure then goes on to the caller.
        // Otherwise requests held during a failed rebuild would stay held after it.
        sendHeldListingRequests();
        throw;
    }
    sendHeldListingRequests();
}

void KRBackupTabController::itemWillBeDeselected()
{
    KRServiceFailure::guard([&] {
        KR_LOG_DEBUG(QStringLiteral("Backup&Restore panel will be deselected. Unregistering from KRServiceAccessPoint."));
        // An empty list differs from no list: while m_lastExpandedUsers is unset,
        // refreshUsersPanel() opens the present user's group, and once it is set, just the
        // recorded ones. A tab hidden with all groups closed therefore comes back with none opened
        // by that method.
        m_lastExpandedUsers = QStringList();
        m_selectedItem.clear();
        m_selectedUser.clear();
        if (m_sharesOutlineView) {
            // A row that containsPresentUser() accepts is remembered by its share id, another row
            // by its user id. Folder rows carry a user too, so another user's backup comes back as
            // that user's selected heading.
            if (const KRShareInfoViewNode* row = KRShareInfoViewNode::cast(KRNodeTreeModel::nodeAtRow(m_sharesOutlineView, m_sharesOutlineView->selectedRow()))) {
                if (row->containsPresentUser(presentUserId(), presentClientId()))
                    m_selectedItem = row->shareInfo()->getId();
                else if (row->userInfo())
                    m_selectedUser = row->userInfo()->getId();
            }
            // Groups are recorded by user id, not by pointer or row number, because
            // refreshBackupTab() throws these nodes away and builds new ones.
            for (int i = 0; i < m_rootNodeBckFolders->childrenCount(); ++i) {
                const KRShareInfoViewNode* group = KRShareInfoViewNode::cast(m_rootNodeBckFolders->childAtIndex(i).get());
                if (group && group->userInfo() && m_sharesOutlineView->isItemExpanded(KRNodeTreeModel::indexOfNode(m_sharesOutlineView, group)))
                    m_lastExpandedUsers->append(group->userInfo()->getId());
            }
            acceptFolderDrops(m_sharesOutlineView, false);
            acceptFolderDrops(m_detailsOutlineView, false);
            // With nothing selected, null strings overwrite the values of an earlier showing. All
            // the setters run before preserveLastSelectedItems().
            const KRDetailsNodePtr row = selectedDetailsRow();
            setLastSelectedRelativePath(row ? row->itemPath() : QString());
            setLastSelectedShareId(currentShare() ? currentShare()->getId() : QString());
            m_lastSelectedWasExpanded = row && m_detailsOutlineView->isItemExpanded(KRNodeTreeModel::indexOfNode(m_detailsOutlineView, row.get()));
            preserveLastSelectedItems();
        }
    });
}

// --- full refresh

void KRBackupTabController::refreshBackupTab()
{
    KRServiceFailure::guard([&] {
        // A reload follows each removal at once, before new data is read, so that no outline goes
        // on using indexes of nodes that are gone.
        m_rootNodeBckFolders->removeChildren();
        if (m_sharesOutlineView)
            m_sharesOutlineView->reloadData();
        m_detailsRootNode->removeChildren();
        if (m_detailsOutlineView) {
            m_detailsOutlineView->setHeaderText(QString(), QString());
            m_detailsOutlineView->reloadData();
        }
        // Who is present is settled before the lists are read: refreshSubscriptionInfos() asks for
        // the subscriptions of presentClientId(), and the rows compare their creator with
        // presentUserId().
        m_presentClient = service()->getPresentClient();
        m_presentUser = service()->getPresentUser();
        setCurrentShareNode(nullptr);
        addTasksMenu();
    });
    // The order matters: the lists are read, the tree is built from them, and progress is
    // refreshed last, when the rows are there.
    refreshSubscriptionInfos();
    refreshUsersPanel();
    refreshProgressTransformationInfo();
}

void KRBackupTabController::refreshSubscriptionInfos()
{
    KRServiceFailure::guard([&] {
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
        // Comes last because it reads the lists filled above: creators are looked up in
        // m_localUsers, and rows already in the tree are set up from the clients and
        // subscriptions.
        refreshShares();
    });
}

void KRBackupTabController::refreshShares()
{
    // Sorts m_allShares into three lists. Say user u1 made share A of type 0 and share B of type
    // 3, and share C of type 1 has monitor m7: m_localShares becomes A and B, m_dictLocalShares
    // holds one pair of u1 and u1's client, and m_sharesMonitorId holds m7. Other types are passed
    // over, as are local shares whose creator is not in m_localUsers.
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
            // A creator's later shares overwrite the client id and add no second pair, which would
            // make refreshUsersPanel() build the same group twice.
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
    // Updates only rows already in the tree. A full refresh has emptied the tree beforehand, so
    // the loop does its work on calls such as the one from newSharesArrived(). A lookup that
    // answers the root itself has found no row.
    for (const QVariant& element : std::as_const(m_localShares)) {
        const auto* share = codableFromVariant<ShareInfo>(element);
        if (KRNodePtr node = m_rootNodeBckFolders->childById(share->getId(), true); node && node != m_rootNodeBckFolders)
            refreshFolderNode(*share);
    }
}

void KRBackupTabController::refreshUsersPanel()
{
    // Raw pointers are enough: a group is added here only after the tree has taken its shared
    // pointer.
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
            // The heading is made at the first share that passes the filter, so a pair without a
            // usable share gets no group. A share whose client is unknown is skipped, since
            // neither heading nor row can be set up without the client's record.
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
    // A present user without backups still gets an empty heading. It goes in at index 0 after the
    // sort, so it stands first whatever its name; added earlier, its place would be up to the
    // comparison.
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
    if (!m_sharesOutlineView)
        return;
    // The outline has to know the new nodes before anything is expanded or selected, since both
    // work through indexes and row numbers.
    m_sharesOutlineView->reloadData();
    m_sharesOutlineView->recalculateGrid();
    if (!m_lastExpandedUsers) {
        for (KRNode* group : std::as_const(toExpand))
            m_sharesOutlineView->expandItem(KRNodeTreeModel::indexOfNode(m_sharesOutlineView, group), true);
    } else {
        // A remembered user who has no group in the new tree is simply passed over.
        for (const QString& userId : std::as_const(*m_lastExpandedUsers))
            for (int i = 0; i < m_rootNodeBckFolders->childrenCount(); ++i) {
                const KRShareInfoViewNode* group = KRShareInfoViewNode::cast(m_rootNodeBckFolders->childAtIndex(i).get());
                if (group && group->userInfo() && group->userInfo()->getId() == userId) {
                    m_sharesOutlineView->expandItem(KRNodeTreeModel::indexOfNode(m_sharesOutlineView, m_rootNodeBckFolders->childAtIndex(i).get()), true);
                    break;
                }
            }
    }
    // Expansion comes first because it changes the row numbers this loop runs over. A remembered
    // share wins over a remembered user. Folder rows carry a user as well, but a heading stands
    // above its folders, so the search for a user stops at the heading.
    for (int row = 0; row < m_sharesOutlineView->numberOfRows(); ++row) {
        const KRShareInfoViewNode* node = KRShareInfoViewNode::cast(KRNodeTreeModel::nodeAtRow(m_sharesOutlineView, row));
        const bool match = !m_selectedItem.isEmpty()
            ? node && node->shareInfo() && node->shareInfo()->getId() == m_selectedItem
            : !m_selectedUser.isEmpty() && node && node->userInfo() && node->userInfo()->getId() == m_selectedUser;
        if (match) {
            m_sharesOutlineView->selectRowIndexes({row}, false);
            break;
        }
    }
}

void KRBackupTabController::refreshFoldersOutlineView()
{
    if (!m_sharesOutlineView)
        return;
    // Refits the second-level rows and leaves the headings alone. The grid is recalculated once,
    // after the loop, because any of those rows may have changed height.
    for (int i = 0; i < m_rootNodeBckFolders->childrenCount(); ++i) {
        const KRNodePtr& group = m_rootNodeBckFolders->childAtIndex(i);
        for (int j = 0; j < group->childrenCount(); ++j)
            if (const KRBackupNode* row = KRBackupNode::cast(group->childAtIndex(j).get()); row && row->folderController())
                fitFolderRow(row->folderController().get());
    }
    m_sharesOutlineView->recalculateGrid();
}

// --- rows

bool KRBackupTabController::isMine(const ShareInfo& share) const
{
    // Ids match without regard to case: u-1 and U-1 are the same user. The test for an empty id
    // keeps a share without a creator from counting as the present user's own while that user is
    // unknown.
    return share.getLocalCreatorId().compare(presentUserId(), Qt::CaseInsensitive) == 0 && !presentUserId().isEmpty();
}

KRShareInfoViewNodePtr KRBackupTabController::createCreatedByNodeForFoldersPanel(const UserInfo& user, const ClientInfo& client)
{
    std::shared_ptr<KRBackupNode> group = KRBackupNode::node();
    std::shared_ptr<KRCommonUserController> heading = KRCommonUserController::controller();
    heading->getView()->setCreatedByText(user.getName(), client.getName(), isPresentUser(user));
    group->setUserController(heading);
    group->setUserInfo(user);
    group->setClientInfo(client);
    // folderNodeFor() finds the heading by this id, so it has to be the one a share gives as its
    // local creator.
    group->setId(user.getId());
    return group;
}

void KRBackupTabController::setUpFolderRow(KRBackupNode* node, const ShareInfo& share, const UserInfo& user,
                                           const ClientInfo& client, bool creating)
{
    // Serves new and existing rows alike. The node must already have its folder controller, which
    // is used unchecked: createFolderNodeForFoldersPanel() attaches one first, and
    // modifyFolderNodeForFoldersPanel() tests for it.
    KRBackupController* folder = node->folderController().get();
    folder->setShareName(share.getName());
    folder->setShareImage(QPixmap::fromImage(ImageFactory::getInstance()->imageFromBundle(
        share.getIsDeleted().toBool() ? QStringLiteral("Backup_24_24_Deleted.tif") : QStringLiteral("Backup_24_24.tif"))));
    const QString localPath = SubscriptionInfoArrayAdditions::getLocalPathForShareId(m_clientSubscriptions, share.getId());
    const bool otherUsers = isOtherUsersBackup(share);
    // Written on each pass, true or false, so a mark set by markIfOtherUsers() can be lifted here.
    // The node's records are filled in before the early return below, so lookups by id or share
    // work for another user's backup too.
    node->setIsOtherUsersBackup(otherUsers);
    node->setShareInfo(share);
    node->setUserInfo(user);
    node->setClientInfo(client);
    node->setSubscriptionId(SubscriptionInfoArrayAdditions::getSubscriptionIdForShareId(m_clientSubscriptions, share.getId()));
    node->setLocalPath(localPath);
    node->setId(share.getId());
    folder->setDelegate(this);
    folder->setFolderState(int(share.getSize()), 0, 0);
    if (otherUsers) {
        // Another user's backup of this computer shows its name and size alone.
        folder->showNameAndSizeAlone();
        fitFolderRow(folder);
        return;
    }
    folder->setLocalPathState(localPath);
    const bool mine = isMine(share);
    // contains() is asked separately because value() gives an empty list both for a backup known
    // to have no exclusions and for one that is not in the cache.
    const bool cached = m_excludedRelpathsClientCache.contains(share.getMonitorId());
    QVariantList entries;
    for (const QString& path : m_excludedRelpathsClientCache.value(share.getMonitorId()))
        entries.append(QVariantMap{{QStringLiteral("excludedRelpath"), path}, {QStringLiteral("wasPurgedFlag"), false}});
    // With two cached paths the row gets two entries. With a cached but empty list, a new row is
    // left as made, while an existing row is given the empty list so that an old line does not
    // stay.
    if (mine && cached) {
        if (!creating || !entries.isEmpty())
            folder->setExcludingFoldersState(entries);
    } else {
        // No entries hide the line.
        folder->setExcludingFoldersState({});
    }
    // A backup counts as shared when a type 1 share has the same monitor id, so m_sharesMonitorId
    // has to be filled before rows are set up: with m7 in it, a backup whose monitor is m7 shows
    // as shared.
    folder->setSharedState(m_sharesMonitorId.contains(share.getMonitorId()));
    // Set just for backups that are neither the present user's nor of the present client. For
    // those, a type 0 subscription to the same monitor turns the synchronised state on with its
    // local path; no subscription, or one of another type, turns it off.
    if (!mine && client.getId() != presentClientId()) {
        const std::optional<SubscriptionInfo> subscription =
            SubscriptionInfoArrayAdditions::getSubscriptionInfoForMonitorId(m_clientSubscriptions, share.getMonitorId());
        if (subscription && subscription->getType() == 0)
            folder->setSyncState(true, subscription->getLocalPath());
        else
            folder->setSyncState(false, QStringLiteral(""));
    }
    fitFolderRow(folder);
}

void KRBackupTabController::fitFolderRow(KRBackupController* folder)
{
    if (m_sharesOutlineView) {
        // The row takes the width its cell will give it before its lines are laid out, so
        // that placing it changes only its place.
        const int width = m_sharesOutlineView->viewport()->width();
        QWidget* row = folder->getView();
        row->resize(KRContainerViewCell::targetFrame(row, QRect(0, 0, width, row->height())).width(), row->height());
        folder->setCalculatedWidth(width);
    }
    // Without an outline both refreshes still run, on the width the row already has.
    folder->refreshDetailsView();
    folder->refreshHeaderView();
}

KRShareInfoViewNodePtr KRBackupTabController::createFolderNodeForFoldersPanel(const ShareInfo& share, const UserInfo& user,
                                                                              const ClientInfo& client)
{
    // The node the base class answers is dropped; the row that enters the tree is the KRBackupNode
    // built below.
    if (isMine(share))
        KRCommonTabController::createFolderNodeForFoldersPanel(share, user, client);
    std::shared_ptr<KRBackupNode> node = KRBackupNode::node();
    std::shared_ptr<KRBackupController> folder = KRBackupController::controller();
    folder->setIsProgressHidden(true);
    folder->setProgressLabelColor(Qt::white);
    folder->setProgressFillColor(KRBackupController::uploadFillColor());
    folder->setFontSize(10);
    node->setFolderController(folder);
    setUpFolderRow(node.get(), share, user, client, true);
    return node;
}

void KRBackupTabController::modifyFolderNodeForFoldersPanel(KRShareInfoViewNode* node, const ShareInfo& share,
                                                            const UserInfo& user, const ClientInfo& client)
{
    // A node of another kind, or one without a folder controller such as a heading, is left as it
    // is.
    auto* row = dynamic_cast<KRBackupNode*>(node);
    if (!row || !row->folderController())
        return;
    setUpFolderRow(row, share, user, client, false);
}

bool KRBackupTabController::markIfOtherUsers(KRBackupNode* node)
{
    // Asks again about a row that was set up as an ordinary one. The mark goes only from false to
    // true here, and a row already marked answers true at once without a new layout. The answer
    // tells the caller whether to leave the path and exclusions off the row.
    if (node->isOtherUsersBackup() || !node->shareInfo() || !isOtherUsersBackup(*node->shareInfo()))
        return node->isOtherUsersBackup();
    node->setIsOtherUsersBackup(true);
    if (KRBackupController* folder = node->folderController().get()) {
        folder->showNameAndSizeAlone();
        fitFolderRow(folder);
    }
    // When the contents panel belongs to this backup, it is refreshed along with the row.
    if (m_currentShareNode.get() == node)
        refreshDetailsPanel(QString());
    return true;
}

KRBackupNode* KRBackupTabController::folderNodeFor(const QString& userId, const QString& shareId) const
{
    // Looks up the heading by user id, then the row by share id. A lookup that answers the node it
    // was asked on counts as not found, just like null.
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
    // All three have to be found: a share whose creator, client or row is missing leaves the panel
    // as it was.
    if (!user || !client || !node)
        return;
    modifyFolderNodeForFoldersPanel(node, share, *user, *client);
    if (m_sharesOutlineView)
        m_sharesOutlineView->reloadData();
}

// --- share and subscription events

void KRBackupTabController::setShareInfo(const ShareInfo& share)
{
    const qint32 type = share.getShareType();
    // Actions 1 and 2 add or replace, 3 removes, and other values are ignored. The lists change
    // before the tree, because rows are set up from the lists. A type 1 share gets no row here:
    // with action 1 its monitor id is recorded and the outline is left alone.
    switch (share.getAction()) {
    case 1:
    case 2:
        replaceShareInfo(share);
        if (type == 0 || type == 3)
            addOrModifyNodeToFoldersPanel(share, m_rootNodeBckFolders, m_sharesOutlineView);
        break;
    case 3:
        removeShareInfo(share);
        if (type == 0 || type == 3)
            removeNodeFromFoldersPanel(share, m_rootNodeBckFolders, m_sharesOutlineView, m_detailsOutlineView);
        break;
    default:
        break;
    }
}

void KRBackupTabController::replaceShareInfo(const ShareInfo& share)
{
    // A known share is replaced at its index, so the order of m_allShares holds; a new one goes to
    // the end.
    const qint32 index = SubscriptionInfoArrayAdditions::getIndexofObject(m_allShares, share);
    if (index == RecordArray::kNotFound) {
        KR_LOG_INFO(QStringLiteral("Adding shareInfo %1 to the all shares array").arg(share.getName()));
        m_allShares.append(codableVariant(share));
    } else {
        KR_LOG_INFO(QStringLiteral("Replacing shareInfo %1 at index %2").arg(share.getName()).arg(index));
        m_allShares[index] = codableVariant(share);
    }
    if (share.getShareType() == 1) {
        // Keeps a repeated event from listing the same id twice; removeShareInfo() takes out a
        // single entry.
        if (!m_sharesMonitorId.contains(share.getMonitorId()))
            m_sharesMonitorId.append(share.getMonitorId());
        return;
    }
    // The same condition as in refreshShares(): without a known creator there is no client id for
    // the pair, and the share stays out of m_localShares.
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
    // A share that is not in m_localShares, such as one whose creator was unknown when it arrived,
    // ends the method here. setShareInfo() still asks for its row to be removed afterwards.
    const qint32 index = SubscriptionInfoArrayAdditions::getIndexofObject(m_localShares, share);
    if (index == RecordArray::kNotFound)
        return;
    KR_LOG_INFO(QStringLiteral("Removing share %1 from m_localShares. Share index = %2").arg(share.getName()).arg(index));
    m_dictLocalShares.removeIf([&](const auto& pair) { return pair.first == share.getLocalCreatorId(); });
    m_localShares.removeAt(index);
}

void KRBackupTabController::newSharesArrived(const QList<ShareInfo>& shares)
{
    // The given list replaces m_allShares as a whole. refreshShares() then derives the other lists
    // and updates rows already in the tree; it neither adds nor removes rows.
    m_allShares.clear();
    for (const ShareInfo& share : shares)
        m_allShares.append(codableVariant(share));
    refreshShares();
}

void KRBackupTabController::updateFolderNodeUsingSubscriptionInfo(const SubscriptionInfo& subscription)
{
    KRServiceFailure::guard([&] {
        // A subscription names only a share, so the way to the row leads through the share's
        // creator: the heading by user id, then the folder by share id. If a step finds nothing,
        // the panel stays as it was.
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
        if (!node || !node->folderController())
            return;
        KRBackupController* row = node->folderController().get();
        // The path is looked up in m_clientSubscriptions, not taken from the argument, so that
        // list has to hold the change before this method is called.
        const QString localPath = SubscriptionInfoArrayAdditions::getLocalPathForShareId(m_clientSubscriptions, share->getId());
        node->setLocalPath(localPath);
        node->setSubscriptionId(subscription.getId());
        // Another user's backup shows name and size alone, so the path and exclusions are not
        // written to its row.
        if (!markIfOtherUsers(node)) {
            row->setLocalPathState(localPath);
            const std::optional<KRMonitoredFolder> folder = service()->getFolderWithSubscriptionId(
                SubscriptionInfoArrayAdditions::getSubscriptionIdForShareId(m_clientSubscriptions, share->getId()));
            // Exclusions are written only when the service answers a folder that lists some;
            // otherwise the row keeps the line it has.
            if (folder && !folder->getExcludedFolders().toList().isEmpty())
                row->setExcludingFoldersState(folder->getExcludedFolders().toList());
        }
        row->setFontSize(10);
        if (m_sharesOutlineView) {
            m_sharesOutlineView->recalculateGrid();
            m_sharesOutlineView->reloadData();
        }
    });
}

void KRBackupTabController::removeFolderNodeUsingSubscriptionInfo(const SubscriptionInfo& subscription)
{
    // The row is found by way of the share, which must therefore still be in m_localShares; if it
    // is not, nothing happens. The record lists are not changed here.
    if (const std::optional<ShareInfo> share = ShareInfoArrayAdditions::shareForShareId(m_localShares, subscription.getShareId()))
        removeNodeFromFoldersPanel(*share, m_rootNodeBckFolders, m_sharesOutlineView, m_detailsOutlineView);
}

// --- folders outline behaviour

QWidget* KRBackupTabController::viewForItem(KRContainerOutlineView* outline, const QModelIndex& item)
{
    // m_foldersRows is empty until page() has built the model, and the null answer covers that
    // time.
    return m_foldersRows ? m_foldersRows->viewForItem(outline, item) : nullptr;
}

KRRowPainter* KRBackupTabController::painterForItem(KRContainerOutlineView* outline, const QModelIndex& item)
{
    return m_foldersRows ? m_foldersRows->painterForItem(outline, item) : nullptr;
}

void KRBackupTabController::doActionInBckFolders()
{
    m_sharesOutlineView->setFocus();
    // A click on the row already selected changes no selection, so when a reload is due the change
    // handler is called by hand.
    if (m_needReloadingRootFiles)
        folderSelectionDidChange();
    // A single click opens a closed row and leaves an open one open; closing is part of the double
    // action.
    if (KRNode* item = KRNodeTreeModel::nodeAtRow(m_sharesOutlineView, m_sharesOutlineView->selectedRow()); item && !m_sharesOutlineView->isItemExpanded(KRNodeTreeModel::indexOfNode(m_sharesOutlineView, item)))
        m_sharesOutlineView->expandItem(KRNodeTreeModel::indexOfNode(m_sharesOutlineView, item), false);
}

void KRBackupTabController::doDoubleActionInBckFolders()
{
    KRServiceFailure::guard([&] {
        // Acts on the selected row, not on the index that was clicked, so without a selection it
        // does nothing.
        KRNode* item = KRNodeTreeModel::nodeAtRow(m_sharesOutlineView, m_sharesOutlineView->selectedRow());
        if (!item)
            return;
        if (m_sharesOutlineView->isItemExpanded(KRNodeTreeModel::indexOfNode(m_sharesOutlineView, item)))
            m_sharesOutlineView->collapseItem(KRNodeTreeModel::indexOfNode(m_sharesOutlineView, item));
        else
            m_sharesOutlineView->expandItem(KRNodeTreeModel::indexOfNode(m_sharesOutlineView, item), false);
    });
}

bool KRBackupTabController::shouldCollapseItem(KRContainerOutlineView*, const QModelIndex& item)
{
    // Closing a group would hide a selected backup inside it, so the selection first moves up to
    // the heading. With a heading at row 0 and the selected backup at row 2, the walk goes 2, 1,
    // 0; if row 0 is the group being closed, it is selected and handled like a click. A selection
    // in another group, or on a heading, is left alone.
    const int selected = m_sharesOutlineView->selectedRow();
    if (selected >= 0 && m_sharesOutlineView->levelForRow(selected) > 0) {
        int row = selected;
        while (row >= 0 && m_sharesOutlineView->levelForRow(row) != 0)
            --row;
        if (row < 0)
            KR_LOG_ERROR(QStringLiteral("The selected row has no parent."));
        else if (m_sharesOutlineView->itemAtRow(row) == item.siblingAtColumn(0)) {
            m_sharesOutlineView->selectRowIndexes({row}, false);
            doActionInBckFolders();
        }
    }
    // Closing is never refused; the method is used for what it does to the selection beforehand.
    return true;
}
