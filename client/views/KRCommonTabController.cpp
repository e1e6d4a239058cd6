/*
 * Drives the parts a browser tab with a folders outline and a details outline has in common: the
 * page widgets, cached service records, the folders tree, listing requests and transfer records.
 * Events followed on the scope update the caches first, and hooks that do next to nothing here
 * then let a derived tab change its rows. A listing request raises a pending count that an answer
 * lowers and an expired wait resets. makePage must run before the splitter and column set-up, and
 * a share gets a row only once its user and client are cached.
 */
#include "client/views/KRCommonTabController.h"

#include "client/shell/KRServiceFailure.h"
#include "client/views/KRBrowserDialogs.h"
#include "client/views/KRBrowserService.h"
#include "client/controls/KRActionButtonCell.h"
#include "client/controls/KRHeaderContainerView.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KRTabScope.h"
#include "client/views/KRDetailsModel.h"
#include "client/views/KRListingNotice.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatString.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSettings>
#include <QSplitter>
#include <QVBoxLayout>

#include <utility>

KR_DEFINE_LOGGER("KRCommonTabController")

namespace {

// Keeps one entry per record: a match found by getIndexofObject is overwritten in place, so the
// other entries keep their positions, and a record without a match goes to the end.
template <class T>
void replaceOrAppend(QVariantList& cache, const T& record)
{
    const qint32 index = SubscriptionInfoArrayAdditions::getIndexofObject(cache, record);
    if (index == RecordArray::kNotFound)
        cache.append(codableVariant(record));
    else
        cache[index] = codableVariant(record);
}

} // namespace

KRCommonTabController::KRCommonTabController(QObject* parent)
    : KRBaseTabController(parent), m_detailsRootNode(KRDetailsNode::node())
{
    // The notification's payload is ignored and a default configuration is passed, which is enough
    // because the handler does not read its argument. The same handler is also reached through the
    // scope's event, and running it twice does no harm as it only resets a value.
    m_connectObserver = NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("serviceDidConnectToDromo"), nullptr,
        [this](const NotificationCenter::Notification&) { serviceDidConnectToDromo(KRKavroConfiguration()); });
    m_forceSyncObserver = NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("forceSynchronization"), nullptr,
        [this](const NotificationCenter::Notification&) { handleForceSynchronization(); });
    // Without a QApplication there is no widget focus to follow, so the connection is skipped.
    // Focus moving to a widget other than the two outlines leaves m_lastFocusedPanel as it was, so
    // a click on a button or menu does not lose the panel.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        connect(application, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            // The panel of the two that had the focus last.
            if (now && now == m_sharesOutlineView)
                m_lastFocusedPanel = 1;
            else if (now && now == m_detailsOutlineView)
                m_lastFocusedPanel = 2;
        });
}

KRCommonTabController::~KRCommonTabController()
{
    // Both observer callbacks capture this, so they must be unregistered before the object goes; a
    // later notification would otherwise call into a destroyed controller. The focus connection
    // needs no such step, since this is its context object and Qt drops it.
    NotificationCenter::defaultCenter()->removeObserver(m_connectObserver);
    NotificationCenter::defaultCenter()->removeObserver(m_forceSyncObserver);
    m_detailsRootNode->removeChildren();
}

// The constructor does not call this, so the caches stay unfed by service events until it has run.
// Transfer progress is routed to the refresh methods rather than straight to the progress hooks,
// because they keep m_folderTransferDict current and decide whether an upload or a download owns
// the row.
void KRCommonTabController::followCommonServiceEvents()
{
    using E = KRServiceEvents;
    using T = KRCommonTabController;
    KRServiceEventsScope& events = scope()->events();
    events.follow(&E::setSubscriptionInfo, this, &T::setSubscriptionInfo);
    events.follow(&E::clientCreated, this, &T::clientCreated);
    events.follow(&E::localUserCreated, this, &T::localUserCreated);
    events.follow(&E::remoteUserCreated, this, &T::remoteUserCreated);
    events.follow(&E::monitorAvailable, this, &T::monitorAvailable);
    events.follow(&E::monitorDeleted, this, &T::monitorDeleted);
    events.follow(&E::serviceDidConnectToDromo, this, &T::serviceDidConnectToDromo);
    events.follow(&E::uploadProgressForFolder, this, &T::refreshUploadProgressForFolder);
    events.follow(&E::downloadProgressForFolder, this, &T::refreshDownloadProgressForFolder);
}

