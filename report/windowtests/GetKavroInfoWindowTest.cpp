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
#include <QFontMetrics>
#include <QMessageBox>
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

namespace {

// The About box leaves a window manager room for its whole title beside its icon and buttons
// (a narrow box had its title cut to "Abou… Info").
TEST(GetKavroInfoWindowTest, TheAboutBoxIsWideEnoughForItsTitle)
{
    GetKavroInfoController controller(std::make_shared<FixtureSources>());
    const std::unique_ptr<QMessageBox> box = controller.aboutBox();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About GetKavroInfo"));
    box->show();
    QFont bold = box->font();
    bold.setBold(true);
    // A title bar's icon and three buttons take about 100 pixels; the title its own width.
    EXPECT_GE(box->width(), QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 100);
    const QString folder = QStringLiteral(KAVRO_ARTEFACTS_DIR) + QStringLiteral("/GetKavroInfo");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(box->grab().save(folder + "/3-about.png"));
}

} // namespace
