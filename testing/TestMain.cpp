// Test main shared by every test program: each test process runs under a temporary
// root of its own (KAVRO_ROOT, HOME and the XDG folders), so no test touches a real
// system path, and a QCoreApplication exists for event loops and timers.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "testing/TemporaryRoot.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TemporaryRoot root;
    root.install();
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