KRBrowserService* KRCommonTabController::service() const
{
    return KRBrowserService::getInstance();
}

KRBrowserDialogs* KRCommonTabController::dialogs() const
{
    return KRBrowserDialogs::getInstance();
}

// --- the page

bool KRCommonTabController::makePage(QWidget* parent, const PageNames& names)
{
    // The page is built once. A later call can only move it to another parent, and a null parent
    // leaves it where it is; the false result tells the caller that no new widgets were made and
    // one-time set-up must not be repeated.
    if (m_page) {
        if (parent && m_page->parentWidget() != parent)
            m_page->setParent(parent);
        return false;
    }
    m_page = new QWidget(parent);
    m_page->setObjectName(names.objectName);
    m_page->setAccessibleName(names.accessibleName);
    auto* layout = new QVBoxLayout(m_page);
    auto* top = new QHBoxLayout;
    m_actionButton = new KRActionButtonCell(m_page);
    m_actionButton->setAccessibleName(names.actionButton);
    m_actionButton->setPopupMode(QToolButton::InstantPopup);
    m_commStatus = new QLabel(m_page);
    m_commStatus->setAccessibleName(QStringLiteral("Communication status"));
    m_commStatusField = m_commStatus;
    top->addWidget(m_actionButton);
    top->addWidget(m_commStatus, 1);
    layout->addLayout(top);

    m_sharesDetailsSplit = new QSplitter(Qt::Horizontal, m_page);
    m_sharesOutlineView = new KRGroupingOutlineView;
    m_sharesOutlineView->setAccessibleName(names.foldersOutline);
    m_leftHeaderContainer = new KRHeaderContainerView(m_sharesDetailsSplit);
    m_leftHeaderContainer->setContainedView(m_sharesOutlineView);
    // The container places its view once; a layout keeps the outline filling it.
    auto* contained = new QVBoxLayout(m_leftHeaderContainer);
    // The top margin leaves room for the header the container draws, plus one pixel like the other
    // sides: a header height of 24 gives a top margin of 25.
    contained->setContentsMargins(1, int(m_leftHeaderContainer->getHeaderHeight()) + 1, 1, 1);
    contained->addWidget(m_sharesOutlineView);
    // The folders container must go in before the details outline: autosaveSplit addresses the two
    // by splitter index, 0 for folders and 1 for details.
    m_sharesDetailsSplit->addWidget(m_leftHeaderContainer);

    m_detailsOutlineView = new KRDetailsOutlineView(m_sharesDetailsSplit);
    m_detailsOutlineView->setAccessibleName(names.detailsOutline);
    m_sharesDetailsSplit->addWidget(m_detailsOutlineView);
    // Together with the minimum widths below, this stops a drag from hiding a panel; the 200
    // matches the limit in constrainSplitPosition.
    m_sharesDetailsSplit->setChildrenCollapsible(false);
    m_leftHeaderContainer->setMinimumWidth(200);
    m_detailsOutlineView->setMinimumWidth(200);
    layout->addWidget(m_sharesDetailsSplit, 1);
    return true;
}

// The name serves as both the splitter's object name and its settings key, so two tabs sharing a
// name would share one position. Call it once per page, after makePage, as each call adds another
// splitterMoved connection. The moved callback may be empty.
void KRCommonTabController::autosaveSplit(const QString& name, const std::function<void()>& moved)
{
    m_sharesDetailsSplit->setObjectName(name);
    // Stretch 0 for folders and 1 for details means that widening the window enlarges the details
    // panel while the folders panel keeps its width.
    m_sharesDetailsSplit->setStretchFactor(0, 0);
    m_sharesDetailsSplit->setStretchFactor(1, 1);
    const QByteArray state = QSettings().value(name).toByteArray();
    // The default sizes apply both when nothing was stored and when restoreState rejects the
    // stored bytes. They are not written back here; the settings change only once the user moves
    // the handle.
    if (state.isEmpty() || !m_sharesDetailsSplit->restoreState(state))
        m_sharesDetailsSplit->setSizes({kFoldersPanelWidth, QWIDGETSIZE_MAX});
    connect(m_sharesDetailsSplit, &QSplitter::splitterMoved, this, [this, name, moved] {
        QSettings().setValue(name, m_sharesDetailsSplit->saveState());
        if (moved)
            moved();
    });
}

