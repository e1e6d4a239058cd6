/*
 * Checks the widgets and controllers behind the rows of the share outline: the header with its
 * name label and progress bar, the status lines below it, and the painted user row. Most tests
 * push state in through a controller's setters, call a refresh where the layout has to follow, and
 * then read label texts and geometry back. The expected sizes are computed from the measured text
 * and not written as fixed numbers, since they depend on the font. One test saves images of both
 * row kinds.
 */
#include "client/controls/KRGradientView.h"
#include "client/controls/KRProgressIndicator.h"
#include "client/controls/KRTextField.h"
#include "client/views/KRBackupController.h"
#include "client/views/KRBackupDetailsView.h"
#include "client/views/KRCommonShareHeaderView.h"
#include "client/views/KRCommonUserController.h"
#include "client/views/KRShareRowOwner.h"
#include "core/util/NSCatFileManager.h"
#include "client/views/tests/ViewsTexts.h"
#include "testing/QtPrinters.h"
#include "testing/WindowWaits.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

// ASSERT_TRUE returns from this helper alone. A failed save marks the test as failed, but the
// caller carries on with its next step.
void keepScreenshot(const QImage& image, const QString& name)
{
    QDir().mkpath(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro"));
    ASSERT_TRUE(image.save(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro/") + name));
}

// Counts how often a row asks its owner to measure the outline again.
struct RecordingOwner : QObject, KRShareRowOwner {
    int resizes = 0;
    void resizeShareOutlineView() override { ++resizes; }
};

} // namespace

TEST(KRCommonShareHeaderView, TheNameKeepsFortyPointsAndNoMoreThanItsText)
{
    KRCommonShareHeaderView header;
    header.setShareName(QStringLiteral(":^Documents"), QStringLiteral(":^"));
    // The text's room in its label: the text, and the label's head indent where it is
    // wider than the margin, in whole points.
    const int textWidth = int(std::ceil(header.shareNameText()->sizeOfText().width()
                                        + std::max(0.0, header.shareNameText()->headIndent() - 15)));

    // 60 wide: a = 69 - 140 - 16 leaves less than 40 for the name, so the bar gives way.
    header.resize(60, 22);
    header.setIsProgressHidden(false);
    // Carries out the layout at once, without waiting for a paint, so the geometry can be read
    // straight away.
    header.resizeControls();
    EXPECT_FALSE(header.isLayoutDue());
    // The constant cancels out: m is 44 - kProgressWidth, so the bar width expected below,
    // kProgressWidth - (40 - m), comes to 4 whatever the constant is.
    const int m = 60 + 9 - (5 + KRCommonShareHeaderView::kProgressWidth) - 16 - 4;
    EXPECT_EQ(header.progressIndicator()->width(), KRCommonShareHeaderView::kProgressWidth - (40 - m));
    // The name gets 40 points unless its text and the margin of 15 need less.
    EXPECT_EQ(header.shareNameText()->width(), std::min(40, textWidth + 15));
    EXPECT_EQ(header.shareNameText()->x(), -9);
    // The label starts at -9, so its right edge is at its width less 9, and the bar follows 5
    // further on. With a name 40 wide the bar runs from 36 to 40 and the cancel button starts at
    // 40.
    EXPECT_EQ(header.progressIndicator()->x(), 5 + header.shareNameText()->width() - 9);
    EXPECT_EQ(header.cancelButton()->x(), header.progressIndicator()->x() + header.progressIndicator()->width());
    EXPECT_TRUE(header.cancelButton()->isHidden()) << "cancelling is never offered";

    // A wide header: the name takes its text's width + 15 (or its head indent when that is
    // more, so that the whole name shows after it), not the whole room.
    header.resize(600, 22);
    header.setIsProgressHidden(true);
    header.resizeControls();
    const double text = header.shareNameText()->sizeOfText().width();
    const double room = std::max(15.0, header.shareNameText()->headIndent());
    // Rounded up, because cutting off the fraction would leave the label narrower than its text.
    EXPECT_EQ(header.shareNameText()->width(), int(std::ceil(text + room)));
    EXPECT_GE(header.shareNameText()->width() - header.shareNameText()->headIndent(), text);
}

// Painting lays the row out but asks for no further paint: a row that asked again from its
// own paint was repainted for as long as it was shown.
TEST(KRCommonShareHeaderView, APaintAsksForNoFurtherPaint)
{
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            // Returning false lets the paint go on to the header; the filter counts and does not
            // swallow it.
            return false;
        }
    } counter;
    KRCommonShareHeaderView header;
    header.setShareName(QStringLiteral(":^Documents"), QStringLiteral(":^"));
    header.resize(600, 22);
    header.setIsProgressHidden(false);
    header.show();
    ASSERT_TRUE(waitForWindowExposed(&header));
    // Showing the window causes paints of its own. They have to be over before the counter is
    // attached, or they would be counted too.
    QTest::qWait(testBudget(100));
    header.installEventFilter(&counter);
    // repaint() paints before it returns, so the count is already 1 on the next line. A further
    // paint requested from within it would be queued and would show up only during the wait that
    // follows.
    header.repaint();
    EXPECT_EQ(counter.paints, 1);
    QTest::qWait(testBudget(300));
    EXPECT_EQ(counter.paints, 1);
}

