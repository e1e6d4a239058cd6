/*
 * Wires a KRServiceManager to stores, a transfer engine and a monitor that one fixture object
 * holds, so a test can drive the manager's private session methods and then inspect the very
 * objects the manager used. Calls pass from the fixture's forwarders into the manager and from
 * there to the recording monitor, which notes them as text lines under a lock. The test reads a
 * copy of those lines. Building a fixture also installs the process-wide client bridge and
 * destroying it clears the bridge, so only one fixture should be alive at a time.
 */
#pragma once

// Fixtures of the session-service and monitor-callback tests: a service manager of the
// test's own with its own stores and transfer engine, an in-process stand-in for the
// monitor daemon, and a client bridge that also records the problem-file counts.

#include "core/protocols/KRMonitorManagerProtocol.h"
#include "core/util/KRException.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRAlertManager.h"
#include "service/core/KRApplianceSessions.h"
#include "service/core/KRProblemFilesManager.h"
#include "service/core/KRRemoteUserManager.h"
#include "service/core/KRServiceDataStore.h"
#include "service/core/KRServiceManager.h"
#include "service/core/ServiceConfig.h"
#include "service/transfer/KRFileTransferManager.h"
#include "service/transfer/KRFolderTransferManager.h"
#include "service/transfer/tests/TransferTestSupport.h"
#include "service/work/KRClientWorker.h"

#include <QMutex>
#include <QRecursiveMutex>
#include <QStringList>

#include <memory>
#include <vector>

// The monitor daemon as the service sees it: records the session calls and the forwards,
// answers createMonitor and startMonitor as told, and can raise instead.
class RecordingMonitorManager : public KRMonitorManagerProtocol {
public:
    bool createMonitor(const QString& dbPath, const QVariantList& monitoredFolders, bool isNewSession,
                       const QString& dromoIp) override
    {
        QMutexLocker guard(&m_lock);
        // Checked before anything is stored, so a raising call leaves neither a line nor new
        // folders. Only the bare method name is matched here, so a prefix that goes on into the
        // path would not raise.
        raiseIfAsked(QStringLiteral("createMonitor"));
        m_calls << QStringLiteral("createMonitor %1 %2 %3").arg(dbPath).arg(isNewSession).arg(dromoIp);
        // Only the list of the latest call is kept.
        folders.clear();
        // Values that do not decode to a KRMonitoredFolder are dropped silently, so tests check
        // the size of the list before relying on it.
        for (const QVariant& value : monitoredFolders)
            if (const auto* folder = codableFromVariant<KRMonitoredFolder>(value))
                folders.push_back(*folder);
        // The folders and the line are kept even when the answer is a refusal.
        return createAnswer;
    }
    bool startMonitor() override { return call(QStringLiteral("startMonitor"), startAnswer); }
    bool stopMonitor() override { return call(QStringLiteral("stopMonitor"), true); }
    bool destroyMonitor() override { return call(QStringLiteral("destroyMonitor"), true); }
    // The flag is not recorded, so the line is the same for both of its values.
    void pauseMonitor(bool) override { call(QStringLiteral("pauseMonitor"), true); }
    // The folder methods from here on give fixed empty answers and leave no line, so they can
    // neither raise nor disturb an exact comparison of calls().
    qint32 addFolder(const KRMonitoredFolder&) override { return 0; }
    qint32 updateFolderWithSubscriptionId(const QString&, qint32) override { return 0; }
    qint32 removeFolderWithSubscriptionId(const QString&) override { return 0; }
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString&) override { return std::nullopt; }
    std::optional<KRMonitoredFolder> getFolderWithMonitorId(const QString&) override { return std::nullopt; }
    bool isRootFolderWorkingForSubscriptionId(const QString&) override { return false; }
    QVariant getFolders() override { return {}; }
    void requestSynchronization() override {}
    void requestSynchronizationForFolder(const QString&, const QString&, bool) override {}
    void requestSynchronizationForFolders(const QVariantList&) override {}
    bool needsReport(const QString&, const QString&, qint32) override { return false; }
    void updateFile(const QString& filePath, const QString& subscriptionId, const QDateTime&, const QVariant&,
                    const QVariant&, const QVariant& isDeleted) override
    {
        // The three texts are filled in by one call, so a "%2" inside a file path stays as it is.
        // An invalid isDeleted gives an empty text and the line then ends in a space.
        call(QStringLiteral("updateFile %1 %2 %3").arg(filePath, subscriptionId, isDeleted.toString()), true);
    }
    void resetFileBackupState(const QString& filePath, const QString& subscriptionId) override
    {
        call(QStringLiteral("resetFileBackupState %1 %2").arg(filePath, subscriptionId), true);
    }
    QVariant containsFolderPath(const QString&, bool*, bool*) override { return {}; }
    // Only the subscription is recorded; the list of exclusions is not kept.
    void modifyExcludedFolders(const QVariantList&, const QString& subscriptionId) override
    {
        call(QStringLiteral("modifyExcludedFolders %1").arg(subscriptionId), true);
    }
    bool isFolderInsideExcludedFolders(const QString&) override { return false; }
    void serviceDOWasCreated() override {}
    qint32 getLogLevel() override { return 0; }
    void setLogLevel(qint32) override {}
    void setCompletedFiles(const QVariantList&) override {}
    void filesGet(const QVariantList&) override {}
    void serviceDidUploadScannedFiles() override { call(QStringLiteral("serviceDidUploadScannedFiles"), true); }

    // Returns a copy taken under the lock, so the test can compare it while another thread is
    // still calling.
    QStringList calls() const
    {
        QMutexLocker guard(&m_lock);
        return m_calls;
    }
    // Each later call whose recorded line starts with the text raises a platform exception.
    void raiseOn(const QString& prefix)
    {
        QMutexLocker guard(&m_lock);
        // An empty text turns the raising off again. Methods that record no line are not affected.
        m_raising = prefix;
    }

    // The test writes these answers without the lock, so set them before the call that should
    // return them.
    bool createAnswer = true;
    bool startAnswer = true;
    // Folders decoded from the latest createMonitor. Pointers into this vector end with the next
    // such call.
    std::vector<KRMonitoredFolder> folders;

