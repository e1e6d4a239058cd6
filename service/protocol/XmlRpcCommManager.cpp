/*
 * Finds or makes the calling thread's CURLComm under one lock, then runs the exchange with the
 * lock released, so that threads can post at the same time.
 */
#include "service/protocol/XmlRpcCommManager.h"

#include "core/util/KRException.h"

#include <QThread>

XmlRpcCommManager* XmlRpcCommManager::getInstance()
{
    static XmlRpcCommManager* const instance = new XmlRpcCommManager();
    return instance;
}

void XmlRpcCommManager::performRequest(CommContext& context)
{
    CURLComm* comm = nullptr;
    {
        QMutexLocker locker(&m_mainLock);
        std::unique_ptr<CURLComm>& entry = m_commMapping[QThread::currentThread()];
        if (!entry)
            entry = std::make_unique<CURLComm>();
        // A std::map entry stays in place while other threads add or remove theirs, so the pointer
        // outlives the lock.
        comm = entry.get();
    }
    if (!comm) {
        throw KRException(QStringLiteral("XmlRpcCommManacer Exception"),
                          QStringLiteral("Failed to get the CURLComm object for the curent thread."));
    }
    comm->performRequest(context);
}

void XmlRpcCommManager::removeThreadCURLComm(QThread* thread)
{
    // Declared before the locker and so destroyed after the unlock: tearing down the CURLComm
    // holds up no other thread.
    std::unique_ptr<CURLComm> removed;
    QMutexLocker locker(&m_mainLock);
    auto it = m_commMapping.find(thread);
    if (it != m_commMapping.end()) {
        removed = std::move(it->second);
        m_commMapping.erase(it);
    }
}
