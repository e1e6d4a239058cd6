/*
 * Exercises the small controls one by one, mostly through real Qt events: key presses, double
 * clicks, enter events and resizes are sent to a widget, and the outcome is read from counting
 * delegates or the widget's state. The split view and the two tables take their delegate as a
 * QObject and call it only if it also implements the matching interface, so the tests pass plain
 * objects as well. Size rules and drawn lines are checked through static functions. Saved pane
 * frames go through the application's settings file.
 */
#include "client/controls/KRActionButtonCell.h"
#include "client/controls/KRCenteredSegmentedControl.h"
#include "client/controls/KRHighlightButton.h"
#include "client/controls/KRInactiveMatrix.h"
#include "client/controls/KRRecommendedTableView.h"
#include "client/controls/KRSplitView.h"
#include "client/controls/KRTableView.h"
#include "client/controls/KRTextView.h"
#include "client/controls/PolishedWindow.h"
#include "client/controls/ImageFactory.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStandardItemModel>
#include <QTest>

namespace {

// The QObject base lets it be passed to setDelegate(); the interface base is what makes it answer
// a double click.
class DoubleClickDelegate : public QObject, public KRSplitViewDelegate {
public:
    void splitViewDoubleClick(KRSplitView*) override { ++clicks; }
    int clicks = 0;
};

// Answers both table interfaces with separate counters, so one object can serve the Enter and the
// folder test without mixing their results.
class EnterDelegate : public QObject, public KREnterKeyDelegate, public KRFolderSelectedDelegate {
public:
    void onEnterKey(QObject*) override { ++enters; }
    void folderSelectedAction(KRRecommendedTableView*) override { ++folders; }
    int enters = 0;
    int folders = 0;
};

// The parent, here the table under test, owns the model, and the model owns its items, so nothing
// needs deleting.
QStandardItemModel* rowsModel(QObject* parent, int rows)
{
    auto* model = new QStandardItemModel(rows, 1, parent);
    for (int i = 0; i < rows; ++i)
        model->setItem(i, 0, new QStandardItem(QStringLiteral("Folder %1").arg(i)));
    return model;
}

// The window owns the split view and the split view owns its two panes. The caller still has to
// show the window.
KRSplitView* splitIn(QWidget* window, int width)
{
    auto* split = new KRSplitView(window);
    split->addWidget(new QWidget);
    split->addWidget(new QWidget);
    split->setGeometry(0, 0, width, 300);
    return split;
}

}

TEST(KRSplitView, PaneWidthsKeepTwoHundredEach)
{
    struct Case {
        int left, right, frame, divider;
        QPair<int, int> expected;
    };
    // The two expected widths add up to the frame less the divider: 601 - 1 = 600. For 201 just
    // 200 is left, which the left pane's minimum uses up.
    const Case cases[] = {
        {300, 300, 601, 1, {300, 300}},
        {150, 450, 601, 1, {200, 400}}, // the left pane is raised first
        {450, 150, 601, 1, {400, 200}}, // the right pane takes from the left
        {100, 100, 201, 1, {200, 0}},   // too narrow for both: the left pane wins
    };
    for (const Case& c : cases)
        EXPECT_EQ(KRSplitView::paneWidths(c.left, c.right, c.frame, c.divider), c.expected) << c.left << "," << c.right;
    EXPECT_EQ(KRSplitView::rectFromString(KRSplitView::stringFromRect(QRect(0, 0, 250, 300))), QRect(0, 0, 250, 300));
    // Fractions are cut off when a stored frame is read: 10.5 comes back as 10.
    EXPECT_EQ(KRSplitView::rectFromString(QStringLiteral("{{10.5, 0}, {250, 300}}")), QRect(10, 0, 250, 300));
}

TEST(KRSplitView, ResizingKeepsTheLeftPaneAndTheSavedFramesComeBack)
{
    QWidget window;
    window.resize(800, 300);
    KRSplitView* split = splitIn(&window, 800);
    window.show();
    split->setSizes({300, 800 - 300 - split->handleWidth()});
    split->adjustSubviews();
    split->setAutosaveName(QStringLiteral("backupSplitView"));
    split->adjustSubviews();
    ASSERT_EQ(split->sizes().value(0), 300);

    split->resize(700, 300);
    EXPECT_EQ(split->sizes().value(0), 300) << "the left pane keeps its width";
    // Shrinking so that the right pane would be 150 wide.
    split->resize(300 + 150 + split->handleWidth(), 300);
    EXPECT_EQ(split->sizes().value(1), 200);
    EXPECT_EQ(split->sizes().value(0), 250);

    // Opens the same file under which the split view saves, with the autosave name as key. The
    // frames are there after the resize without an explicit save call.
    QSettings defaults(Paths::userDefaultsFile(QCoreApplication::applicationName()), QSettings::IniFormat);
    const QStringList frames = defaults.value(QStringLiteral("backupSplitView")).toStringList();
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(KRSplitView::rectFromString(frames[0]).width(), 250);

    // Frames stored for three panes: a split view of two applies the first two.
    defaults.setValue(QStringLiteral("shareSplitView"),
                      QStringList{"{{0, 0}, {320, 300}}", "{{321, 0}, {479, 300}}", "{{801, 0}, {10, 300}}"});
    // The stored frames must be in place before the name is set below, since that name is what
    // leads the split view to them.
    defaults.sync();
    QWidget other;
    other.resize(800, 300);
    KRSplitView* restored = splitIn(&other, 800);
    other.show();
    restored->setAutosaveName(QStringLiteral("shareSplitView"));
    restored->adjustSubviews();
    EXPECT_EQ(restored->leftPanelWidth(), 320.0f);
    EXPECT_EQ(restored->sizes().value(0), 320);
}

