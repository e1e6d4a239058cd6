#pragma once

#include "core/records/KRErrorInfo.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// One HTTP exchange with the appliance: what to send, and what came back.
class CommContext {
public:
    static CommContext commContext() { return CommContext(); }

    const QUrl& getURL() const { return m_URL; }
    void setURL(const QUrl& url) { m_URL = url; }
    const QString& getUser() const { return m_user; }
    void setUser(const QString& user) { m_user = user; }
    const QString& getPassword() const { return m_password; }
    void setPassword(const QString& password) { m_password = password; }
    const QByteArray& getRequest() const { return m_request; }
    void setRequest(const QByteArray& request) { m_request = request; }
    // Limit in seconds for the whole exchange; 0 for none.
    long getTimeout() const { return m_timeout; }
    void setTimeout(long seconds) { m_timeout = seconds; }
    // Where the response's body goes as it arrives, instead of into the response; a false
    // answer stops the exchange. An answer read this way has no bound of its own (the
    // consumer keeps it), and fails only when it stalls rather than after a fixed time.
    using ResponseConsumer = std::function<bool(const char* data, size_t length)>;
    void setResponseConsumer(ResponseConsumer consumer) { m_responseConsumer = std::move(consumer); }
    const ResponseConsumer& getResponseConsumer() const { return m_responseConsumer; }
    const QByteArray& getResponse() const { return m_response; }
    void setResponse(const QByteArray& response) { m_response = response; }
    // The failure of the exchange; empty on success.
    const std::optional<KRErrorInfo>& getErrorInfo() const { return m_errorInfo; }
    void setErrorInfo(const std::optional<KRErrorInfo>& errorInfo) { m_errorInfo = errorInfo; }

private:
    QUrl m_URL;
    QString m_user;
    QString m_password;
    QByteArray m_request;
    long m_timeout = 0;
    QByteArray m_response;
    ResponseConsumer m_responseConsumer;
    std::optional<KRErrorInfo> m_errorInfo;
};
