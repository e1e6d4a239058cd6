#pragma once

#include "core/records/KRErrorInfo.h"
#include "core/util/KRException.h"

inline const QString XmlRpcServiceExceptionName = QStringLiteral("XmlRpcService Exception");

// Raised by the call service for a call that failed; carries the error record that
// the servlet hands to its caller.
class XmlRpcServiceException : public KRException {
public:
    explicit XmlRpcServiceException(KRErrorInfo errorInfo, QString reason = QString(), QVariantMap userInfo = {})
        : KRException(XmlRpcServiceExceptionName, std::move(reason), std::move(userInfo)),
          m_errorInfo(std::move(errorInfo))
    {
    }

    const KRErrorInfo& errorInfo() const { return m_errorInfo; }
    void setErrorInfo(const KRErrorInfo& errorInfo) { m_errorInfo = errorInfo; }

private:
    KRErrorInfo m_errorInfo;
};
