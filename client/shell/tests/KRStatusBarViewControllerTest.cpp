/*
 * Feeds the status strip with appliance sizes, counts and activities and reads back its labels,
 * colours, pie angle and message boxes. The fixture supplies the strip and helpers that find a
 * label, look up a text and build an activity, and the tests call the strip's event methods
 * directly. Expected labels are put together from the same translated formats the strip uses, so a
 * change of wording does not break them. The second test also needs a running timer to close the
 * message box, and ends by saving a picture of the strip.
 */
#include "client/controls/NSCatTextField.h"
#include "client/shell/KRActivityFormatterBuilder.h"
#include "client/shell/KRLocalizedFormat.h"
#include "client/shell/KRPieView.h"
#include "client/shell/KRStatusBarViewController.h"
#include "client/testing/StatusStripFixture.h"
#include "core/util/KRConversionUtilities.h"
#include "platform/Codable.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

// The strip fed by its event methods directly: the service link is the process test's.
class KRStatusBarViewControllerTest : public StatusStripFixture {
protected:
    // Each test starts with a strip already on show, so the event methods have labels to fill.
    void SetUp() override { showStrip(); }
};

} // namespace

TEST_F(KRStatusBarViewControllerTest, FreeSpaceIsAWholeSizeAndAPercentageColouredByHowMuchIsLeft)
{
    const QColor red = QColor::fromRgbF(0.8f, 0, 0), green = QColor::fromRgbF(0, 0.5f, 0), black(Qt::black);
    // The pie angle is 360 times the free share: 150 of 2000 MB is 7.5 percent, or 27 degrees.
    // That row is black while 100 of 1000 MB, a larger share, is red, so the colour does not
    // follow the percentage alone. An appliance of size zero gives 0.0 percent and a sliver of
    // 0.01 instead of a division by zero.
    const struct {
        qint64 free, used;
        QString size;
        QString percentage;
        QColor colour;
        float angle;
    } cases[] = {
        {100, 900, "100 MB", "10.0", red, 36},
        {200, 800, "200 MB", "20.0", green, 72},
        {150, 1850, "150 MB", "7.5", black, 27},
        {3 * 1024 + 700, 0, "4 GB", "100.0", green, 360},
        {0, 0, "0 KB", "0.0", red, 0.01f},
    };
    for (const auto& c : cases) {
        strip->setApplianceInfo(appliance(c.free, c.used));
        QLabel* line = field("KRSVBCApplianceFreeSpace");
        EXPECT_EQ(line->text(),
                  KRLocalizedFormat::fill(QCoreApplication::translate("KRStatusTabController", "KRStatusServerDiskFree"),
                                          {KRConversionUtilities::convertTruncatedKBytesToAproperlyWithMeasureUnit(
                                               QVariant(c.free * 1024)),
                                           c.percentage}))
            << c.free;
        // The sizes in the table are in MB and the conversion takes KB, hence the factor 1024.
        // 3772 MB is about 3.68 GB and is shown as the whole number 4.
        EXPECT_EQ(KRConversionUtilities::convertTruncatedKBytesToAproperlyWithMeasureUnit(QVariant(c.free * 1024)), c.size);
        EXPECT_EQ(line->palette().color(QPalette::WindowText), c.colour) << c.free;
        EXPECT_FLOAT_EQ(strip->getView()->findChild<KRPieView*>()->getEndAngle(), c.angle) << c.free;
    }
}

TEST_F(KRStatusBarViewControllerTest, EventsChangeTheCountAndTheLastActivityAndADisplayableActivityPopsUpOnce)
{
    // Only the first value is a number. The null value and the text must both leave the 7 in place
    // rather than reset it to 0.
    strip->numberOfFilesOutOfSynchChanged(QVariant(7));
    strip->numberOfFilesOutOfSynchChanged(QVariant());
    strip->numberOfFilesOutOfSynchChanged(QVariant(QStringLiteral("many")));
    EXPECT_EQ(strip->getFileInBackups(), 7);
    EXPECT_EQ(field("KRSVBCFilesToBackUp")->text(), KRLocalizedFormat::fill(text("KRSVBCFileBackupsFormatter"), {"7"}));

    QStringList alerts;
    QTimer closer;
    // The message box is modal and keeps the strip's call from returning, so it has to be answered
    // from inside its own event loop. The timer must therefore run before the first activity is
    // sent; it notes the text with the first button's label and clicks that button.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            alerts << box->text() + QLatin1Char('|') + box->buttons().value(0)->text();
            box->buttons().value(0)->click();
        }
    });
    closer.start(10);
    const KRActivityInfo quiet = backedUp(QStringLiteral("/home/u/quiet.txt"));
    const KRActivityInfo loud = backedUp(QStringLiteral("/home/u/loud.txt"), true);
    const QString lastActivity = KRLocalizedFormat::fill(text("KRSVBCLastActivityFormatter"), {messageOf(quiet)});
    strip->newActivityAvailable(quiet);
    EXPECT_EQ(NSCatTextField::fullStringValue(field("KRSVBCLastActivity")), lastActivity);
    strip->newActivityAvailable(loud);
    // Checked right after the call with no waiting, since the box has been opened and closed by
    // the time the call returns.
    EXPECT_EQ(alerts, QStringList{messageOf(loud) + QLatin1Char('|') + text("KROk")});
    EXPECT_EQ(NSCatTextField::fullStringValue(field("KRSVBCLastActivity")),
              KRLocalizedFormat::fill(text("KRSVBCLastActivityFormatter"), {messageOf(loud)}));

    // An activity without display record changes nothing and pops up nothing.
    strip->newActivityAvailable(KRActivityInfo::activityInfoWithClassId(QStringLiteral("Activity.Unknown"), QString(), true));
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(NSCatTextField::fullStringValue(field("KRSVBCLastActivity")),
              KRLocalizedFormat::fill(text("KRSVBCLastActivityFormatter"), {messageOf(loud)}));

    // The batch contains the displayable activity, yet the number of alerts stays at 1: activities
    // that arrive as a list change the last-activity line without a message box.
    strip->newActivitiesAvailable({quiet, loud, quiet});
    EXPECT_EQ(NSCatTextField::fullStringValue(field("KRSVBCLastActivity")), lastActivity);
    strip->newActivitiesAvailable({});
    EXPECT_EQ(NSCatTextField::fullStringValue(field("KRSVBCLastActivity")),
              KRLocalizedFormat::fill(text("KRSVBCLastActivityFormatter"), {text("KRSVBCNone")}));
    EXPECT_EQ(alerts.size(), 1);

    strip->newActivitiesAvailable({loud});
    strip->setApplianceInfo(appliance(200, 800));
    QDir().mkpath(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro"));
    // No event loop runs between the changes and the picture, so the pending layout is carried out
    // by hand before the view is drawn.
    strip->getView()->layout()->activate();
    strip->getView()->grab().save(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro/KRStatusBarView.png"));
}

