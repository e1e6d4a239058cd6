#pragma once

#include "testing/WaitFor.h"
#include "testing/endtoend/BackupRig.h"

#include <gtest/gtest.h>

// The built daemons with the appliance simulator, started for each test and linked before
// it runs. The test is skipped only where this machine cannot hold the rig (not root, no
// network namespace); a daemon that does not start fails it. A SetUp that adds to this one
// returns when it skipped or failed (IsSkipped, HasFatalFailure).
class BackupRigFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        if (!rig.start(&reason)) {
            if (rig.isUnavailableHere())
                GTEST_SKIP() << reason.toStdString();
            FAIL() << reason.toStdString();
        }
        ASSERT_TRUE(rig.waitForSession(testBudget(120000), &reason))
            << reason.toStdString() << "\n" << rig.serviceLogExcerpt(QStringLiteral("session")).toStdString();
    }

    BackupRig rig{QStringLiteral(KAVRO_BINARY_DIR), QStringLiteral(KAVRO_SOURCE_DIR)};
};
