/*
 * Converts a root folder record between its forms: a plain dictionary, a row map with
 * table-prefixed keys, the service's KRMonitoredFolder, and the parallel column and value lists
 * used for writing. Both map factories set their defaults, let the base class read its part and
 * then share readDictionary. The numeric setters ignore a value they cannot use, so those defaults
 * must be in place before reading starts. On the way out, null strings and invalid dates are left
 * out, and getColumns and getValues must leave out the same ones.
 */
#include "monitor/db/KRRootFolderItem.h"

#include "core/records/KRMonitoredFolder.h"
#include "core/records/RecordValue.h"
#include "platform/PropertyList.h"

namespace {

// Gate of the numeric setters: a value that is neither number nor text is ignored and the field
// keeps what it had.
bool isNumberOrText(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QString || RecordValue::isNumber(value);
}

double doubleValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QString)
        return value.toString().trimmed().toDouble();
    return value.toDouble();
}

// A null marker becomes a null string, not an empty one. The difference matters later: the writers
// skip null strings but write empty ones.
QString text(const QVariant& value)
{
    return KRDbItem::isNullMarker(value) ? QString() : RecordValue::textValue(value);
}

// These names serve both as dictionary keys and as column names, so changing one changes the
// stored table and the dictionary form together.
const QString kPath = QStringLiteral("Path");
const QString kSubscriptionId = QStringLiteral("SubscriptionId");
const QString kSyncStamp = QStringLiteral("SyncStamp");
const QString kScanTime = QStringLiteral("ScanTime");
const QString kFilter = QStringLiteral("Filter");
const QString kOriginalPriority = QStringLiteral("OriginalPriority");
const QString kCurrentPriority = QStringLiteral("CurrentPriority");
const QString kAddedDate = QStringLiteral("AddedDate");
const QString kSubscriptionType = QStringLiteral("SubscriptionType");
const QString kMountName = QStringLiteral("MountName");
const QString kExists = QStringLiteral("Exists");
const QString kMonitorId = QStringLiteral("MonitorId");
const QString kOwnerId = QStringLiteral("OwnerId");
const QString kGroupId = QStringLiteral("GroupId");
const QString kShareId = QStringLiteral("ShareId");
const QString kShareType = QStringLiteral("ShareType");
const QString kExcludedFolders = QStringLiteral("ExcludedFolders");

}

KRRootFolderItem::KRRootFolderItem() = default;

KRRootFolderItem KRRootFolderItem::rootFolderItemWithDictionary(const QVariantMap& dictionary)
{
    KRRootFolderItem item;
    // The constructor starts with true, and readDictionary touches the flag only when the key is
    // present, so it has to be cleared first.
    item.m_exists = false;
    item.KRDbItem::initWithDictionary(dictionary);
    item.readDictionary(dictionary, QString(), false);
    return item;
}

KRRootFolderItem KRRootFolderItem::rootFolderItemWithDictionary(const QVariantMap& row, const QString& table)
{
    KRRootFolderItem item;
    // Replaces the constructor's 1 before the row is read; a NULL type in the row then leaves 0.
    item.m_subscriptionType = 0;
    item.m_exists = false;
    item.KRDbItem::initWithDictionary(row, table);
    // For the table "RootFolders" the path is looked up as "RootFolders.Path", the key form that
    // KRSQLiteConnection makes for a column read straight from a table.
    item.readDictionary(row, table + QLatin1Char('.'), true);
    return item;
}

KRRootFolderItem KRRootFolderItem::rootFolderItemWithResultRow(const QVariantMap& row, const QString& table)
{
    return rootFolderItemWithDictionary(row, table);
}

