/*
 * Orders the rows of the folder tree and joins their paths; sortByShareName walks the tree and
 * leaves the comparing to shareNameSorting.
 */
#include "client/sharing/KROpenFolderNode.h"

#include "core/util/NSCatString.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

QString lastComponent(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

// Runs of slashes shrink to one and trailing ones are cut, but a lone "/" stays: "a/" with "/b/"
// gives "a/b", and an empty path with "b" gives "/b".
QString KROpenFolderNode::joinedPath(const QString& path, const QString& component)
{
    static const QRegularExpression slashes(QStringLiteral("/{2,}"));
    QString joined = path + QLatin1Char('/') + component;
    joined.replace(slashes, QStringLiteral("/"));
    while (joined.size() > 1 && joined.endsWith(QLatin1Char('/')))
        joined.chop(1);
    return joined;
}

int KROpenFolderNode::shareNameSorting(const KROpenFolderNode& other) const
{
    // Shares are compared as pointers, so rows holding two copies of one share are ordered by
    // name, not by path.
    if (m_share && other.m_share && m_share == other.m_share)
        return NSCatString::finderCompare(lastComponent(m_relativePath), lastComponent(other.m_relativePath));
    const QString mine = m_share ? m_share->getName() : QString(),
                  theirs = other.m_share ? other.m_share->getName() : QString();
    return NSCatString::finderCompare(mine, theirs);
}

void KROpenFolderNode::sortByShareName(bool ascending)
{
    // A level already sorted keeps its order even when ascending differs from the last call.
    if (m_isSortDirty) {
        std::stable_sort(m_children.begin(), m_children.end(), [ascending](const KRNodePtr& a, const KRNodePtr& b) {
            const int order
                = static_cast<const KROpenFolderNode&>(*a).shareNameSorting(static_cast<const KROpenFolderNode&>(*b));
            return ascending ? order < 0 : order > 0;
        });
        m_isSortDirty = false;
    }
    // Runs below a sorted level too, since a child may carry its own unsorted mark.
    for (const KRNodePtr& child : m_children)
        static_cast<KROpenFolderNode&>(*child).sortByShareName(ascending);
}
