/*
 * Keeps the settings and state of one monitored folder and moves them through setters, a copy, a
 * description text and a sequential coding. Numbers are held as QVariants, where an invalid one
 * means nil, and the setters pass them through KRRecordValues to bring them to one number type per
 * field. Some setters ignore nil and others store it, which matters to copy(), since it goes
 * through the setters, and not to initWithCoder, which writes the members directly. The exclusion
 * list can also arrive as property-list XML text.
 */
#include "core/records/KRMonitoredFolder.h"

#include "core/records/KRRecordValues.h"
#include "core/records/RecordValue.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatString.h"
#include "platform/PropertyList.h"
#include "platform/SequentialCoder.h"

KR_DEFINE_LOGGER("KRMonitoredFolder")

namespace {

// Passed with the field's name to each decode call, so that the helper knows which class and field
// it is reading.
const char* const kClass = "KRMonitoredFolder";

}

KRMonitoredFolder KRMonitoredFolder::copy() const
{
    // Starting from a new record matters for the owner id, group id, share id, share type and
    // mount name: their setters skip nil, so a nil in this record leaves the copy with the value a
    // new record starts with.
    KRMonitoredFolder c;
    c.setName(m_name);
    c.setPath(m_path);
    c.setId(m_id);
    c.setOriginalPriority(m_originalPriority);
    c.setCurrentPriority(m_currentPriority);
    c.setAddedDate(m_addedDate);
    c.setLastSyncDate(m_lastSyncDate);
    c.setScanTime(m_scanTime);
    c.setFilter(m_filter);
    c.setSubscriptionType(m_subscriptionType);
    c.setMonitorId(m_monitorId);
    c.setOwnerId(m_ownerId);
    c.setGroupId(m_groupId);
    c.setShareId(m_shareId);
    c.setShareType(m_shareType);
    c.setMountName(m_mountName);
    c.setVolumeFreeSpace(m_volumeFreeSpace);
    c.setVolumeIgnoresOwnership(m_volumeIgnoresOwnership);
    c.setExcludedFolders(m_excludedFolders);
    return c;
}

void KRMonitoredFolder::setOriginalPriority(const QVariant& priority)
{
    // The converted value is stored even when it is invalid, so a value that cannot be converted
    // clears the field. The owner, group and share type setters keep the old value in that case.
    m_originalPriority = KRRecordValues::int32Object(priority);
}

void KRMonitoredFolder::setCurrentPriority(const QVariant& priority)
{
    m_currentPriority = KRRecordValues::int32Object(priority);
}

void KRMonitoredFolder::setAddedDate(const QDateTime& date)
{
    m_addedDate = RecordValue::dateValue(date);
}

void KRMonitoredFolder::setLastSyncDate(const QDateTime& date)
{
    m_lastSyncDate = RecordValue::dateValue(date);
}

void KRMonitoredFolder::setScanTime(const QVariant& seconds)
{
    // Unlike the other numeric setters, this one does not ask for a fixed integer width.
    m_scanTime = KRRecordValues::numberObject(seconds);
}

void KRMonitoredFolder::setFilter(const QVariant& filter)
{
    m_filter = KRRecordValues::int32Object(filter);
}

void KRMonitoredFolder::setSubscriptionType(const QVariant& type)
{
    m_subscriptionType = KRRecordValues::int32Object(type);
}

void KRMonitoredFolder::setOwnerId(const QVariant& ownerId)
{
    // The check is made on the converted value, not on the argument, so a value that converts to
    // nothing is ignored just as nil is. Once set, the owner id cannot be cleared through this
    // setter.
    const QVariant value = KRRecordValues::uint32Object(ownerId);
    if (value.isValid())
        m_ownerId = value;
}

void KRMonitoredFolder::setGroupId(const QVariant& groupId)
{
    const QVariant value = KRRecordValues::uint32Object(groupId);
    if (value.isValid())
        m_groupId = value;
}

void KRMonitoredFolder::setShareId(const QString& shareId)
{
    // Only a null text is ignored; an empty one replaces the share id.
    if (!shareId.isNull())
        m_shareId = shareId;
}

