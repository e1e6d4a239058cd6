// The Web Access tab's outline: the present user's row and one row per backup of that user,
// built in full from the held records, and kept current by each share the service reports.

#include "client/controls/ImageFactory.h"
#include "client/shell/KRServiceFailure.h"
#include "client/views/KRCommonUserController.h"
#include "client/views/KRGroupingOutlineView.h"
#include "client/views/KRNodeTreeModel.h"
#include "client/webaccess/KRWebAccessTabController.h"
#include "client/webaccess/KRWebAccessViewController.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"

KR_DEFINE_LOGGER("KRWebAccessTabController")

namespace {
constexpr int kServiceOK = 6;
constexpr int kWebUserCreated = 2;
// processShare() takes this action as a removal; a share with another action, such as 2 for a
// modification, goes to the add-or-modify path.
constexpr int kDeleteAction = 3;
constexpr int kLocalBackup = 0;

// Ids match whatever their letter case. Two empty strings match as well, which is why
// addOrModifyNodeToFoldersPanel() turns away an empty creator id before comparing.
bool sameId(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The cast is unchecked: node must be non-null and a KRWebAccessNode, as the nodes created in this
// code are.
KRWebAccessNode& webNode(const KRNodePtr& node)
{
    return static_cast<KRWebAccessNode&>(*node);
}
}

// A share gets a row only if it was created by the present user and has share type 0. With no
// present user the answer is false for every share.
bool KRWebAccessTabController::showShareInWebAccess(const ShareInfo& share) const
{
    return m_presentUser && share.isUserCreator(m_presentUser->getId()) && share.getShareType() == kLocalBackup;
}

QMap<QString, QList<ShareInfo>> KRWebAccessTabController::buildSharesByUserMap() const
{
    QMap<QString, QList<ShareInfo>> sharesByUser;
    for (const QVariant& element : m_shares) {
        const ShareInfo* share = codableFromVariant<ShareInfo>(element);
        if (!share || !showShareInWebAccess(*share))
            continue;
        // Creator ids compare without regard to case: one user's backups stay together
        // under the first spelling met.
        QString key = share->getLocalCreatorId();
        // With "AB12" already a key, a share from "ab12" finds it here and joins that list. At
        // most one key can match, as a new key is added only when none did, and the insertion
        // waits until the loop's iterators are finished.
        for (auto it = sharesByUser.cbegin(); it != sharesByUser.cend(); ++it)
            if (sameId(it.key(), key))
                key = it.key();
        sharesByUser[key].append(*share);
    }
    return sharesByUser;
}

KRWebAccessNodePtr KRWebAccessTabController::createCreatedByNodeForWebAccess(const UserInfo& user,
                                                                             const ClientInfo& client) const
{
    KRWebAccessNodePtr node = KRWebAccessNode::node();
    std::shared_ptr<KRCommonUserController> controller = KRCommonUserController::controller();
    const bool present = m_presentUser && sameId(user.getId(), m_presentUser->getId());
    controller->getView()->setCreatedByText(user.getName(), client.getName(), present);
    node->setWebAccessCreatedByViewController(controller);
    node->setUserInfo(user);
    node->setClientInfo(client);
    node->setIsPresentUser(present);
    // The row is looked up with childById() and a share's creator id, so the node has to carry the
    // user's id for later shares to find it.
    node->setId(user.getId());
    return node;
}

KRWebAccessNodePtr KRWebAccessTabController::createFolderNodeForWebAccess(const ShareInfo& share,
                                                                          const UserInfo& user,
                                                                          const ClientInfo& client) const
{
    KRWebAccessNodePtr node = KRWebAccessNode::node();
    std::shared_ptr<KRWebAccessViewController> controller = KRWebAccessViewController::controller();
    const bool accessEnabled = m_webUserInfo && share.containsRemoteUser(m_webUserInfo->getEmail());
    const bool present = m_presentUser && sameId(share.getLocalCreatorId(), m_presentUser->getId());
    controller->setDelegate(const_cast<KRWebAccessTabController*>(this));
    node->setShareInfo(share);
    node->setUserInfo(user);
    node->setClientInfo(client);
    node->setWebAccessViewController(controller);
    node->setId(share.getId());
    node->setIsPresentUser(present);
    node->setIsAccessEnabled(accessEnabled);
    const bool deleted = share.getIsDeleted().toBool();
    // Two choices combine: a deleted backup of the present user gets Backup_16_16_Deleted.tif, a
    // live share of someone else ShareMedium_16_16.tif. If the image comes back null, the row
    // keeps the globe set by controller().
    const char* icon = present ? (deleted ? "Backup_16_16_Deleted.tif" : "Backup_16_16.tif")
                               : (deleted ? "ShareMedium_16_16_deleted.tif" : "ShareMedium_16_16.tif");
    controller->setWebAccessImage(ImageFactory::getInstance()->imageFromBundle(QString::fromLatin1(icon)));
    node->updateNode();
    return node;
}

// The model learns of the changed tree before the view rereads it and recomputes its layout. Row
// numbers from before the call may be stale afterwards, so callers remember ids and select again.
void KRWebAccessTabController::reloadOutline()
{
    m_model->treeChanged();
    m_webAccessOutlineView->reloadData();
    m_webAccessOutlineView->recalculateGrid();
}

// Recurses only into children that have children of their own, since a folder row without any
// needs no expanding.
void KRWebAccessTabController::expandWithChildren(const KRNodePtr& node)
{
    m_webAccessOutlineView->expandItem(m_model->indexForNode(node.get()));
    for (int i = 0; i < node->childrenCount(); ++i)
        if (node->childAtIndex(i)->childrenCount() > 0)
            expandWithChildren(node->childAtIndex(i));
}

// Walks the rows from the top and stops at the first match; with no match the selection is left
// alone.
void KRWebAccessTabController::selectFirstRow(const std::function<bool(KRWebAccessNode&)>& matches)
{
    for (int row = 0; row < m_webAccessOutlineView->numberOfRows(); ++row)
        if (KRWebAccessNode* node = nodeAtRow(row); node && matches(*node)) {
            selectRow(row);
            return;
        }
}

// An id survives a rebuild in which row numbers shift. The string is empty when no row is
// highlighted or the row has no node.
QString KRWebAccessTabController::highlightedNodeId() const
{
    const int row = m_webAccessOutlineView->getHighlightedRow();
    const KRWebAccessNode* node = row == -1 ? nullptr : nodeAtRow(row);
    return node ? node->getId().toString() : QString();
}

void KRWebAccessTabController::refreshShares()
{
    KRServiceFailure::guard(
        [&] {
            // Emptying comes before the checks below, so a lost connection or a missing account
            // leaves an empty outline instead of outdated rows.
            m_sharesRootNode->removeChildren();
            m_model->reload();
            m_webAccessOutlineView->reloadData();
            m_webAccessOutlineView->recalculateGrid();
            if (stateCode() != kServiceOK || webUserStatus() != kWebUserCreated || !m_presentUser)
                return;
            const QMap<QString, QList<ShareInfo>> sharesByUser = buildSharesByUserMap();
            KRWebAccessNodePtr userNode;
            for (auto it = sharesByUser.cbegin(); it != sharesByUser.cend() && !userNode; ++it) {
                if (!sameId(it.key(), m_presentUser->getId()))
                    continue;
                // The creator leads to the user record and that record's client id to the client;
                // if either is absent, no folder rows are built and the fallback below takes over.
                const std::optional<UserInfo> user = UserInfoArrayAdditions::userInfoForId(m_localUsers, it.key());
                const std::optional<ClientInfo> client =
                    user ? ClientInfoArrayAdditions::clientInfoForId(m_clients, user->getClientId()) : std::nullopt;
                if (!user || !client)
                    continue;
                userNode = createCreatedByNodeForWebAccess(*user, *client);
                for (const ShareInfo& share : it.value())
                    userNode->addChild(createFolderNodeForWebAccess(share, *user, *client));
                userNode->sortByShareName(true);
            }
            // Reached when the user has no qualifying backups or a record was not found: a bare
            // user row is shown, with blank client data if m_presentClient is unset.
            if (!userNode)
                userNode = createCreatedByNodeForWebAccess(*m_presentUser, m_presentClient.value_or(ClientInfo()));
            m_sharesRootNode->addChild(userNode);
            m_sharesRootNode->sortByUserCompName(true, m_presentUser->getId());
            m_model->reload();
            m_webAccessOutlineView->reloadData();
            m_webAccessOutlineView->recalculateGrid();
            if (!m_lastExpandedUsers) {
                m_webAccessOutlineView->expandItem(m_model->indexForNode(userNode.get()));
            } else {
                for (const QString& userId : *m_lastExpandedUsers)
                    for (int i = 0; i < m_sharesRootNode->childrenCount(); ++i) {
                        const KRNodePtr child = m_sharesRootNode->childAtIndex(i);
                        if (webNode(child).userInfo() && webNode(child).userInfo()->getId() == userId) {
                            expandWithChildren(child);
                            break;
                        }
                    }
            }
            // A selected item takes precedence over a selected user. This follows the expansion
            // because selectFirstRow() searches the outline's rows.
            if (!m_selectedItem.isEmpty())
                selectFirstRow([this](KRWebAccessNode& node) {
                    return node.shareInfo() && node.shareInfo()->getId() == m_selectedItem;
                });
            else if (!m_selectedUser.isEmpty())
                selectFirstRow([this](KRWebAccessNode& node) {
                    return node.userInfo() && node.userInfo()->getId() == m_selectedUser;
                });
        },
        [&] {
            m_webAccessOutlineView->reloadData();
            m_webAccessOutlineView->recalculateGrid();
        });
}

// Alters the tree alone: m_shares stays as it is, and a later refreshShares() builds from that
// list. Shares that arrive before the service and account are ready are dropped here.
void KRWebAccessTabController::processShare(const ShareInfo& share)
{
    if (stateCode() != kServiceOK || webUserStatus() != kWebUserCreated)
        return;
    if (share.getAction() == kDeleteAction)
        removeNodeFromFoldersPanel(share);
    else
        addOrModifyNodeToFoldersPanel(share);
}

void KRWebAccessTabController::addOrModifyNodeToFoldersPanel(const ShareInfo& share)
{
    if (share.getLocalCreatorId().isEmpty()) {
        // Checked first: a share without creator would otherwise count as everybody's.
        KR_LOG_ERROR(QStringLiteral("The shareInfo named %1 doesn't have a localCreatorId").arg(share.getName()));
        return;
    }
    if (!m_presentUser || !sameId(share.getLocalCreatorId(), m_presentUser->getId()))
        return;
    const std::optional<UserInfo> user = UserInfoArrayAdditions::userInfoForId(m_localUsers, share.getLocalCreatorId());
    const std::optional<ClientInfo> client =
        user ? ClientInfoArrayAdditions::clientInfoForId(m_clients, user->getClientId()) : std::nullopt;
    if (!user || !client) {
        KR_LOG_ERROR(QStringLiteral("Could not get userInfo and clientInfo for share named %1.").arg(share.getName()));
        return;
    }
    // Taken before a node is replaced, because the reload below can move or lose the highlight.
    const QString highlighted = highlightedNodeId();
    const bool shown = showShareInWebAccess(share);
    KRNodePtr userNode = m_sharesRootNode->childById(share.getLocalCreatorId(), false);
    if (userNode == m_sharesRootNode)
        userNode.reset();
    // A missing user row is created only for a share that will be shown; otherwise a hidden share
    // would leave an empty row behind.
    if (!userNode) {
        if (!shown) {
            KR_LOG_INFO(QStringLiteral("Share with id = %1 and name = %2 will not be shown")
                            .arg(share.getId(), share.getName()));
            return;
        }
        userNode = createCreatedByNodeForWebAccess(*user, *client);
        m_sharesRootNode->addChild(userNode);
    }
    KRNodePtr folder = userNode->childById(share.getId(), false);
    if (folder == userNode)
        folder.reset();
    bool expand = false;
    // An existing folder is rebuilt rather than updated, so its row comes wholly from the new
    // record; it keeps the same id, by which the highlight is found again. One that no longer
    // qualifies is removed, and only a newly added one opens the user's row.
    if (folder && shown) {
        userNode->removeChild(folder);
        userNode->addChild(createFolderNodeForWebAccess(share, *user, *client));
    } else if (folder) {
        removeNodeFromFoldersPanel(share);
    } else if (shown) {
        userNode->addChild(createFolderNodeForWebAccess(share, *user, *client));
        expand = true;
    }
    webNode(userNode).sortByShareName(true);
    m_sharesRootNode->sortByUserCompName(true, m_presentUser->getId());
    reloadOutline();
    if (!highlighted.isEmpty())
        selectFirstRow([&](KRWebAccessNode& node) { return sameId(node.getId().toString(), highlighted); });
    if (expand)
        expandWithChildren(userNode);
}

void KRWebAccessTabController::removeNodeFromFoldersPanel(const ShareInfo& share)
{
    if (!m_presentUser || !sameId(share.getLocalCreatorId(), m_presentUser->getId()))
        return;
    KRNodePtr userNode = m_sharesRootNode->childById(share.getLocalCreatorId(), false);
    KRNodePtr folder = userNode && userNode != m_sharesRootNode ? userNode->childById(share.getId(), false) : nullptr;
    if (!folder || folder == userNode) {
        KR_LOG_WARN(QStringLiteral("Folder node not found for share with id = %1 and name = %2")
                        .arg(share.getId(), share.getName()));
        return;
    }
    // The selection is compared with the folder while its node is still in the tree. Afterwards
    // the row above takes over: removing selected row 3 selects row 2, and since the user's row
    // stands above its folders, row - 1 is not negative.
    const int row = selectedRow();
    const bool wasSelected = row != -1 && nodeAtRow(row) == folder.get();
    // Another selected row is remembered by id, as the rows below the removed folder move up by
    // one.
    const QString keep = !wasSelected && row != -1 ? highlightedNodeId() : QString();
    userNode->removeChild(folder, false);
    reloadOutline();
    if (wasSelected)
        selectRow(row - 1);
    else if (!keep.isEmpty())
        selectFirstRow([&](KRWebAccessNode& node) { return node.getId().toString() == keep; });
}
