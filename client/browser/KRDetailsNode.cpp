/*
 * Refreshes details rows in place and puts them in order. A sort string picks one of four
 * comparisons, which is applied to a node's children and then, recursively, to theirs. The date,
 * size and type comparisons settle ties by name, and the name comparison answers 0 when either
 * side is a version row. Taking over another node's children marks the list as unsorted; the next
 * sort clears that mark.
 */
#include "client/browser/KRDetailsNode.h"

#include "core/util/NSCatString.h"

#include <QFileInfo>

#include <algorithm>

namespace {

using Comparison = int (KRDetailsNode::*)(const KRDetailsNode&) const;

Comparison comparisonNamed(const QString& selector)
{
    if (selector == QLatin1String("dateModifiedComparison:"))
        return &KRDetailsNode::dateModifiedComparison;
    if (selector == QLatin1String("sizeComparison:"))
        return &KRDetailsNode::sizeComparison;
    if (selector == QLatin1String("typeComparison:"))
        return &KRDetailsNode::typeComparison;
    // An unknown or missing selector sorts by name.
    return &KRDetailsNode::nameComparison;
}

int compareValues(qint64 a, qint64 b)
{
    // Compares instead of subtracting: a difference such as 5,000,000,000 would not fit the int
    // result.
    return a < b ? -1 : (a > b ? 1 : 0);
}

const VersionInfo* lastVersion(const std::optional<ItemInfo>& item)
{
    if (!item || item->getVersions().isEmpty())
        return nullptr;
    return &item->getVersions().last();
}

QString kindOf(const KRDetailsNode& node)
{
    if (node.isFolder())
        return QStringLiteral("folder");
    // Takes what follows the last dot: "a.tar.gz" gives "gz", and "README" gives an empty kind.
    return QFileInfo(node.text()).suffix();
}

} // namespace

KRDetailsNodePtr KRDetailsNode::node()
{
    return std::make_shared<KRDetailsNode>();
}

void KRDetailsNode::replaceInfo(const KRDetailsNode& other)
{
    m_text = other.m_text;
    m_image = other.m_image;
    m_itemInfo = other.m_itemInfo;
    m_versionInfo = other.m_versionInfo;
    m_relativePath = other.m_relativePath;
    // Asked before the children change below: a childless node keeps a true flag even if the other
    // says false, and a node that has children leaves its flag alone.
    if (m_children.isEmpty())
        m_hasChildren = m_hasChildren || other.m_hasChildren;
    m_isFolder = other.m_isFolder;
    if (other.childrenCount() > 0) {
        m_children.removeIf([](const KRNodePtr& child) {
            const KRDetailsNode* details = cast(child.get());
            return details && details->isVersionRow();
        });
        // The child nodes are shared with the other node, not copied.
        for (int i = 0; i < other.childrenCount(); ++i)
            m_children.append(other.childAtIndex(i));
        m_isSortDirty = true;
    }
}

void KRDetailsNode::recursiveSortChildren(const QString& sortString)
{
    const QStringList words = sortString.split(QLatin1Char(' '));
    const Comparison compare = comparisonNamed(words.value(0));
    // "sizeComparison: descending" splits into selector and direction; a missing direction counts
    // as descending.
    const bool ascending = words.value(1).compare(QLatin1String("ascending"), Qt::CaseInsensitive) == 0;
    // Version rows keep their order: every comparison answers 0 against one.
    std::stable_sort(m_children.begin(), m_children.end(), [&](const KRNodePtr& a, const KRNodePtr& b) {
        const KRDetailsNode* x = cast(a.get());
        const KRDetailsNode* y = cast(b.get());
        if (!x || !y)
            return false;
        const int order = (x->*compare)(*y);
        // Descending tests for a positive order rather than reversing the list, so rows that
        // compare equal keep their order both ways.
        return ascending ? order < 0 : order > 0;
    });
    m_isSortDirty = false;
    for (const KRNodePtr& child : std::as_const(m_children))
        if (KRDetailsNode* details = cast(child.get()))
            details->recursiveSortChildren(sortString);
}

int KRDetailsNode::nameComparison(const KRDetailsNode& other) const
{
    if (other.isVersionRow() || isVersionRow())
        return 0;
    return NSCatString::finderCompare(m_text, other.m_text.isNull() ? QString(QLatin1String("")) : other.m_text);
}

int KRDetailsNode::dateModifiedComparison(const KRDetailsNode& other) const
{
    if (other.isVersionRow())
        return nameComparison(other);
    // A version row is dated by its own version, an item by its last one; having neither ranks
    // lowest.
    const VersionInfo* dx = m_versionInfo ? &*m_versionInfo : lastVersion(m_itemInfo);
    const VersionInfo* dy = lastVersion(other.m_itemInfo);
    if (!dx && dy)
        return -1;
    if (dx && !dy)
        return 1;
    if (dx && dy) {
        const int order = compareValues(dx->getLastAccessTime().toLongLong(), dy->getLastAccessTime().toLongLong());
        if (order != 0)
            return order;
    }
    return nameComparison(other);
}

int KRDetailsNode::sizeComparison(const KRDetailsNode& other) const
{
    if (other.isVersionRow())
        return nameComparison(other);
    // The last version's size wins over the item record's; no record at all gives no size, which
    // ranks below even a size of 0.
    auto sizeOf = [](const KRDetailsNode& node) -> std::optional<qint64> {
        if (const VersionInfo* last = lastVersion(node.m_itemInfo))
            return last->getSize();
        if (node.m_itemInfo)
            return node.m_itemInfo->getSize();
        return std::nullopt;
    };
    const std::optional<qint64> sx = sizeOf(*this);
    const std::optional<qint64> sy = sizeOf(other);
    if (sx && !sy)
        return 1;
    if (!sx && sy)
        return -1;
    if (sx && sy && *sx != *sy)
        return compareValues(*sx, *sy);
    return nameComparison(other);
}

int KRDetailsNode::typeComparison(const KRDetailsNode& other) const
{
    if (other.isVersionRow())
        return nameComparison(other);
    // Folders sort under the word "folder" among the suffixes: ascending, "doc" comes before them
    // and "txt" after.
    const QString kx = kindOf(*this);
    const QString ky = kindOf(other);
    if (kx.isEmpty() && !ky.isEmpty())
        return -1;
    if (!kx.isEmpty() && ky.isEmpty())
        return 1;
    const int order = kx.compare(ky, Qt::CaseInsensitive);
    if (order != 0)
        return order < 0 ? -1 : 1;
    return nameComparison(other);
}