void KRMonitoredFolder::setShareType(const QVariant& shareType)
{
    const QVariant value = KRRecordValues::int32Object(shareType);
    if (value.isValid())
        m_shareType = value;
}

void KRMonitoredFolder::setMountName(const QString& mountName)
{
    if (!mountName.isNull())
        m_mountName = mountName;
}

void KRMonitoredFolder::setVolumeFreeSpace(const QVariant& bytes)
{
    m_volumeFreeSpace = KRRecordValues::uint64Object(bytes);
}

void KRMonitoredFolder::setVolumeIgnoresOwnership(const QVariant& ignores)
{
    m_volumeIgnoresOwnership = KRRecordValues::boolObject(ignores);
}

void KRMonitoredFolder::setExcludedFolders(const QVariant& excludedFolders)
{
    m_excludedFolders = KRRecordValues::listObject(excludedFolders);
}

void KRMonitoredFolder::setExcludedFoldersAsString(const QString& text)
{
    // The old list goes first, so each early return below leaves the folder with a nil list, not
    // with the previous exclusions. Null and empty text both end here without a log line, as a way
    // to clear the list.
    m_excludedFolders = QVariant();
    if (text.isEmpty())
        return;
    QString error;
    const QVariant list = PropertyList::fromXml(text.toUtf8(), &error);
    if (!list.isValid()) {
        // Both texts are filled in by one arg call, so a percent sign followed by a digit in the
        // parser's message is not taken for another placeholder.
        KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2.")
                         .arg(QStringLiteral("NSParseErrorException"), error));
        return;
    }
    // Only an array is a list of exclusions: any other tree would reach every reader of
    // the list as entries it cannot use, so it is dropped with a log line.
    m_excludedFolders = KRRecordValues::listObject(list);
    // Reached only by text that parsed, for example a dictionary instead of an array. The log line
    // quotes at most the first 200 characters, so a large text does not flood the log.
    if (!m_excludedFolders.isValid())
        KR_LOG_ERROR(QStringLiteral("Exclusion list text is not a property-list array: %1").arg(text.left(200)));
}

bool KRMonitoredFolder::caseInsensitiveEqualsId(const QString& id) const
{
    // Folder ids match regardless of case, so code that compares them with == can disagree with
    // this method.
    return NSCatString::caseInsensitiveEqual(m_id, id);
}

QString KRMonitoredFolder::description() const
{
    using V = KRRecordValues;
    // Texts and dates go to buildDescription directly, while fields held as QVariants go through
    // KRRecordValues::line. The labels are for reading only; the coding uses none of them.
    return NSCatString::buildDescription(QStringLiteral("Name"), m_name) + NSCatString::buildDescription(QStringLiteral("Path"), m_path)
        + NSCatString::buildDescription(QStringLiteral("Id"), m_id)
        + V::line(QStringLiteral("OriginalPriority"), m_originalPriority)
        + V::line(QStringLiteral("CurrentPriority"), m_currentPriority)
        + NSCatString::buildDescription(QStringLiteral("AddedDate"), m_addedDate)
        + NSCatString::buildDescription(QStringLiteral("LastSyncDate"), m_lastSyncDate)
        + V::line(QStringLiteral("ScanTime"), m_scanTime) + V::line(QStringLiteral("Filter"), m_filter)
        + V::line(QStringLiteral("SubscriptionType"), m_subscriptionType)
        + NSCatString::buildDescription(QStringLiteral("MonitorId"), m_monitorId) + V::line(QStringLiteral("OwnerId"), m_ownerId)
        + V::line(QStringLiteral("GroupId"), m_groupId) + NSCatString::buildDescription(QStringLiteral("ShareId"), m_shareId)
        + V::line(QStringLiteral("ShareType"), m_shareType)
        + NSCatString::buildDescription(QStringLiteral("MountName"), m_mountName)
        + V::line(QStringLiteral("VolumeFreeSpace"), m_volumeFreeSpace)
        + V::line(QStringLiteral("VolumeIgnoresOwnership"), m_volumeIgnoresOwnership)
        + V::line(QStringLiteral("ExcludedFolders"), m_excludedFolders);
}

