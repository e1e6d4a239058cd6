/*
 * Stands in for the service over a real named connection, so calls reach it on the connection's
 * thread while the test reads from its own. One mutex guards what the calls record, and the two
 * idle answers are atomics. Create it with make(), then call serve(), and end() when done; what
 * was recorded outlives end(), except the registered item.
 */
#pragma once

// "KavroService" as the status item sees it: records registrations and delivered metadata,
// answers the idle queries as the test sets them, and can call back the registered item.

#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "platform/ipc/Connection.h"
#include "service/core/tests/ConnectionProtocolStub.h"

#include <atomic>
#include <mutex>

class FakeService : public RecordingConnection {
public:
    void registerStatusbarObject(std::shared_ptr<KRStatusbarObjectProtocol> statusbarObject,
                                 const QString& uid) override
    {
        std::lock_guard guard(m_fakeLock);
        m_registrations << uid;
        // The latest registration replaces the item held before; unregistering only records the
        // uid and leaves the item held.
        m_statusItem = std::move(statusbarObject);
    }
    void unregisterStatusbarObject(const QString& uid) override
    {
        std::lock_guard guard(m_fakeLock);
        m_unregistrations << uid;
    }
    bool fileTransferProcessorIdle() override { return processorIdle; }
    bool fileTransferReporterIdle() override { return reporterIdle; }
    void metadataReady(const QVariantList& metadata) override
    {
        std::lock_guard guard(m_fakeLock);
        m_metadata << metadata;
    }

    QStringList registrations() const
    {
        std::lock_guard guard(m_fakeLock);
        return m_registrations;
    }
    QStringList unregistrations() const
    {
        std::lock_guard guard(m_fakeLock);
        return m_unregistrations;
    }
    // Returns a copy made under the lock, so the test can go through it while further deliveries
    // arrive.
    QList<QVariantList> metadata() const
    {
        std::lock_guard guard(m_fakeLock);
        return m_metadata;
    }
    std::shared_ptr<KRStatusbarObjectProtocol> statusItem() const
    {
        std::lock_guard guard(m_fakeLock);
        return m_statusItem;
    }

    // Serves the name on a thread of its own; false when it is taken.
    bool serve()
    {
        m_connection = Connection::registerName(kKavroServiceConnectionName);
        if (!m_connection)
            return false;
        m_connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        // m_self is set only by make(); on an object created otherwise this would pass a null root
        // object.
        m_connection->setRootObject<KRConnectionProtocol>(m_self.lock());
        m_connection->runInNewThread();
        return true;
    }
    // The service ends: every link to it dies.
    void end()
    {
        if (m_connection)
            m_connection->invalidate();
        m_connection.reset();
        // The lock covers just the item: m_connection is not guarded, so serve() and end() belong
        // on one thread.
        std::lock_guard guard(m_fakeLock);
        m_statusItem.reset();
    }

    static std::shared_ptr<FakeService> make()
    {
        auto service = std::make_shared<FakeService>();
        service->m_self = service;
        return service;
    }

    std::atomic<bool> processorIdle{true};
    std::atomic<bool> reporterIdle{true};

private:
    mutable std::mutex m_fakeLock;
    QStringList m_registrations;
    QStringList m_unregistrations;
    QList<QVariantList> m_metadata;
    std::shared_ptr<KRStatusbarObjectProtocol> m_statusItem;
    std::shared_ptr<Connection> m_connection;
    // Weak, because a shared pointer to itself would keep the object alive for good.
    std::weak_ptr<FakeService> m_self;
};
