/*
 * Runs thread, condition and lock objects against real threads. Promises hold a thread body at a
 * known point where the order of events matters, and short sleeps are used where the test must
 * show that a waiter stays blocked. Results written by a body are read after join(), which also
 * makes those writes visible to the test.
 */
#include <gtest/gtest.h>

#include "testing/QtPrinters.h"

#include "core/util/KRCondition.h"
#include "core/util/KRException.h"
#include "core/util/KRSingletonLock.h"
#include "core/util/KRThread.h"
#include "platform/ThreadPriority.h"

#include "testing/LogRecorder.h"

#include <log4cxx/logger.h>

#include <QElapsedTimer>
#include <QStringList>

#include <atomic>
#include <future>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Adds nothing but a class name, so that the log test can tell the object's actual class from its
// base.
class KRWorker : public KRThread {};

} // namespace

TEST(KRThread, NeverStartedThreadIsNotRunning)
{
    KRThread thread;
    EXPECT_FALSE(thread.isRunning());
    EXPECT_FALSE(thread.isInitialized());
    EXPECT_EQ(thread.getPriority(), 0.5);
    thread.join(); // returns at once
}

TEST(KRThread, RunsItsBodyOnceAndJoins)
{
    KRThread thread;
    std::atomic<int> calls{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The body blocks on the future, so the thread is certain to be still running during the
    // checks and the second start below.
    thread.runWithSelector([&, released] { ++calls; released.wait(); }, 0.3);
    EXPECT_TRUE(thread.isInitialized());
    EXPECT_TRUE(thread.isRunning());
    // Had this body run as well, the final count would be 101 instead of 1.
    thread.runWithSelector([&] { calls += 100; }, 0.3); // ignored
    release.set_value();
    thread.join();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(calls, 1);

    KRThread quick;
    quick.runWithSelector([] {}, 0.5); // a body that ends before the starter looks
    quick.join();
    EXPECT_FALSE(quick.isRunning());
}

TEST(KRThread, BodyRunsAtItsPriority)
{
    KRThread thread;
    // Nice values lie within -20..19, so -100 would show that the body never ran.
    int nice = -100;
    // The expected value is relative to the process, so the test also holds when the runner itself
    // was started with a nice value.
    const int processNice = getpriority(PRIO_PROCESS, getpid());
    // Linux keeps a nice value per thread, and getpriority() accepts a thread id here.
    thread.runWithSelector([&] { nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))); }, 0.15);
    thread.join();
    EXPECT_EQ(nice, ThreadPriority::niceValueFor(0.15, processNice));
    // round((0.5 - p) * 20) added to the process's nice value, kept within 0..19.
    EXPECT_EQ(ThreadPriority::niceValueFor(0.15, 0), 7);
    // Worked out: 0.4 * 20 + 10 = 18; 0.5 * 20 + 15 = 25, cut to 19; -0.5 * 20 + 5 = -5, raised to
    // 0; 0 - 5 = -5, raised to 0.
    EXPECT_EQ(ThreadPriority::niceValueFor(0.1, 10), 18);
    EXPECT_EQ(ThreadPriority::niceValueFor(0.0, 15), 19);
    EXPECT_EQ(ThreadPriority::niceValueFor(1.0, 5), 0);
    EXPECT_EQ(ThreadPriority::niceValueFor(0.5, -5), 0);
}

TEST(KRThread, ExceptionOfTheBodyIsLoggedUnderTheClassName)
{
    LogRecorder recorder;
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getError());

    auto argument = std::make_shared<int>(7);
    KRWorker worker;
    worker.runWithSelector([argument] { throw KRException(QStringLiteral("Boom"), QStringLiteral("went off")); }, 0.5);
    worker.join();
    EXPECT_EQ(argument.use_count(), 1); // the body and what it held are released

    KRThread other;
    // An int is not a KRException. The exact list compared below shows that it left no log line.
    other.runWithSelector([] { throw 42; }, 0.5); // ends quietly
    other.join();

    EXPECT_EQ(recorder.lines(),
              QStringList{QStringLiteral("KRWorker|ERROR|Exception caught.\nException name = Boom.\n"
                                         "Exception reason = went off.")});
}

TEST(KRThread, DestructionWaitsForTheBodyUnlessTheBodyEndsTheObject)
{
    std::atomic<bool> finished{false};
    {
        KRThread thread;
        thread.runWithSelector([&] { std::this_thread::sleep_for(50ms); finished = true; }, 0.5);
    }
    EXPECT_TRUE(finished);

    // The body holds the last reference to its own thread object.
    auto self = std::make_shared<KRWorker>();
    std::weak_ptr<KRWorker> watch = self;
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    // The body's copy of self keeps the object alive. Holding the body until self is reset makes
    // that copy the last one, so the object is destroyed from its own thread, where waiting for
    // the body would never end.
    self->runWithSelector([self, started] { started.wait(); }, 0.5);
    self.reset();
    go.set_value();
    QElapsedTimer timer;
    timer.start();
    // No object is left to join, so the test polls, for at most 5 s.
    while (!watch.expired() && timer.elapsed() < 5000)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(watch.expired());
}

TEST(KRCondition, SignalsPassOneWaiterEach)
{
    KRCondition condition;
    condition.signalCondition();
    condition.signalCondition();
    condition.waitForCondition(); // two signals pass one wait

    std::atomic<int> passed{0};
    auto waiter = [&] { condition.waitForCondition(); ++passed; };
    std::thread first(waiter), second(waiter);
    // Gives both threads time to reach the wait; a kept second signal would let one of them pass.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(passed, 0); // the second signal was not kept
    condition.broadcastCondition();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(passed, 1); // a broadcast passes one waiter, like a signal
    condition.clearCondition(); // releases the one still blocked, and every later wait
    first.join();
    second.join();
    EXPECT_EQ(passed, 2);
    // Two waits in a row show that the cleared state is not used up by a wait.
    condition.waitForCondition();
    condition.waitForCondition();
}

TEST(KRSingletonLock, OneRecursiveLockForTheProcess)
{
    KRSingletonLock* lock = KRSingletonLock::getInstance();
    // launch::async forces a second thread; a deferred call would run in this one, inside get().
    std::future<KRSingletonLock*> fromOther = std::async(std::launch::async, [] { return KRSingletonLock::getInstance(); });
    EXPECT_EQ(fromOther.get(), lock);
    lock->lock();
    lock->lock();
    // The attempt must come from another thread, as the owner could take a recursive lock again.
    std::future<bool> tryOther = std::async(std::launch::async, [lock] { return lock->tryLock(); });
    EXPECT_FALSE(tryOther.get());
    lock->unlock();
    lock->unlock();
}
