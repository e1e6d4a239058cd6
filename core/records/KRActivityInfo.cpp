/*
 * Builds activity log entries and converts them to and from a dictionary and a sequential coded
 * form. The factories that take a single text wrap it in a list and hand over to the list
 * versions, and those without a time stamp use the current UTC time. Both readers fill a separate
 * entry and then assign it whole, so nothing of the old entry remains. The coded form has no keys,
 * so writer and reader must take the fields in the same order.
 */
#include "core/records/KRActivityInfo.h"

#include "core/records/KRRecordValues.h"
#include "core/records/RecordValue.h"
#include "platform/SequentialCoder.h"

namespace {

QVariantList singleArgument(const QString& value)
{
    // Null and empty differ: a null text gives an empty list, while "" gives a list holding one
    // empty text.
    return value.isNull() ? QVariantList() : QVariantList{value};
}

}

KRActivityInfo KRActivityInfo::activityInfoWithClassId(const QString& classId)
{
    KRActivityInfo info;
    info.m_classId = classId;
    info.m_timeStamp = QDateTime::currentDateTimeUtc();
    return info;
}

KRActivityInfo KRActivityInfo::activityInfoWithClassId(const QString& classId, const QVariantList& arguments,
                                                       bool displayable)
{
    KRActivityInfo info = activityInfoWithClassId(classId);
    // Storing the list makes the variant valid even when the list is empty, so hashtable then
    // writes an empty argument list.
    info.m_arguments = arguments;
    info.m_displayable = displayable;
    return info;
}

KRActivityInfo KRActivityInfo::activityInfoWithClassId(const QString& classId, const QString& stringArgument,
                                                       bool displayable)
{
    return activityInfoWithClassId(classId, singleArgument(stringArgument), displayable);
}

KRActivityInfo KRActivityInfo::activityInfoWithClassId(const QString& classId, const QDateTime& timeStamp,
                                                       const QVariantList& arguments, const QString& id,
                                                       bool displayable)
{
    KRActivityInfo info;
    info.m_classId = classId;
    // Goes through the setter so that the time is converted to UTC and an invalid one becomes a
    // null date.
    info.setTimeStamp(timeStamp);
    info.m_arguments = arguments;
    info.m_id = id;
    info.m_displayable = displayable;
    return info;
}

KRActivityInfo KRActivityInfo::activityInfoWithClassId(const QString& classId, const QDateTime& timeStamp,
                                                       const QString& stringArgument, const QString& id,
                                                       bool displayable)
{
    return activityInfoWithClassId(classId, timeStamp, singleArgument(stringArgument), id, displayable);
}

KRActivityInfo KRActivityInfo::connectionErrorActivity(const QString& text)
{
    // Displayable keeps its default of false, since no third argument is passed.
    return activityInfoWithClassId(ConnectionError_GenericError, singleArgument(text));
}

KRActivityInfo KRActivityInfo::activityInfoWithHashtable(const QVariantMap& dictionary)
{
    KRActivityInfo info;
    info.initWithHashtable(dictionary);
    return info;
}

void KRActivityInfo::initWithHashtable(const QVariantMap& dictionary)
{
    KRActivityInfo read;
    read.m_classId = RecordValue::textValue(dictionary.value(ActivityInfo_ClassId));
    read.m_timeStamp = RecordValue::dateValue(dictionary.value(ActivityInfo_TimeStamp));
    read.setArguments(dictionary.value(ActivityInfo_Arguments));
    read.m_id = RecordValue::textValue(dictionary.value(ActivityInfo_Id));
    read.m_displayable = KRRecordValues::boolObject(dictionary.value(ActivityInfo_Displayable)).toBool();
    *this = read;
}

QVariantMap KRActivityInfo::hashtable() const
{
    QVariantMap dictionary;
    if (!m_classId.isNull())
        dictionary.insert(ActivityInfo_ClassId, m_classId);
    if (m_timeStamp.isValid())
        dictionary.insert(ActivityInfo_TimeStamp, m_timeStamp);
    if (m_arguments.isValid())
        dictionary.insert(ActivityInfo_Arguments, m_arguments);
    if (!m_id.isNull())
        dictionary.insert(ActivityInfo_Id, m_id);
    // Written even when false, unlike the fields above, which are left out when null or invalid.
    dictionary.insert(ActivityInfo_Displayable, m_displayable);
    return dictionary;
}

void KRActivityInfo::setArguments(const QVariant& arguments)
{
    // Only a list is an argument list; anything else leaves the entry without one.
    m_arguments = KRRecordValues::listObject(arguments);
}

void KRActivityInfo::addArgument(const QVariant& argument)
{
    // With no list yet, toList gives an empty one, so a nil argument still turns "no list" into an
    // empty list.
    QVariantList list = m_arguments.toList();
    if (argument.isValid())
        list.append(argument);
    m_arguments = list;
}

bool KRActivityInfo::isEqual(const KRActivityInfo& other) const
{
    // Null QStrings compare equal, so the checks keep two entries without ids from matching.
    return !m_id.isNull() && !other.m_id.isNull() && m_id == other.m_id;
}

void KRActivityInfo::encodeWithCoder(SequentialEncoder& coder) const
{
    coder.encodeObject(RecordValue::textObject(m_classId));
    coder.encodeObject(RecordValue::dateObject(m_timeStamp));
    // An entry without arguments still takes its place here as an invalid variant, which keeps the
    // id and the flag in position.
    coder.encodeObject(m_arguments);
    coder.encodeObject(RecordValue::textObject(m_id));
    coder.encodeBool(m_displayable);
}

void KRActivityInfo::initWithCoder(SequentialDecoder& coder)
{
    KRActivityInfo decoded;
    // The sequence repeats encodeWithCoder: class id, time stamp, arguments, id, displayable.
    // Change both together.
    decoded.m_classId = KRRecordValues::decodeText(coder, "KRActivityInfo", "classId");
    decoded.m_timeStamp = KRRecordValues::decodeDate(coder, "KRActivityInfo", "timeStamp");
    decoded.m_arguments = KRRecordValues::decodeList(coder, "KRActivityInfo", "arguments");
    decoded.m_id = KRRecordValues::decodeText(coder, "KRActivityInfo", "id");
    decoded.m_displayable = coder.decodeBool();
    *this = decoded;
}

KAVRO_REGISTER_CODABLE(KRActivityInfo)
