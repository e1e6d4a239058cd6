/*
 * Builds, converts and compares a record of one failed call, whose flag word m_whatErrors says
 * which of its codes count. The flag word is set in three ways: the single-kind factories write it
 * directly, the setters derive it from each value, and the dictionary and coder readers take it as
 * stored. Two records with the same codes can therefore carry different flag words. A status of
 * 200 is the neutral value for HTTP, while 0 is neutral for the other codes.
 */
#include "core/records/KRErrorInfo.h"

#include "platform/SequentialCoder.h"

// These texts are shared by hashtable() and initWithDictionary(). If one is changed, dictionaries
// written earlier no longer match, and the field silently keeps its default.
const QString ERRORINFO_OTHERERROR = QStringLiteral("otherError");
const QString ERRORINFO_CURLERRORCODE = QStringLiteral("CURLErrorCode");
const QString ERRORINFO_HTTPERRORCODE = QStringLiteral("HTTPErrorCode");
const QString ERRORINFO_XMLRPCFAULTCODE = QStringLiteral("XMLRPCFaultCode");
const QString ERRORINFO_XMLRPCFAULTSTRING = QStringLiteral("XMLRPCFaultString");
const QString ERRORINFO_WHATERRORS = QStringLiteral("whatErrors");

KAVRO_REGISTER_CODABLE(KRErrorInfo)

KRErrorInfo KRErrorInfo::errorInfoWithOtherError(qint32 otherError)
{
    KRErrorInfo info;
    info.m_otherError = otherError;
    // Written directly rather than through setOtherError(), so even an otherError of 0 gives a
    // flag word of 1.
    info.m_whatErrors = ErrorOther;
    return info;
}

KRErrorInfo KRErrorInfo::errorInfoWithCURLErrorCode(qint32 curlErrorCode)
{
    KRErrorInfo info;
    info.m_CURLErrorCode = curlErrorCode;
    info.m_whatErrors = ErrorCURL;
    return info;
}

KRErrorInfo KRErrorInfo::errorInfoWithHTTPErrorCode(qint32 httpErrorCode)
{
    KRErrorInfo info;
    info.m_HTTPErrorCode = httpErrorCode;
    info.m_whatErrors = ErrorHTTP;
    return info;
}

KRErrorInfo KRErrorInfo::errorInfoWithCURLErrorCode(qint32 curlErrorCode, qint32 httpErrorCode)
{
    KRErrorInfo info;
    info.m_CURLErrorCode = curlErrorCode;
    info.m_HTTPErrorCode = httpErrorCode;
    // Both bits are set, giving 2 | 4 = 6, even when the status is 200.
    info.m_whatErrors = ErrorCURL | ErrorHTTP;
    return info;
}

KRErrorInfo KRErrorInfo::errorInfoWithXMLRPCFaultCode(qint32 faultCode, const QString& faultString)
{
    KRErrorInfo info;
    info.m_XMLRPCFaultCode = faultCode;
    info.m_XMLRPCFaultString = faultString;
    info.m_whatErrors = ErrorXMLRPC;
    return info;
}

// Goes through the setters, so neutral values leave their bits clear: the codes 0, 7, 200 and 0
// give a flag word of 2, ErrorCURL alone. The fault string has no influence on the flags, so a
// text with fault code 0 does not set ErrorXMLRPC.
KRErrorInfo KRErrorInfo::errorInfoWithOtherError(qint32 otherError, qint32 curlErrorCode,
                                                 qint32 httpErrorCode, qint32 faultCode,
                                                 const QString& faultString)
{
    KRErrorInfo info;
    info.setOtherError(otherError);
    info.setCURLErrorCode(curlErrorCode);
    info.setHTTPErrorCode(httpErrorCode);
    info.setXMLRPCFaultCode(faultCode);
    info.setXMLRPCFaultString(faultString);
    return info;
}

KRErrorInfo KRErrorInfo::errorInfoFromDictionary(const QVariantMap& dictionary)
{
    KRErrorInfo info;
    info.initWithDictionary(dictionary);
    return info;
}

void KRErrorInfo::initWithDictionary(const QVariantMap& dictionary)
{
    *this = KRErrorInfo();
    // An absent key leaves the default from the reset above, which is 200 for the status. A key
    // whose value does not convert to a number stores 0 instead.
    auto number = [&](const QString& key, qint32& field) {
        auto it = dictionary.constFind(key);
        if (it != dictionary.constEnd())
            field = it->toInt();
    };
    number(ERRORINFO_OTHERERROR, m_otherError);
    number(ERRORINFO_CURLERRORCODE, m_CURLErrorCode);
    number(ERRORINFO_HTTPERRORCODE, m_HTTPErrorCode);
    number(ERRORINFO_XMLRPCFAULTCODE, m_XMLRPCFaultCode);
    // Not recomputed from the codes: a dictionary with a CURL code of 7 but no flag key ends with
    // a flag word of 0.
    number(ERRORINFO_WHATERRORS, m_whatErrors);
    auto it = dictionary.constFind(ERRORINFO_XMLRPCFAULTSTRING);
    if (it != dictionary.constEnd())
        m_XMLRPCFaultString = it->toString();
}