void KRCommonTabController::setUpDetailsColumns()
{
    // The date and size columns as wide as their usual texts, the name a little wider, and
    // the kind in what is left: at the window's default size every column shows.
    const QFontMetrics metrics(m_detailsOutlineView->font());
    constexpr int kCellMargins = 16;
    QHeaderView* header = m_detailsOutlineView->header();
    // This floor is read back below as the starting width of the kind column, so changing 80 also
    // changes how narrow that stretched column can become.
    header->setMinimumSectionSize(80);
    m_detailsOutlineView->setColumnWidth(KRDetailsModel::NameColumn, kNameColumnWidth);
    m_detailsOutlineView->setColumnWidth(KRDetailsModel::DateModifiedColumn,
                                         metrics.horizontalAdvance(QStringLiteral("Yesterday, 12:59 PM")) + kCellMargins);
    m_detailsOutlineView->setColumnWidth(KRDetailsModel::SizeColumn,
                                         metrics.horizontalAdvance(QStringLiteral("1023.99 MB")) + kCellMargins);
    // The stretched kind never shrinks below the width it had when stretching began.
    m_detailsOutlineView->setColumnWidth(KRDetailsModel::TypeColumn, header->minimumSectionSize());
    header->setStretchLastSection(true);
}

// --- listings of the details panel

void KRCommonTabController::updateCommStatus()
{
    // The label exists only after makePage, while the count may change earlier, hence the check.
    // One pending request or several give the same text, and zero clears it.
    if (m_commStatus)
        m_commStatus->setText(numRequests() > 0 ? tr("KRCCCommunicating") : QString());
}

// Asks for one folder's listing, or queues the request while requests are held. A queued request
// does not count as pending and starts no wait; both happen when sendHeldListingRequests passes it
// through here again.
void KRCommonTabController::requestFileList(const QString& shareId, const QString& folder)
{
    hideListingNotice();
    const std::pair<QString, QString> request{shareId, folder};
    if (m_heldListingRequests) {
        // Asking for the same folder twice during a hold sends it once: A, B, A is queued as A, B.
        if (!m_heldListingRequests->contains(request))
            m_heldListingRequests->append(request);
        return;
    }
    // The service call comes first, so if it throws, the pending count, the request kept for a
    // retry and the wait all stay untouched. Counting before the call would leave a request
    // pending that no answer could clear.
    service()->getFileList(shareId, folder);
    statusIncRequests();
    m_lastListingRequest = request;
    m_listingWait.start(kListingWaitSeconds, false);
}

void KRCommonTabController::holdListingRequests()
{
    // A hold that is already active keeps its queue; calling emplace again would discard the
    // requests collected so far. Holds are not counted, so a single sendHeldListingRequests ends
    // them however often this was called.
    if (!m_heldListingRequests)
        m_heldListingRequests.emplace();
}

void KRCommonTabController::sendHeldListingRequests()
{
    if (!m_heldListingRequests)
        return;
    // The queue is taken out and the hold ended before the loop. With the hold still active,
    // requestFileList would put each request back into the queue instead of sending it.
    const QList<std::pair<QString, QString>> held = *std::exchange(m_heldListingRequests, std::nullopt);
    for (const auto& [shareId, folder] : held)
        requestFileList(shareId, folder);
}

// Must be called once for each answer to keep the pending count balanced. With two requests out,
// the first answer takes the count from 2 to 1 and the wait goes on; the second brings it to 0 and
// stops it. An answer that was not merged leaves a visible notice in place.
void KRCommonTabController::fileListAnswered(bool merged)
{
    statusDecRequests();
    if (numRequests() == 0)
        m_listingWait.stop();
    if (merged)
        hideListingNotice();
}

