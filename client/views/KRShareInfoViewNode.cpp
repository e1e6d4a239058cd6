/*
 * Answers questions about one row from the records it carries, and puts rows in order. The user,
 * client and share records are optional, so a query tests for its record first; without one it
 * gives false or a null text, but a row without a share counts as deleted. Both sorts walk the
 * whole subtree, leave alone a node whose children are not marked unsorted, and clear that mark
 * after sorting.
 */
#include "client/views/KRShareInfoViewNode.h"

#include "client/views/KRShareSorting.h"
#include "core/util/ArraySorting.h"

namespace {
// Keeps just the direction of a comparison: QString::compare may give -7, which becomes -1.
int sign(int order)
{
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The cast is unchecked: a child of another node class must not be put under such a node.
const KRShareInfoViewNode& shareNode(const KRNodePtr& node)
{
    return static_cast<const KRShareInfoViewNode&>(*node);
}
}

KRShareInfoViewNodePtr KRShareInfoViewNode::node()
{
    return std::make_shared<KRShareInfoViewNode>();
}

void KRShareInfoViewNode::setLastProgressDate(const QDateTime& date)
{
    if (!date.isNull())
        m_lastProgressDate = date;
}

bool KRShareInfoViewNode::belongsToThePresentUser(const QString& userId) const
{
    return m_userInfo && m_userInfo->caseInsensitiveEqualsId(userId);
}

bool KRShareInfoViewNode::belongsToThePresentClient(const QString& clientId) const
{
    return m_clientInfo && m_clientInfo->caseInsensitiveEqualsId(clientId);
}

bool KRShareInfoViewNode::containsPresentClient(const QString& clientId) const
{
    return m_shareInfo && m_shareInfo->containsClientId(clientId);
}

bool KRShareInfoViewNode::containsPresentUser(const QString& userId, const QString& clientId) const
{
    return m_shareInfo && m_shareInfo->containsUserId(userId, clientId);
}

bool KRShareInfoViewNode::isShareDeleted() const
{
    return !m_shareInfo || m_shareInfo->getIsDeleted().toBool();
}

bool KRShareInfoViewNode::hasPermission(qint32 bit) const
{
    return m_shareInfo && (m_shareInfo->getSharePermission() & bit) != 0;
}

QString KRShareInfoViewNode::userName() const
{
    return m_userInfo ? m_userInfo->getName() : QString();
}

QString KRShareInfoViewNode::userId() const
{
    return m_userInfo ? m_userInfo->getId() : QString();
}

QString KRShareInfoViewNode::computerName() const
{
    return m_clientInfo ? m_clientInfo->getName() : QString();
}

void KRShareInfoViewNode::sortByShareName(bool ascending)
{
    // A caller that changes the direction has to mark the children unsorted first, as a node
    // without the mark is skipped whatever the direction.
    if (m_isSortDirty) {
        ArraySorting::sortUsingSelector(
            m_children,
            [](const KRNodePtr& later, const KRNodePtr& earlier) {
                return shareNode(later).shareNameSorting(shareNode(earlier));
            },
            ascending);
        m_isSortDirty = false;
    }
    for (const KRNodePtr& child : std::as_const(m_children))
        static_cast<KRShareInfoViewNode&>(*child).sortByShareName(ascending);
}

void KRShareInfoViewNode::sortByUserCompName(bool ascending, const QString& topUserId)
{
    m_topUserId = topUserId;
    // The children go first because the comparison below reads m_topUserId from them; sorted
    // before this loop, they would be compared with an old id.
    for (const KRNodePtr& child : std::as_const(m_children))
        static_cast<KRShareInfoViewNode&>(*child).sortByUserCompName(ascending, topUserId);
    if (m_isSortDirty) {
        ArraySorting::sortUsingSelector(
            m_children,
            [](const KRNodePtr& later, const KRNodePtr& earlier) {
                return shareNode(later).userCompNameSorting(shareNode(earlier));
            },
            ascending);
        m_isSortDirty = false;
    }
}

int KRShareInfoViewNode::shareNameSorting(const KRShareInfoViewNode& other) const
{
    // Rows without a share (user rows) stand as shares without a name.
    return KRShareSorting::shareNameSorting(m_shareInfo.value_or(ShareInfo()), other.m_shareInfo.value_or(ShareInfo()));
}

int KRShareInfoViewNode::userCompNameSorting(const KRShareInfoViewNode& other) const
{
    const int byName = sign(QString::compare(userName(), other.userName(), Qt::CaseInsensitive));
    // The top user is tested before the name counts: when "Ann" is compared with the top user
    // "Zoe", the result is 1 and Ann comes after.
    if (other.userId() == m_topUserId)
        return 1;
    if (userId() == m_topUserId)
        return -1;
    if (byName != 0)
        return byName;
    return sign(QString::compare(computerName(), other.computerName(), Qt::CaseInsensitive));
}
