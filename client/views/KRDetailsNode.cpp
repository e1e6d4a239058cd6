#include "client/views/KRDetailsNode.h"
#include "client/views/KRReusedBuffer.h"
#include "client/views/KRShownRowIds.h"

#include "client/controls/KRFileKindFactory.h"
#include "core/util/NSCatString.h"

#include <QCoreApplication>

#include <algorithm>
#include <type_traits>
#include <vector>

namespace {
int sign(qint64 order)
{
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Pointers into the records: the comparators run a million times on a large folder.
const VersionInfo* lastVersionOf(const std::optional<ItemInfo>& item)
{
    if (!item || item->getVersions().isEmpty())
        return nullptr;
    return &item->getVersions().last();
}

// The record whose size a row sorts and shows by: its version, else its file's last
// version, else the file itself.
std::optional<qint64> sizeOf(const VersionInfo* version, const std::optional<ItemInfo>& item)
{
    if (version)
        return version->getSize();
    if (const VersionInfo* last = lastVersionOf(item))
        return last->getSize();
    if (item)
        return item->getSize();
    return std::nullopt;
}

// How many rows of a merge are fetched ahead of the one being written: enough to cover
// a fetch from memory while a row is written, few enough to stay in the first-level cache.
constexpr qsizetype kRowsFetchedAhead = 4;

// Asks for a row's memory ahead of its use; a hint only.
void fetchRow(const KRNode* row)
{
    const char* bytes = reinterpret_cast<const char*>(row);
    for (size_t offset = 0; offset < sizeof(KRDetailsNode); offset += 64)
        __builtin_prefetch(bytes + offset);
}

// The same for an identifier's text, which lies apart from the row.
void fetchIdText(const QVariant& id)
{
    if (id.typeId() == QMetaType::QString)
        __builtin_prefetch(static_cast<const QString*>(id.constData())->constData());
}

// A stable sort of a short run in place, without the buffer std::stable_sort takes at each
// call: runs of rows of equal size mostly hold one or two rows. A long run gets that buffer.
template <typename Iterator, typename Before>
void sortRunStably(Iterator first, Iterator last, Before before)
{
    if (last - first > 16)
        return std::stable_sort(first, last, before);
    for (Iterator next = first; next != last; ++next) {
        auto moving = std::move(*next);
        Iterator hole = next;
        for (; hole != first && before(moving, *(hole - 1)); --hole)
            *hole = std::move(*(hole - 1));
        *hole = std::move(moving);
    }
}
}

KRDetailsNode::KRDetailsNode()
{
    // One shared font for the thousands of rows of a folder, copied by reference: none of
    // its own, so the rows show in their view's font.
    static const QFont rowFont;
    m_font = rowFont;
}

KRDetailsNodePtr KRDetailsNode::node()
{
    return std::make_shared<KRDetailsNode>();
}

void KRDetailsNode::setImage(const QIcon& image)
{
    if (image.cacheKey() != m_image.cacheKey())
        m_image = image;
}

void KRDetailsNode::setId(const QVariant& id, const QString& text, const QFont& font, const QIcon& image)
{
    setId(id);
    setText(text);
    setFont(font);
    setImage(image);
}

void KRDetailsNode::setVersionInfo(const std::optional<VersionInfo>& versionInfo)
{
    m_versionInfo = versionInfo ? std::make_unique<VersionInfo>(*versionInfo) : nullptr;
}

const VersionInfo* KRDetailsNode::shownVersion() const
{
    return m_versionInfo ? m_versionInfo.get() : lastVersionOf(m_itemInfo);
}

std::optional<qint64> KRDetailsNode::shownSize() const
{
    return sizeOf(m_versionInfo.get(), m_itemInfo);
}

QString KRDetailsNode::folderDescription()
{
    return QCoreApplication::translate("KRDetailsController", "KRBckFolderDescr");
}

QString KRDetailsNode::kindText() const
{
    if (m_isFolder)
        return folderDescription();
    // The text after the last dot, found in place: sorting by kind asks for it a million times.
    const qsizetype dot = m_text.lastIndexOf(QLatin1Char('.'));
    return KRFileKindFactory::getInstance()->getDescriptionFromExtension(dot < 0 ? QString(QLatin1String(""))
                                                                                 : m_text.mid(dot + 1));
}

template <typename Node>
void KRDetailsNode::takeInfo(Node&& other)
{
    m_text = std::forward<Node>(other).m_text;
    m_image = std::forward<Node>(other).m_image;
    m_font = std::forward<Node>(other).m_font;
    m_itemInfo = std::forward<Node>(other).m_itemInfo;
    if constexpr (std::is_rvalue_reference_v<Node&&>)
        m_versionInfo = std::move(other.m_versionInfo);
    else
        m_versionInfo = other.m_versionInfo ? std::make_unique<VersionInfo>(*other.m_versionInfo) : nullptr;
    m_relativePath = std::forward<Node>(other).m_relativePath;
    if (!m_hasChildren)
        m_hasChildren = other.m_hasChildren;
    m_isFolder = other.m_isFolder;
    if (other.m_children.isEmpty())
        return;
    m_children.removeIf([](const KRNodePtr& child) { return static_cast<const KRDetailsNode&>(*child).isVersionRow(); });
    m_children.append(std::forward<Node>(other).m_children);
    m_isSortDirty = true;
}

void KRDetailsNode::replaceInfo(const KRDetailsNode& other)
{
    takeInfo(other);
}

void KRDetailsNode::replaceInfo(KRDetailsNode&& other)
{
    takeInfo(std::move(other));
}

void KRDetailsNode::mergeChildren(const QList<KRDetailsNodePtr>& listing)
{
    KRShownRowIds shown(m_children.size());
    for (qsizetype i = 0; i < m_children.size(); ++i) {
        if (i + 2 * kRowsFetchedAhead < m_children.size())
            __builtin_prefetch(&static_cast<const KRDetailsNode&>(*m_children.at(i + 2 * kRowsFetchedAhead)).m_id);
        if (i + kRowsFetchedAhead < m_children.size())
            fetchIdText(static_cast<const KRDetailsNode&>(*m_children.at(i + kRowsFetchedAhead)).m_id);
        const QVariant& id = static_cast<const KRDetailsNode&>(*m_children.at(i)).m_id;
        if (id.isValid())
            shown.add(id, i);
    }
    // The matches first, then the content: knowing which rows come next lets their memory
    // be fetched while the rows before them are written, as a large folder's rows are no
    // longer in the cache by the time the listing arrives.
    KRReusedBuffer<qsizetype> matches;
    matches->reserve(size_t(listing.size()));
    for (qsizetype i = 0; i < listing.size(); ++i) {
        if (i + 2 * kRowsFetchedAhead < listing.size())
            __builtin_prefetch(&listing.at(i + 2 * kRowsFetchedAhead)->m_id);
        if (i + kRowsFetchedAhead < listing.size())
            fetchIdText(listing.at(i + kRowsFetchedAhead)->m_id);
        const QVariant& id = listing.at(i)->m_id;
        matches->push_back(id.isValid() ? shown.take(id) : -1);
    }
    KRReusedBuffer<KRNodePtr> merged;
    merged->reserve(size_t(listing.size()));
    for (qsizetype i = 0; i < listing.size(); ++i) {
        if (const qsizetype next = i + kRowsFetchedAhead; next < listing.size()) {
            fetchRow(listing.at(next).get());
            if ((*matches)[next] >= 0)
                fetchRow(m_children.at((*matches)[next]).get());
        }
        const KRDetailsNodePtr& fresh = listing.at(i);
        const qsizetype existing = (*matches)[i];
        if (existing < 0) {
            merged->push_back(fresh);
            continue;
        }
        // Moved rather than copied: the rows left behind are only dropped.
        KRNodePtr& row = m_children[existing];
        static_cast<KRDetailsNode&>(*row).replaceInfo(std::move(*fresh));
        merged->push_back(std::move(row));
    }
    takeChildren(*merged);
    m_isSortDirty = true;
}

void KRDetailsNode::takeChildren(std::vector<KRNodePtr>& children)
{
    // In the list's own storage: the rows not taken go as they are overwritten.
    m_children.resize(qsizetype(children.size()));
    std::move(children.begin(), children.end(), m_children.begin());
}

KRDetailsNode::Comparator KRDetailsNode::comparatorNamed(const QString& name)
{
    if (name == QLatin1String("nameComparison:"))
        return &KRDetailsNode::nameComparison;
    if (name == QLatin1String("dateModifiedComparison:"))
        return &KRDetailsNode::dateModifiedComparison;
    if (name == QLatin1String("sizeComparison:"))
        return &KRDetailsNode::sizeComparison;
    if (name == QLatin1String("typeComparison:"))
        return &KRDetailsNode::typeComparison;
    return nullptr;
}

bool KRDetailsNode::recursiveSortChildren(const QString& sortText)
{
    const qsizetype space = sortText.indexOf(QLatin1Char(' '));
    const QString name = space < 0 ? sortText : sortText.left(space);
    const QString direction = space < 0 ? QString() : sortText.mid(space + 1);
    const Comparator comparator = comparatorNamed(name);
    if (!comparator)
        return false;
    sortChildren(comparator, direction.compare(QLatin1String("ascending"), Qt::CaseInsensitive) == 0);
    return true;
}

void KRDetailsNode::sortChildren(Comparator comparator, bool ascending)
{
    // A stable sort: equal entries keep their order (version rows compare equal to each
    // other), and a folder of thousands of entries sorts in n log n comparisons. Version
    // rows alone (a file's) compare equal whatever the column, so they stay as they are.
    const bool onlyVersionRows = std::all_of(m_children.cbegin(), m_children.cend(), [](const KRNodePtr& child) {
        return static_cast<const KRDetailsNode&>(*child).isVersionRow();
    });
    if (!onlyVersionRows) {
        if (comparator == &KRDetailsNode::sizeComparison && m_children.size() > 1)
            sortChildrenBySize(ascending);
        else
            sortChildrenBy(comparator, ascending);
    }
    m_isSortDirty = false;
    for (const KRNodePtr& child : std::as_const(m_children)) {
        // Most rows of a large folder are files and versions without children of their own.
        auto& row = static_cast<KRDetailsNode&>(*child);
        if (row.m_children.isEmpty())
            row.m_isSortDirty = false;
        else
            row.sortChildren(comparator, ascending);
    }
}

void KRDetailsNode::sortChildrenBy(Comparator comparator, bool ascending)
{
    const int before = ascending ? -1 : 1;
    std::stable_sort(m_children.begin(), m_children.end(),
                     [comparator, before](const KRNodePtr& a, const KRNodePtr& b) {
                         return (static_cast<const KRDetailsNode&>(*a).*comparator)(static_cast<const KRDetailsNode&>(*b))
                                == before;
                     });
}

void KRDetailsNode::sortChildrenBySize(bool ascending)
{
    // The same order as sizeComparison, with each row's size read once rather than at each
    // of the n log n comparisons, in a table of its own: reaching every row's records again
    // and again is most of a size sort's time.
    const bool anyVersionRow = std::any_of(m_children.cbegin(), m_children.cend(), [](const KRNodePtr& child) {
        return static_cast<const KRDetailsNode&>(*child).isVersionRow();
    });
    if (anyVersionRow)
        return sortChildrenBy(&KRDetailsNode::sizeComparison, ascending);
    struct Row {
        qint64 size;
        bool hasSize;
        qint32 index;
    };
    KRReusedBuffer<Row> rows;
    rows->reserve(size_t(m_children.size()));
    for (qsizetype i = 0; i < m_children.size(); ++i) {
        const std::optional<qint64> size = sizeOf(nullptr, static_cast<const KRDetailsNode&>(*m_children.at(i)).m_itemInfo);
        rows->push_back({size.value_or(0), size.has_value(), qint32(i)});
    }
    // By size alone first, equal sizes in their present order: the rows' indexes make the
    // order total, so an unstable sort gives the stable one. Names, whose comparison costs a
    // collation each, are then compared only within the runs of equal sizes.
    const bool descending = !ascending;
    std::sort(rows->begin(), rows->end(), [descending](const Row& a, const Row& b) {
        if (a.hasSize != b.hasSize)
            return a.hasSize == descending;
        if (a.size != b.size)
            return (a.size < b.size) != descending;
        return a.index < b.index;
    });
    const int before = ascending ? -1 : 1;
    const auto namedBefore = [this, before](const Row& a, const Row& b) {
        return static_cast<const KRDetailsNode&>(*m_children.at(a.index))
                   .nameComparison(static_cast<const KRDetailsNode&>(*m_children.at(b.index)))
               == before;
    };
    for (auto run = rows->begin(); run != rows->end();) {
        const auto end = std::find_if(run + 1, rows->end(), [run](const Row& row) {
            return row.hasSize != run->hasSize || row.size != run->size;
        });
        sortRunStably(run, end, namedBefore);
        run = end;
    }
    KRReusedBuffer<KRNodePtr> sorted;
    sorted->reserve(rows->size());
    for (const Row& row : *rows)
        sorted->push_back(std::move(m_children[row.index]));
    takeChildren(*sorted);
}

int KRDetailsNode::nameComparison(const KRDetailsNode& other) const
{
    // Version rows keep the order the appliance gave them.
    if (other.isVersionRow())
        return 0;
    return NSCatString::finderCompare(m_text, other.m_text.isNull() ? QString(QLatin1String("")) : other.m_text);
}

int KRDetailsNode::dateModifiedComparison(const KRDetailsNode& other) const
{
    if (other.isVersionRow())
        return 0;
    const VersionInfo* dx = shownVersion();
    const VersionInfo* dy = lastVersionOf(other.m_itemInfo);
    if (!dx && dy)
        return -1;
    if (dx && !dy)
        return 1;
    if (dx && dy) {
        const int order = sign(RecordValue::int64Value(dx->getLastAccessTime())
                               - RecordValue::int64Value(dy->getLastAccessTime()));
        if (order != 0)
            return order;
    }
    return nameComparison(other);
}

int KRDetailsNode::sizeComparison(const KRDetailsNode& other) const
{
    if (other.isVersionRow())
        return 0;
    // Both sides as a file row: its record, replaced by its last version when it has one.
    const std::optional<qint64> sx = sizeOf(nullptr, m_itemInfo);
    const std::optional<qint64> sy = sizeOf(nullptr, other.m_itemInfo);
    if (sx && !sy)
        return 1;
    if (!sx && sy)
        return -1;
    if (sx && sy && *sx != *sy)
        return *sx < *sy ? -1 : 1;
    return nameComparison(other);
}

int KRDetailsNode::typeComparison(const KRDetailsNode& other) const
{
    if (other.isVersionRow())
        return 0;
    const QString kx = kindText();
    const QString ky = other.kindText();
    if (kx.isEmpty() && !ky.isEmpty())
        return -1;
    if (!kx.isEmpty() && ky.isEmpty())
        return 1;
    if (!kx.isEmpty()) {
        const int order = sign(QString::compare(kx, ky, Qt::CaseInsensitive));
        if (order != 0)
            return order;
    }
    return nameComparison(other);
}
