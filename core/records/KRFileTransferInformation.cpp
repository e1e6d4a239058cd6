/*
 * Describes one file transfer and turns it into a coded sequence and back. Up to three optional
 * orders sit beside the transfer operation, and the operation decides which of them supplies the
 * subscription id, while a save-as put order can redirect a download to another share and path.
 * Encoding and decoding work by position, so their field order must stay identical. Decoding fills
 * a separate record first and replaces this one only when the whole sequence was read.
 */
#include "core/records/KRFileTransferInformation.h"

#include "core/records/KRRecordValues.h"
#include "core/records/RecordValue.h"
#include "core/util/NSCatString.h"
#include "platform/SequentialCoder.h"

namespace {

// Names the record in the text of decoding errors.
const char* const kClass = "KRFileTransferInformation";

// A missing order becomes a null object but still takes its place in the sequence; decodeOrder()
// turns it back into nullopt.
template <class T>
QVariant orderObject(const std::optional<T>& order)
{
    return order ? codableVariant(*order) : QVariant();
}

// A coded order: nil, or a record of the order's own class.
template <class T>
std::optional<T> decodeOrder(SequentialDecoder& coder, const char* field)
{
    const QVariant value = coder.decodeSafeObject();
    if (!value.isValid())
        return std::nullopt;
    // Gives null when the object is not a T. That must be an error, because returning nullopt
    // would make a damaged archive look like a record without this order.
    const T* order = codableFromVariant<T>(value);
    if (!order)
        throw ArchiveError(QStringLiteral("%1: coded field %2 is not a %3")
                               .arg(QLatin1String(kClass), QLatin1String(field), T().className()));
    // Returns a copy, so the result does not depend on the local variant.
    return *order;
}

// A missing order yields a null string, so its label still goes through buildDescription().
template <class T>
QString orderDescription(const std::optional<T>& order)
{
    return order ? order->description() : QString();
}

}

void KRFileTransferInformation::setAddedDate(const QDateTime& date)
{
    m_addedDate = RecordValue::dateValue(date);
}

// The names cross over: an upload takes its id from the get order and a download from the put
// order. Pairing them by the sound of their names would read the wrong order.
QString KRFileTransferInformation::subscriptionId() const
{
    switch (m_transferOperation) {
    case Upload:
        return m_fileGetInfo ? m_fileGetInfo->subscriptionId() : QString();
    case Download:
        return m_filePutInfo ? m_filePutInfo->subscriptionId() : QString();
    case LocalDelete:
        return m_fileDeleteInfo ? m_fileDeleteInfo->subscriptionId() : QString();
    // The operation is a plain integer that any caller or archive can set, so this covers unknown
    // numbers as well as NoOperation.
    default:
        return {};
    }
}

QString KRFileTransferInformation::workerShareId() const
{
    // The same test opens workerRelPath(). Keep the two alike, or a save-as download would combine
    // the share of one target with the path of another.
    if (m_transferOperation == Download && m_filePutInfo && m_filePutInfo->isSaveAs())
        return m_filePutInfo->saveAsShareId();
    // Relies on Upload, Download and LocalDelete being the consecutive values 0 to 2. NoOperation,
    // which is 3, and numbers outside the range give a null id.
    if (m_transferOperation >= Upload && m_transferOperation <= LocalDelete)
        return m_shareId;
    return {};
}

QString KRFileTransferInformation::workerRelPath() const
{
    if (m_transferOperation == Download && m_filePutInfo && m_filePutInfo->isSaveAs())
        return m_filePutInfo->saveAsRelPath();
    if (m_transferOperation >= Upload && m_transferOperation <= LocalDelete)
        return m_filePutInfo ? m_filePutInfo->relpath() : QString();
    return {};
}

// Only the path is compared; records with different orders or operations are equal if they name
// the same file.
bool KRFileTransferInformation::isEqual(const KRFileTransferInformation& other) const
{
    return isEqual(other.m_filePath);
}

bool KRFileTransferInformation::isEqual(const QString& filePath) const
{
    // The null tests are needed because QString compares null equal to empty and to null. With
    // them, a record without a path matches nothing, not even itself.
    return !m_filePath.isNull() && !filePath.isNull() && m_filePath == filePath;
}

