/*
 * Turns the nodes of a details tree into what the view asks for by role and column. Cell texts are
 * built from the node's records at each request and not kept, so a changed record shows at the
 * next repaint. The static text functions work on a node alone, which lets the controller measure
 * the same text for its tool tips. Identifiers link the columns to the node's comparators.
 */
#include "client/views/KRDetailsModel.h"

#include "client/controls/KRImageTextCell.h"
#include "client/views/KRDetailsNode.h"
#include "core/util/KRConversionUtilities.h"
#include "core/util/KRTimeZoneConverter.h"
#include "core/util/NSCatFileManager.h"

namespace {
// In the order of the Column enum, which indexes this table. Each identifier followed by
// "Comparison:" must be a name KRDetailsNode::comparatorNamed knows, or sorting by that column
// does nothing.
const QString kIdentifiers[KRDetailsModel::ColumnCount] = {QStringLiteral("name"), QStringLiteral("dateModified"),
                                                           QStringLiteral("size"), QStringLiteral("type")};
}

QString KRDetailsModel::identifierOfColumn(int column)
{
    return column >= 0 && column < ColumnCount ? kIdentifiers[column] : QString();
}

int KRDetailsModel::columnWithIdentifier(const QString& identifier)
{
    for (int column = 0; column < ColumnCount; ++column) {
        if (kIdentifiers[column].compare(identifier, Qt::CaseInsensitive) == 0)
            return column;
    }
    return -1;
}

QString KRDetailsModel::nameText(const KRDetailsNode& node)
{
    const QString local = NSCatFileManager::convertFromWindowsLegalPath(node.text());
    // A name that would not decode to one local name is shown as the appliance gave it.
    return local.isNull() ? node.text() : local;
}

QString KRDetailsModel::dateModifiedText(const KRDetailsNode& node)
{
    const VersionInfo* version = node.shownVersion();
    if (!version)
        return QString();
    // The column shows the last access time of the shown version, the same field
    // dateModifiedComparison sorts file rows by. It is converted to UTC first because the
    // QDateTime below is built from UTC seconds.
    const qint64 local = RecordValue::int64Value(version->getLastAccessTime());
    const qint64 utc = KRTimeZoneConverter::getInstance()->UTCLocalTimestampToUTCTimeStamp(local);
    return KRConversionUtilities::convertDateToCompactedString(QDateTime::fromSecsSinceEpoch(utc, Qt::UTC));
}

QString KRDetailsModel::sizeText(const KRDetailsNode& node)
{
    const std::optional<qint64> size = node.shownSize();
    // Tests for a missing record, not for zero: a size of 0 still gets a text.
    if (!size)
        return QString();
    return KRConversionUtilities::convertKBytesToAproperlyWithMeasureUnit(QVariant(*size));
}

QString KRDetailsModel::typeText(const KRDetailsNode& node)
{
    return node.kindText();
}

QString KRDetailsModel::cellText(const KRDetailsNode& node, int column)
{
    switch (column) {
    case NameColumn:
        return nameText(node);
    case DateModifiedColumn:
        return dateModifiedText(node);
    case SizeColumn:
        return sizeText(node);
    case TypeColumn:
        return typeText(node);
    default:
        return QString();
    }
}

bool KRDetailsModel::isDeleted(const KRDetailsNode& node)
{
    // A version row never counts as deleted, even if the item record it carries says so; neither
    // does a row without an item record.
    return !node.isVersionRow() && node.itemInfo() && node.itemInfo()->getIsDeleted();
}

KRDetailsNode* KRDetailsModel::detailsNode(const QModelIndex& index) const
{
    // The cast is unchecked, so every node in the tree must be a KRDetailsNode.
    return static_cast<KRDetailsNode*>(nodeForIndex(index));
}

int KRDetailsModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

bool KRDetailsModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return rowCount(parent) > 0;
    // Children hang on the first column only, as Qt's tree views expect.
    if (parent.column() > 0)
        return false;
    const KRDetailsNode* node = detailsNode(parent);
    // Either answer is enough: a row marked as having children can be expanded while its list is
    // still empty.
    return node->hasChildren() || node->childrenCount() > 0;
}

QVariant KRDetailsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const KRDetailsNode& node = *detailsNode(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return cellText(node, index.column());
    case Qt::DecorationRole:
        return index.column() == NameColumn && !node.image().isNull() ? QVariant(node.image()) : QVariant();
    // Nodes start with a default-built QFont, whose resolve mask is 0, so they give no font here
    // until one with set attributes is assigned.
    case Qt::FontRole:
        // A row without a font of its own takes its view's.
        return node.getFont().resolveMask() ? QVariant(node.getFont()) : QVariant();
    case Qt::AccessibleDescriptionRole:
        // The strike line alone does not reach assistive technology.
        return isDeleted(node) ? tr("KRBckDeletedItemDescription") : QVariant();
    // Both roles give one answer; KRDetailsCell reads DeletedRole to decide whether to lower the
    // row.
    case KRImageTextCell::StrikeLineRole:
    case DeletedRole:
        return isDeleted(node);
    default:
        return QVariant();
    }
}

QVariant KRDetailsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case NameColumn:
        return tr("KRBckColumnName");
    case DateModifiedColumn:
        return tr("KRBckColumnDateModified");
    case SizeColumn:
        return tr("KRBckColumnSize");
    case TypeColumn:
        return tr("KRBckColumnKind");
    default:
        return QVariant();
    }
}

Qt::ItemFlags KRDetailsModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}