void KRCommonTabController::listingWaitExpired()
{
    // If every request was answered before the wait ran out, there is nothing to report.
    if (numRequests() == 0)
        return;
    KR_LOG_WARN(QStringLiteral("No listing came from the appliance within %1 seconds.").arg(kListingWaitSeconds));
    // Gives up on all pending requests at once, not just the latest, so the communication text
    // does not stay on for answers that may not come.
    statusResetRequests();
    // The panel of another user's backup says whose it is: nothing was asked for it.
    if (choosesOtherUsersBackup())
        return;
    if (KRListingNotice* notice = listingNotice())
        notice->showFor(KRListingNotice::Reason::NotAnswered);
}

KRListingNotice* KRCommonTabController::listingNotice()
{
    // Created on first use, because it sits on the details outline's viewport, which does not
    // exist before makePage. Until then the result is null, and callers must check for it.
    if (!m_listingNotice && m_detailsOutlineView)
        m_listingNotice = new KRListingNotice(m_detailsOutlineView->viewport(), [this] {
            // requestFileList takes its arguments by reference and assigns m_lastListingRequest,
            // so the retry works from a copy. Only the latest request sent is repeated, even if
            // several went unanswered.
            const auto request = m_lastListingRequest;
            KRServiceFailure::guard([&] {
                requestFileList(request.first, request.second);
            });
        });
    return m_listingNotice;
}

void KRCommonTabController::hideListingNotice()
{
    if (m_listingNotice)
        m_listingNotice->hide();
}

bool KRCommonTabController::isOtherUsersBackup(const ShareInfo& share)
{
    return m_otherUsersBackups.isOtherUsers(share, m_clientSubscriptions, presentUserId());
}

// Looks at both the selected row and m_currentShareNode, since either can be null and they need
// not be the same node; one of them being another user's backup is enough.
bool KRCommonTabController::choosesOtherUsersBackup() const
{
    const KRShareInfoViewNode* row = foldersPanelItem();
    return (row && row->isOtherUsersBackup()) || (m_currentShareNode && m_currentShareNode->isOtherUsersBackup());
}

void KRCommonTabController::showOtherUsersNotice(const ShareInfo& share)
{
    // Share types 0 and 3 get the backup wording, and every other type gets the share wording.
    const bool backup = share.getShareType() == 0 || share.getShareType() == 3;
    if (KRListingNotice* notice = listingNotice())
        notice->showFor(backup ? KRListingNotice::Reason::OtherUsersBackup : KRListingNotice::Reason::OtherUsersShare);
}

// --- hooks: the base's own behaviour

KRShareInfoViewNodePtr KRCommonTabController::createCreatedByNodeForFoldersPanel(const UserInfo&, const ClientInfo&)
{
    return nullptr;
}

KRShareInfoViewNodePtr KRCommonTabController::createFolderNodeForFoldersPanel(const ShareInfo& share, const UserInfo&,
                                                                              const ClientInfo&)
{
    // The exclusions of the share's backup, for the details panel to hide.
    const QString monitorId = share.getMonitorId();
    // This base hook makes no row: every path returns null, and its only effect is on the
    // exclusion cache. A share without a monitor, or whose monitor the service does not know,
    // leaves that cache unchanged.
    if (monitorId.isEmpty())
        return nullptr;
    const std::optional<KRMonitoredFolder> folder = service()->getFolderWithMonitorId(monitorId);
    if (!folder)
        return nullptr;
    QStringList excluded;
    for (const QVariant& entry : folder->getExcludedFolders().toList())
        excluded.append(entry.toMap().value(QStringLiteral("excludedRelpath")).toString());
    // A monitor whose exclusions were all lifted loses its entry, so an old list cannot go on
    // hiding folders; a missing key therefore means nothing is known to be excluded.
    if (excluded.isEmpty())
        m_excludedRelpathsClientCache.remove(monitorId);
    else
        m_excludedRelpathsClientCache.insert(monitorId, excluded);
    return nullptr;
}