private:
    // Shared path of the recording methods: raise first, then record, then answer. A call that
    // raises is therefore missing from calls().
    bool call(const QString& line, bool answer)
    {
        QMutexLocker guard(&m_lock);
        raiseIfAsked(line);
        m_calls << line;
        return answer;
    }
    // The caller must already hold m_lock, since m_raising is read here without taking it.
    void raiseIfAsked(const QString& line) const
    {
        // The empty check is needed because every line starts with an empty text, which would make
        // each recorded call raise.
        if (!m_raising.isEmpty() && line.startsWith(m_raising))
            throw KRException(QStringLiteral("NSObjectInaccessibleException"), QStringLiteral("The monitor has gone"));
    }
    mutable QRecursiveMutex m_lock;
    QStringList m_calls;
    QString m_raising;
};

// Problem counts go into a list of their own with a lock of their own, apart from what the base
// class records.
class ServiceManagerBridge : public RecordingTransferBridge {
public:
    void newProblemFilesFound(int number, const QString& ownerId) override
    {
        QMutexLocker guard(&m_problemLock);
        // Two problems of owner 501 give "newProblemFilesFound: 2 501".
        m_problemEvents << QStringLiteral("newProblemFilesFound: %1 %2").arg(number).arg(ownerId);
    }
    QStringList problemEvents() const
    {
        QMutexLocker guard(&m_problemLock);
        return m_problemEvents;
    }

private:
    mutable QMutex m_problemLock;
    QStringList m_problemEvents;
};

