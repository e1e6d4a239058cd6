#pragma once

#include <QString>

// What the Xvfb test main found: empty when the tests have their own X server.
class XvfbTestEnvironment {
public:
    static QString unavailableReason();
};

// Skips the current test, with the reason, when there is no X server of its own.
#define KAVRO_REQUIRE_XVFB()                                                                       \
    do {                                                                                           \
        if (!XvfbTestEnvironment::unavailableReason().isEmpty())                                   \
            GTEST_SKIP() << "no X server for window tests: "                                       \
                         << XvfbTestEnvironment::unavailableReason().toStdString();                \
    } while (0)
