#pragma once

#include "platform/Codable.h"

#include <QString>
#include <QVariantMap>

// Kinds of failure a KRErrorInfo holds, as bits of its flag word.
inline constexpr qint32 ErrorOther = 1;
inline constexpr qint32 ErrorCURL = 2;
inline constexpr qint32 ErrorHTTP = 4;
inline constexpr qint32 ErrorXMLRPC = 8;

// Keys of the dictionary form.
extern const QString ERRORINFO_OTHERERROR;
extern const QString ERRORINFO_CURLERRORCODE;
extern const QString ERRORINFO_HTTPERRORCODE;
extern const QString ERRORINFO_XMLRPCFAULTCODE;
extern const QString ERRORINFO_XMLRPCFAULTSTRING;
extern const QString ERRORINFO_WHATERRORS;

// The outcome of one failed call to the appliance: an error number of our own, the
// libcurl code, the HTTP status and an XML-RPC fault, with a flag word saying which
// of them hold. Travels by copy to the client.
class KRErrorInfo : public Codable {
public:
    KRErrorInfo() = default;

    static KRErrorInfo errorInfo() { return KRErrorInfo(); }
    // The single-kind factories set their flag whatever the value.
    static KRErrorInfo errorInfoWithOtherError(qint32 otherError);
    static KRErrorInfo errorInfoWithCURLErrorCode(qint32 curlErrorCode);
    static KRErrorInfo errorInfoWithHTTPErrorCode(qint32 httpErrorCode);
    static KRErrorInfo errorInfoWithCURLErrorCode(qint32 curlErrorCode, qint32 httpErrorCode);
    static KRErrorInfo errorInfoWithXMLRPCFaultCode(qint32 faultCode, const QString& faultString);
    // The flag word is derived from the values.
    static KRErrorInfo errorInfoWithOtherError(qint32 otherError, qint32 curlErrorCode,
                                               qint32 httpErrorCode, qint32 faultCode,
                                               const QString& faultString);
    static KRErrorInfo errorInfoFromDictionary(const QVariantMap& dictionary);

    // Fresh values, then every key present; the flag word is taken as stored.
    void initWithDictionary(const QVariantMap& dictionary);

    qint32 getOtherError() const { return m_otherError; }
    qint32 getCURLErrorCode() const { return m_CURLErrorCode; }
    qint32 getHTTPErrorCode() const { return m_HTTPErrorCode; }
    qint32 getXMLRPCFaultCode() const { return m_XMLRPCFaultCode; }
    QString getXMLRPCFaultString() const { return m_XMLRPCFaultString; }
    qint32 getWhatErrors() const { return m_whatErrors; }

    // The setters keep the flag word in step with the value.
    void setOtherError(qint32 otherError);
    void setCURLErrorCode(qint32 curlErrorCode);
    void setHTTPErrorCode(qint32 httpErrorCode);
    void setXMLRPCFaultCode(qint32 faultCode);
    void setXMLRPCFaultString(const QString& faultString) { m_XMLRPCFaultString = faultString; }

    // YES when the flag word shares a bit with the mask.
    bool isError(qint32 mask) const { return (m_whatErrors & mask) != 0; }
    // YES when no kind of failure is recorded.
    bool hasError() const { return m_whatErrors == 0; }

    QVariantMap hashtable() const;
    QString description() const;
    // A copy made through the setters, so its flag word is derived from the values.
    KRErrorInfo copy() const;

    bool operator==(const KRErrorInfo& other) const;

    QString className() const override { return QStringLiteral("KRErrorInfo"); }
    void encodeWithCoder(SequentialEncoder& coder) const override;
    void initWithCoder(SequentialDecoder& coder) override;
    CodablePtr clone() const override { return std::make_shared<KRErrorInfo>(*this); }

private:
    void setFlag(qint32 bit, bool on);

    qint32 m_otherError = 0;
    qint32 m_CURLErrorCode = 0;
    qint32 m_HTTPErrorCode = 200;
    qint32 m_XMLRPCFaultCode = 0;
    QString m_XMLRPCFaultString;
    qint32 m_whatErrors = 0;
};
