#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include <unistd.h>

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

// How many times more runnable work the machine had than processors when the test process
// first asked (1 when it was not overloaded): a whole suite run in parallel beside other work
// slows every program the tests start, as a slow build does. Taken once, so that every budget
// of a test keeps the same proportions.
inline int machineLoadFactor()
{
    static const int factor = [] {
        double load = 0;
        const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
        if (::getloadavg(&load, 1) != 1 || processors < 1)
            return 1;
        return std::max(1, int(std::ceil(load / double(processors))));
    }();
    return factor;
}

// A test's time budget in milliseconds, widened for slow builds and a loaded machine.
inline int testBudget(int milliseconds)
{
    return milliseconds * testTimeScale() * machineLoadFactor();
}

// The same budget in whole seconds, for a program that is given its time limit in seconds.
inline QString testBudgetSeconds(int seconds)
{
    return QString::number(testBudget(seconds * 1000) / 1000);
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
