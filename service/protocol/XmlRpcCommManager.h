#pragma once

#include "service/protocol/CURLComm.h"

#include <QMutex>

#include <map>
#include <memory>

class QThread;

// One CURLComm per thread, for threads that post on a handle of their own; each such
// thread removes its entry as it ends.
class XmlRpcCommManager {
public:
    static XmlRpcCommManager* getInstance();

    // Runs the exchange on the calling thread's CURLComm, made on first use.
    void performRequest(CommContext& context);
    // Drops the thread's CURLComm and its handle; nothing when it has none.
    void removeThreadCURLComm(QThread* thread);

private:
    XmlRpcCommManager() = default;

    std::map<QThread*, std::unique_ptr<CURLComm>> m_commMapping;
    QMutex m_mainLock;
};