TEST(KRSplitView, DividerDoubleClicksReachOnlyADelegateThatAnswersThem)
{
    QWidget window;
    window.resize(600, 300);
    KRSplitView* split = splitIn(&window, 600);
    window.show();
    QObject plain;
    split->setDelegate(&plain);
    // Handle 1 is the divider between the two panes; handle 0 exists in a Qt splitter too but
    // stays hidden. This click must neither fail nor be counted later, which is why the total at
    // the end is 1.
    QTest::mouseDClick(split->handle(1), Qt::LeftButton);
    DoubleClickDelegate delegate;
    split->setDelegate(&delegate);
    QTest::mouseDClick(split->handle(1), Qt::LeftButton);
    EXPECT_EQ(delegate.clicks, 1);
}

TEST(KRTableView, ReturnAndEnterGoToTheEnterDelegate)
{
    KRTableView table;
    table.setModel(rowsModel(&table, 3));
    table.show();
    table.setFocus();
    // Starting in the middle of three rows leaves a row below for the Down key to move to.
    table.setCurrentIndex(table.model()->index(1, 0));
    QTest::keyClick(&table, Qt::Key_Return); // no delegate: the table's own handling
    EXPECT_EQ(table.currentIndex().row(), 1);
    EnterDelegate delegate;
    table.setEnterDelegate(&delegate);
    QTest::keyClick(&table, Qt::Key_Return);
    // Qt has separate key codes for the main Return and the keypad's Enter, so both have to be
    // handled.
    QTest::keyClick(&table, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(delegate.enters, 2);
    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(table.currentIndex().row(), 2) << "other keys reach the table";
    EXPECT_EQ(delegate.enters, 2);
    QObject plain;
    // Replaces a delegate that answers with one that does not: Return must no longer reach the old
    // one, and its count stays at 2.
    table.setEnterDelegate(&plain);
    QTest::keyClick(&table, Qt::Key_Return);
    EXPECT_EQ(delegate.enters, 2);
}

TEST(KRRecommendedTableView, SpaceChoosesTheSelectedRowOnly)
{
    KRRecommendedTableView table;
    // Forty rows in a height of 100 make the table scrollable, so a Space that scrolled it would
    // show in the scroll bar's value.
    table.setModel(rowsModel(&table, 40));
    table.resize(200, 100);
    table.show();
    table.setFocus();
    EnterDelegate delegate;
    table.setDelegate(&delegate);
    const int scrolled = table.verticalScrollBar()->value();
    QTest::keyClick(&table, Qt::Key_Space);
    EXPECT_EQ(delegate.folders, 0) << "nothing selected";
    EXPECT_EQ(table.verticalScrollBar()->value(), scrolled);
    // Space on an empty selection must not select a row by itself either.
    EXPECT_FALSE(table.currentIndex().isValid() && table.selectionModel()->hasSelection());
    table.selectRow(3);
    QTest::keyClick(&table, Qt::Key_Space);
    EXPECT_EQ(delegate.folders, 1);
}

TEST(KRTextView, ReturnAlsoReachesTheWindowsDefaultButton)
{
    QDialog dialog;
    auto* text = new KRTextView(&dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    int clicks = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++clicks; });
    text->setGeometry(0, 0, 200, 100);
    ok->setGeometry(0, 110, 80, 24);
    dialog.show();
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("line"));
    // A multi-line Qt text edit accepts Return for itself, which would normally keep it from the
    // dialog's default button. Here the new line goes in and the button is clicked as well, once.
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("line\n")) << "the text view handled it first";
    QTest::keyClick(text, Qt::Key_A);
    EXPECT_EQ(clicks, 1);
}