// Fills this class's own fields from either map form. An empty prefix reads plain keys, and
// exclusionsAsText tells whether the exclusion list arrives as property-list text or as a list.
void KRRootFolderItem::readDictionary(const QVariantMap& map, const QString& prefix, bool exclusionsAsText)
{
    auto has = [&](const QString& column) { return map.contains(prefix + column); };
    auto value = [&](const QString& column) { return map.value(prefix + column); };
    if (has(kPath))
        setPath(text(value(kPath)));
    if (has(kSubscriptionId))
        setId(text(value(kSubscriptionId)));
    if (has(kSyncStamp))
        setSyncStamp(value(kSyncStamp));
    if (has(kAddedDate))
        setAddedDate(value(kAddedDate));
    // No presence test is needed for the numbers: a missing key gives an invalid QVariant, which
    // the setter ignores, so the default survives. The date setters would clear their field
    // instead.
    setScanTimeAsObject(value(kScanTime));
    setFilterAsObject(value(kFilter));
    setOriginalPriorityAsObject(value(kOriginalPriority));
    setCurrentPriorityAsObject(value(kCurrentPriority));
    setSubscriptionTypeAsObject(value(kSubscriptionType));
    if (has(kMountName))
        setMountName(text(value(kMountName)));
    if (has(kExists))
        setExistsAsObject(value(kExists));
    if (has(kMonitorId))
        setMonitorId(text(value(kMonitorId)));
    setOwnerIdAsObject(value(kOwnerId));
    setGroupIdAsObject(value(kGroupId));
    if (has(kShareId))
        setShareId(text(value(kShareId)));
    setShareTypeAsObject(value(kShareType));
    // Both setters empty the list first, so a missing key ends as an empty list in either form.
    if (exclusionsAsText)
        setExcludedFoldersAsString(text(value(kExcludedFolders)));
    else
        setExcludedFolders(value(kExcludedFolders));
}

KRRootFolderItem KRRootFolderItem::rootFolderWithMonitoredFolder(const KRMonitoredFolder& folder)
{
    KRRootFolderItem item;
    item.m_subscriptionType = 0;
    item.m_exists = false;
    item.setPath(folder.getPath());
    item.setId(folder.getId());
    item.setScanTimeAsObject(folder.getScanTime());
    item.setSubscriptionTypeAsObject(folder.getSubscriptionType());
    item.setMonitorId(folder.getMonitorId());
    // Going through the object setters means an owner, group or share type that is neither number
    // nor text keeps the member default: kNoOwner for the two ids, 4 for the share type.
    item.setOwnerIdAsObject(folder.getOwnerId());
    item.setGroupIdAsObject(folder.getGroupId());
    item.setShareId(folder.getShareId());
    item.setShareTypeAsObject(folder.getShareType());
    item.setMountName(folder.getMountName());
    item.setExcludedFolders(folder.getExcludedFolders());
    item.setFilterAsObject(folder.getFilter());
    item.setOriginalPriorityAsObject(folder.getOriginalPriority());
    item.setCurrentPriorityAsObject(folder.getCurrentPriority());
    return item;
}

// The sync stamp, the filter and the exists flag stay behind in this item, as do the base class's
// fields, so the result alone cannot rebuild the row.
KRMonitoredFolder KRRootFolderItem::toMonitoredFolder() const
{
    KRMonitoredFolder folder;
    folder.setPath(m_path);
    folder.setId(m_id);
    folder.setOriginalPriority(m_originalPriority);
    folder.setCurrentPriority(m_currentPriority);
    folder.setAddedDate(m_addedDate);
    folder.setScanTime(m_scanTime);
    folder.setSubscriptionType(m_subscriptionType);
    folder.setMonitorId(m_monitorId);
    folder.setOwnerId(m_ownerId);
    folder.setGroupId(m_groupId);
    folder.setShareId(m_shareId);
    folder.setShareType(m_shareType);
    folder.setMountName(m_mountName);
    folder.setExcludedFolders(m_excludedFolders);
    return folder;
}

// Unlike the numeric setters this one never keeps the old value: an unusable one leaves an invalid
// date, which the writers then omit.
void KRRootFolderItem::setSyncStamp(const QVariant& date)
{
    if (date.metaType().id() == QMetaType::QDateTime)
        m_syncStamp = date.toDateTime();
    else if (date.metaType().id() == QMetaType::QString)
        m_syncStamp = dateFromStoredText(date.toString());
    else
        m_syncStamp = QDateTime();
}

void KRRootFolderItem::setAddedDate(const QVariant& date)
{
    if (date.metaType().id() == QMetaType::QDateTime)
        m_addedDate = date.toDateTime();
    else if (date.metaType().id() == QMetaType::QString)
        m_addedDate = dateFromStoredText(date.toString());
    else
        m_addedDate = QDateTime();
}

void KRRootFolderItem::setScanTimeAsObject(const QVariant& seconds)
{
    if (isNumberOrText(seconds))
        m_scanTime = doubleValue(seconds);
}

void KRRootFolderItem::setFilterAsObject(const QVariant& filter)
{
    if (isNumberOrText(filter))
        m_filter = RecordValue::intValue(filter);
}

void KRRootFolderItem::setOriginalPriorityAsObject(const QVariant& priority)
{
    if (isNumberOrText(priority))
        m_originalPriority = RecordValue::intValue(priority);
}

