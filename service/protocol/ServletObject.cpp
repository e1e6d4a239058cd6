/*
 * Holds what the servlets share: the target of a call, its signing and the turning of failures
 * into error records. A call goes through invoke to the one XmlRpcService, which receives this
 * object along with the address, path and user name. Exceptions pass out of invoke untouched, and
 * guarded in the base class catches them and asks errorInfoForCurrentException for the record.
 */
#include "service/protocol/ServletObject.h"

#include "core/util/Base64.h"
#include "core/util/Crypto.h"
#include "core/util/KRLog.h"
#include "platform/LogExcerpt.h"
#include "service/protocol/XmlRpcService.h"
#include "service/protocol/XmlRpcServiceException.h"

#include <QUrl>

KR_DEFINE_LOGGER("ServletObject")

ServletObject::ServletObject() : m_xmlRpcService(XmlRpcService::getInstance()) {}

void ServletObject::setUrlAsString(const QString& url)
{
    const QUrl parsed(url);
    m_serverIP = parsed.host();
    QString path = parsed.path();
    // Trailing slashes go first, or the last component would be empty: "/api/s7/" becomes "/s7". A
    // URL without a path gives "/".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    m_resourcePath = QLatin1Char('/') + path.section(QLatin1Char('/'), -1);
}

QString ServletObject::computePasswordUsingData(const QByteArray&) const
{
    throw KRException(QStringLiteral("ServletObject Exception"), QStringLiteral("Method not implemented"));
}

QString ServletObject::signRequest(const QByteArray& data) const
{
    // A key that was never set is passed as an empty one rather than a null one.
    return Base64::encode(Crypto::hmac_sha1(data, m_key.isNull() ? QByteArray("") : m_key));
}

QVariant ServletObject::invoke(const QString& method, const QVariant& parameters, KRXRListSink* sink) const
{
    return m_xmlRpcService->invokeRemoteMethod(method, m_serverIP, m_resourcePath, m_userName, parameters, *this, sink);
}

KRErrorInfo ServletObject::errorInfoForCurrentException()
{
    // Rethrows the exception being handled to sort it by type, so this may run only inside a catch
    // block; elsewhere the bare throw would end the program. The specific type has to be caught
    // before KRException, or its own error record would be lost to the general -1.
    try {
        throw;
    } catch (const XmlRpcServiceException& e) {
        // The reason and the fault text may come from the appliance: their beginnings only.
        KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2.\nError info =\n%3.")
                         .arg(e.name(), PlatformLog::excerpt(e.reason()), PlatformLog::excerpt(e.errorInfo().description())));
        return e.errorInfo();
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2")
                         .arg(e.name(), PlatformLog::excerpt(e.reason())));
        return KRErrorInfo::errorInfoWithOtherError(-1);
    }
}