TEST(KRHighlightButton, OnlyAnEnabledButtonShowsTheHandAndTheUnderline)
{
    KRHighlightButton button(QStringLiteral("Learn more"));
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    // The event is made by hand and sent directly, so the result doesn't depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isInBounds());
    // No leave event is sent here, so disabling has to clear the state itself; entering again
    // while disabled must not set it.
    button.setEnabled(false);
    EXPECT_NE(button.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(button.isInBounds());
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_FALSE(button.isInBounds());
    // The line is as wide as the text, not the button, and lies at the text's height of 14.
    EXPECT_EQ(KRHighlightButton::underline(QRectF(0, 0, 100, 20), QSizeF(60, 14)), QLineF(0, 14, 60, 14));
}

TEST(KRCenteredSegmentedControl, CentresOnlyWhenThereIsRoom)
{
    KRCenteredSegmentedControl orphan;
    orphan.centerAndResize(); // no parent: nothing

    QWidget parent;
    parent.resize(600, 40);
    auto* tabs = new KRCenteredSegmentedControl(&parent);
    for (const char* t : {"Status", "Backup and Restore", "Sharing"})
        tabs->addTab(QString::fromLatin1(t));
    // The width of 10 is wrong on purpose, to show that the control takes its size hint's width.
    // Its y of 5 and height of 30 must be kept.
    tabs->setGeometry(3, 5, 10, 30);
    tabs->centerAndResize();
    const int natural = tabs->sizeHint().width();
    EXPECT_EQ(tabs->geometry(), QRect((600 - natural) / 2, 5, natural, 30));

    // The parent is 10 narrower than the tabs need, so the geometry is left exactly as it was.
    parent.resize(natural - 10, 40);
    tabs->setGeometry(3, 5, 10, 30);
    tabs->centerAndResize();
    EXPECT_EQ(tabs->geometry(), QRect(3, 5, 10, 30));

    // A window the user widens keeps its tabs in the middle.
    parent.show();
    // centerAndResize() isn't called here: the control has to follow its parent's resize by
    // itself.
    parent.resize(900, 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(tabs->geometry(), QRect((900 - natural) / 2, 5, natural, 30));
}

TEST(KRInactiveMatrix, ClicksPassThrough)
{
    KRInactiveMatrix matrix;
    EXPECT_FALSE(matrix.acceptsFirstMouse());
    // With this attribute Qt delivers mouse events to whatever lies beneath the widget.
    EXPECT_TRUE(matrix.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(KRActionButtonCell, ImageFollowsThePressAndTheTint)
{
    KRActionButtonCell button;
    EXPECT_EQ(button.imageName(), QStringLiteral("FinderActionButton.tif"));
    EXPECT_EQ(button.popupMode(), QToolButton::InstantPopup);
    // Being pressed selects the image group and the highlight colour decides within it: a blue one
    // gives the selected image, a grey one with equal channels its gray variant.
    button.setDown(true);
    QPalette palette = button.palette();
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(40, 100, 220));
    button.setPalette(palette);
    EXPECT_EQ(button.imageName(), QStringLiteral("FinderActionSelected.tif"));
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(128, 128, 128));
    button.setPalette(palette);
    EXPECT_EQ(button.imageName(), QStringLiteral("FinderActionSelectedGray.tif"));
}

TEST(PolishedWindow, MinimumSizeAndBackgroundComposition)
{
    PolishedWindow window;
    // Each side is raised to 150 on its own: the width of 100 is lifted while the height of 400
    // stays.
    window.setMinSize(QSize(100, 400));
    EXPECT_EQ(window.minimumSize(), QSize(150, 400));
    window.setMinSize(QSize(10, 10));
    EXPECT_EQ(window.minimumSize(), QSize(150, 150));

    const QImage small = PolishedWindow::sizedPolishedBackground(QSize(200, 160));
    // Stops the test on a wrong size, as the pixel reads below would otherwise fall outside the
    // image.
    ASSERT_EQ(small.size(), QSize(200, 160));
    const QImage top = ImageFactory::getInstance()->imageFromBundle(QStringLiteral("flat_top_middle"));
    // The body between the strips is the top strip's first pixel.
    EXPECT_EQ(small.pixelColor(100, 80), top.pixelColor(0, 0));
    // The top strip runs across the top, cut from the same pattern at any width.
    EXPECT_EQ(small.pixelColor(100, 5), top.pixelColor(0, 5));
    const QImage wide = PolishedWindow::sizedPolishedBackground(QSize(900, 160));
    EXPECT_EQ(wide.pixelColor(450, 5), top.pixelColor(0, 5));
    const QImage bottom = ImageFactory::getInstance()->imageFromBundle(QStringLiteral("flat_bottom_middle"));
    // The bottom strip ends flush with the window: row 159, the last of 160, is the strip's own
    // last row.
    EXPECT_EQ(small.pixelColor(100, 159), bottom.pixelColor(0, bottom.height() - 1));
}