void KRRootFolderItem::setCurrentPriorityAsObject(const QVariant& priority)
{
    if (isNumberOrText(priority))
        m_currentPriority = RecordValue::intValue(priority);
}

void KRRootFolderItem::setSubscriptionTypeAsObject(const QVariant& type)
{
    if (isNumberOrText(type))
        m_subscriptionType = RecordValue::intValue(type);
}

// Text counts as true only when it parses to a nonzero integer: "1" is true, "0" and "YES" are
// false. A value of another type that is not a number leaves the flag alone.
void KRRootFolderItem::setExistsAsObject(const QVariant& exists)
{
    if (exists.metaType().id() == QMetaType::QString)
        m_exists = exists.toString().trimmed().toInt() != 0;
    else if (RecordValue::isNumber(exists))
        m_exists = RecordValue::boolValue(exists);
}

void KRRootFolderItem::setOwnerIdAsObject(const QVariant& ownerId)
{
    // The cast wraps negative numbers, so an intValue of -1 becomes 0xFFFFFFFF, which is kNoOwner.
    // Group ids are handled the same way.
    if (isNumberOrText(ownerId))
        m_ownerId = quint32(RecordValue::intValue(ownerId));
}

void KRRootFolderItem::setGroupIdAsObject(const QVariant& groupId)
{
    if (isNumberOrText(groupId))
        m_groupId = quint32(RecordValue::intValue(groupId));
}

void KRRootFolderItem::setShareTypeAsObject(const QVariant& shareType)
{
    if (isNumberOrText(shareType))
        m_shareType = RecordValue::intValue(shareType);
}

void KRRootFolderItem::setExcludedFolders(const QVariant& entries)
{
    m_excludedFolders.clear();
    // toList() turns a QStringList into a list of variants holding strings, so both accepted types
    // end in the same member form.
    if (entries.metaType().id() == QMetaType::QVariantList || entries.metaType().id() == QMetaType::QStringList)
        m_excludedFolders = entries.toList();
}

void KRRootFolderItem::setExcludedFoldersAsString(const QString& text)
{
    m_excludedFolders.clear();
    if (text.isEmpty())
        return;
    const QVariant parsed = PropertyList::fromXml(text.toUtf8());
    // Only an array at the top level is taken; a dictionary or a failed parse leaves the list
    // empty.
    if (parsed.metaType().id() == QMetaType::QVariantList)
        m_excludedFolders = parsed.toList();
}

QString KRRootFolderItem::getExcludedFoldersAsString() const
{
    const QByteArray xml = PropertyList::toXml(QVariant(m_excludedFolders));
    if (xml.isEmpty())
        return QString();
    return QString::fromUtf8(xml);
}

// The exclusion list goes in as a list, so the result suits the factory that takes a plain
// dictionary, not the one that takes a row. A key absent from the result means a null string or an
// invalid date, while the numbers and the flag are there even at their defaults.
QVariantMap KRRootFolderItem::dictionary() const
{
    QVariantMap map = KRDbItem::dictionary();
    if (!m_path.isNull())
        map.insert(kPath, m_path);
    if (!m_id.isNull())
        map.insert(kSubscriptionId, m_id);
    if (m_syncStamp.isValid())
        map.insert(kSyncStamp, m_syncStamp);
    map.insert(kScanTime, m_scanTime);
    map.insert(kFilter, m_filter);
    map.insert(kOriginalPriority, m_originalPriority);
    map.insert(kCurrentPriority, m_currentPriority);
    if (m_addedDate.isValid())
        map.insert(kAddedDate, m_addedDate);
    map.insert(kSubscriptionType, m_subscriptionType);
    if (!m_mountName.isNull())
        map.insert(kMountName, m_mountName);
    map.insert(kExists, m_exists);
    if (!m_monitorId.isNull())
        map.insert(kMonitorId, m_monitorId);
    map.insert(kOwnerId, m_ownerId);
    map.insert(kGroupId, m_groupId);
    if (!m_shareId.isNull())
        map.insert(kShareId, m_shareId);
    map.insert(kShareType, m_shareType);
    map.insert(kExcludedFolders, m_excludedFolders);
    return map;
}

