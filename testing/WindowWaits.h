#pragma once

#include <QTest>

#include "testing/WaitFor.h"

// Qt's window waits on the suite's time budget in place of Qt's fixed five seconds: a window
// manager on a loaded machine or under a sanitizer takes longer to show and raise a window.
// For a QWindow or a QWidget (a widget test's program links Qt's widgets).
template <typename Window>
bool waitForWindowExposed(Window* window, int milliseconds = 20000)
{
    return QTest::qWaitForWindowExposed(window, testBudget(milliseconds));
}

template <typename Window>
bool waitForWindowActive(Window* window, int milliseconds = 20000)
{
    return QTest::qWaitForWindowActive(window, testBudget(milliseconds));
}
