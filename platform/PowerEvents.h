#pragma once

#include <QObject>
#include <QString>

#include <memory>

class ClockTimer;
class QDBusConnection;
class QDBusPendingCallWatcher;

// Sleep and wake of the machine, from logind's PrepareForSleep signal on the system bus.
// While running it holds a delay inhibitor lock for "sleep", so the machine waits for its
// owner before it sleeps: willSleep() is emitted, and the lock is released when the owner
// calls allowSleep() (its reaction is done) or, at the latest, after the release timeout,
// so sleep is never held up for good. On wake a new lock is taken and hasPoweredOn() is
// emitted. Lives on the thread that creates it; signals are delivered there.
class PowerEvents : public QObject {
    Q_OBJECT

public:
    static constexpr double kDefaultReleaseTimeout = 20.0; // seconds

    explicit PowerEvents(QObject* parent = nullptr);
    ~PowerEvents() override;

    // Listens on the system bus, or on the bus at the address when one is given (tests),
    // and asks logind for the inhibitor. False when the bus cannot be reached.
    bool start(const QString& busAddress = QString());
    bool isStarted() const { return m_started; }

    // The owner's reaction to the coming sleep is done: the lock goes and sleep goes on.
    // Nothing happens outside a sleep. May be called from any thread.
    void allowSleep();

    // Whether the inhibitor lock is held now.
    bool holdsInhibitor() const { return m_inhibitorFd >= 0; }
    // Whether a sleep was announced and the owner has not allowed it yet.
    bool isSleepPending() const { return m_sleepPending; }

    void setReleaseTimeout(double seconds) { m_releaseTimeout = seconds; }

    // Tests: every live instance sees a sleep or a wake as if logind had announced it.
    static void raiseSleepForTests();
    static void raiseWakeForTests();

signals:
    void willSleep();
    void hasPoweredOn();

private slots:
    void prepareForSleep(bool start);

private:
    void takeInhibitor();
    void inhibitorReply(QDBusPendingCallWatcher* call);
    void releaseInhibitor(const char* why);

    std::unique_ptr<QDBusConnection> m_bus;
    bool m_started = false;
    bool m_sleepPending = false;
    bool m_inhibitorRequested = false;
    int m_inhibitorFd = -1;
    double m_releaseTimeout = kDefaultReleaseTimeout;
    std::unique_ptr<ClockTimer> m_releaseTimer;
};
