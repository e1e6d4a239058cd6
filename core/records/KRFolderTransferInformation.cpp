/*
 * Tracks the progress of one folder's transfer and converts it to and from a dictionary and a
 * coded sequence. Numbers and flags are held as variants, where an invalid one means that no value
 * is known. The setters convert what they get and keep the completed bytes within the folder size,
 * which makes the order of those two calls matter. Dictionary reading and copy() pass through the
 * setters, whereas decoding writes the fields directly and can therefore hold counts the setters
 * would have reduced. Records are ranked for a list by operation type and then by the share of
 * bytes done.
 */
#include "core/records/KRFolderTransferInformation.h"

#include "core/records/KRRecordValues.h"
#include "core/records/RecordValue.h"
#include "platform/SequentialCoder.h"

namespace {

// Names the record in the text of decoding errors.
const char* const kClass = "KRFolderTransferInformation";

// Lets the comparisons treat an unknown count as 0. The stored field itself stays invalid.
quint64 countOrZero(const QVariant& value)
{
    return value.isValid() ? value.toULongLong() : 0;
}

// A decoded byte count: nil or a number that is not negative.
QVariant decodeCount(SequentialDecoder& coder, const char* field)
{
    const QVariant value = KRRecordValues::decodeNumber(coder, kClass, field);
    // An invalid value is a legal nil and passes. A number that is present but that uint64Object()
    // cannot represent is refused, as it would otherwise turn into nil unnoticed.
    if (value.isValid() && !KRRecordValues::uint64Object(value).isValid())
        throw ArchiveError(QStringLiteral("%1: coded field %2 is not a byte count")
                               .arg(QLatin1String(kClass), QLatin1String(field)));
    return KRRecordValues::uint64Object(value);
}

}

KRFolderTransferInformation
KRFolderTransferInformation::folderTransferInformationWithDictionary(const QVariantMap& dictionary)
{
    KRFolderTransferInformation info;
    info.initWithDictionary(dictionary);
    return info;
}

void KRFolderTransferInformation::initWithDictionary(const QVariantMap& dictionary)
{
    // Reading starts from a fresh record that replaces this one at the end, so nothing of the old
    // contents remains. An absent key is handed to its setter as an invalid variant; it is not
    // skipped.
    KRFolderTransferInformation read;
    read.m_transferCompletedNotificationWasSent = QVariant();
    read.setLocalPath(RecordValue::textValue(dictionary.value(FOLDERTRANSFERINFO_LOCALPATH)));
    // The size must be set before the completed bytes, because setCompletedBytes() limits the
    // count to the size held at that moment.
    read.setFolderSize(dictionary.value(FOLDERTRANSFERINFO_FOLDERSIZE));
    read.setCompletedBytes(dictionary.value(FOLDERTRANSFERINFO_COMPLETEDBYTES));
    read.setChunkNr(dictionary.value(FOLDERTRANSFERINFO_CHUNKNR));
    read.setStartDate(RecordValue::dateValue(dictionary.value(FOLDERTRANSFERINFO_STARTDATE)));
    read.setFinishDate(RecordValue::dateValue(dictionary.value(FOLDERTRANSFERINFO_FINISHDATE)));
    read.setSubscriptionId(RecordValue::textValue(dictionary.value(FOLDERTRANSFERINFO_SUBSCRIPTIONID)));
    read.setUserId(RecordValue::textValue(dictionary.value(FOLDERTRANSFERINFO_USERID)));
    read.setShareId(RecordValue::textValue(dictionary.value(FOLDERTRANSFERINFO_SHAREID)));
    read.setMonitorId(RecordValue::textValue(dictionary.value(FOLDERTRANSFERINFO_MONITORID)));
    read.setOperationType(dictionary.value(FOLDERTRANSFERINFO_OPERATIONTYPE));
    read.setLastTransferredBytes(dictionary.value(FOLDERTRANSFERINFO_TRANSFERREDBYTES));
    read.setIsFolderSizeCalculated(dictionary.value(FOLDERTRANSFERINFO_ISFOLDERSIZECALCULATED));
    read.setTransferCompletedNotificationWasSent(
        dictionary.value(FOLDERTRANSFERINFO_TRANSFERCOMPLETEDNOTIFICATIONWASSENT));
    *this = read;
}

