#include "core/util/KRThread.h"

#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/ThreadPriority.h"

#include <QMutex>

#include <cxxabi.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <thread>
#include <typeinfo>

// Shared between the object and its thread, so that the run lock outlives an object
// destroyed by the end of its own body.
struct KRThread::State {
    QMutex threadLock;          // held by the thread for the whole run
    QMutex startLock;           // serialises starts
    bool isInitialized = false; // under startLock
    std::atomic<bool> finished{false};
    std::atomic<std::thread::id> runThread{};
    double priority = 0.5;
    std::function<void()> selector;
    // Told once the thread holds its run lock, so that a start returns without polling.
    std::mutex startedMutex;
    std::condition_variable startedCondition;
    bool started = false;
};

namespace {

// The logger of the object's own class, so that a subclass logs under its own name.
log4cxx::LoggerPtr loggerOfClass(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QByteArray name = status == 0 && demangled ? QByteArray(demangled) : QByteArrayLiteral("KRThread");
    std::free(demangled);
    // Product classes live in no namespace; a local one (a test's) is named by its class.
    const qsizetype scope = name.lastIndexOf("::");
    if (scope >= 0)
        name = name.mid(scope + 2);
    return krlog::loggerNamed(name.constData());
}

} // namespace

KRThread::KRThread() : m_state(std::make_shared<State>()) {}

KRThread::~KRThread()
{
    if (m_state->runThread.load() != std::this_thread::get_id())
        join();
}

void KRThread::runWithSelector(std::function<void()> selector, double priority)
{
    QMutexLocker locker(&m_state->startLock);
    if (m_state->isInitialized)
        return;
    m_state->isInitialized = true;
    m_state->selector = std::move(selector);
    m_state->priority = priority;
    std::thread(&KRThread::threadProc, m_state, this).detach();
    std::unique_lock<std::mutex> started(m_state->startedMutex);
    m_state->startedCondition.wait(started, [this] { return m_state->started; });
}

void KRThread::threadProc(std::shared_ptr<State> state, KRThread* self)
{
    state->threadLock.lock();
    {
        std::lock_guard<std::mutex> started(state->startedMutex);
        state->started = true;
    }
    state->startedCondition.notify_all();
    state->runThread = std::this_thread::get_id();
    ThreadPriority::setCurrentThreadPriority(state->priority);
    // The object lives at least while the run lock is held, unless the body ends it.
    const std::type_info& type = typeid(*self);
    try {
        state->selector();
    } catch (const KRException& e) {
        log4cxx::LoggerPtr logger = loggerOfClass(type);
        if (logger->isErrorEnabled())
            krlog::write(logger, log4cxx::Level::getError(), __LINE__, "-[KRThread threadProc:]",
                         QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2.")
                             .arg(e.name(), e.reason()));
    } catch (...) {
        // Anything else ends the thread in the same orderly way, without a line.
    }
    // Releasing the body's captures may destroy the object; only the shared state is used
    // from here on.
    state->selector = nullptr;
    state->finished = true;
    state->threadLock.unlock();
}

bool KRThread::isRunning() const
{
    if (!m_state->threadLock.tryLock())
        return true;
    m_state->threadLock.unlock();
    return false;
}

void KRThread::join() const
{
    m_state->threadLock.lock();
    m_state->threadLock.unlock();
}

bool KRThread::isInitialized() const
{
    QMutexLocker locker(&m_state->startLock);
    return m_state->isInitialized;
}

double KRThread::getPriority() const
{
    QMutexLocker locker(&m_state->startLock);
    return m_state->priority;
}
