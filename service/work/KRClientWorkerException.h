/*
 * Gives a failed job its own exception type, which adds an optional appliance error record to the
 * name and reason of KRException. Code that decides how to report a failure catches this type and
 * reads the record; a handler for KRException still catches it as well.
 */
#pragma once

#include "core/records/KRErrorInfo.h"
#include "core/util/KRException.h"

#include <optional>

inline const QString kClientWorkerExceptionName = QStringLiteral("ClientWorker Exception");

// The failure of one job, carrying the error record of the appliance call that failed
// (none when no call failed).
class KRClientWorkerException : public KRException {
public:
    explicit KRClientWorkerException(std::optional<KRErrorInfo> errorInfo, const QString& reason = QString(),
                                     const QVariantMap& userInfo = {})
        : KRException(kClientWorkerExceptionName, reason, userInfo), m_errorInfo(std::move(errorInfo))
    {
    }

    static KRClientWorkerException exceptionWithErrorInfo(const std::optional<KRErrorInfo>& errorInfo,
                                                          const QString& reason = QString(),
                                                          const QVariantMap& userInfo = {})
    {
        return KRClientWorkerException(errorInfo, reason, userInfo);
    }

    // Empty when the job failed for a reason other than a call's error, so test it before reading.
    const std::optional<KRErrorInfo>& errorInfo() const { return m_errorInfo; }
    void setErrorInfo(const std::optional<KRErrorInfo>& errorInfo) { m_errorInfo = errorInfo; }

private:
    std::optional<KRErrorInfo> m_errorInfo;
};