QVariantMap KRFolderTransferInformation::hashtable() const
{
    // The keys are held by reference to the global strings. A new field has to be added here, in
    // description(), copy(), initWithDictionary() and both coder methods.
    const std::pair<const QString&, QVariant> fields[] = {
        {FOLDERTRANSFERINFO_LOCALPATH, RecordValue::textObject(m_localPath)},
        {FOLDERTRANSFERINFO_FOLDERSIZE, m_folderSize},
        {FOLDERTRANSFERINFO_COMPLETEDBYTES, m_completedBytes},
        {FOLDERTRANSFERINFO_CHUNKNR, m_chunkNr},
        {FOLDERTRANSFERINFO_STARTDATE, RecordValue::dateObject(m_startDate)},
        {FOLDERTRANSFERINFO_FINISHDATE, RecordValue::dateObject(m_finishDate)},
        {FOLDERTRANSFERINFO_SUBSCRIPTIONID, RecordValue::textObject(m_subscriptionId)},
        {FOLDERTRANSFERINFO_USERID, RecordValue::textObject(m_userId)},
        {FOLDERTRANSFERINFO_SHAREID, RecordValue::textObject(m_shareId)},
        {FOLDERTRANSFERINFO_MONITORID, RecordValue::textObject(m_monitorId)},
        {FOLDERTRANSFERINFO_OPERATIONTYPE, m_operationType},
        {FOLDERTRANSFERINFO_TRANSFERREDBYTES, m_lastTransferredBytes},
        {FOLDERTRANSFERINFO_ISFOLDERSIZECALCULATED, m_isFolderSizeCalculated},
        {FOLDERTRANSFERINFO_TRANSFERCOMPLETEDNOTIFICATIONWASSENT, m_transferCompletedNotificationWasSent},
    };
    QVariantMap dictionary;
    for (const auto& [key, value] : fields) {
        // Unknown values are left out rather than stored as nulls; initWithDictionary() sees both
        // cases as an invalid variant.
        if (value.isValid())
            dictionary.insert(key, value);
    }
    return dictionary;
}

QString KRFolderTransferInformation::description() const
{
    QString text;
    const QVariantMap dictionary = hashtable();
    // The explicit list fixes the order of the lines, since a QVariantMap iterates by sorted key.
    // A field absent from the dictionary still gets its line, with an invalid value.
    for (const QString* key : {&FOLDERTRANSFERINFO_LOCALPATH, &FOLDERTRANSFERINFO_FOLDERSIZE,
                               &FOLDERTRANSFERINFO_COMPLETEDBYTES, &FOLDERTRANSFERINFO_CHUNKNR,
                               &FOLDERTRANSFERINFO_STARTDATE, &FOLDERTRANSFERINFO_FINISHDATE,
                               &FOLDERTRANSFERINFO_SUBSCRIPTIONID, &FOLDERTRANSFERINFO_USERID,
                               &FOLDERTRANSFERINFO_SHAREID, &FOLDERTRANSFERINFO_MONITORID,
                               &FOLDERTRANSFERINFO_OPERATIONTYPE, &FOLDERTRANSFERINFO_TRANSFERREDBYTES,
                               &FOLDERTRANSFERINFO_ISFOLDERSIZECALCULATED,
                               &FOLDERTRANSFERINFO_TRANSFERCOMPLETEDNOTIFICATIONWASSENT})
        text += KRRecordValues::line(*key, dictionary.value(*key));
    return text;
}

