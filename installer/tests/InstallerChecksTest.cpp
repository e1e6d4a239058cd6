// The installer's single-instance check counts the processes that carry its name.
#include "installer/KRInstallerChecks.h"
#include "platform/Paths.h"
#include "platform/ProcessTable.h"
#include "testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Asks the installer's check three times, against real processes. The test first takes the
// installer's name itself, then starts a second process under that name, and at last ends it. The
// answers must be false, true and false, so the caller never counts itself and an ended process no
// longer counts.
TEST(InstallerChecks, ASecondInstallerIsSeenAndASingleOneCountsOnlyItself)
{
    ASSERT_TRUE(ProcessTable::setOwnName(KRInstallerChecks::kProcessName));
    EXPECT_FALSE(KRInstallerChecks::existsAnotherInstallerRunning());

    // A second program of that name under the same root.
    const QString copy = Paths::machinePath(QStringLiteral("/tmp/")) + QString::fromLatin1(KRInstallerChecks::kProcessName);
    QDir().mkpath(QFileInfo(copy).path());
    // A process is named after the file it was started from, so this copy of sleep carries the
    // installer's name.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/sleep"), copy));
    ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));
    ChildProcess second;
    ChildProcess::Options options;
    options.killedWithTheTest = true;
    options.output = ChildProcess::Stream::Discard;
    ASSERT_TRUE(second.start(copy, {QStringLiteral("600")}, options));
    EXPECT_TRUE(KRInstallerChecks::existsAnotherInstallerRunning());
    second.terminate();
    EXPECT_FALSE(KRInstallerChecks::existsAnotherInstallerRunning());
}
