#pragma once

#include "testing/WaitFor.h"
#include "testing/endtoend/BackupRig.h"

#include <gtest/gtest.h>

// The built daemons with the appliance simulator, started for each test and linked before
// it runs; the test is skipped where the rig cannot start. A SetUp that adds to this one
// returns when it skipped or failed (IsSkipped, HasFatalFailure).
class BackupRigFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        if (!rig.start(&reason))
            GTEST_SKIP() << reason.toStdString();
        ASSERT_TRUE(rig.waitForSession(testBudget(120000), &reason)) << reason.toStdString();
    }

    BackupRig rig{QStringLiteral(KAVRO_BINARY_DIR), QStringLiteral(KAVRO_SOURCE_DIR)};
};
