#pragma once

#include <functional>
#include <memory>

// Runs one body on a new thread exactly once, at a chosen priority (0.0 to 1.0, 0.5
// normal), and lets other threads ask whether it still runs and wait for its end.
// The service's long-running workers derive from it.
//
// The body is a callable holding its target and argument (for instance a lambda that
// captures a shared pointer to its owner); the thread keeps it from the start until the
// body has returned and then destroys it, which releases what it captured.
class KRThread {
public:
    KRThread();
    // Waits for a running body to end, unless the last reference goes on the run thread
    // itself (the body's own captures). A subclass whose body uses the subclass's own
    // members calls join() in its own destructor, before those members go.
    virtual ~KRThread();
    KRThread(const KRThread&) = delete;
    KRThread& operator=(const KRThread&) = delete;

    // Starts the thread; a second call on the same object does nothing. Returns once the
    // new thread has started (or already finished a short body).
    void runWithSelector(std::function<void()> selector, double priority);
    bool isRunning() const;
    // Returns when the body has finished; at once when it never started or has ended.
    void join() const;

    bool isInitialized() const;
    double getPriority() const;

private:
    struct State;
    static void threadProc(std::shared_ptr<State> state, KRThread* self);

    std::shared_ptr<State> m_state;
};
