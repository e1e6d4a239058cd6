// The report tool's window: it cannot be closed and Done stays off until the report is
// written; then Done quits. A screenshot of each state is kept.
#include "report/GetKavroInfoController.h"
#include "report/KRReportGenerator.h"
#include "report/tests/FixtureSources.h"

#include "platform/Paths.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>

namespace {

TEST(GetKavroInfoWindowTest, DoneAndClosingWaitForTheReport)
{
    const QString folder = QStringLiteral(KAVRO_ARTEFACTS_DIR) + QStringLiteral("/GetKavroInfo");
    ASSERT_TRUE(QDir().mkpath(folder));
    GetKavroInfoController controller(std::make_shared<FixtureSources>());
    QSignalSpy quit(&controller, &GetKavroInfoController::closeRequested);
    controller.awakeFromNib();
    // The report's end reaches the window only through its event loop, which has not run yet.
    EXPECT_FALSE(controller.doneButton()->isEnabled());
    EXPECT_FALSE(controller.window()->close());
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_TRUE(controller.window()->grab().save(folder + "/1-writing.png"));

    ASSERT_TRUE(waitFor([&] { return controller.isReportDone(); }, 30000));
    EXPECT_TRUE(controller.doneButton()->isEnabled());
    EXPECT_TRUE(QFile::exists(controller.reportGenerator()->getArchivePath()));
    EXPECT_TRUE(controller.window()->grab().save(folder + "/2-done.png"));
    controller.doneButton()->click();
    EXPECT_EQ(quit.count(), 1);
    EXPECT_TRUE(controller.window()->close());
    EXPECT_TRUE(waitFor([&] { return quit.count() == 2; }));
}

} // namespace
