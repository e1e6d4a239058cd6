#pragma once

#include "service/protocol/CURLComm.h"

#include <QMutex>
#include <QString>
#include <QVariant>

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
    QVariant invokeRemoteMethod(const QString& method, const QString& serverIP, const QString& path,
                                const QString& user, const QVariant& parameters,
                                const ServletObject& servlet);

    // Limit of one exchange, in seconds.
    static constexpr long kTimeout = 120;

private:
    XmlRpcService() = default;

    CURLComm m_curlComm;
    QMutex m_lock;
};
