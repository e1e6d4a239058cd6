#pragma once

// A stand-in for KavroService in the client's unit tests: it serves the name
// "KavroService" under the test's own runtime folder, on a thread of its own, with the
// selectors the client sends (answers set by the test, calls recorded), and posts the
// service's events as "KavroClientNotification". Add a selector when a test needs one:
// its text and its argument types are those of the service's protocols.

#include "core/protocols/KRClientProtocol.h"
#include "core/records/ApplianceInfo.h"
#include "core/records/KRKavroConfiguration.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/DistributedNotificationCenter.h"

#include <QDateTime>
#include <QMutex>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

class FakeKavroService {
public:
    // Serves until destroyed or stopped; null when the name is taken.
    static std::unique_ptr<FakeKavroService> start()
    {
        auto service = std::make_unique<FakeKavroService>();
        service->m_connection = Connection::registerName(kKavroServiceConnectionName);
        if (!service->m_connection)
            return nullptr;
        service->m_connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        // The connection serves a copy sharing the state: a request already taken off the
        // socket may still run on the connection's thread after stop().
        auto served = std::make_shared<FakeKavroService>();
        served->m_state = service->m_state;
        service->m_connection->setRootObject<FakeKavroService>(served);
        service->m_connection->runInNewThread();
        return service;
    }
    ~FakeKavroService() { stop(); }

    // The service goes away: its peers see their connections die.
    void stop()
    {
        if (m_connection)
            m_connection->invalidate();
        m_connection.reset();
    }

    // Posts one event as the service does (the selector name added to the userInfo).
    static void postEvent(const QString& selectorName, QVariantMap userInfo = {})
    {
        userInfo.insert(QStringLiteral("selectorName"), selectorName);
        DistributedNotificationCenter::defaultCenter()->postNotification(QStringLiteral("KavroClientNotification"),
                                                                         QString(), userInfo);
    }

    // Every selector received, in order.
    QStringList calls() const
    {
        QMutexLocker guard(&m_state->lock);
        return m_state->calls;
    }
    // Answers of the queries.
    void setSessionStarted(bool started) { QMutexLocker guard(&m_state->lock); m_state->sessionStarted = started; }
    void setAlerts(const QVariantList& alerts) { QMutexLocker guard(&m_state->lock); m_state->alerts = alerts; }
    void setActivities(const QVariantList& activities) { QMutexLocker guard(&m_state->lock); m_state->activities = activities; }
    void setApplianceInfo(const std::optional<ApplianceInfo>& info) { QMutexLocker guard(&m_state->lock); m_state->applianceInfo = info; }
    void setSelectedDromo(const std::optional<KRKavroConfiguration>& dromo) { QMutexLocker guard(&m_state->lock); m_state->selectedDromo = dromo; }
    void setNumberOfFilesOutOfSynch(qint64 number) { QMutexLocker guard(&m_state->lock); m_state->filesOutOfSynch = number; }
    void setLastCompletedDate(const QDateTime& date) { QMutexLocker guard(&m_state->lock); m_state->lastCompletedDate = date; }
    void setKnownDevices(const QList<KRKavroConfiguration>& devices)
    {
        QMutexLocker guard(&m_state->lock);
        m_state->knownDevices.clear();
        for (const KRKavroConfiguration& device : devices)
            m_state->knownDevices.append(codableVariant(device));
    }
    void setLastRescanTicks(qint32 ticks) { QMutexLocker guard(&m_state->lock); m_state->lastRescanTicks = ticks; }
    // Queries raise the service's exception from now on.
    void setFailing(bool failing) { QMutexLocker guard(&m_state->lock); m_state->failing = failing; }
    // The callback object the client registered last (a proxy), or null.
    std::shared_ptr<KRClientProtocol> client() const { QMutexLocker guard(&m_state->lock); return m_state->client; }