KRFolderTransferInformation KRFolderTransferInformation::copy() const
{
    // Because the setters are used, a decoded record with 150 bytes completed of 100 gives a copy
    // with 100 of 100. Plain assignment would keep the 150.
    KRFolderTransferInformation c;
    c.setLocalPath(m_localPath);
    // Size first, as in initWithDictionary(), so that the completed bytes are limited by the right
    // value.
    c.setFolderSize(m_folderSize);
    c.setCompletedBytes(m_completedBytes);
    c.setChunkNr(m_chunkNr);
    c.setStartDate(m_startDate);
    c.setFinishDate(m_finishDate);
    c.setSubscriptionId(m_subscriptionId);
    c.setUserId(m_userId);
    c.setShareId(m_shareId);
    c.setMonitorId(m_monitorId);
    c.setOperationType(m_operationType);
    c.setLastTransferredBytes(m_lastTransferredBytes);
    c.setIsFolderSizeCalculated(m_isFolderSizeCalculated);
    c.setTransferCompletedNotificationWasSent(m_transferCompletedNotificationWasSent);
    return c;
}

void KRFolderTransferInformation::setFolderSize(const QVariant& folderSize)
{
    m_folderSize = KRRecordValues::uint64Object(folderSize);
    // Shrinking the folder pulls the progress down with it: with 80 bytes completed, a new size of
    // 50 leaves 50. An invalid size counts as 0, so any progress above 0 becomes invalid too.
    if (countOrZero(m_completedBytes) > countOrZero(m_folderSize))
        m_completedBytes = m_folderSize;
}

void KRFolderTransferInformation::setCompletedBytes(const QVariant& completedBytes)
{
    m_completedBytes = KRRecordValues::uint64Object(completedBytes);
    // Progress cannot exceed the size. Without a known size the limit is 0, so a count of 50 is
    // replaced by the invalid size and is lost; a count of 0 is kept.
    if (countOrZero(m_completedBytes) > countOrZero(m_folderSize))
        m_completedBytes = m_folderSize;
}

void KRFolderTransferInformation::setChunkNr(const QVariant& chunkNr)
{
    m_chunkNr = KRRecordValues::int64Object(chunkNr);
}

void KRFolderTransferInformation::setStartDate(const QDateTime& startDate)
{
    m_startDate = RecordValue::dateValue(startDate);
}

void KRFolderTransferInformation::setFinishDate(const QDateTime& finishDate)
{
    m_finishDate = RecordValue::dateValue(finishDate);
}

void KRFolderTransferInformation::setOperationType(const QVariant& operationType)
{
    m_operationType = KRRecordValues::int32Object(operationType);
}

void KRFolderTransferInformation::setLastTransferredBytes(const QVariant& lastTransferredBytes)
{
    m_lastTransferredBytes = KRRecordValues::uint64Object(lastTransferredBytes);
}

void KRFolderTransferInformation::setIsFolderSizeCalculated(const QVariant& calculated)
{
    m_isFolderSizeCalculated = KRRecordValues::boolObject(calculated);
}

void KRFolderTransferInformation::setTransferCompletedNotificationWasSent(const QVariant& sent)
{
    m_transferCompletedNotificationWasSent = KRRecordValues::boolObject(sent);
}

// Marks the transfer as finished now, in UTC, whatever was really moved. If the folder size is
// unknown, the completed bytes become unknown as well. The notification flag and the last
// transferred bytes are left as they are.
void KRFolderTransferInformation::forceComplete()
{
    m_finishDate = QDateTime::currentDateTimeUtc();
    m_completedBytes = m_folderSize;
}

// Returns -1 when this record belongs before the other and 1 when it belongs after it. The
// operation type is looked at first and the progress second.
int KRFolderTransferInformation::folderTransferListSorting(const KRFolderTransferInformation& other) const
{
    // An unknown operation type ranks as type 0.
    const int mine = m_operationType.isValid() ? m_operationType.toInt() : 0;
    const int theirs = other.m_operationType.isValid() ? other.m_operationType.toInt() : 0;
    // Type 1 goes after type 0 however far either has come. Equal types, or pairs involving any
    // other number, fall through to the progress comparison.
    if (mine == 1 && theirs == 0)
        return 1;
    if (theirs == 1 && mine == 0)
        return -1;
    // A count of 0 is taken as 1, because a product with 0 would hide the folder size. With
    // nothing completed on either side, sizes of 100 and 200 give 200 * 1 against 1 * 100, so the
    // smaller folder comes first.
    const auto completed = [](const QVariant& bytes) {
        const quint64 n = countOrZero(bytes);
        return n == 0 ? quint64(1) : n;
    };
    // 128-bit products: two counts of a few terabytes would overflow 64 bits and
    // turn the order around.
    const unsigned __int128 mineScaled =
        static_cast<unsigned __int128>(countOrZero(other.m_folderSize)) * completed(m_completedBytes);
    // Cross-multiplying compares the completed shares without dividing, so a size of 0 needs no
    // special case and nothing is rounded. For 50 of 100 against 30 of 200, the products are 200 *
    // 50 = 10000 and 30 * 100 = 3000.
    const unsigned __int128 theirsScaled =
        static_cast<unsigned __int128>(completed(other.m_completedBytes)) * countOrZero(m_folderSize);
    // The larger scaled value means the larger share done, and that record goes first: in the
    // example, 50 percent comes before 15 percent.
    return mineScaled > theirsScaled ? -1 : 1;
}