void KRCommonTabController::modifyFolderNodeForFoldersPanel(KRShareInfoViewNode*, const ShareInfo&, const UserInfo&,
                                                            const ClientInfo&)
{
}
// Empty defaults for derived tabs. setSubscriptionInfo calls the subscription hooks only after
// m_clientSubscriptions has changed, so an override can read the new state from that list.
void KRCommonTabController::updateFolderNodeUsingSubscriptionInfo(const SubscriptionInfo&) {}
void KRCommonTabController::removeFolderNodeUsingSubscriptionInfo(const SubscriptionInfo&) {}
void KRCommonTabController::refreshFolderNode(const ShareInfo&) {}
void KRCommonTabController::uploadProgressForFolder(const KRFolderTransferInformation&) {}
void KRCommonTabController::downloadProgressForFolder(const KRFolderTransferInformation&) {}

// --- cache events

void KRCommonTabController::setSubscriptionInfo(const SubscriptionInfo& subscription)
{
    KR_LOG_INFO(QStringLiteral("Setting subscription with Id = %1, path = %2, action = %3.")
                    .arg(subscription.getId(), subscription.getLocalPath(), subscription.getActionAsString()));
    const qint32 index = SubscriptionInfoArrayAdditions::getIndexOfSubscriptionId(m_clientSubscriptions, subscription.getId());
    switch (subscription.getAction()) {
    case 1:
    case 2:
        // Actions 1 and 2 are treated alike, so a repeated add does not create a duplicate and a
        // change to an id not yet cached adds it.
        if (index == RecordArray::kNotFound)
            m_clientSubscriptions.append(codableVariant(subscription));
        else
            m_clientSubscriptions[index] = codableVariant(subscription);
        updateFolderNodeUsingSubscriptionInfo(subscription);
        break;
    case 3:
        // Removing an id that is not cached does nothing, and the hook is not called, so an
        // override sees each removal only for a subscription that was in the list.
        if (index != RecordArray::kNotFound) {
            m_clientSubscriptions.removeAt(index);
            removeFolderNodeUsingSubscriptionInfo(subscription);
        }
        break;
    default:
        break;
    }
}

void KRCommonTabController::clientCreated(const ClientInfo& client)
{
    KR_LOG_INFO(QStringLiteral("Client created. Client id = %1, client name = %2").arg(client.getId(), client.getName()));
    replaceOrAppend(m_allClients, client);
}

void KRCommonTabController::localUserCreated(const UserInfo& user)
{
    KR_LOG_INFO(QStringLiteral("User created. User id = %1, user name = %2").arg(user.getId(), user.getName()));
    // addOrModifyNodeToFoldersPanel looks up a share's creator here and then the creator's client
    // in m_allClients. A share handled before both have arrived is logged and gets no row.
    replaceOrAppend(m_localUsers, user);
}

void KRCommonTabController::remoteUserCreated(const UserInfo& user)
{
    KR_LOG_INFO(QStringLiteral("Remote user created. User email = %1.").arg(user.getEmail()));
    replaceOrAppend(m_remoteUsers, user);
}

void KRCommonTabController::monitorAvailable(const MonitorInfo& monitor)
{
    KR_LOG_INFO(QStringLiteral("Monitor available. Monitor id = %1, monitor name = %2.").arg(monitor.getId(), monitor.getName()));
    replaceOrAppend(m_monitors, monitor);
}

void KRCommonTabController::monitorDeleted(const QVariant& monitorId)
{
    KR_LOG_INFO(QStringLiteral("Monitor deleted. Monitor id = %1.").arg(monitorId.toString()));
    // The id arrives as a variant and is compared as text, with case significant. An id that is
    // not cached changes nothing.
    const qint32 index = RecordArray::indexOf<MonitorInfo>(
        m_monitors, [&](const MonitorInfo& monitor) { return monitor.getId() == monitorId.toString(); });
    if (index != RecordArray::kNotFound)
        m_monitors.removeAt(index);
}

void KRCommonTabController::serviceDidConnectToDromo(const KRKavroConfiguration&)
{
    m_lastExpandedUsers.reset();
}

// --- folders panel

