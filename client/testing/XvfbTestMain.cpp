// Test main of the window tests that need a real X server: each test process starts an
// Xvfb and a window manager of its own. Without Xvfb the tests skip and say why.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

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

// A window of another program that takes the focus, so that a test sees the application
// stop being active. Started by the tests from this very program.
static int runFocusWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Focus"));
    window.setGeometry(600, 600, 200, 100);
    window.show();
    window.activateWindow();
    return app.exec();
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(XvfbTestEnvironment::kFocusWindowVariable))
        return runFocusWindow(argc, argv);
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