void KRFolderTransferInformation::encodeWithCoder(SequentialEncoder& coder) const
{
    // The fields are told apart by position alone, so this order must match initWithCoder().
    // Unknown values are coded as null objects and not left out, as hashtable() does, because a
    // gap would shift every later field.
    coder.encodeObject(RecordValue::textObject(m_localPath));
    coder.encodeObject(m_folderSize);
    coder.encodeObject(m_completedBytes);
    coder.encodeObject(m_chunkNr);
    coder.encodeObject(RecordValue::dateObject(m_startDate));
    coder.encodeObject(RecordValue::dateObject(m_finishDate));
    coder.encodeObject(RecordValue::textObject(m_subscriptionId));
    coder.encodeObject(RecordValue::textObject(m_userId));
    coder.encodeObject(RecordValue::textObject(m_shareId));
    coder.encodeObject(RecordValue::textObject(m_monitorId));
    coder.encodeObject(m_operationType);
    coder.encodeObject(m_lastTransferredBytes);
    coder.encodeObject(m_isFolderSizeCalculated);
    coder.encodeObject(m_transferCompletedNotificationWasSent);
}

void KRFolderTransferInformation::initWithCoder(SequentialDecoder& coder)
{
    // Decoded values are kept exactly as coded: no clamping, no default flag.
    KRFolderTransferInformation decoded;
    // Reads into a separate record, so an ArchiveError partway through leaves this one as it was.
    decoded.m_localPath = KRRecordValues::decodeText(coder, kClass, "localPath");
    decoded.m_folderSize = decodeCount(coder, "folderSize");
    // Assigned to the field directly; setCompletedBytes() would reduce a count above the folder
    // size.
    decoded.m_completedBytes = decodeCount(coder, "completedBytes");
    decoded.m_chunkNr = KRRecordValues::int64Object(KRRecordValues::decodeNumber(coder, kClass, "chunkNr"));
    decoded.m_startDate = KRRecordValues::decodeDate(coder, kClass, "startDate");
    decoded.m_finishDate = KRRecordValues::decodeDate(coder, kClass, "finishDate");
    decoded.m_subscriptionId = KRRecordValues::decodeText(coder, kClass, "subscriptionId");
    decoded.m_userId = KRRecordValues::decodeText(coder, kClass, "userId");
    decoded.m_shareId = KRRecordValues::decodeText(coder, kClass, "shareId");
    decoded.m_monitorId = KRRecordValues::decodeText(coder, kClass, "monitorId");
    // The number is read first and then converted to the same 32-bit form that setOperationType()
    // stores.
    decoded.m_operationType =
        KRRecordValues::int32Object(KRRecordValues::decodeNumber(coder, kClass, "operationType"));
    decoded.m_lastTransferredBytes = decodeCount(coder, "lastTransferredBytes");
    decoded.m_isFolderSizeCalculated =
        KRRecordValues::boolObject(KRRecordValues::decodeNumber(coder, kClass, "isFolderSizeCalculated"));
    decoded.m_transferCompletedNotificationWasSent = KRRecordValues::boolObject(
        KRRecordValues::decodeNumber(coder, kClass, "transferCompletedNotificationWasSent"));
    *this = decoded;
}

KAVRO_REGISTER_CODABLE(KRFolderTransferInformation)