// The name's label draws its text after its head indent: in a wide row the whole name fits
// whatever the font's line height, at the rows' own header size too.
TEST(KRCommonShareHeaderView, AWideRowShowsTheWholeName)
{
    for (const int fontSize : {12, 16}) {
        KRCommonShareHeaderView header;
        header.setFontSize(fontSize);
        header.setShareName(QStringLiteral(":^Documents"), QStringLiteral(":^"));
        header.resize(600, 22);
        header.setIsProgressHidden(true);
        header.resizeControls();
        const KRTextField* name = header.shareNameText();
        // The indent takes its share of the label's width, so what is left after it must hold the
        // text.
        EXPECT_GE(name->width() - name->headIndent(), name->sizeOfText().width())
            << fontSize << ": indent " << name->headIndent() << ", text " << name->sizeOfText().width();
    }
}

// The tab sets the rows' font size again with each event of their subscription: the row
// keeps its lines, whatever the font's line height.
TEST(KRBackupController, SettingTheFontSizeAgainKeepsTheRowsLines)
{
    installViewsTexts();
    std::shared_ptr<KRBackupController> row = KRBackupController::controller();
    row->setShareName(QStringLiteral("Documents"));
    row->setLocalPathState(QStringLiteral("/home/ann/Documents"));
    // The first call sets the heights that the repeated calls are measured against.
    row->setFontSize(10);
    const int header = row->headerView()->height();
    const int name = row->headerView()->shareNameText()->height();
    const int details = row->detailsView()->height();
    // Equal heights would prove nothing if the label had none.
    ASSERT_GT(name, 0);
    // Several rounds, so that a small growth with each call adds up and cannot pass unnoticed.
    for (int again = 0; again < 3; ++again) {
        row->setFontSize(10);
        EXPECT_EQ(row->headerView()->shareNameText()->height(), name) << again;
        EXPECT_EQ(row->headerView()->height(), header) << again;
        EXPECT_EQ(row->detailsView()->height(), details) << again;
    }
}