void KRCommonTabController::addOrModifyNodeToFoldersPanel(const ShareInfo& share, const KRNodePtr& root,
                                                          KRGroupingOutlineView* folderOV)
{
    // The tree has two levels: root, then a heading whose id is the creator's user id, then rows
    // whose ids are share ids. Everything needed is looked up before the tree is touched, so a
    // share with no creator, user or client leaves it unchanged.
    const QString creatorId = share.getLocalCreatorId();
    if (creatorId.isEmpty()) {
        KR_LOG_ERROR(QStringLiteral("The shareInfo named %1 doesn't have a localCreatorId").arg(share.getName()));
        return;
    }
    const std::optional<UserInfo> user = UserInfoArrayAdditions::userInfoForId(m_localUsers, creatorId);
    const std::optional<ClientInfo> client =
        user ? ClientInfoArrayAdditions::clientInfoForId(m_allClients, user->getClientId()) : std::nullopt;
    if (!user || !client) {
        KR_LOG_ERROR(QStringLiteral("Could not get userInfo and clientInfo for share named %1.").arg(share.getName()));
        return;
    }
    // The highlighted row is remembered by node id, not by row number, because the insertion and
    // sorting below can move it: a new row above turns row 4 into row 5.
    QVariant remembered;
    if (folderOV && folderOV->getHighlightedRow() != -1)
        if (KRNode* item = KRNodeTreeModel::nodeAtRow(folderOV, folderOV->getHighlightedRow()))
            remembered = item->getId();

    auto reselect = [&] {
        if (!folderOV)
            return;
        if (remembered.isValid())
            for (int row = 0; row < folderOV->numberOfRows(); ++row)
                if (KRNode::idsEqual(KRNodeTreeModel::nodeAtRow(folderOV, row)->getId(), remembered)) {
                    folderOV->selectRowIndexes({row}, false);
                    break;
                }
        folderOV->reloadData();
    };

    // A childById result equal to the node being searched is treated as not found. Without this
    // check the root could be taken for a heading; the share lookup below guards against the
    // heading in the same way.
    KRNodePtr heading = root->childById(creatorId, false);
    if (heading == root)
        heading = nullptr;
    if (!heading) {
        // The base hook returns null, so without an override the method stops here after
        // refreshing the view.
        heading = createCreatedByNodeForFoldersPanel(*user, *client);
        if (!heading) {
            KR_LOG_ERROR(QStringLiteral("Could not get userNode for share named %1.").arg(share.getName()));
            if (folderOV)
                folderOV->reloadData();
            reselect();
            return;
        }
        root->addChild(heading);
    }
    bool expandHeading = false;
    KRNodePtr row = heading->childById(share.getId(), false);
    if (row == heading)
        row = nullptr;
    if (row) {
        // An existing row is updated in place, which keeps the node's identity. Only a newly made
        // row can open its heading, and only under the present user, so updates do not reopen a
        // group the user has closed.
        modifyFolderNodeForFoldersPanel(KRShareInfoViewNode::cast(row.get()), share, *user, *client);
    } else if (KRShareInfoViewNodePtr made = createFolderNodeForFoldersPanel(share, *user, *client)) {
        heading->addChild(made);
        expandHeading = creatorId.compare(presentUserId(), Qt::CaseInsensitive) == 0;
    } else {
        KR_LOG_ERROR(QStringLiteral("Could not get create shareNode for share named %1.").arg(share.getName()));
    }
    if (KRShareInfoViewNode* headingRow = KRShareInfoViewNode::cast(heading.get()))
        headingRow->sortByShareName(true);
    if (KRShareInfoViewNode* rootRow = KRShareInfoViewNode::cast(root.get()))
        rootRow->sortByUserCompName(true, presentUserId());
    if (folderOV) {
        // Reloads after adding and sorting but before expanding, so that the view already knows a
        // heading or row added above when its index is requested.
        folderOV->reloadData();
        if (expandHeading)
            folderOV->expandItem(KRNodeTreeModel::indexOfNode(folderOV, heading.get()), true);
    }
    reselect();
}

