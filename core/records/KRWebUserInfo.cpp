/*
 * Converts a web account record between its dictionary form, its sequential coding and its
 * description text. Reading a dictionary is lenient and puts a default in place of an unusable
 * value, while decoding throws ArchiveError on a wrong kind. The account id may be a number or a
 * text, and accountId holds that rule for the dictionary, the setter and the decoder alike.
 */
#include "core/records/KRWebUserInfo.h"

#include "core/records/KRRecordValues.h"
#include "core/records/RecordValue.h"
#include "core/util/NSCatString.h"
#include "platform/SequentialCoder.h"

namespace {

// An account id is a number or a text; anything else is no id.
QVariant accountId(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QString || RecordValue::isNumber(value))
        return value;
    return {};
}

}

KRWebUserInfo KRWebUserInfo::webUserInfoWithDictionary(const QVariantMap& dictionary)
{
    KRWebUserInfo info;
    info.initWithDictionary(dictionary);
    return info;
}

void KRWebUserInfo::initWithDictionary(const QVariantMap& dictionary)
{
    m_email = RecordValue::textValue(dictionary.value(WEBUSERINFO_EMAIL));
    m_serviceAccountId = accountId(dictionary.value(WEBUSERINFO_SERVICE_ACCOUNT_ID));
    // Nil from int32Object turns into 0, which is None; other numbers are kept without a range
    // check.
    m_userStatus = KRRecordValues::int32Object(dictionary.value(WEBUSERINFO_USER_STATUS)).toInt();
    // A missing flag ends as false, although a default-constructed record starts with web access
    // enabled.
    m_webAccessEnabled = KRRecordValues::boolObject(dictionary.value(WEBUSERINFO_WEB_ACCESS_ENABLED)).toBool();
}

QVariantMap KRWebUserInfo::hashtable() const
{
    QVariantMap dictionary;
    // A null email and a nil id are left out, but an empty, non-null email is written. The status
    // and the flag have no nil state and go in regardless.
    if (!m_email.isNull())
        dictionary.insert(WEBUSERINFO_EMAIL, m_email);
    if (m_serviceAccountId.isValid())
        dictionary.insert(WEBUSERINFO_SERVICE_ACCOUNT_ID, m_serviceAccountId);
    dictionary.insert(WEBUSERINFO_USER_STATUS, m_userStatus);
    dictionary.insert(WEBUSERINFO_WEB_ACCESS_ENABLED, m_webAccessEnabled);
    return dictionary;
}

void KRWebUserInfo::setServiceAccountId(const QVariant& serviceAccountId)
{
    // A value of another kind clears the id; the previous one is not kept.
    m_serviceAccountId = accountId(serviceAccountId);
}

QString KRWebUserInfo::getWebUserStatusAsString() const
{
    switch (m_userStatus) {
    case None:
        return QStringLiteral("None");
    case Awaiting:
        return QStringLiteral("Awaiting");
    case Created:
        return QStringLiteral("Created");
    // Statuses are not checked when set or read, so a number such as 7 can get here; the field
    // itself keeps the number.
    default:
        return QStringLiteral("Unknown");
    }
}

QString KRWebUserInfo::description() const
{
    // The status appears by name, while hashtable and the coder carry its number.
    return NSCatString::buildDescription(WEBUSERINFO_EMAIL, m_email)
        + KRRecordValues::line(WEBUSERINFO_SERVICE_ACCOUNT_ID, m_serviceAccountId)
        + NSCatString::buildDescription(WEBUSERINFO_USER_STATUS, getWebUserStatusAsString())
        + KRRecordValues::line(WEBUSERINFO_WEB_ACCESS_ENABLED, QVariant(m_webAccessEnabled));
}

void KRWebUserInfo::encodeWithCoder(SequentialEncoder& coder) const
{
    // Coded without names: initWithCoder must read email, id, status and flag in this same order.
    coder.encodeObject(RecordValue::textObject(m_email));
    coder.encodeObject(m_serviceAccountId);
    coder.encodeInt32(m_userStatus);
    coder.encodeBool(m_webAccessEnabled);
}

void KRWebUserInfo::initWithCoder(SequentialDecoder& coder)
{
    // Filled apart from this record, so a throw half way leaves the current values in place.
    KRWebUserInfo decoded;
    decoded.m_email = KRRecordValues::decodeText(coder, "KRWebUserInfo", "email");
    const QVariant id = coder.decodeSafeObject();
    // Nil is accepted as no id; a value that accountId rejects stops the decoding instead of being
    // dropped as in the setter.
    if (id.isValid() && !accountId(id).isValid())
        throw ArchiveError(QStringLiteral("KRWebUserInfo: coded field serviceAccountId is not a number or a text"));
    decoded.m_serviceAccountId = id;
    decoded.m_userStatus = coder.decodeInt32();
    decoded.m_webAccessEnabled = coder.decodeBool();
    *this = decoded;
}

KAVRO_REGISTER_CODABLE(KRWebUserInfo)
