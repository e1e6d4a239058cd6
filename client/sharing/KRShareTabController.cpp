// The Sharing tab: its page, its showing and hiding, the full refresh that groups the
// shares under their creators, the share rows, and the service's share and subscription
// events.
#include "client/sharing/KRShareTabController.h"

#include "client/shell/KRServiceFailure.h"
#include "client/views/KRBrowserService.h"
#include "client/shell/KRTabScope.h"

#include "client/controls/ImageFactory.h"
#include "client/controls/KRHeaderContainerView.h"
#include "client/sharing/KRShareController.h"
#include "client/sharing/KRShareRecipientNames.h"
#include "client/views/KRCommonUserController.h"
#include "client/views/KRContainerController.h"
#include "client/views/KRDetailsController.h"
#include "client/views/KRDetailsModel.h"
#include "client/views/KRDetailsOutlineView.h"
#include "client/views/KRGroupingOutlineView.h"
#include "client/views/KRNodeTreeModel.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/AddressBook.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTimer>

KR_DEFINE_LOGGER("KRShareTabController")

namespace {

// The filter for everything this tab shows: shares of other types are kept in m_allShares but get
// neither a row nor a place in m_localShares.
bool isSharingType(const ShareInfo& share)
{
    return share.getShareType() == 1 || share.getShareType() == 2;
}

// Joins the ids of user and computer records for the error log, for example "(7, 12)". Records of
// another kind are left out, and an empty list gives "()".
QString describe(const QVariantList& records)
{
    QStringList ids;
    for (const QVariant& record : records) {
        if (const auto* user = codableFromVariant<UserInfo>(record))
            ids.append(user->getId());
        else if (const auto* client = codableFromVariant<ClientInfo>(record))
            ids.append(client->getId());
    }
    return QLatin1Char('(') + ids.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace

// Created at the first call and not deleted here, so the one instance keeps its state while the
// tab is hidden and shown again.
KRShareTabController* KRShareTabController::getInstance()
{
    static KRShareTabController* instance = new KRShareTabController;
    return instance;
}

// The recipient names are built from m_theAddressBook, so that member must be declared before
// m_recipientNames in the class; members are initialized in declaration order, whatever the order
// written here.
KRShareTabController::KRShareTabController(QObject* parent, AddressBook* addressBook)
    : KRCommonTabController(parent),
      m_shareRootNode(KRShareNode::node()),
      m_theAddressBook(addressBook ? addressBook : AddressBook::sharedAddressBook()),
      m_recipientNames(std::make_unique<KRShareRecipientNames>(m_theAddressBook))
{
    // Registers the resource collection explicitly, because a linker can drop the automatic
    // registration when the resources sit in a static library.
    Q_INIT_RESOURCE(sharing);
}

// The page is deleted while the node tree still exists, since the outline's model has
// m_shareRootNode as its root. Removing the nodes first would leave the view with a model over
// nodes that are gone.
KRShareTabController::~KRShareTabController()
{
    m_recipientNames->stopObservingContacts();
    delete m_page;
    m_shareRootNode->removeChildren();
}

// When makePage returns false, the current page is handed back and nothing below runs. Repeating
// the wiring would connect the click handlers a second time. The model gets its root and is
// attached to the outline before awakeFromNib, which builds the outline's controller and reloads
// it.
QWidget* KRShareTabController::page(QWidget* parent)
{
    if (!makePage(parent, {QStringLiteral("sharingTab"), tr("KRSCSharedFolders"), QStringLiteral("Sharing tasks"),
                           QStringLiteral("Shares"), QStringLiteral("Share contents")}))
        return m_page;
    m_sharesModel = new KRNodeTreeModel(this);
    m_sharesModel->setRoot(m_shareRootNode);
    m_sharesOutlineView->setModel(m_sharesModel);
    autosaveSplit(QStringLiteral("shareSplitView"), [this] { refreshShareOutlineDetailsView(); });
    awakeFromNib();
    return m_page;
}

void KRShareTabController::awakeFromNib()
{
    m_shareOVController = KRContainerController::outlineControllerWithColumn(m_sharesOutlineView);
    m_shareOVController->setParent(this);
    m_shareOVController->setDelegate(this);
    m_sharesOutlineView->setIntercellSpacingHeight(1);
    connect(m_sharesOutlineView, &QAbstractItemView::clicked, this, [this] { doActionInShareOutlineView(); });
    connect(m_sharesOutlineView, &QAbstractItemView::doubleClicked, this, [this] { doDoubleActionInShareOutlineView(); });
    m_sharesOutlineView->reloadData();

    m_shareDetailsOVController = KRDetailsController::outlineControllerWithColumn(m_detailsOutlineView);
    m_shareDetailsOVController->setDelegate(this);
    m_shareDetailsOVController->setRootNode(m_detailsRootNode);
    connect(m_detailsOutlineView, &QAbstractItemView::clicked, this, [this] { doActionInShareDetailsView(); });
    connect(m_detailsOutlineView, &QAbstractItemView::doubleClicked, this, [this] { doDoubleActionInShareDetailsView(); });
    setUpDetailsColumns();

    m_leftHeaderContainer->setTitle(tr("KRSCSharedFolders"));
    setUpActionMenu();
    setSortedColumn(m_detailsOutlineView, 0, true);
    // The flag is set before the notification goes out, so an observer that reacts at once finds
    // the tab marked as ready and its outlines, columns and menu set up.
    m_isAwake = true;
    NotificationCenter::defaultCenter()->postNotification(kShareControllerDidAwake, nullptr);
}

// --- showing and hiding

void KRShareTabController::itemWillBeSelected()
{
    KRServiceFailure::guard([&] {
        KR_LOG_DEBUG(QStringLiteral("Sharing panel will be selected. Registering with KRServiceAccessPoint."));
        m_recipientNames->startObservingContacts();
        followCommonServiceEvents();
        using E = KRServiceEvents;
        using T = KRShareTabController;
        KRServiceEventsScope& events = scope()->events();
        events.follow(&E::setShareInfo, this, &T::setShareInfo);
        events.follow(&E::newSharesArrived, this, &T::newSharesArrived);
        events.follow(&E::fileList, this, &T::fileList);
        m_lastSelectedItemsHelper.clear();
    });
    refreshSharingTab();
    refreshShareOutlineDetailsView();
}

// Saves what the next showing restores: the selected row, the expanded headings and the selected
// item of the details panel. All of it is read from the live outlines and nodes, so resetSelection
// has to stay the last step.
void KRShareTabController::itemWillBeDeselected()
{
    KRServiceFailure::guard([&] {
        KR_LOG_DEBUG(QStringLiteral("Sharing panel will be deselected. Unregistering from KRServiceAccessPoint."));
        // From here on the optional holds a list, even an empty one. That tells
        // refreshSharesOutlineView to restore exactly these headings, where an unset optional
        // makes it expand the present user's heading.
        m_lastExpandedUsers = QStringList();
        m_selectedItem.clear();
        m_selectedUser.clear();
        if (const KRShareInfoViewNode* selected = foldersPanelItem()) {
            // A share row carries its creator's user record as well as its share, so the share is
            // tested first. With the tests swapped, a selected share would be remembered as its
            // creator's heading. At most one of m_selectedItem and m_selectedUser is filled.
            if (selected->shareInfo())
                m_selectedItem = selected->shareInfo()->getId();
            else if (selected->userInfo())
                m_selectedUser = selected->userInfo()->getId();
        }
        for (int i = 0; i < m_shareRootNode->childrenCount(); ++i) {
            const auto* group = KRShareNode::cast(m_shareRootNode->childAtIndex(i).get());
            if (group && group->userInfo() && isNodeExpanded(group))
                m_lastExpandedUsers->append(group->userInfo()->getId());
        }
        m_recipientNames->stopObservingContacts();
        setLastSelectedRelativePath(m_selectedDetailsNode && m_selectedDetailsNode->itemInfo()
                                        ? m_selectedDetailsNode->itemInfo()->getPath()
                                        : QString());
        setLastSelectedShareId(currentShare() ? currentShare()->getId() : QString());
        m_lastSelectedWasExpanded = m_selectedDetailsNode && m_detailsOutlineView
            && m_detailsOutlineView->isExpanded(m_shareDetailsOVController->model()->indexForNode(m_selectedDetailsNode.get()));
        resetSelection();
    });
}

int KRShareTabController::selectedPanel() const
{
    return panelWithWindowFocus();
}

// --- full refresh

void KRShareTabController::refreshSharingTab()
{
    KRServiceFailure::guard([&] {
        m_shareRootNode->removeSubViewsFromSuperView();
        m_shareRootNode->removeChildren();
        reloadSharesOutline();
        setCurrentShareNode(nullptr);
        if (m_detailsOutlineView)
            m_detailsOutlineView->setHeaderText(QString(), QString());
        m_detailsRootNode->removeChildren();
        reloadDetailsOutline();
        m_presentClient = service()->getPresentClient();
        m_presentUser = service()->getPresentUser();
        m_recipientNames->loadDataFromAddressBook();
        addTasksMenu();
    });
    refreshSubscriptionInfos();
    refreshSharesOutlineView();
    refreshProgressTransformationInfo();
}

// Empties every cache before reading any, so if the reads stop part-way the lists not yet reached
// are empty and hold nothing from the previous showing.
void KRShareTabController::refreshSubscriptionInfos()
{
    m_dictDeletedItems.clear();
    m_files.clear();
    m_allShares.clear();
    m_clientSubscriptions.clear();
    m_allClients.clear();
    m_localUsers.clear();
    m_remoteUsers.clear();
    m_localShares.clear();
    m_relativePath.clear();
    m_monitors.clear();
    m_webUser.reset();
    m_sharesByUser.clear();
    KRServiceFailure::guard([&] {
        m_allClients = service()->listClientsFromCache();
        m_localUsers = service()->listLocalUsersFromCache();
        m_remoteUsers = service()->listRemoteUsersFromCache();
        m_clientSubscriptions = service()->listClientSubscriptionsFromCache(presentClientId());
        m_monitors = service()->listMonitorsFromCache();
        m_allShares = service()->listSharesFromCache();
        m_webUser = service()->getRemoteUser();
        // The name helper keeps its own lists, so it must be given the new ones after each read;
        // otherwise the rows would be named from the previous computers and users.
        m_recipientNames->setAllClients(m_allClients);
        m_recipientNames->setLocalUsers(m_localUsers);
        // Sorts the shares by creator id, which gives one heading per key later. For example, two
        // shares created by "u1" and one by "u2" give m_sharesByUser two entries, of two shares
        // and one. A share without a creator id has no heading to go under and is left out.
        for (const QVariant& element : std::as_const(m_allShares)) {
            const ShareInfo* share = codableFromVariant<ShareInfo>(element);
            if (!share || !isSharingType(*share) || share->getLocalCreatorId().isEmpty())
                continue;
            m_localShares.append(element);
            m_sharesByUser[share->getLocalCreatorId()].append(element);
        }
    });
}

bool KRShareTabController::isMine(const ShareInfo& share) const
{
    return m_presentUser && share.getLocalCreatorId() == m_presentUser->getId();
}

bool KRShareTabController::isReceived(const ShareInfo& share) const
{
    return share.containsUserId(presentUserId(), presentClientId());
}

// Decides whether a share has a row: it must be of a sharing type, have a creator, and be made by
// the present user or received here. With no present user the answer is false for each share.
bool KRShareTabController::isShownShare(const ShareInfo& share) const
{
    if (!isSharingType(share) || share.getLocalCreatorId().isEmpty() || !m_presentUser)
        return false;
    return share.isUserCreator(presentUserId()) || isReceived(share);
}

bool KRShareTabController::isNodePresentUserNode(const KRShareInfoViewNode* node) const
{
    return node && m_presentUser && node->userInfo()
        && node->userInfo()->getId().compare(m_presentUser->getId(), Qt::CaseInsensitive) == 0;
}

// Builds the headings and rows from m_sharesByUser, has refreshShares correct them, and then
// restores expansion and selection. The groups first take in all of a creator's shares, including
// those of other users that don't concern the present user; refreshShares removes the ones
// isShownShare refuses.
void KRShareTabController::refreshSharesOutlineView()
{
    QList<KRNodePtr> toExpand;
    for (auto it = m_sharesByUser.cbegin(); it != m_sharesByUser.cend(); ++it) {
        const ShareInfo* first = it.value().isEmpty() ? nullptr : codableFromVariant<ShareInfo>(it.value().first());
        const std::optional<UserInfo> user =
            first ? UserInfoArrayAdditions::userInfoForId(m_localUsers, first->getLocalCreatorId()) : std::nullopt;
        const std::optional<ClientInfo> client =
            user ? ClientInfoArrayAdditions::clientInfoForId(m_allClients, user->getClientId()) : std::nullopt;
        // A heading names both the user and the computer, so a creator missing from either cache
        // gets no heading, and the shares grouped under it are not added here.
        if (!user || !client)
            continue;
        KRShareInfoViewNodePtr group = createCreatedByNodeForFoldersPanel(*user, *client);
        for (const QVariant& element : it.value())
            if (const ShareInfo* share = codableFromVariant<ShareInfo>(element))
                if (KRShareInfoViewNodePtr row = createFolderNodeForFoldersPanel(*share, *user, *client))
                    group->addChild(row);
        if (group->childrenCount() == 0)
            continue;
        group->sortByShareName(true);
        m_shareRootNode->addChild(group);
        if (isNodePresentUserNode(group.get()))
            toExpand.append(group);
    }
    m_shareRootNode->sortByUserCompName(true, presentUserId());
    // The present user gets a heading even without shares. It is inserted at position 0 after the
    // sort, so it stays on top. If the user or the computer can't be found in the caches, the tab
    // does without the heading and logs the ids that were fetched.
    if (toExpand.isEmpty()) {
        const std::optional<UserInfo> user =
            m_presentUser ? UserInfoArrayAdditions::userInfoForId(m_localUsers, m_presentUser->getId()) : std::nullopt;
        const std::optional<ClientInfo> client =
            user ? ClientInfoArrayAdditions::clientInfoForId(m_allClients, user->getClientId()) : std::nullopt;
        if (user && client) {
            KRShareInfoViewNodePtr group = createCreatedByNodeForFoldersPanel(*user, *client);
            m_shareRootNode->addChild(group, 0);
            toExpand.append(group);
        } else {
            KR_LOG_ERROR(QStringLiteral("Invalid values for current user = %1. Users fetched are = %2. Clients fetched are = %3")
                             .arg(m_presentUser ? m_presentUser->getId() : QStringLiteral("(null)"), describe(m_localUsers),
                                  describe(m_allClients)));
        }
    }
    refreshShares();
    // The model has to learn of the new nodes before the expansion below, which finds each heading
    // through its model index.
    reloadSharesOutline();
    if (!m_lastExpandedUsers) {
        for (const KRNodePtr& group : std::as_const(toExpand))
            expandWithChildren(group.get());
    } else {
        // Saved ids whose heading no longer exists are passed over. Headings that weren't saved
        // are left as they are, the present user's included.
        for (const QString& userId : std::as_const(*m_lastExpandedUsers))
            for (int i = 0; i < m_shareRootNode->childrenCount(); ++i) {
                const auto* group = KRShareNode::cast(m_shareRootNode->childAtIndex(i).get());
                if (group && group->userInfo() && group->userInfo()->getId() == userId) {
                    expandWithChildren(group);
                    break;
                }
            }
    }
    if (!m_sharesOutlineView)
        return;
    // A saved share id takes precedence over a saved user id. Share rows carry their creator's
    // user record too, so several rows can match a user id; stopping at the first match picks the
    // heading, which stands above its shares. With nothing saved, no row matches.
    for (int row = 0; row < m_sharesOutlineView->numberOfRows(); ++row) {
        const KRShareNode* node = nodeAtRow(row);
        const bool matches = !m_selectedItem.isEmpty()
            ? node && node->shareInfo() && node->shareInfo()->getId() == m_selectedItem
            : !m_selectedUser.isEmpty() && node && node->userInfo() && node->userInfo()->getId() == m_selectedUser;
        if (matches) {
            selectFoldersRow(row);
            break;
        }
    }
}

// Brings the rows into line with m_allShares: a shown share has its row added or updated, and one
// no longer shown loses its row if it has one. It works on the existing tree, so rows that stay
// keep their nodes.
void KRShareTabController::refreshShares()
{
    for (const QVariant& element : std::as_const(m_allShares)) {
        const ShareInfo* share = codableFromVariant<ShareInfo>(element);
        if (!share || !isSharingType(*share))
            continue;
        // The lookup result is compared with the root as well as with null, so that the root
        // itself isn't taken for a share's row.
        if (isShownShare(*share)) {
            addOrModifyNodeToFoldersPanel(*share, m_shareRootNode, m_sharesOutlineView);
        } else if (const KRNodePtr row = m_shareRootNode->childById(share->getId(), true);
                   row && row != m_shareRootNode) {
            removeNodeFromFoldersPanel(*share, m_shareRootNode, m_sharesOutlineView, m_detailsOutlineView);
        }
    }
    reloadSharesOutline();
}

// --- rows of the folders panel

KRShareInfoViewNodePtr KRShareTabController::createCreatedByNodeForFoldersPanel(const UserInfo& user,
                                                                               const ClientInfo& client)
{
    KRShareNodePtr node = KRShareNode::node();
    std::shared_ptr<KRCommonUserController> controller = KRCommonUserController::controller();
    controller->getView()->setCreatedByText(user.getName(), client.getName(),
                                            m_presentUser && user.caseInsensitiveEqualsId(m_presentUser->getId()));
    node->setUserInfo(user);
    node->setClientInfo(client);
    node->setShareCreatedByViewController(controller);
    // The heading's id is the user id, which is what groupNode searches for.
    node->setId(user.getId());
    return node;
}

KRShareInfoViewNodePtr KRShareTabController::createFolderNodeForFoldersPanel(const ShareInfo& share,
                                                                            const UserInfo& user,
                                                                            const ClientInfo& client)
{
    m_shareRootNode->removeSubViewsFromSuperView();
    KRShareNodePtr node = KRShareNode::node();
    std::shared_ptr<KRShareController> controller = KRShareController::controller();
    // Returns null when an id is empty; refreshSharesOutlineView tests for that before adding the
    // row.
    if (share.getId().isEmpty() || user.getId().isEmpty() || client.getId().isEmpty())
        return nullptr;
    KRCommonTabController::createFolderNodeForFoldersPanel(share, user, client);
    controller->setFontSize(10);
    controller->setIsProgressHidden(true);
    controller->setProgressLabelColor(Qt::white);
    controller->setProgressFillColor(KRCommonShareController::uploadFillColor());
    // The row is laid out from the share passed in, not from the node, so this can run before the
    // node has its records.
    setUpShareRow(node.get(), controller.get(), share, true);
    node->setShareInfo(share);
    node->setUserInfo(user);
    node->setClientInfo(client);
    node->setView(controller->getView());
    node->setShareController(controller);
    node->setId(share.getId());
    return node;
}

// Fills a row from its share, both for a new row and for an update of an existing one. The
// creating flag matters in one place: an update of a share not synchronized here leaves the
// synchronized status untouched, and updateFolderNodeUsingSubscriptionInfo is what clears it.
void KRShareTabController::setUpShareRow(KRShareNode* node, KRShareController* controller, const ShareInfo& share,
                                         bool creating)
{
    controller->setDelegate(this);
    const bool deleted = share.getIsDeleted().toBool();
    controller->setShareImage(QPixmap::fromImage(ImageFactory::getInstance()->imageFromBundle(
        deleted ? QStringLiteral("ShareMedium_24_24_deleted.tif") : QStringLiteral("ShareMedium_24_24.tif"))));
    controller->setShareName(share.getName());
    controller->setFolderStatus(int(share.getSize()));
    const QString subscriptionId =
        SubscriptionInfoArrayAdditions::getSubscriptionIdForShareId(m_clientSubscriptions, share.getId());
    // The user's own share doesn't count as synchronized here, even when a subscription for it is
    // found; its row shows the enclosing folder instead.
    const bool synchronizedHere = !isMine(share) && !subscriptionId.isEmpty();
    if (synchronizedHere)
        node->setSubscriptionId(subscriptionId);
    node->setIsOtherUsersBackup(isOtherUsersBackup(share));
    if (node->isOtherUsersBackup()) {
        // A share of another user's backup of this computer shows its name and size alone.
        controller->showNameAndSizeAlone();
    } else {
        if (isMine(share)) {
            // The local path of the monitored folder is completed with the share's path inside it.
            // A monitor at "/data/Docs" with the relative path "Plans/Old" gives
            // "/data/Docs/Plans/Old", and an empty relative path gives "/data/Docs" alone. If the
            // monitor has no local path in the subscriptions, no folder is set.
            const QString folder =
                SubscriptionInfoArrayAdditions::getLocalPathForMonitorIdentifier(m_clientSubscriptions, share.getMonitorId());
            if (!folder.isNull())
                controller->setEnclosingFolderOn(share.getRelpath().isEmpty()
                                                     ? folder
                                                     : folder + QLatin1Char('/') + share.getRelpath());
        }
        controller->setShareUserList(m_recipientNames->getUsersOfShare(share));
        controller->setLastChanged(share.getLastChange());
        if (synchronizedHere)
            controller->setSynchronizedStatus(
                SubscriptionInfoArrayAdditions::getLocalPathForShareId(m_clientSubscriptions, share.getId()));
        else if (creating)
            controller->setSynchronizedStatus(QString());
    }
    // The width is handed over before the two refreshes, so that they work with the outline's
    // current width. Before the page exists there is no outline, and the row keeps the width it
    // has.
    if (m_sharesOutlineView)
        controller->setCalculatedWidth(m_sharesOutlineView->viewport()->width());
    controller->refreshDetailsView();
    controller->refreshHeaderView();
    controller->setDelegate(this);
}

// Updates the row in place and keeps its node, controller and view, which lets the outline keep
// the row's selection. With a row of another node type or an empty id, nothing changes.
void KRShareTabController::modifyFolderNodeForFoldersPanel(KRShareInfoViewNode* row, const ShareInfo& share,
                                                           const UserInfo& user, const ClientInfo& client)
{
    auto* node = KRShareNode::cast(row);
    if (!node || share.getId().isEmpty() || user.getId().isEmpty() || client.getId().isEmpty())
        return;
    if (KRShareController* controller = node->getShareController().get())
        setUpShareRow(node, controller, share, false);
    node->setShareInfo(share);
    node->setUserInfo(user);
    node->setClientInfo(client);
    node->setId(share.getId());
}

// Flags a row once its share turns out to belong to another user's backup, and returns whether the
// row is flagged. It doesn't take the flag back; setUpShareRow works it out anew. When the details
// panel shows this very row, the panel is refreshed too.
bool KRShareTabController::markIfOtherUsers(KRShareNode* row)
{
    if (row->isOtherUsersBackup() || !row->shareInfo() || !isOtherUsersBackup(*row->shareInfo()))
        return row->isOtherUsersBackup();
    row->setIsOtherUsersBackup(true);
    if (KRShareController* controller = row->getShareController().get())
        controller->showNameAndSizeAlone();
    if (m_currentShareNode.get() == row)
        refreshShareDetails(QString());
    return true;
}

// Searches the top level for a heading by user id. The caller picks the case rule:
// refreshFolderNode wants an exact match, while the subscription events ignore case.
KRShareNode* KRShareTabController::groupNode(const QString& userId, Qt::CaseSensitivity cs) const
{
    for (int i = 0; i < m_shareRootNode->childrenCount(); ++i) {
        auto* group = KRShareNode::cast(m_shareRootNode->childAtIndex(i).get());
        if (group && group->getId().toString().compare(userId, cs) == 0)
            return group;
    }
    return nullptr;
}

// Lays out one existing row again from the given share. A share without a row under its creator's
// heading isn't given one here.
void KRShareTabController::refreshFolderNode(const ShareInfo& share)
{
    const std::optional<UserInfo> user = UserInfoArrayAdditions::userInfoForId(m_localUsers, share.getLocalCreatorId());
    const std::optional<ClientInfo> client =
        user ? ClientInfoArrayAdditions::clientInfoForId(m_allClients, user->getClientId()) : std::nullopt;
    KRShareNode* group = groupNode(share.getLocalCreatorId(), Qt::CaseSensitive);
    if (!user || !client || !group)
        return;
    const KRNodePtr row = group->childById(share.getId(), false);
    if (row && row.get() != group)
        modifyFolderNodeForFoldersPanel(KRShareNode::cast(row.get()), share, *user, *client);
    reloadSharesOutline();
}

// Gives every share row the outline's present width and lays it out again. It also runs as the
// splitter's callback, because the width changes there without any change to the records. Headings
// have no share controller, and the walk goes through their children.
void KRShareTabController::refreshShareOutlineDetailsView()
{
    for (int i = 0; i < m_shareRootNode->childrenCount(); ++i) {
        const KRNodePtr& group = m_shareRootNode->childAtIndex(i);
        for (int j = 0; j < group->childrenCount(); ++j) {
            const auto* row = KRShareNode::cast(group->childAtIndex(j).get());
            if (!row || !row->getShareController())
                continue;
            if (m_sharesOutlineView)
                row->getShareController()->setCalculatedWidth(m_sharesOutlineView->viewport()->width());
            row->getShareController()->refreshDetailsView();
            row->getShareController()->refreshHeaderView();
        }
    }
}

void KRShareTabController::resizeShareOutlineView()
{
    if (m_sharesOutlineView)
        m_sharesOutlineView->invalidateGrid();
}

// --- share events

void KRShareTabController::setShareInfo(const ShareInfo& share)
{
    KR_LOG_DEBUG(QStringLiteral("Share Id = %1. Share Type = %2. Action = %3. Permissions = %4")
                     .arg(share.getId(), share.getShareTypeAsString(), share.getActionAsString())
                     .arg(quint32(share.getSharePermission())));
    switch (share.getAction()) {
    case 1:
    case 2:
        replaceShareInfo(share);
        if (isSharingType(share)) {
            if (isShownShare(share))
                addOrModifyNodeToFoldersPanel(share, m_shareRootNode, m_sharesOutlineView);
            else
                removeNodeFromFoldersPanel(share, m_shareRootNode, m_sharesOutlineView, m_detailsOutlineView);
            reloadSharesOutline();
        }
        break;
    case 3:
        removeShareInfo(share);
        if (isSharingType(share)) {
            removeNodeFromFoldersPanel(share, m_shareRootNode, m_sharesOutlineView, m_detailsOutlineView);
            reloadSharesOutline();
        }
        break;
    default:
        break;
    }
}

// Overwrites the cached record at its position, or appends it when it isn't there yet, so repeated
// events for one share don't pile up. m_sharesByUser is not touched; refreshSubscriptionInfos
// rebuilds it.
void KRShareTabController::replaceShareInfo(const ShareInfo& share)
{
    auto replace = [&share](QVariantList& cache) {
        const qint32 index = SubscriptionInfoArrayAdditions::getIndexofObject(cache, share);
        if (index == RecordArray::kNotFound)
            cache.append(codableVariant(share));
        else
            cache[index] = codableVariant(share);
    };
    replace(m_allShares);
    if (isSharingType(share))
        replace(m_localShares);
}

void KRShareTabController::removeShareInfo(const ShareInfo& share)
{
    auto remove = [&share](QVariantList& cache) {
        const qint32 index = SubscriptionInfoArrayAdditions::getIndexofObject(cache, share);
        if (index != RecordArray::kNotFound)
            cache.removeAt(index);
    };
    remove(m_allShares);
    if (isSharingType(share))
        remove(m_localShares);
}

// The cache is replaced at once, and the delayed refresh reads whatever it holds when it fires.
// With one list at 0 ms and another at 400 ms, the refreshes at 1000 and 1400 ms both use the
// second list. The timer is bound to this object, so it doesn't fire after the controller is
// destroyed.
void KRShareTabController::newSharesArrived(const QList<ShareInfo>& shares)
{
    m_allShares.clear();
    for (const ShareInfo& share : shares)
        m_allShares.append(codableVariant(share));
    // The rows follow a second later; every list gets its own refresh.
    QTimer::singleShot(1000, this, [this] { refreshShares(); });
}

// --- subscription events

void KRShareTabController::updateFolderNodeUsingSubscriptionInfo(const SubscriptionInfo& subscription)
{
    const qint32 index = RecordArray::indexOf<ShareInfo>(m_localShares, [&](const ShareInfo& share) {
        return share.getId().compare(subscription.getShareId(), Qt::CaseInsensitive) == 0;
    });
    if (index == RecordArray::kNotFound)
        return;
    const ShareInfo share = *codableFromVariant<ShareInfo>(m_localShares.at(index));
    const std::optional<UserInfo> creator = UserInfoArrayAdditions::userInfoForId(m_localUsers, share.getLocalCreatorId());
    KRShareNode* group = creator ? groupNode(creator->getId(), Qt::CaseInsensitive) : nullptr;
    if (!group)
        return;
    KRShareNode* row = nullptr;
    for (int i = 0; i < group->childrenCount() && !row; ++i) {
        auto* candidate = KRShareNode::cast(group->childAtIndex(i).get());
        if (candidate && candidate->shareInfo()
            && candidate->shareInfo()->getId().compare(share.getId(), Qt::CaseInsensitive) == 0)
            row = candidate;
    }
    if (!row || !row->getShareController())
        return;
    // The status comes from m_clientSubscriptions, not from the event's record, so that cache must
    // already hold the change when this runs. Without a subscription there, or for the user's own
    // share, the status is cleared.
    const bool subscribed =
        !SubscriptionInfoArrayAdditions::getSubscriptionIdForShareId(m_clientSubscriptions, share.getId()).isEmpty();
    // Rows of another user's backup show name and size alone, so they get no synchronized status.
    if (!markIfOtherUsers(row))
        row->getShareController()->setSynchronizedStatus(
            !isMine(share) && subscribed ? SubscriptionInfoArrayAdditions::getLocalPathForShareId(m_clientSubscriptions, share.getId())
                                         : QString());
    row->setSubscriptionId(subscription.getId());
    row->getShareController()->setFontSize(10);
    reloadSharesOutline();
}

// Removal can share the update's path because the status is worked out again from the cached
// subscriptions: once the subscription is gone from there, the row's status is cleared.
void KRShareTabController::removeFolderNodeUsingSubscriptionInfo(const SubscriptionInfo& subscription)
{
    updateFolderNodeUsingSubscriptionInfo(subscription);
}

// --- folders outline

void KRShareTabController::reloadSharesOutline()
{
    // Refreshes and events can come before the page is built. The node tree is still kept up to
    // date then, and page() gives it to the model.
    if (!m_sharesOutlineView)
        return;
    // Keeps the expanded headings and the selection of the nodes that stay.
    m_sharesModel->treeChanged();
    m_sharesOutlineView->recalculateGrid();
}

void KRShareTabController::reloadDetailsOutline()
{
    if (m_shareDetailsOVController)
        m_shareDetailsOVController->treeChanged();
}

// Returns -1 when nothing is selected or there is no outline yet. Callers pass that on to
// itemAtRow and rely on getting an invalid index back, which nodeAtRow turns into null.
int KRShareTabController::selectedFoldersRow() const
{
    if (!m_sharesOutlineView || !m_sharesOutlineView->selectionModel())
        return -1;
    const QModelIndexList selected = m_sharesOutlineView->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : m_sharesOutlineView->rowForItem(selected.first());
}

KRShareNode* KRShareTabController::nodeAtRow(int row) const
{
    if (!m_sharesOutlineView)
        return nullptr;
    const QModelIndex item = m_sharesOutlineView->itemAtRow(row);
    return item.isValid() ? KRShareNode::cast(m_sharesModel->nodeForIndex(item)) : nullptr;
}

KRShareInfoViewNode* KRShareTabController::foldersPanelItem() const
{
    return nodeAtRow(selectedFoldersRow());
}

// A row that doesn't exist clears the selection. The highlight is then set from the actual
// selection, so it can't point to a row that wasn't selected.
void KRShareTabController::selectFoldersRow(int row)
{
    const QModelIndex item = m_sharesOutlineView->itemAtRow(row);
    if (item.isValid())
        m_sharesOutlineView->selectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
    else
        m_sharesOutlineView->selectionModel()->clearSelection();
    m_sharesOutlineView->setHighlightedRow(selectedFoldersRow());
}

bool KRShareTabController::isNodeExpanded(const KRNode* node) const
{
    return m_sharesOutlineView && m_sharesOutlineView->isItemExpanded(m_sharesModel->indexForNode(node));
}

void KRShareTabController::expandNode(const KRNode* node)
{
    if (m_sharesOutlineView)
        m_sharesOutlineView->expandItem(m_sharesModel->indexForNode(node));
}

void KRShareTabController::collapseNode(const KRNode* node)
{
    if (m_sharesOutlineView)
        m_sharesOutlineView->collapseItem(m_sharesModel->indexForNode(node));
}

// Goes down only into children that have children of their own; plain share rows are not expanded.
void KRShareTabController::expandWithChildren(const KRNode* node)
{
    expandNode(node);
    for (int i = 0; i < node->childrenCount(); ++i)
        if (node->childAtIndex(i)->childrenCount() > 0)
            expandWithChildren(node->childAtIndex(i).get());
}

// Share rows are shown by a widget and headings by a painter. A node made by this class has one of
// the two controllers, so for its item either this method or painterForItem answers and the other
// returns null.
QWidget* KRShareTabController::viewForItem(KRContainerOutlineView*, const QModelIndex& item)
{
    const auto* node = item.isValid() ? KRShareNode::cast(m_sharesModel->nodeForIndex(item)) : nullptr;
    return node && node->getShareController() ? node->getShareController()->getView() : nullptr;
}

KRRowPainter* KRShareTabController::painterForItem(KRContainerOutlineView*, const QModelIndex& item)
{
    const auto* node = item.isValid() ? KRShareNode::cast(m_sharesModel->nodeForIndex(item)) : nullptr;
    return node && node->getShareCreatedByViewController() ? node->getShareCreatedByViewController()->getView() : nullptr;
}

void KRShareTabController::selectionDidChange(KRContainerOutlineView*)
{
    foldersSelectionDidChange();
}

// Expanding or collapsing a heading shifts the rows below it, so the highlighted row number is
// worked out again. If the selected row is 3 and a heading above it hides two shares, the
// selection moves to row 1.
void KRShareTabController::itemDidExpand(KRContainerOutlineView*, const QModelIndex&)
{
    m_sharesOutlineView->setHighlightedRow(selectedFoldersRow());
}

void KRShareTabController::itemDidCollapse(KRContainerOutlineView*, const QModelIndex&)
{
    m_sharesOutlineView->setHighlightedRow(selectedFoldersRow());
}

// Moves the selection to the heading when the selected share is about to be hidden under it. With
// headings at rows 0 and 3 and the share at row 4 selected, the search goes up from 4 to 3.
// Collapsing row 3 selects that heading, while collapsing row 0 leaves the selection alone. The
// collapse itself is always allowed.
bool KRShareTabController::shouldCollapseItem(KRContainerOutlineView*, const QModelIndex& item)
{
    const int selected = selectedFoldersRow();
    if (selected != -1 && m_sharesOutlineView->levelForRow(selected) > 0) {
        int heading = selected;
        while (heading >= 0 && m_sharesOutlineView->levelForRow(heading) != 0)
            --heading;
        if (heading < 0) {
            KR_LOG_ERROR(QStringLiteral("The selected row has no parent."));
        } else if (m_sharesOutlineView->itemAtRow(heading) == item) {
            selectFoldersRow(heading);
            // The heading is still expanded at this point, so the action's own expansion step
            // doesn't work against the collapse.
            doActionInShareOutlineView();
        }
    }
    return true;
}

void KRShareTabController::doActionInShareOutlineView()
{
    if (QWidget* window = m_sharesOutlineView->window(); window && window->isVisible())
        m_sharesOutlineView->setFocus();
    // Clicking the row that is already selected brings no selection change, so a pending reload of
    // the root files is started from the click.
    if (m_needReloadingRootFiles)
        foldersSelectionDidChange();
    // A single click expands a closed item but doesn't close an open one; the double click toggles
    // it.
    const QModelIndex item = m_sharesOutlineView->itemAtRow(selectedFoldersRow());
    if (item.isValid() && !m_sharesOutlineView->isItemExpanded(item))
        m_sharesOutlineView->expandItem(item);
}

void KRShareTabController::doDoubleActionInShareOutlineView()
{
    // The state is read at the time of the double click, so an item that an earlier single click
    // has opened is closed here.
    const QModelIndex item = m_sharesOutlineView->itemAtRow(selectedFoldersRow());
    if (!item.isValid())
        return;
    if (m_sharesOutlineView->isItemExpanded(item))
        m_sharesOutlineView->collapseItem(item);
    else
        m_sharesOutlineView->expandItem(item);
}