void KRCommonTabController::removeNodeFromFoldersPanel(const ShareInfo& share, const KRNodePtr& root,
                                                       KRGroupingOutlineView* folderOV, KRDetailsOutlineView*)
{
    // Finds the row by the same heading and share ids that addOrModifyNodeToFoldersPanel used. If
    // either is missing, the tree and the view are left alone.
    KRNodePtr heading = root->childById(share.getLocalCreatorId(), false);
    KRNodePtr row = heading && heading != root ? heading->childById(share.getId(), false) : nullptr;
    if (!heading || heading == root || !row || row == heading) {
        KR_LOG_WARN(QStringLiteral("Folder node not found for share with id = %1 and name = %2").arg(share.getId(), share.getName()));
        return;
    }
    // Must be read before removeChild, since afterwards the row number may point at a different
    // node.
    const int selected = folderOV ? folderOV->selectedRow() : -1;
    const bool wasSelected = selected != -1 && KRNodeTreeModel::nodeAtRow(folderOV, selected) == row.get();
    heading->removeChild(row);
    QVariant remembered;
    if (folderOV) {
        folderOV->reloadData();
        // If the removed row was selected, the selection moves to the row above: 5 becomes 4.
        // Otherwise the highlighted node's id is remembered so that it can be found again after
        // the rows have shifted.
        if (wasSelected)
            folderOV->selectRowIndexes({selected - 1}, false);
        else if (selected != -1 && folderOV->getHighlightedRow() != -1)
            if (KRNode* item = KRNodeTreeModel::nodeAtRow(folderOV, folderOV->getHighlightedRow()))
                remembered = item->getId();
    }
    KRShareInfoViewNode* headingRow = KRShareInfoViewNode::cast(heading.get());
    // A heading that has lost its last share goes too, except the present user's, which stays even
    // when empty. If the heading itself is selected, the selection moves up before the node is
    // removed.
    if (heading->childrenCount() == 0 && !(headingRow && isPresentUser(headingRow->userInfo()))) {
        if (folderOV && folderOV->selectedRow() != -1 && KRNodeTreeModel::nodeAtRow(folderOV, folderOV->selectedRow()) == heading.get())
            folderOV->selectRowIndexes({folderOV->selectedRow() - 1}, false);
        root->removeChild(heading);
    }
    if (!folderOV)
        return;
    folderOV->reloadData();
    // Searching by id allows for one or two vanished rows: a node at row 7 ends up at 6 when only
    // a share above it went, and at 5 when that share's heading went as well.
    if (remembered.isValid())
        for (int r = 0; r < folderOV->numberOfRows(); ++r)
            if (KRNode::idsEqual(KRNodeTreeModel::nodeAtRow(folderOV, r)->getId(), remembered)) {
                folderOV->selectRowIndexes({r}, false);
                break;
            }
    folderOV->reloadData();
}

void KRCommonTabController::resizeShareOutlineView()
{
    if (KRGroupingOutlineView* outline = getFoldersOutlineView()) {
        outline->reloadData();
        outline->recalculateGrid();
    }
}

// Also true when no row is selected. Headings are recognised by having no shareInfo, so callers
// wanting a real heading must check the selection themselves.
bool KRCommonTabController::isCreatedByNodeSelected() const
{
    const KRShareInfoViewNode* item = foldersPanelItem();
    return !item || !item->shareInfo();
}

// False if either user is unknown, so two missing users do not count as the same one. Ids are
// compared without regard to case.
bool KRCommonTabController::isPresentUser(const std::optional<UserInfo>& user) const
{
    return user && m_presentUser && user->getId().compare(m_presentUser->getId(), Qt::CaseInsensitive) == 0;
}

void KRCommonTabController::expandGroupOfUserNode(KRShareInfoViewNode* node)
{
    KRGroupingOutlineView* outline = getFoldersOutlineView();
    if (!outline || !node || !node->userInfo())
        return;
    // Walks upwards from the row just above the node, as a heading comes before its shares, and
    // stops at the nearest row whose id is the user's. That heading is selected and scrolled into
    // view; if none matches, nothing changes.
    for (int row = KRNodeTreeModel::rowForNode(outline, node) - 1; row >= 0; --row) {
        KRNode* item = KRNodeTreeModel::nodeAtRow(outline, row);
        if (item && item->getId().toString().compare(node->userInfo()->getId(), Qt::CaseInsensitive) == 0) {
            outline->selectRowIndexes({row}, true);
            outline->scrollRowToVisible(row);
            return;
        }
    }
}

// Keeps at least 200 on each side of the divider. With width 1000 and a divider of 8, a proposed
// 100 becomes 200, 900 becomes 792 and 500 stays. Both limits can hold only if the width is at
// least 400 plus the divider.
double KRCommonTabController::constrainSplitPosition(double proposed, double width, double dividerThickness)
{
    if (proposed < 200)
        return 200;
    if (width - dividerThickness - proposed < 200)
        return width - dividerThickness - 200;
    return proposed;
}

