#pragma once

#include "service/protocol/CURLComm.h"

#include <QMutex>
#include <QString>
#include <QUrl>
#include <QVariant>

class KRXRListSink;
class ServletObject;

// Carries out every XML-RPC call of the process: encodes the request, has the calling
// servlet sign exactly those bytes, posts them on the one HTTP handle (one exchange on
// the wire at a time), and decodes the answer.
class XmlRpcService {
public:
    static XmlRpcService* getInstance();

    // The decoded result. Raises XmlRpcServiceException for a transport failure or a
    // fault, KRXRException for an unreadable answer, and whatever the encoder or the
    // servlet's signing raises.
    // With a sink the answer is read as it arrives and the elements of a work item's
    // argument list go to the sink (KRXRDecoder::begin).
    QVariant invokeRemoteMethod(const QString& method, const QString& serverIP, const QString& path,
                                const QString& user, const QVariant& parameters,
                                const ServletObject& servlet, KRXRListSink* sink = nullptr);

    // Limit of one exchange, in seconds.
    static constexpr long kTimeout = 120;

private:
    XmlRpcService() = default;
    // The appliance's URL for the path; an invalid URL when the address is unusable.
    QUrl urlFor(const QString& serverIP, const QString& path);

    CURLComm m_curlComm;
    QMutex m_lock;
    // The last URL made, since a session calls one address and path over and over.
    QString m_lastServerIP;
    QString m_lastPath;
    QUrl m_lastUrl;
};
