#pragma once

#include "core/records/KRErrorInfo.h"
#include "core/util/KRException.h"

inline const QString KRXRExceptionName = QStringLiteral("Kavro XMLRPC Exception");

// Raised by the XML-RPC codec; carries the error record its catcher hands on.
class KRXRException : public KRException {
public:
    explicit KRXRException(KRErrorInfo errorInfo, QString reason = QString(), QVariantMap userInfo = {})
        : KRException(KRXRExceptionName, std::move(reason), std::move(userInfo)),
          m_errorInfo(std::move(errorInfo))
    {
    }

    const KRErrorInfo& errorInfo() const { return m_errorInfo; }
    void setErrorInfo(const KRErrorInfo& errorInfo) { m_errorInfo = errorInfo; }

private:
    KRErrorInfo m_errorInfo;
};