// Can return null, for instance before the outline exists, so callers check the result before
// using it.
KRShareInfoViewNode* KRCommonTabController::foldersPanelItem() const
{
    KRGroupingOutlineView* outline = getFoldersOutlineView();
    return outline ? KRShareInfoViewNode::cast(KRNodeTreeModel::nodeAtRow(outline, outline->selectedRow())) : nullptr;
}

// --- transfer bookkeeping

void KRCommonTabController::constructFolderTransferDict(const QVariantList& records)
{
    // The records replace the whole dictionary instead of being merged into it, so transfers
    // missing from the new list are forgotten. Elements that do not decode to a transfer record
    // are skipped.
    m_folderTransferDict.clear();
    for (const QVariant& element : records)
        if (const auto* record = codableFromVariant<KRFolderTransferInformation>(element))
            setFolderTransfer(*record);
}

void KRCommonTabController::setFolderTransfer(const KRFolderTransferInformation& record)
{
    // Records are keyed by monitor id and then subscription id. A later record for the same pair
    // replaces the earlier one, so only the latest progress is kept.
    m_folderTransferDict[record.getMonitorId()].insert(record.getSubscriptionId(), record);
}

void KRCommonTabController::removeFolderTransfer(const KRFolderTransferInformation& record)
{
    auto monitor = m_folderTransferDict.find(record.getMonitorId());
    if (monitor == m_folderTransferDict.end())
        return;
    monitor->remove(record.getSubscriptionId());
    // Drops the monitor's entry along with its last record, so finished transfers do not leave
    // empty inner maps behind.
    if (monitor->isEmpty())
        m_folderTransferDict.erase(monitor);
}

QList<KRFolderTransferInformation> KRCommonTabController::folderTransferListForMonitorId(const QString& monitorId) const
{
    return m_folderTransferDict.value(monitorId).values();
}

// Operation type 0 marks an upload and 1 a download. Both lookups return the first match, and
// nothing if the monitor has no record of that type.
std::optional<KRFolderTransferInformation> KRCommonTabController::folderUploadInfoForMonitorId(const QString& monitorId) const
{
    for (const KRFolderTransferInformation& record : folderTransferListForMonitorId(monitorId))
        if (record.getOperationType().toInt() == 0)
            return record;
    return std::nullopt;
}

std::optional<KRFolderTransferInformation> KRCommonTabController::folderDownloadInfoForMonitorId(const QString& monitorId) const
{
    for (const KRFolderTransferInformation& record : folderTransferListForMonitorId(monitorId))
        if (record.getOperationType().toInt() == 1)
            return record;
    return std::nullopt;
}

void KRCommonTabController::refreshUploadProgressForFolder(const KRFolderTransferInformation& record)
{
    // A valid finish date means the transfer is over. The dictionary is updated even when the row
    // is not, so that refreshDownloadProgressForFolder can later show the upload's latest state.
    if (record.getFinishDate().isValid())
        removeFolderTransfer(record);
    else
        setFolderTransfer(record);
    // A restore of the same backup has the row.
    if (folderDownloadInfoForMonitorId(record.getMonitorId()))
        return;
    // A finished upload is passed on too, which lets the hook show the end of the transfer.
    uploadProgressForFolder(record);
}

void KRCommonTabController::refreshDownloadProgressForFolder(const KRFolderTransferInformation& record)
{
    // Unlike an upload, a download reaches its hook unconditionally and before the dictionary
    // changes, so an override that reads the dictionary still sees the previous record.
    downloadProgressForFolder(record);
    if (!record.getFinishDate().isValid()) {
        setFolderTransfer(record);
        return;
    }
    removeFolderTransfer(record);
    // Gives the row back to an upload that went on underneath. If upload s1 and download s2 share
    // a monitor, s1's records are stored without being shown; when s2 finishes, it is removed and
    // the last stored s1 record is shown at once.
    if (const std::optional<KRFolderTransferInformation> upload = folderUploadInfoForMonitorId(record.getMonitorId()))
        uploadProgressForFolder(*upload);
}
