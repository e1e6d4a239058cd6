// Test main of the window tests on the offscreen platform: the shared hermetic set-up
// (a temporary root of its own) and a QApplication that draws into memory.
#include <gtest/gtest.h>

#include <QApplication>

#include "testing/TemporaryRoot.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TemporaryRoot root;
    root.install();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