QString KRFileTransferInformation::description() const
{
    return NSCatString::buildDescription(QStringLiteral("fileGetInfo"), orderDescription(m_fileGetInfo))
        + NSCatString::buildDescription(QStringLiteral("filePutInfo"), orderDescription(m_filePutInfo))
        + NSCatString::buildDescription(QStringLiteral("fileDeleteInfo"), orderDescription(m_fileDeleteInfo))
        + NSCatString::buildDescription(QStringLiteral("transferOperation"), m_transferOperation)
        + NSCatString::buildDescription(QStringLiteral("filePath"), m_filePath)
        + NSCatString::buildDescription(QStringLiteral("addedDate"), m_addedDate)
        + NSCatString::buildDescription(QStringLiteral("fileChangeType"), m_fileChangeType)
        + NSCatString::buildDescription(QStringLiteral("subscriptionType"), m_subscriptionType)
        + NSCatString::buildDescription(QStringLiteral("sharePermissions"), m_sharePermissions)
        + NSCatString::buildDescription(QStringLiteral("shareType"), m_shareType)
        + NSCatString::buildDescription(QStringLiteral("ownerId"), m_ownerId)
        + NSCatString::buildDescription(QStringLiteral("groupId"), m_groupId)
        + NSCatString::buildDescription(QStringLiteral("mountName"), m_mountName)
        + NSCatString::buildDescription(QStringLiteral("shareId"), m_shareId)
        + NSCatString::buildDescription(QStringLiteral("monitorId"), m_monitorId);
}

void KRFileTransferInformation::encodeWithCoder(SequentialEncoder& coder) const
{
    // The sequence has no field names. Adding, removing or moving a line needs the same change in
    // initWithCoder(), and archives written before it will no longer line up.
    coder.encodeObject(orderObject(m_fileGetInfo));
    coder.encodeObject(orderObject(m_filePutInfo));
    coder.encodeObject(orderObject(m_fileDeleteInfo));
    coder.encodeInt32(m_transferOperation);
    coder.encodeObject(RecordValue::textObject(m_filePath));
    coder.encodeObject(RecordValue::dateObject(m_addedDate));
    coder.encodeInt32(m_fileChangeType);
    coder.encodeInt32(m_subscriptionType);
    coder.encodeInt32(m_sharePermissions);
    coder.encodeInt32(m_shareType);
    // The ids travel as signed 32-bit values with the same bits.
    coder.encodeInt32(qint32(m_ownerId));
    coder.encodeInt32(qint32(m_groupId));
    coder.encodeObject(RecordValue::textObject(m_mountName));
    coder.encodeObject(RecordValue::textObject(m_shareId));
    coder.encodeObject(RecordValue::textObject(m_monitorId));
}

void KRFileTransferInformation::initWithCoder(SequentialDecoder& coder)
{
    // A coded field of the wrong kind throws ArchiveError midway. Filling a separate record leaves
    // this one unchanged in that case.
    KRFileTransferInformation d;
    d.m_fileGetInfo = decodeOrder<FileGetInfo>(coder, "fileGetInfo");
    d.m_filePutInfo = decodeOrder<FilePutInfo>(coder, "filePutInfo");
    d.m_fileDeleteInfo = decodeOrder<FileDeleteInfo>(coder, "fileDeleteInfo");
    d.m_transferOperation = coder.decodeInt32();
    d.m_filePath = KRRecordValues::decodeText(coder, kClass, "filePath");
    d.m_addedDate = KRRecordValues::decodeDate(coder, kClass, "addedDate");
    d.m_fileChangeType = coder.decodeInt32();
    d.m_subscriptionType = coder.decodeInt32();
    d.m_sharePermissions = coder.decodeInt32();
    d.m_shareType = coder.decodeInt32();
    // Undoes the signed form: kNoOwner, 0xFFFFFFFF, is coded as -1 and becomes 0xFFFFFFFF again
    // here.
    d.m_ownerId = quint32(coder.decodeInt32());
    d.m_groupId = quint32(coder.decodeInt32());
    d.m_mountName = KRRecordValues::decodeText(coder, kClass, "mountName");
    d.m_shareId = KRRecordValues::decodeText(coder, kClass, "shareId");
    d.m_monitorId = KRRecordValues::decodeText(coder, kClass, "monitorId");
    *this = d;
}

KAVRO_REGISTER_CODABLE(KRFileTransferInformation)
