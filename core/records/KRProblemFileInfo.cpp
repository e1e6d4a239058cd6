/*
 * Turns a problem record into log text and into two coded forms, and back. The sequential form has
 * no field names, so its reader must take the fields in the order the writer put them; the keyed
 * form finds them by key. Both readers fill a separate record first and assign it whole at the
 * end.
 */
#include "core/records/KRProblemFileInfo.h"

#include "core/records/KRRecordValues.h"
#include "core/records/RecordValue.h"
#include "core/util/NSCatString.h"
#include "platform/KeyedCoder.h"
#include "platform/SequentialCoder.h"

namespace {

const QString kFilePathKey = QStringLiteral("filePath");
const QString kProblemTypeKey = QStringLiteral("problemType");
const QString kSubscriptionIdKey = QStringLiteral("subscriptionId");
// Spelled so in every stored archive.
const QString kBackupFailedDescriptionKey = QStringLiteral("backedUpFailedDescription");

}

QString KRProblemFileInfo::description() const
{
    // The subscription id leads here, while both coded forms start with the file path; this order
    // affects only the text.
    return NSCatString::buildDescription(kSubscriptionIdKey, m_subscriptionId)
        + NSCatString::buildDescription(kFilePathKey, m_filePath)
        + NSCatString::buildDescription(kProblemTypeKey, m_problemType)
        + NSCatString::buildDescription(kBackupFailedDescriptionKey, m_backupFailedDescription);
}

void KRProblemFileInfo::encodeWithCoder(SequentialEncoder& coder) const
{
    // The order path, type, subscription id, failure text is the format itself: change it here and
    // in initWithCoder together, or texts land in the wrong fields.
    coder.encodeObject(RecordValue::textObject(m_filePath));
    coder.encodeInt32(m_problemType);
    coder.encodeObject(RecordValue::textObject(m_subscriptionId));
    coder.encodeObject(RecordValue::textObject(m_backupFailedDescription));
}

void KRProblemFileInfo::initWithCoder(SequentialDecoder& coder)
{
    // A field of the wrong kind throws before the final assignment, so this record then keeps its
    // old values.
    KRProblemFileInfo decoded;
    decoded.m_filePath = KRRecordValues::decodeText(coder, "KRProblemFileInfo", "filePath");
    decoded.m_problemType = coder.decodeInt32();
    decoded.m_subscriptionId = KRRecordValues::decodeText(coder, "KRProblemFileInfo", "subscriptionId");
    decoded.m_backupFailedDescription =
        KRRecordValues::decodeText(coder, "KRProblemFileInfo", "backupFailedDescription");
    *this = decoded;
}

void KRProblemFileInfo::encodeWithKeyedCoder(KeyedEncoder& coder) const
{
    coder.encodeObject(kFilePathKey, RecordValue::textObject(m_filePath));
    coder.encodeInt32(kProblemTypeKey, m_problemType);
    coder.encodeObject(kSubscriptionIdKey, RecordValue::textObject(m_subscriptionId));
    coder.encodeObject(kBackupFailedDescriptionKey, RecordValue::textObject(m_backupFailedDescription));
}

void KRProblemFileInfo::initWithKeyedCoder(KeyedDecoder& coder)
{
    KRProblemFileInfo decoded;
    decoded.m_filePath = KRRecordValues::decodeText(coder, "KRProblemFileInfo", kFilePathKey);
    // An archive without this key gives 0, which is ProblemNone; a real number under it is
    // refused.
    decoded.m_problemType = KRRecordValues::decodeInt32(coder, "KRProblemFileInfo", kProblemTypeKey);
    decoded.m_subscriptionId = KRRecordValues::decodeText(coder, "KRProblemFileInfo", kSubscriptionIdKey);
    decoded.m_backupFailedDescription =
        KRRecordValues::decodeText(coder, "KRProblemFileInfo", kBackupFailedDescriptionKey);
    *this = decoded;
}

KAVRO_REGISTER_CODABLE(KRProblemFileInfo)
