#include "client/views/KRDetailsNode.h"

#include "client/controls/KRFileKindFactory.h"
#include "client/controls/KRTextField.h"
#include "core/util/ArraySorting.h"
#include "core/util/NSCatString.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
int sign(qint64 order)
{
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::optional<VersionInfo> lastVersionOf(const std::optional<ItemInfo>& item)
{
    if (!item || item->getVersions().isEmpty())
        return std::nullopt;
    return item->getVersions().last();
}

// The record whose size a row sorts and shows by: its version, else its file's last
// version, else the file itself.
std::optional<qint64> sizeOf(const std::optional<VersionInfo>& version, const std::optional<ItemInfo>& item)
{
    if (version)
        return version->getSize();
    if (const std::optional<VersionInfo> last = lastVersionOf(item))
        return last->getSize();
    if (item)
        return item->getSize();
    return std::nullopt;
}
}

KRDetailsNode::KRDetailsNode() : m_font(KRTextField::helvetica(12, false))
{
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

std::optional<VersionInfo> KRDetailsNode::shownVersion() const
{
    return m_versionInfo ? m_versionInfo : lastVersionOf(m_itemInfo);
}

std::optional<qint64> KRDetailsNode::shownSize() const
{
    return sizeOf(m_versionInfo, m_itemInfo);
}

QString KRDetailsNode::folderDescription()
{
    return QCoreApplication::translate("KRDetailsController", "KRBckFolderDescr");
}

QString KRDetailsNode::kindText() const
{
    if (m_isFolder)
        return folderDescription();
    return KRFileKindFactory::getInstance()->getDescriptionFromExtension(QFileInfo(m_text).suffix());
}

void KRDetailsNode::replaceInfo(const KRDetailsNode& other)
{
    m_text = other.m_text;
    m_image = other.m_image;
    m_font = other.m_font;
    m_itemInfo = other.m_itemInfo;
    m_versionInfo = other.m_versionInfo;
    m_relativePath = other.m_relativePath;
    if (!m_hasChildren)
        m_hasChildren = other.m_hasChildren;
    m_isFolder = other.m_isFolder;
    if (other.childrenCount() == 0)
        return;
    QList<KRNodePtr> kept;
    for (const KRNodePtr& child : std::as_const(m_children)) {
        if (!static_cast<const KRDetailsNode&>(*child).isVersionRow())
            kept.append(child);
    }
    kept.append(other.m_children);
    m_children = kept;
    m_isSortDirty = true;
}

void KRDetailsNode::mergeChildren(const QList<KRDetailsNodePtr>& listing)
{
    QHash<QString, KRNodePtr> shown;
    shown.reserve(m_children.size());
    for (const KRNodePtr& child : std::as_const(m_children)) {
        if (child->getId().isValid())
            shown.insert(child->getId().toString(), child);
    }
    QList<KRNodePtr> merged;
    merged.reserve(listing.size());
    for (const KRDetailsNodePtr& fresh : listing) {
        const KRNodePtr existing = fresh->getId().isValid() ? shown.take(fresh->getId().toString()) : KRNodePtr();
        if (existing) {
            static_cast<KRDetailsNode&>(*existing).replaceInfo(*fresh);
            merged.append(existing);
        } else {
            merged.append(fresh);
        }
    }
    m_children = merged;
    m_isSortDirty = true;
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
    ArraySorting::sortUsingSelector(
        m_children,
        [comparator](const KRNodePtr& later, const KRNodePtr& earlier) {
            return (static_cast<const KRDetailsNode&>(*later).*comparator)(static_cast<const KRDetailsNode&>(*earlier));
        },
        ascending);
    m_isSortDirty = false;
    for (const KRNodePtr& child : std::as_const(m_children))
        static_cast<KRDetailsNode&>(*child).sortChildren(comparator, ascending);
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
    const std::optional<VersionInfo> dx = shownVersion();
    const std::optional<VersionInfo> dy = lastVersionOf(other.m_itemInfo);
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
    const std::optional<qint64> sx = sizeOf(std::nullopt, m_itemInfo);
    const std::optional<qint64> sy = sizeOf(std::nullopt, other.m_itemInfo);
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