QString KRRootFolderItem::description() const
{
    QString text = KRDbItem::description();
    auto add = [&](const QString& key, const QVariant& value) { text += line(key, value); };
    if (!m_path.isNull())
        add(kPath, m_path);
    if (!m_id.isNull())
        add(kSubscriptionId, m_id);
    if (m_syncStamp.isValid())
        add(kSyncStamp, m_syncStamp);
    if (m_addedDate.isValid())
        add(kAddedDate, m_addedDate);
    add(kScanTime, m_scanTime);
    add(kFilter, m_filter);
    add(kOriginalPriority, m_originalPriority);
    add(kCurrentPriority, m_currentPriority);
    // Type 0 is left out of the text, although dictionary() and getValues() do include it.
    if (m_subscriptionType != 0)
        add(kSubscriptionType, m_subscriptionType);
    if (!m_mountName.isNull())
        add(kMountName, m_mountName);
    add(kExists, m_exists);
    if (!m_monitorId.isNull())
        add(kMonitorId, m_monitorId);
    add(kOwnerId, m_ownerId);
    add(kGroupId, m_groupId);
    if (!m_shareId.isNull())
        add(kShareId, m_shareId);
    add(kShareType, m_shareType);
    add(kExcludedFolders, m_excludedFolders);
    return text;
}

// Positional twin of getColumns: the same tests in the same order decide what goes in. A field
// added or moved in one must be added or moved in the other, or values land under the wrong
// columns. An item with only path and id set gives 12 values after the base class's: those two,
// five numbers, the flag, owner, group, share type and exclusions.
QVariantList KRRootFolderItem::getValues(bool withRowId) const
{
    QVariantList values = KRDbItem::getValues(withRowId);
    if (!m_path.isNull())
        values << m_path;
    if (!m_id.isNull())
        values << m_id;
    if (m_syncStamp.isValid())
        values << m_syncStamp;
    if (m_addedDate.isValid())
        values << m_addedDate;
    values << m_scanTime << m_filter << m_originalPriority << m_currentPriority << m_subscriptionType;
    if (!m_mountName.isNull())
        values << m_mountName;
    values << m_exists;
    if (!m_monitorId.isNull())
        values << m_monitorId;
    values << m_ownerId << m_groupId;
    if (!m_shareId.isNull())
        values << m_shareId;
    // The column holds text, so the list is written as XML here, the form that
    // setExcludedFoldersAsString reads back.
    values << m_shareType << getExcludedFoldersAsString();
    return values;
}

// The order is that of getValues, not that of columns(): AddedDate follows SyncStamp here but
// comes after CurrentPriority there. Never pair these values with positions taken from columns().
QStringList KRRootFolderItem::getColumns(bool withRowId) const
{
    QStringList names = KRDbItem::getColumns(withRowId);
    if (!m_path.isNull())
        names << kPath;
    if (!m_id.isNull())
        names << kSubscriptionId;
    if (m_syncStamp.isValid())
        names << kSyncStamp;
    if (m_addedDate.isValid())
        names << kAddedDate;
    names << kScanTime << kFilter << kOriginalPriority << kCurrentPriority << kSubscriptionType;
    if (!m_mountName.isNull())
        names << kMountName;
    names << kExists;
    if (!m_monitorId.isNull())
        names << kMonitorId;
    names << kOwnerId << kGroupId;
    if (!m_shareId.isNull())
        names << kShareId;
    names << kShareType << kExcludedFolders;
    return names;
}

const QStringList& KRRootFolderItem::columns()
{
    // Built on the first call and then kept. The names it copies are set up during start-up of
    // this source file, so a static object elsewhere that calls this earlier could freeze empty
    // names into the list.
    static const QStringList list = KRDbItem::columns()
        + QStringList{kPath, kSubscriptionId, kSyncStamp, kScanTime, kFilter, kOriginalPriority,
                      kCurrentPriority, kAddedDate, kSubscriptionType, kMountName, kExists, kMonitorId,
                      kOwnerId, kGroupId, kShareId, kShareType, kExcludedFolders};
    return list;
}

// Matched to columns() by position, 17 entries in each after the base class's, so a new column
// needs an entry at the same place in both.
const QStringList& KRRootFolderItem::types()
{
    const QString string = QStringLiteral("QLString");
    const QString number = QStringLiteral("QLNumber");
    const QString date = QStringLiteral("QLDateTime");
    static const QStringList list = KRDbItem::types()
        + QStringList{string, QStringLiteral("QLString COLLATE NOCASE"), date, number, number, number, number,
                      date, number, string, QStringLiteral("QLBoolean"), string, number, number, string, number,
                      string};
    return list;
}