void KRErrorInfo::setFlag(qint32 bit, bool on)
{
    // Touches the given bit alone: clearing ErrorCURL in a word of 6 leaves 4.
    m_whatErrors = on ? (m_whatErrors | bit) : (m_whatErrors & ~bit);
}

void KRErrorInfo::setOtherError(qint32 otherError)
{
    m_otherError = otherError;
    setFlag(ErrorOther, otherError != 0);
}

void KRErrorInfo::setCURLErrorCode(qint32 curlErrorCode)
{
    m_CURLErrorCode = curlErrorCode;
    setFlag(ErrorCURL, curlErrorCode != 0);
}

void KRErrorInfo::setHTTPErrorCode(qint32 httpErrorCode)
{
    m_HTTPErrorCode = httpErrorCode;
    // The neutral value here is 200, matching the field's default, so a status of 0 sets the bit.
    setFlag(ErrorHTTP, httpErrorCode != 200);
}

void KRErrorInfo::setXMLRPCFaultCode(qint32 faultCode)
{
    m_XMLRPCFaultCode = faultCode;
    setFlag(ErrorXMLRPC, faultCode != 0);
}

QVariantMap KRErrorInfo::hashtable() const
{
    QVariantMap dictionary;
    dictionary.insert(ERRORINFO_OTHERERROR, m_otherError);
    dictionary.insert(ERRORINFO_CURLERRORCODE, m_CURLErrorCode);
    dictionary.insert(ERRORINFO_HTTPERRORCODE, m_HTTPErrorCode);
    dictionary.insert(ERRORINFO_XMLRPCFAULTCODE, m_XMLRPCFaultCode);
    // A null text is left out, so reading the dictionary back gives null again; an empty text is
    // written.
    if (!m_XMLRPCFaultString.isNull())
        dictionary.insert(ERRORINFO_XMLRPCFAULTSTRING, m_XMLRPCFaultString);
    dictionary.insert(ERRORINFO_WHATERRORS, m_whatErrors);
    return dictionary;
}

// The flag word is not printed. A fault code of -1 shows as 4294967295. The fault string is filled
// in last, so a percent sequence inside it is not taken for a placeholder.
QString KRErrorInfo::description() const
{
    // The status and the fault code print unsigned, as the log readers know them.
    return QStringLiteral("\totherError = %1\n\tCURLErrorCode = %2\n\tHTTPCode = %3\n"
                          "\tXMLRPCFaultCode = %4\n\tXMLRPCFaultString = %5")
        .arg(m_otherError)
        .arg(m_CURLErrorCode)
        .arg(quint32(m_HTTPErrorCode))
        .arg(quint32(m_XMLRPCFaultCode))
        .arg(m_XMLRPCFaultString.isNull() ? QString(QLatin1String("")) : m_XMLRPCFaultString);
}

// The flag word takes part, so records with equal codes can still differ. QString treats null and
// empty as equal, so that difference in the fault string does not count.
bool KRErrorInfo::operator==(const KRErrorInfo& other) const
{
    return m_otherError == other.m_otherError && m_CURLErrorCode == other.m_CURLErrorCode
        && m_HTTPErrorCode == other.m_HTTPErrorCode && m_XMLRPCFaultCode == other.m_XMLRPCFaultCode
        && m_XMLRPCFaultString == other.m_XMLRPCFaultString && m_whatErrors == other.m_whatErrors;
}

// Can differ from its source, unlike clone(): a record from errorInfoWithHTTPErrorCode(200) has a
// flag word of 4, its copy has 0.
KRErrorInfo KRErrorInfo::copy() const
{
    return errorInfoWithOtherError(m_otherError, m_CURLErrorCode, m_HTTPErrorCode,
                                   m_XMLRPCFaultCode, m_XMLRPCFaultString);
}

void KRErrorInfo::encodeWithCoder(SequentialEncoder& coder) const
{
    // The values carry no names, so initWithCoder() must read them in exactly this order and with
    // the same types.
    coder.encodeInt32(m_otherError);
    coder.encodeInt32(m_CURLErrorCode);
    coder.encodeInt32(m_HTTPErrorCode);
    coder.encodeInt32(m_XMLRPCFaultCode);
    // Null is coded as a null object so that it does not come back as an empty string.
    coder.encodeObject(m_XMLRPCFaultString.isNull() ? QVariant() : QVariant(m_XMLRPCFaultString));
    coder.encodeInt32(m_whatErrors);
}

void KRErrorInfo::initWithCoder(SequentialDecoder& coder)
{
    m_otherError = coder.decodeInt32();
    m_CURLErrorCode = coder.decodeInt32();
    m_HTTPErrorCode = coder.decodeInt32();
    m_XMLRPCFaultCode = coder.decodeInt32();
    const QVariant faultString = coder.decodeSafeObject();
    m_XMLRPCFaultString = faultString.isNull() ? QString() : faultString.toString();
    // Restored as coded, so flags set by a factory for a neutral value survive the round trip.
    m_whatErrors = coder.decodeInt32();
}
