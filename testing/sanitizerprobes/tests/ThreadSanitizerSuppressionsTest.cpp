// The thread sanitizer's suppressions (scripts/tsan-qt.supp) leave to Qt only what Qt itself
// orders: a race of two of the suite's threads on a Qt value, in code of the suite's own, must
// still be reported.
#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

namespace {

struct ProbeCase {
    const char* name;
    const char* mode;
    bool raceReported;
};

class ThreadSanitizerSuppressions : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ThreadSanitizerSuppressions, ReportTheSuitesOwnRacesOnQtValues)
{
    ChildProcess probe;
    ChildProcess::Options options;
    options.errors = ChildProcess::Stream::Read;
    options.environment.insert("TSAN_OPTIONS", "suppressions=" KAVRO_SOURCE_DIR
                                               "/scripts/tsan-qt.supp:halt_on_error=0:exitcode=66");
    ASSERT_TRUE(probe.start(QStringLiteral(KAVRO_BINARY_DIR "/testing/thread-race-probe"),
                            {QString::fromLatin1(GetParam().mode)}, options));
    ASSERT_TRUE(probe.waitForExit(testBudget(60000)));
    const QByteArray errors = probe.readErrors();
    EXPECT_EQ(errors.contains("WARNING: ThreadSanitizer: data race"), GetParam().raceReported) << errors.toStdString();
    EXPECT_EQ(probe.exitCode(), GetParam().raceReported ? 66 : 0) << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Probes, ThreadSanitizerSuppressions,
                         ::testing::Values(ProbeCase{"AStringCopiedWhileAssigned", "copied-string", true},
                                           ProbeCase{"AHashReadWhileWritten", "hash-read-while-written", true},
                                           ProbeCase{"AStringCopiedUnderALock", "locked-string", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}