void KRMonitoredFolder::encodeWithCoder(SequentialEncoder& coder) const
{
    // The order of these calls is the format: initWithCoder reads the same nineteen values in the
    // same sequence. Texts and dates are wrapped as objects first, while the number fields and the
    // exclusion list are already QVariants and are passed as they are.
    coder.encodeObject(RecordValue::textObject(m_name));
    coder.encodeObject(RecordValue::textObject(m_path));
    coder.encodeObject(RecordValue::textObject(m_id));
    coder.encodeObject(m_originalPriority);
    coder.encodeObject(m_currentPriority);
    coder.encodeObject(RecordValue::dateObject(m_addedDate));
    coder.encodeObject(RecordValue::dateObject(m_lastSyncDate));
    coder.encodeObject(m_scanTime);
    coder.encodeObject(m_filter);
    coder.encodeObject(m_subscriptionType);
    coder.encodeObject(RecordValue::textObject(m_monitorId));
    coder.encodeObject(m_ownerId);
    coder.encodeObject(m_groupId);
    coder.encodeObject(RecordValue::textObject(m_shareId));
    coder.encodeObject(m_shareType);
    coder.encodeObject(RecordValue::textObject(m_mountName));
    coder.encodeObject(m_volumeFreeSpace);
    coder.encodeObject(m_volumeIgnoresOwnership);
    coder.encodeObject(m_excludedFolders);
}

void KRMonitoredFolder::initWithCoder(SequentialDecoder& coder)
{
    using V = KRRecordValues;
    // Values are kept as coded: a coded nil owner id stays nil.
    KRMonitoredFolder d;
    // Values go straight into the members of a separate record, because the setters that skip nil
    // would replace a coded nil with the starting value of a new record. This record is assigned
    // only after the last read, so a read that throws leaves it unchanged.
    d.m_name = V::decodeText(coder, kClass, "name");
    d.m_path = V::decodeText(coder, kClass, "path");
    d.m_id = V::decodeText(coder, kClass, "id");
    // A decoded number gets the same conversion as in its setter, so a field has the same number
    // type whether it was set or decoded.
    d.m_originalPriority = V::int32Object(V::decodeNumber(coder, kClass, "originalPriority"));
    d.m_currentPriority = V::int32Object(V::decodeNumber(coder, kClass, "currentPriority"));
    d.m_addedDate = V::decodeDate(coder, kClass, "addedDate");
    d.m_lastSyncDate = V::decodeDate(coder, kClass, "lastSyncDate");
    d.m_scanTime = V::decodeNumber(coder, kClass, "scanTime");
    d.m_filter = V::int32Object(V::decodeNumber(coder, kClass, "filter"));
    d.m_subscriptionType = V::int32Object(V::decodeNumber(coder, kClass, "subscriptionType"));
    d.m_monitorId = V::decodeText(coder, kClass, "monitorId");
    d.m_ownerId = V::uint32Object(V::decodeNumber(coder, kClass, "ownerId"));
    d.m_groupId = V::uint32Object(V::decodeNumber(coder, kClass, "groupId"));
    d.m_shareId = V::decodeText(coder, kClass, "shareId");
    d.m_shareType = V::int32Object(V::decodeNumber(coder, kClass, "shareType"));
    d.m_mountName = V::decodeText(coder, kClass, "mountName");
    d.m_volumeFreeSpace = V::uint64Object(V::decodeNumber(coder, kClass, "volumeFreeSpace"));
    d.m_volumeIgnoresOwnership = V::boolObject(V::decodeNumber(coder, kClass, "volumeIgnoresOwnership"));
    // The list is read last, matching its place in encodeWithCoder; a field added to the coding
    // must take the same position in both methods.
    d.m_excludedFolders = V::decodeList(coder, kClass, "excludedFolders");
    *this = d;
}

KAVRO_REGISTER_CODABLE(KRMonitoredFolder)