    // --- served
    void registerClient(std::shared_ptr<KRClientProtocol> client)
    {
        record(QStringLiteral("registerClient:"));
        QMutexLocker guard(&m_state->lock);
        m_state->client = std::move(client);
    }
    void unregisterClient()
    {
        record(QStringLiteral("unregisterClient"));
        QMutexLocker guard(&m_state->lock);
        m_state->client.reset();
    }
    bool isSessionStarted() { return query(QStringLiteral("isSessionStarted"), m_state->sessionStarted); }
    std::optional<KRKavroConfiguration> getSelectedDromo() { return query(QStringLiteral("getSelectedDromo"), m_state->selectedDromo); }
    std::optional<ApplianceInfo> getApplianceInfoFromCache()
    {
        return query(QStringLiteral("getApplianceInfoFromCache"), m_state->applianceInfo);
    }
    qint64 getNumberOfFilesOutOfSynch() { return query(QStringLiteral("getNumberOfFilesOutOfSynch"), m_state->filesOutOfSynch); }
    QDateTime getLastCompletedDate() { return query(QStringLiteral("getLastCompletedDate"), m_state->lastCompletedDate); }
    qint32 getLogLevelForApp(const QString& application)
    {
        QMutexLocker guard(&m_state->lock);
        m_state->calls.append(QStringLiteral("getLogLevelForApp:%1").arg(application));
        return m_state->logLevels.value(application, 30);
    }
    void setLogLevel(qint32 level, const QString& application)
    {
        QMutexLocker guard(&m_state->lock);
        m_state->calls.append(QStringLiteral("setLogLevel:%1:forApp:%2").arg(level).arg(application));
        m_state->logLevels.insert(application, level);
    }
    void setCanConnectToDromos(bool canConnect) { record(QStringLiteral("setCanConnectToDromos:%1").arg(canConnect)); }
    void connectToDromo(const std::optional<KRKavroConfiguration>& dromo)
    {
        record(QStringLiteral("connectToDromo:%1").arg(dromo ? dromo->getSerial() : QString()));
    }
    QVariantList getAllKnownDevices() { return query(QStringLiteral("getAllKnownDevices"), m_state->knownDevices); }
    qint32 getLastRescanTicks() { return query(QStringLiteral("getLastRescanTicks"), m_state->lastRescanTicks); }
    void doDiscovery() { record(QStringLiteral("doDiscovery")); }
    // The configuration's serial, name and address settings, as the sheet wrote them.
    void configureDevice(const std::optional<KRKavroConfiguration>& dromo)
    {
        record(dromo ? QStringLiteral("configureDevice:%1|%2|%3|%4|%5|%6|%7|%8|%9")
                           .arg(dromo->getSerial(), dromo->getHumanName(), dromo->getAddrType(), dromo->getIpAddress(),
                                dromo->getNetMask(), dromo->getGateway(), dromo->getDnsViaDhcp(),
                                dromo->getDnsServerList(), dromo->getDnsDomainName())
                     : QStringLiteral("configureDevice:"));
    }
    void disconnectFromDromo(bool byTheUser) { record(QStringLiteral("disconnectFromDromo:%1").arg(byTheUser)); }
    QVariantList getAllAlerts() { return query(QStringLiteral("getAllAlerts"), m_state->alerts); }
    void removeAllAlerts() { record(QStringLiteral("removeAllAlerts")); }
    QVariantList getAllActivities() { return query(QStringLiteral("getAllActivities"), m_state->activities); }
    void removeAllActivities() { record(QStringLiteral("removeAllActivities")); }

    static const ProtocolTable<FakeKavroService>& protocolTable()
    {
        using P = FakeKavroService;
        static const ProtocolTable<P> table(
            "FakeKavroService", [](const std::shared_ptr<Connection>&, quint64) { return std::shared_ptr<P>(); },
            {
                ipcMethod("registerClient:", &P::registerClient),
                ipcMethod("unregisterClient", &P::unregisterClient),
                ipcMethod("isSessionStarted", &P::isSessionStarted),
                ipcMethod("getSelectedDromo", &P::getSelectedDromo),
                ipcMethod("getApplianceInfoFromCache", &P::getApplianceInfoFromCache),
                ipcMethod("getNumberOfFilesOutOfSynch", &P::getNumberOfFilesOutOfSynch),
                ipcMethod("getLastCompletedDate", &P::getLastCompletedDate),
                ipcMethod("getLogLevelForApp:", &P::getLogLevelForApp),
                ipcMethod("setLogLevel:forApp:", &P::setLogLevel),
                ipcMethod("setCanConnectToDromos:", &P::setCanConnectToDromos),
                ipcMethod("connectToDromo:", &P::connectToDromo),
                ipcMethod("disconnectFromDromo:", &P::disconnectFromDromo),
                ipcMethod("getAllKnownDevices", &P::getAllKnownDevices),
                ipcMethod("getLastRescanTicks", &P::getLastRescanTicks),
                ipcMethod("doDiscovery", &P::doDiscovery),
                ipcMethod("configureDevice:", &P::configureDevice),
                ipcMethod("getAllAlerts", &P::getAllAlerts),
                ipcMethod("removeAllAlerts", &P::removeAllAlerts),
                ipcMethod("getAllActivities", &P::getAllActivities),
                ipcMethod("removeAllActivities", &P::removeAllActivities),
            });
        return table;
    }

private:
    void record(const QString& call)
    {
        QMutexLocker guard(&m_state->lock);
        m_state->calls.append(call);
    }
    template <class T>
    T query(const QString& selector, const T& answer)
    {
        QMutexLocker guard(&m_state->lock);
        m_state->calls.append(selector);
        if (m_state->failing)
            throw KRException(QStringLiteral("ServiceException"), selector + QStringLiteral(" failed"));
        return answer;
    }

    struct State {
        QMutex lock;
        QStringList calls;
        std::shared_ptr<KRClientProtocol> client;
        bool sessionStarted = false;
        QVariantList alerts;
        QVariantList activities;
        std::optional<ApplianceInfo> applianceInfo;
        std::optional<KRKavroConfiguration> selectedDromo;
        qint64 filesOutOfSynch = 0;
        QDateTime lastCompletedDate;
        QVariantList knownDevices;
        qint32 lastRescanTicks = 0;
        QMap<QString, qint32> logLevels;
        bool failing = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::shared_ptr<Connection> m_connection;
};
