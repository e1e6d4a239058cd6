/*
 * Answers ownership and deletion questions about a folders panel row and sorts the rows below it,
 * by share name or by user and computer. Both sorts recurse through the tree and share one dirty
 * mark per node, so a level sorted by either is left alone by the other until it is marked again.
 */
#include "client/browser/KRShareInfoViewNode.h"

#include "core/util/NSCatString.h"

#include <algorithm>

namespace {

bool listHolds(const QVariant& list, const QString& value)
{
    // An empty id must match nothing, or it would match an empty element of the list.
    if (value.isEmpty())
        return false;
    // A value that is not a list is searched as a list of one.
    const QVariantList values = list.typeId() == QMetaType::QVariantList ? list.toList() : QVariantList{list};
    return std::any_of(values.begin(), values.end(), [&](const QVariant& element) {
        return element.toString().compare(value, Qt::CaseInsensitive) == 0;
    });
}

QString shareName(const KRNodePtr& node)
{
    const KRShareInfoViewNode* row = KRShareInfoViewNode::cast(node.get());
    return row && row->shareInfo() ? row->shareInfo()->getName() : QString(QLatin1String(""));
}

} // namespace

KRShareInfoViewNodePtr KRShareInfoViewNode::node()
{
    return std::make_shared<KRShareInfoViewNode>();
}

bool KRShareInfoViewNode::isShareDeleted() const
{
    // A heading has no share record and so counts as deleted.
    return !m_shareInfo || m_shareInfo->getIsDeleted().toBool();
}

bool KRShareInfoViewNode::containsPresentUser(const QString& userId, const QString& clientId) const
{
    if (!m_shareInfo)
        return false;
    return listHolds(m_shareInfo->getLocalClients(), ShareInfo::kAllClients)
        || listHolds(m_shareInfo->getLocalClients(), clientId) || listHolds(m_shareInfo->getLocalUsers(), userId);
}

bool KRShareInfoViewNode::belongsToThePresentUser(const QString& userId) const
{
    // Without the empty test, an empty user id would match a row whose id is empty.
    return !userId.isEmpty() && getId().compare(userId, Qt::CaseInsensitive) == 0;
}

void KRShareInfoViewNode::sortByShareName(bool ascending)
{
    if (m_isSortDirty) {
        std::stable_sort(m_children.begin(), m_children.end(), [&](const KRNodePtr& a, const KRNodePtr& b) {
            const int order = NSCatString::finderCompare(shareName(a), shareName(b));
            return ascending ? order < 0 : order > 0;
        });
        m_isSortDirty = false;
    }
    // Runs even when this level was clean, since each child has its own mark.
    for (const KRNodePtr& child : std::as_const(m_children))
        if (KRShareInfoViewNode* row = cast(child.get()))
            row->sortByShareName(ascending);
}

void KRShareInfoViewNode::sortByUserCompName(bool ascending, const QString& topUserId)
{
    // Comes before the early return, so a clean level still gets its descendants sorted.
    for (const KRNodePtr& child : std::as_const(m_children))
        if (KRShareInfoViewNode* row = cast(child.get()))
            row->sortByUserCompName(ascending, topUserId);
    if (!m_isSortDirty)
        return;
    auto key = [](const KRNodePtr& node) {
        const KRShareInfoViewNode* row = cast(node.get());
        const QString user = row && row->userInfo() ? row->userInfo()->getName() : QString();
        const QString computer = row && row->clientInfo() ? row->clientInfo()->getName() : QString();
        return std::pair(user, computer);
    };
    std::stable_sort(m_children.begin(), m_children.end(), [&](const KRNodePtr& a, const KRNodePtr& b) {
        const bool aTop = cast(a.get()) && cast(a.get())->getId() == topUserId;
        const bool bTop = cast(b.get()) && cast(b.get())->getId() == topUserId;
        // Decided before the direction is applied: the top user's rows come first in descending
        // order too.
        if (aTop != bTop)
            return aTop;
        const auto [ua, ca] = key(a);
        const auto [ub, cb] = key(b);
        // Ascending, Bob/PC2, anna/PC1 and Bob/PC1 become anna/PC1, Bob/PC1, Bob/PC2.
        int order = ua.compare(ub, Qt::CaseInsensitive);
        if (order == 0)
            order = ca.compare(cb, Qt::CaseInsensitive);
        return ascending ? order < 0 : order > 0;
    });
    m_isSortDirty = false;
}

std::shared_ptr<KRBackupNode> KRBackupNode::node()
{
    return std::make_shared<KRBackupNode>();
}
