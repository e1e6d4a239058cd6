// The one boundary of a failed service call: the failure is logged once, in one form, as an
// error or, when the service was away, as a debug line; then the handler's own fallback runs.
#include "client/shell/KRServiceFailure.h"
#include "client/shell/ServiceAccessPoint.h"

#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

TEST(KRServiceFailureTest, AFailureIsLoggedOnceInOneFormThenTheFallbackRuns)
{
    struct Case {
        KRException raised;
        QString line;
    };
    const QList<Case> cases{
        {ServiceAccessPoint::unrecognizedSelector(QStringLiteral("isSessionStarted"), true),
         QStringLiteral("KRServiceFailure|DEBUG|Exception caught. Exception name = NSInvalidArgumentException. Exception "
                        "reason = -[ServiceAccessPoint isSessionStarted]: unrecognized selector sent to instance.")},
        {KRException(QStringLiteral("ServiceException"), QStringLiteral("refused")),
         QStringLiteral("KRServiceFailure|ERROR|Exception caught. Exception name = ServiceException. Exception reason = "
                        "refused.")},
    };
    for (const Case& c : cases) {
        LogRecorder log;
        DebugLevel debug("KRServiceFailure");
        QStringList steps;
        const bool done = KRServiceFailure::guard(
            [&] {
                steps << QStringLiteral("call");
                throw c.raised;
            },
            [&] { steps << QStringLiteral("fallback"); });
        EXPECT_FALSE(done);
        EXPECT_EQ(steps, (QStringList{"call", "fallback"}));
        EXPECT_EQ(log.lines().filter(QStringLiteral("KRServiceFailure|")), QStringList{c.line});
    }
    EXPECT_TRUE(KRServiceFailure::guard([] {}, [] { ADD_FAILURE() << "no failure, no fallback"; }));
}
