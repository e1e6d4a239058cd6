#pragma once

#include "core/records/KRErrorInfo.h"
#include "core/util/KRException.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <exception>

class KRXRListSink;
class XmlRpcService;

// Base of the servlets, one per XML-RPC method family: where the appliance is, the
// resource path of the session, the HTTP user name and the key that signs every call.
// Servlet methods never raise: they return their result, or nothing and an error record.
class ServletObject {
public:
    ServletObject();
    virtual ~ServletObject() = default;

    const QString& getServerIP() const { return m_serverIP; }
    void setServerIP(const QString& serverIP) { m_serverIP = serverIP; }
    const QString& getResourcePath() const { return m_resourcePath; }
    void setResourcePath(const QString& resourcePath) { m_resourcePath = resourcePath; }
    const QString& getUserName() const { return m_userName; }
    void setUserName(const QString& userName) { m_userName = userName; }
    const QByteArray& getKey() const { return m_key; }
    void setKey(const QByteArray& key) { m_key = key; }

    // The URL's host becomes the address (without port), "/" and its last path
    // component the resource path.
    void setUrlAsString(const QString& url);

    // The per-request password of the request bytes; each servlet gives its own rule.
    // Here it raises "ServletObject Exception".
    virtual QString computePasswordUsingData(const QByteArray& data) const;

protected:
    // Base64 of HMAC-SHA1 of the exact bytes under the servlet's key (empty when none).
    QString signRequest(const QByteArray& data) const;

    // Calls the method at this servlet's address, path and user, signed by this servlet.
    // With a sink, the elements of a work item's argument list go to it as they arrive.
    QVariant invoke(const QString& method, const QVariant& parameters = QVariant(), KRXRListSink* sink = nullptr) const;

    // Runs the body of a servlet method: a failure becomes the error record stored in
    // outError (when given), logged, and an empty result.
    template <class Body>
    auto guarded(KRErrorInfo* outError, Body&& body) const -> decltype(body())
    {
        try {
            return body();
        } catch (const KRException&) {
            const KRErrorInfo error = errorInfoForCurrentException();
            if (outError)
                *outError = error;
        }
        return decltype(body())();
    }

private:
    static KRErrorInfo errorInfoForCurrentException();

    XmlRpcService* m_xmlRpcService;
    QString m_serverIP;
    QString m_resourcePath;
    QString m_userName;
    QByteArray m_key;
};
