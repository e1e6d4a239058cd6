/*
 * Takes one call from its parameters to its decoded result, turning transport errors and faults
 * into exceptions on the way. One mutex guards both the remembered URL and the shared handle, but
 * it is taken separately for each, so encoding, signing and the parsing of a whole answer run
 * outside it. With a sink, decoding happens inside the exchange instead, and so under the lock.
 */
#include "service/protocol/XmlRpcService.h"

#include "core/util/KRLog.h"
#include "service/protocol/ServletObject.h"
#include "service/protocol/XmlRpc/KRXRDecoder.h"
#include "service/protocol/XmlRpc/KRXREncoder.h"
#include "service/protocol/XmlRpcServiceException.h"

#include <QUrl>

KR_DEFINE_LOGGER("XmlRpcService")

XmlRpcService* XmlRpcService::getInstance()
{
    static XmlRpcService* const instance = new XmlRpcService();
    return instance;
}

QUrl XmlRpcService::urlFor(const QString& serverIP, const QString& path)
{
    QMutexLocker locker(&m_lock);
    // QString's == takes null and empty as equal, so nullness is compared separately to keep a URL
    // made for one from being reused for the other.
    if (!m_lastUrl.isValid() || serverIP != m_lastServerIP || path != m_lastPath
        || serverIP.isNull() != m_lastServerIP.isNull() || path.isNull() != m_lastPath.isNull()) {
        // The appliance is reached on the default HTTP port of its address.
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(serverIP, QUrl::StrictMode);
        url.setPath(path, QUrl::StrictMode);
        // Leaves before the members are written, so a bad address does not displace the last good
        // URL.
        if (serverIP.isEmpty() || !url.isValid() || url.host().isEmpty())
            return QUrl();
        m_lastServerIP = serverIP;
        m_lastPath = path;
        m_lastUrl = url;
    }
    return m_lastUrl;
}

QVariant XmlRpcService::invokeRemoteMethod(const QString& method, const QString& serverIP, const QString& path,
                                           const QString& user, const QVariant& parameters,
                                           const ServletObject& servlet, KRXRListSink* sink)
{
    try {
        const QUrl url = urlFor(serverIP, path);
        if (!url.isValid()) {
            throw XmlRpcServiceException(KRErrorInfo::errorInfoWithOtherError(1),
                                         QStringLiteral("URL failed to be created"));
        }

        const QByteArray request = KRXREncoder().encodeMethod(method, parameters);
        if (request.isEmpty()) {
            // Only how many parameters: account calls carry passwords, which never reach the log.
            KR_LOG_ERROR(QStringLiteral("Unable to get the XML-RPC data for request %1.\nParameters:%2")
                             .arg(method, parameters.isNull() ? QString() : QString::number(parameters.toList().size())));
            throw XmlRpcServiceException(KRErrorInfo::errorInfoWithOtherError(1),
                                         QStringLiteral("Unable to get the XML-RPC data for request"));
        }

        CommContext context;
        context.setURL(url);
        context.setUser(user);
        // Computed over the encoded bytes, so the request must not be changed or encoded again
        // after this.
        context.setPassword(servlet.computePasswordUsingData(request));
        context.setRequest(request);
        context.setTimeout(kTimeout);
        KRXRDecoder decoder;
        bool readingStopped = false;
        if (sink) {
            decoder.begin(sink);
            // Called during performRequest below; the captured decoder and flag are locals that
            // outlive that call. Returning false asks for the transfer to stop, and the flag later
            // tells this stop from a real transport error.
            context.setResponseConsumer([&](const char* data, size_t length) {
                readingStopped = !decoder.feed(data, length);
                return !readingStopped;
            });
        }
        {
            // urlFor has already released this mutex. It is not recursive, so calling urlFor from
            // inside this block would deadlock.
            QMutexLocker locker(&m_lock);
            m_curlComm.performRequest(context);
        }
        // An answer the decoder stopped reading fails as an unreadable one.
        if (context.getErrorInfo() && !readingStopped) {
            throw XmlRpcServiceException(*context.getErrorInfo(),
                                         QStringLiteral("An error occured while performRequest:"));
        }

        const QVariant result = sink ? decoder.end() : decoder.parse(context.getResponse());
        if (const KRErrorInfo* fault = codableFromVariant<KRErrorInfo>(result))
            throw XmlRpcServiceException(*fault, QStringLiteral("XMLRPC decoder faulted."));
        return result;
    } catch (const KRException& e) {
        // Also catches the exceptions thrown above. The bare throw passes on the original object,
        // so its type and error record reach the caller.
        KR_LOG_ERROR(QStringLiteral("Exception caught while processing method %1. Exception name = %2")
                         .arg(method, e.name()));
        throw;
    }
}
