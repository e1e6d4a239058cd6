// Test main of the window tests that need a real X server: each test process starts an
// Xvfb and a window manager of its own. Without Xvfb the tests skip and say why.
#include <gtest/gtest.h>

#include <QApplication>

#include "client/testing/XvfbTestEnvironment.h"
#include "client/testing/XvfbSession.h"
#include "testing/TemporaryRoot.h"

namespace {
QString unavailable;
}

QString XvfbTestEnvironment::unavailableReason()
{
    return unavailable;
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TemporaryRoot root;
    root.install();
    XvfbSession session;
    // Listing the tests (at build time) needs no display.
    if (GTEST_FLAG_GET(list_tests)) {
        unavailable = QStringLiteral("listing only");
    } else if (!session.start()) {
        unavailable = session.error();
    }
    qputenv("QT_QPA_PLATFORM", unavailable.isEmpty() ? "xcb" : "offscreen");
    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    session.stop();
    return result;
}