TEST(KRBackupController, StatusLinesFillShowAndHide)
{
    installViewsTexts();
    std::shared_ptr<KRBackupController> row = KRBackupController::controller();
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isDoingUpload());
    KRBackupDetailsView* details = row->backupDetailsView();
    // The list is in tag order: the position of a label here is the tag expected on it. They start
    // out hidden and appear once their state is set.
    const QList<KRTextField*> labels = {details->lblBackUpState(),    details->lblFolderState(),
                                        details->lblSyncState(),      details->lblLocalPathState(),
                                        details->lblExcludingFoldersState(), details->lblSharedState(),
                                        details->lblNewBackUpState()};
    for (int tag = 0; tag < labels.size(); ++tag) {
        EXPECT_TRUE(labels[tag]->isHidden()) << tag;
        EXPECT_EQ(KRResizableView::tag(labels[tag]), tag);
    }

    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // 150 is no valid percentage, and the line falls back to 0%. "150%" also contains "0%", so the
    // check that 150 is absent is the one that tells the two apart.
    row->setBackUpState(150, when);
    EXPECT_FALSE(details->lblBackUpState()->isHidden());
    EXPECT_TRUE(details->lblBackUpState()->displayedText().contains(QStringLiteral("0%")))
        << details->lblBackUpState()->displayedText().toStdString();
    EXPECT_FALSE(details->lblBackUpState()->displayedText().contains(QStringLiteral("150")));

    // A path is shown only when the flag is true and the path is not empty. Failing either
    // condition gives the same text.
    row->setSyncState(true, QString());
    const QString notSynchronised = details->lblSyncState()->stringValue();
    row->setSyncState(false, QStringLiteral("/home/ann/Sync"));
    EXPECT_EQ(details->lblSyncState()->stringValue(), notSynchronised);
    row->setSyncState(true, QStringLiteral("/home/ann/Sync"));
    EXPECT_TRUE(details->lblSyncState()->stringValue().contains(QStringLiteral("/home/ann/Sync")));

    RecordingOwner owner;
    row->setDelegate(&owner);
    // The relative paths are taken out of the maps and joined with a comma and a space, giving
    // "a/b, c".
    row->setExcludingFoldersState({QVariantMap{{"excludedRelpath", "a/b"}}, QVariantMap{{"excludedRelpath", "c"}}});
    row->refreshDetailsView();
    EXPECT_TRUE(details->lblExcludingFoldersState()->displayedText().contains(QStringLiteral("a/b, c")));
    const int withExclusions = row->getView()->height();
    // Setting the exclusions and refreshing together lead to a single request to the owner.
    EXPECT_EQ(owner.resizes, 1) << "the owner measures its outline again";
    row->setExcludingFoldersState({});
    row->refreshDetailsView();
    EXPECT_TRUE(details->lblExcludingFoldersState()->isHidden());
    // A hidden label keeps its height, so it can still be read here and must be exactly what the
    // row has lost.
    EXPECT_EQ(row->getView()->height(), withExclusions - details->lblExcludingFoldersState()->height());

    // The new-backup line takes the backup-state line's place.
    row->setNewBackupState(QDateTime());
    EXPECT_TRUE(details->lblBackUpState()->displayedText().contains(QStringLiteral("0%")));
    row->setNewBackupState(when);
    EXPECT_FALSE(details->lblBackUpState()->displayedText().contains(QStringLiteral("0%")));
    EXPECT_TRUE(details->lblNewBackUpState()->isHidden());

    row->setLocalPathState(QString());
    EXPECT_TRUE(details->lblLocalPathState()->isHidden());
    row->setLocalPathState(QStringLiteral("/home/ann/Documents"));
    EXPECT_FALSE(details->lblLocalPathState()->isHidden());

    // Header and details stack inside the row: header on top, details below it.
    row->refreshDetailsView();
    const int headerBottom = row->headerView()->y() + row->headerView()->height();
    // The details begin 2 below the header. The row's height counts 4 in addition to both parts,
    // plus the bottom offset of the view.
    EXPECT_EQ(row->detailsView()->y(), headerBottom + 2);
    EXPECT_EQ(row->getView()->height(), row->headerView()->height() + row->detailsView()->height() + 4
                                            + int(row->getView()->getBottomOffset()));
}

TEST(KRBackupController, NameInLocalFormAndUploadColours)
{
    std::shared_ptr<KRBackupController> row = KRBackupController::controller();
    const QString local = QStringLiteral("Notes: 2024?");
    // Windows does not allow ':' and '?' in file names, so the share carries a converted name. The
    // header must turn it back into the local form for display.
    row->setShareName(NSCatFileManager::convertToWindowsLegalPath(local));
    EXPECT_EQ(row->headerView()->shareNameText()->displayedText(), local);
    EXPECT_TRUE(row->headerView()->shareNameText()->spans().value(1).bold);

    KRProgressIndicator* progress = row->headerView()->progressIndicator();
    // Green is a marker that the row itself would not set. A controller starts out as uploading,
    // so setting true again is no change and must leave the marker alone; switching to false then
    // puts the row's own colours in.
    progress->setProgressFillColor(Qt::green);
    row->setIsDoingUpload(true);
    EXPECT_EQ(progress->progressFillColor(), QColor(Qt::green)) << "no change of the flag";
    row->setIsDoingUpload(false);
    EXPECT_EQ(progress->progressFillColor(), QColor(89, 73, 245));
    EXPECT_EQ(progress->progressLabelColor(), QColor(Qt::white));
}