// A service manager made for one test, with stores, transfer engine, worker and monitor
// of its own; the appliance session's caches are filled by the test.
class ServiceManagerTestAccess {
public:
    ServiceManagerTestAccess()
        : config(std::make_unique<ServiceConfig>(freshFolder(QStringLiteral("Config")))), alerts(&dataStore),
          manager(new KRServiceManager())
    {
        history = freshFolder(QStringLiteral("History"));
        // The store and the manager get the same folder, the one tests build their expected file
        // paths from.
        dataStore.setPath(history);
        manager->m_historyPath = history;
        // The manager owns the sessions, but they hold a plain pointer to config, which must
        // outlive them. The callback does nothing.
        manager->m_sessions = std::make_unique<KRApplianceSessions>(config.get(), [](const KRKavroConfiguration&, int) {});
        manager->m_fileMonitor = monitor;
        // From here the manager is given addresses of the fixture's members and does not own them.
        manager->m_activityManager = &activities;
        manager->m_alertManager = &alerts;
        manager->m_clientWorker = &worker;
        manager->m_remoteUserManager = &webUsers;
        manager->m_problemFilesManager = &problems;
        manager->m_folderTransferManager = &progress;
        manager->m_fileTransferManager = &transfers;
        manager->m_dataStore = &dataStore;
        // The engine needs the progress store as well; giving it to the manager alone does not
        // reach the engine.
        transfers.setFolderTransferManager(&progress);
        KRClientBridge::setClientBridge(bridge);
    }
    // Runs while all members still exist, so the engine and the worker stop before the stores they
    // use go away. The bridge is cleared last, so whatever they report while stopping still has a
    // receiver. Both stops also run in tests that never started a session.
    ~ServiceManagerTestAccess()
    {
        transfers.stop();
        worker.stop();
        KRClientBridge::setClientBridge(nullptr);
    }

    KRServiceManager& operator*() { return *manager; }
    KRServiceManager* operator->() { return manager.get(); }
    KRApplianceSessions& sessions() { return *manager->m_sessions; }
    // Changes only the flag; no service is started or stopped.
    void setSessionRunning(bool running) { manager->m_isSessionStarted = running; }
    // Drops the manager's pointer only, so the calls recorded so far can still be read through
    // monitor.
    void unlinkMonitor() { manager->m_fileMonitor.reset(); }
    // Replaces both pointers together; otherwise a test would read the calls of a monitor the
    // manager no longer uses.
    void linkMonitor(std::shared_ptr<RecordingMonitorManager> fake)
    {
        monitor = fake;
        manager->m_fileMonitor = std::move(fake);
    }

    // The private session services and helpers.
    void startActivityManagerSession(const KRKavroConfiguration& c, bool n) { manager->startActivityManagerSession(c, n); }
    void startAlertManagerSession(const KRKavroConfiguration& c, bool n) { manager->startAlertManagerSession(c, n); }
    void stopAlertManagerSession() { manager->stopAlertManagerSession(); }
    void startRemoteUserSession(const KRKavroConfiguration& c, bool n) { manager->startRemoteUserSession(c, n); }
    void startFileMonitorSession(const KRKavroConfiguration& c, bool n) { manager->startFileMonitorSession(c, n); }
    void stopFileMonitorSession() { manager->stopFileMonitorSession(); }
    void startFileTransferSession(const KRKavroConfiguration& c, bool n) { manager->startFileTransferSession(c, n); }
    void stopFileTransferSession() { manager->stopFileTransferSession(); }
    void sendProblemFilesNumberToClient(qint32 count, const QString& subscriptionId, const QString& ownerId)
    {
        manager->sendProblemFilesNumberToClient(count, subscriptionId, ownerId);
    }
    std::optional<SubscriptionInfo> subscriptionForId(const QString& id) { return manager->subscriptionForId(id); }

    QString history;
    std::unique_ptr<ServiceConfig> config;
    KRServiceDataStore dataStore;
    KRActivityManager activities;
    KRAlertManager alerts;
    KRRemoteUserManager webUsers;
    KRProblemFilesManager problems;
    KRFolderTransferManager progress;
    KRFileTransferManager transfers;
    KRClientWorker worker;
    std::shared_ptr<RecordingMonitorManager> monitor = std::make_shared<RecordingMonitorManager>();
    std::shared_ptr<ServiceManagerBridge> bridge = std::make_shared<ServiceManagerBridge>();
    // Declared last so that it is destroyed first, while everything it points to is still there.
    // New members handed to the manager belong above it.
    std::unique_ptr<KRServiceManager> manager;
};
