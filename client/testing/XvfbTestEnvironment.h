#pragma once

#include <QString>

// What the Xvfb test main found: empty when the tests have their own X server.
class XvfbTestEnvironment {
public:
    static QString unavailableReason();
    // Set in the environment of this test program, it shows a window that takes the focus.
    static constexpr const char* kFocusWindowVariable = "KAVRO_TEST_FOCUS_WINDOW";
};

// Skips the current test, with the reason, when there is no X server of its own.
#define KAVRO_REQUIRE_XVFB()                                                                       \
    do {                                                                                           \
        if (!XvfbTestEnvironment::unavailableReason().isEmpty())                                   \
            GTEST_SKIP() << "no X server for window tests: "                                       \
                         << XvfbTestEnvironment::unavailableReason().toStdString();                \
    } while (0)