TEST(KRCommonUserView, CreatedByNamesTheUserOrOnlyTheComputer)
{
    installViewsTexts();
    std::shared_ptr<KRCommonUserController> row = KRCommonUserController::controller();
    // With true as the last argument the user's name is left out and the computer stands alone;
    // with false both appear.
    row->getView()->setCreatedByText(QStringLiteral("ann"), QStringLiteral("laptop"), true);
    EXPECT_TRUE(row->getView()->displayedText().contains(QStringLiteral("laptop")));
    EXPECT_FALSE(row->getView()->displayedText().contains(QStringLiteral("ann")));
    row->getView()->setCreatedByText(QStringLiteral("bob"), QStringLiteral("desktop"), false);
    EXPECT_TRUE(row->getView()->displayedText().contains(QStringLiteral("bob")));
    EXPECT_TRUE(row->getView()->displayedText().contains(QStringLiteral("desktop")));
    EXPECT_GT(row->getView()->rowHeight(300), 0);
}

TEST(RowViews, ScreenshotsOfEachRowKind)
{
    installViewsTexts();
    std::shared_ptr<KRBackupController> backup = KRBackupController::controller();
    // The width is fixed before the content is set, so the refreshes below lay the lines out for
    // 460.
    backup->getView()->resize(460, backup->getView()->height());
    backup->setShareName(QStringLiteral("Documents"));
    backup->setShareImage(QIcon::fromTheme(QStringLiteral("folder")).pixmap(32));
    backup->setIsProgressHidden(false);
    backup->setIsDoingUpload(false);
    backup->setProgress(42);
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    backup->setBackUpState(42, when);
    backup->setFolderState(5 * 1024, 12, 3);
    backup->setSyncState(false, QString());
    backup->setLocalPathState(QStringLiteral("/home/ann/Documents"));
    backup->setExcludingFoldersState({QVariantMap{{"excludedRelpath", "Drafts"}}, QVariantMap{{"excludedRelpath", "tmp"}}});
    backup->setSharedState(true);
    // Both parts are refreshed before the grab, so that the image shows the state set above at its
    // final height.
    backup->refreshHeaderView();
    backup->refreshDetailsView();
    const QImage shot = backup->getView()->grab().toImage();
    keepScreenshot(shot, QStringLiteral("views-backup-row.png"));
    // The image is measured in device pixels and the view in its own units, so the two agree at a
    // pixel ratio of 1.
    EXPECT_EQ(shot.height(), backup->getView()->height());

    std::shared_ptr<KRCommonUserController> user = KRCommonUserController::controller();
    user->getView()->setCreatedByText(QStringLiteral("bob"), QStringLiteral("desktop"), false);
    // The user row is painted and has no widget to grab, so it is drawn into an image of the
    // height it asks for. A new QImage has undefined pixels, hence the white fill.
    QImage userRow(460, int(user->getView()->rowHeight(460)), QImage::Format_RGB32);
    userRow.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&userRow);
        user->getView()->paintRow(painter, QRectF(userRow.rect()), 0);
    }
    keepScreenshot(userRow, QStringLiteral("views-user-row.png"));
}

TEST(KRBackupController, StatusLinesFollowTheWidthTheOutlineGivesTheRow)
{
    std::shared_ptr<KRBackupController> row = KRBackupController::controller();
    row->setLocalPathState(QStringLiteral("/home/ann/Documents"));
    row->refreshDetailsView();
    // As an outline shows it: a hidden widget hears of its size only once shown.
    row->getView()->show();
    // The widths go up and then down, so the lines must shrink with the row as well as grow.
    for (int width : {300, 520, 260}) {
        row->getView()->resize(width, row->getView()->height());
        // The details keep 4 free on the right of the row, and the label inside is 10 narrower
        // than the details.
        EXPECT_EQ(row->detailsView()->width(), width - row->detailsView()->x() - 4);
        EXPECT_EQ(row->backupDetailsView()->lblLocalPathState()->width(), row->detailsView()->width() - 10) << width;
    }
}
