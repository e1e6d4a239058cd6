#pragma once

#include "platform/SanitizerHooks.h"

#include <QThread>

// A QThread with its event loop whose end the test waits for with join(). Qt joins its threads
// through its own wait condition, which the thread sanitizer does not see: what the thread did
// before it ended is marked as done before join() returns, so its objects may go afterwards.
class JoinedThread : public QThread {
public:
    ~JoinedThread() override { join(); }

    void join()
    {
        quit();
        wait();
        SanitizerHooks::acquire(this);
    }

protected:
    void run() override
    {
        QThread::run();
        SanitizerHooks::release(this);
    }
};
