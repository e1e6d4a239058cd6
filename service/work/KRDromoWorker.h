#pragma once

#include "service/transfer/KRStepWait.h"

#include <QString>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <mutex>

class ClientServlet;
class KRConnectionProtocol;
class KRWorkListSpill;
class SharingClientProtocol;
class UserServlet;

// The one thread of the service that asks the selected appliance for work. While a
// session runs it calls client.getWork again and again and hands each work item to the
// service manager as a oneway message over its own in-process connection to the
// service's name, so the handlers run one at a time on the service manager's connection
// thread. It also sends this computer's health report every 30 minutes, refreshes the
// share list every 90 seconds and declares the appliance gone after two counted
// getWork failures.
class KRDromoWorker {
public:
    static KRDromoWorker* getInstance();

    // Keeps the servlet of the current session; null drops it.
    void setClientServlet(std::shared_ptr<ClientServlet> servlet);
    void setUserServlet(std::shared_ptr<UserServlet> servlet);

    // Starts a fresh polling thread that waits for sessionStarted(). Call stop() first
    // when a thread may still run.
    void start();
    // The session is up: the waiting thread begins to poll.
    void sessionStarted();
    // Ends the thread, returning once it has ended, and drops both servlets.
    void stop();

    // Tests: whether a polling thread runs; how many waits it has begun once the
    // session was up, and the length in seconds of the one it is in (negative when it is not waiting).
    bool isRunning() const { return m_threadRuns; }
    quint64 pausesBegun() const { return m_pausesBegun; }
    double currentPause() const { return m_currentPause; }

    // Milliseconds of a "sleep" answer become seconds through this.
    static constexpr double kSleepUnit = 0.001;

private:
    KRDromoWorker() = default;

    struct Cycle;
    void workerProc();
    void runCycle(Cycle& cycle);
    // Sleeps on the suite's clock; a stop ends the wait early.
    void pause(double seconds);
    // Waits up to that long, or less once the flag is on; the waits for the session
    // are not counted for the tests.
    void waitOn(double seconds, const std::atomic<bool>& over, bool counted = true);
    void processMethod(const QString& method, const QVariantList& arguments, SharingClientProtocol* proxy);
    // Tells the service manager of a restore order refused for its size, once for orders
    // of one subscription refused one after another.
    void tellRefused(Cycle& cycle, const KRWorkListSpill& list);
    void processHealthReport();
    void processListShares(KRConnectionProtocol* proxy);
    std::shared_ptr<ClientServlet> clientServlet() const;
    std::shared_ptr<UserServlet> userServlet() const;

    std::atomic<bool> m_isWorking{false};
    std::atomic<bool> m_isSessionStarted{false};
    // On when a wait should end early: always while stopping, and while the thread waits
    // for the session once it has started.
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_sessionWaitOver{false};
    std::atomic<bool> m_threadRuns{false};
    // Held by the polling thread for its whole life; stop() waits on it.
    std::mutex m_threadLock;
    std::mutex m_controlLock;
    mutable std::mutex m_servletLock;
    std::shared_ptr<ClientServlet> m_clientServlet;
    std::shared_ptr<UserServlet> m_userServlet;
    // The wait in progress, for stop() and sessionStarted() to wake.
    std::mutex m_waitLock;
    KRStepWait* m_currentWait = nullptr;
    std::atomic<quint64> m_pausesBegun{0};
    std::atomic<double> m_currentPause{-1};
};
