#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

// How many times longer than usual a test may wait: sanitizer builds run several times
// slower (KAVRO_TEST_TIME_SCALE from the build; the variable of the same name overrides it).
inline int testTimeScale()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("KAVRO_TEST_TIME_SCALE", &ok);
    if (ok && fromEnvironment > 0)
        return fromEnvironment;
#ifdef KAVRO_TEST_TIME_SCALE
    return KAVRO_TEST_TIME_SCALE;
#else
    return 1;
#endif
}

// A test's time budget in milliseconds, widened for slow builds.
inline int testBudget(int milliseconds)
{
    return milliseconds * testTimeScale();
}

// Polls a condition, serving this thread's events meanwhile, until it holds or the time
// is up (widened by testBudget); answers whether it held. For tests that wait on another
// thread or process.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000)
{
    QDeadlineTimer deadline(testBudget(milliseconds));
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
