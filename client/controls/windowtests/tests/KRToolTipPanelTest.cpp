// The tool tip on a real X server with a window manager: moves, resizes, activation and
// the application's focus come from the server, time from the test clock.
#include "client/controls/KRToolTipPanelController.h"
#include "client/controls/KRToolTipTextField.h"
#include "client/controls/KRToolTipView.h"
#include "client/controls/KRTransparentWindow.h"
#include "client/testing/XvfbTestEnvironment.h"
#include "platform/Clock.h"
#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"
#include "testing/WindowWaits.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The fixture keeps two top-level windows of one application: the active one holds the field the
// tip is attached to and a button, the other stands apart from it. Each test starts with the tip
// built but not shown, so showTip() has to come before any check on the balloon.
class ToolTipOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        KAVRO_REQUIRE_XVFB();
        Clock::useTestClock();
        window.setWindowTitle(QStringLiteral("Control"));
        window.setGeometry(100, 100, 400, 200);
        field = new QLineEdit(&window);
        field->setGeometry(40, 60, 200, 22);
        button = new QPushButton(QStringLiteral("Other"), &window);
        button->setGeometry(40, 120, 100, 26);
        other.setWindowTitle(QStringLiteral("Other window"));
        other.setGeometry(700, 100, 200, 150);
        ASSERT_TRUE(showExposed(other));
        // This window is shown second and then activated, so that the tests start with the
        // control's window active and the other one inactive.
        ASSERT_TRUE(showExposed(window));
        window.activateWindow();
        ASSERT_TRUE(waitForWindowActive(&window));
        settleWindowManager();
        tip = std::make_unique<KRToolTipPanelController>();
        tip->setAttachedControl(field);
        tip->setToolTipText(QStringLiteral("The character \u201c/\u201d cannot be used."));
    }
    // GoogleTest runs this even when an ASSERT in SetUp() failed, so the tip may still be null
    // here; reset() accepts that. The tip goes before the windows it refers to, which are
    // destroyed later as members of the fixture.
    void TearDown() override
    {
        tip.reset();
        thief.reset();
        Clock::useSystemClock();
    }

    // A window mapped while the window manager is still taking over the screen can stay
    // unmanaged and never be exposed; mapping it again then succeeds.
    static bool showExposed(QWidget& widget)
    {
        // Gives up after four attempts. Hiding the widget in between makes the next show() map it
        // anew instead of doing nothing on a window that already counts as visible.
        for (int attempt = 0; attempt < 4; ++attempt) {
            widget.show();
            if (waitForWindowExposed(&widget, 5000))
                return true;
            widget.hide();
            QTest::qWait(100);
        }
        return false;
    }

    // Lets the window manager's placement and decoration events arrive before a test
    // starts watching for moves.
    static void settleWindowManager() { QTest::qWait(testBudget(200)); }
    // Reads the widget's own visibility, not what the server displays; the fade test checks the
    // exposure separately.
    bool shown() const { return tip->window()->isVisible(); }
    // A failed ASSERT in this helper ends the helper alone; the failure is recorded, but the
    // calling test goes on.
    void showTip()
    {
        tip->show();
        ASSERT_TRUE(waitForWindowExposed(tip->window()));
        // The pause lets late events from mapping the balloon arrive, so a tip that such an event
        // closes is caught here and not in the middle of a test.
        QTest::qWait(50);
        ASSERT_TRUE(shown());
    }

    QWidget window;
    QWidget other;
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
    std::unique_ptr<KRToolTipPanelController> tip;
    std::unique_ptr<ChildProcess> thief;
};

}

TEST_F(ToolTipOnX, ShowsBelowTheControlWithoutTakingTheFocus)
{
    tip->textField()->resize(200, 14);
    showTip();
    // The balloon is expected to be 20 wider and 40 taller than its text field: 200 by 14 gives
    // 220 by 54.
    EXPECT_EQ(tip->window()->size(), QSize(220, 54));
    // The field's bottom left corner on the screen. With the window's contents at (100, 100), the
    // field at (40, 60) and 22 high gives (140, 182), so the balloon belongs at (160, 207).
    const QPoint corner = field->mapToGlobal(QPoint(0, field->height()));
    EXPECT_TRUE(waitFor([&] { return tip->window()->pos() == QPoint(corner.x() + 20, corner.y() + 25); }, 2000))
        << tip->window()->x() << "," << tip->window()->y();
    EXPECT_TRUE(window.isActiveWindow()) << "the balloon never becomes key";
    EXPECT_FALSE(tip->window()->isActiveWindow());
}

TEST_F(ToolTipOnX, DelayThenElevenFadeStepsThenClosed)
{
    showTip();
    // One millisecond short of the three-second delay the balloon must still be at its full alpha
    // of 0.9; the next advance completes the delay.
    Clock::advance(2.999);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown());
    EXPECT_DOUBLE_EQ(tip->view()->alpha(), 0.9);
    Clock::advance(0.001);
    QList<int> steps;
    // The counter is read after the clock moves and before events are processed, so the readings
    // run from 0 to 10: eleven steps of 0.03 s, 0.33 s in all. The limit of 20 ends the loop for a
    // balloon that never closes, and the comparison below then fails.
    while (shown() && steps.size() < 20) {
        Clock::advance(0.03);
        steps.append(tip->view()->getAlphaCounter());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(steps, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_FALSE(shown());
    EXPECT_TRUE(waitFor([&] { return !tip->window()->windowHandle() || !tip->window()->windowHandle()->isExposed(); }));
}

TEST_F(ToolTipOnX, AClickInTheBalloonClosesItAClickElsewhereDoesNot)
{
    showTip();
    // QTest delivers the click straight to the widget, so the pointer's real position plays no
    // part.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_TRUE(shown());
    QTest::mouseClick(tip->view(), Qt::LeftButton, {}, QPoint(60, 40));
    EXPECT_FALSE(shown());
}

TEST_F(ToolTipOnX, MovingTheControlsWindowClosesItMovingAnotherDoesNot)
{
    showTip();
    const QPoint otherAt = other.pos();
    other.move(otherAt + QPoint(40, 30));
    ASSERT_TRUE(waitFor([&] { return other.pos() != otherAt; }));
    // The other window has moved by now; the extra time lets a wrongly triggered close show itself
    // before the check.
    QTest::qWait(100);
    EXPECT_TRUE(shown()) << "another window moved";
    const QPoint at = window.pos();
    window.move(at + QPoint(30, 20));
    EXPECT_TRUE(waitFor([&] { return !shown(); })) << "the control's window moved";
}

TEST_F(ToolTipOnX, ResizingOrClosingTheControlsWindowClosesIt)
{
    showTip();
    window.resize(window.width() + 50, window.height() + 20);
    EXPECT_TRUE(waitFor([&] { return !shown(); })) << "resized";
    // Showing the tip again also proves that a closed balloon can be reused. Closing the window
    // comes last because it hides the control's window.
    showTip();
    window.close();
    EXPECT_TRUE(waitFor([&] { return !shown(); })) << "closed";
}

TEST_F(ToolTipOnX, TheControlsWindowStoppingBeingActiveClosesIt)
{
    showTip();
    // Both windows belong to this application, so this changes the active window without the
    // application losing the focus.
    other.activateWindow();
    ASSERT_TRUE(waitForWindowActive(&other));
    EXPECT_TRUE(waitFor([&] { return !shown(); }));
}

TEST_F(ToolTipOnX, TheApplicationLosingTheFocusClosesIt)
{
    // The control lives in a window that is not the active one, so only the
    // application's own loss of focus can close the balloon.
    tip->setAttachedControl(&other);
    showTip();
    // Without this check, an application that was inactive from the start would satisfy the wait
    // below at once and prove nothing.
    ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
    ChildProcess::Options options;
    // The child is this same executable started again; the variable in its environment is what
    // tells it to act as the program that takes the focus.
    options.environment.insert(XvfbTestEnvironment::kFocusWindowVariable, "1");
    options.output = ChildProcess::Stream::Discard;
    thief = std::make_unique<ChildProcess>();
    ASSERT_TRUE(thief->start(QCoreApplication::applicationFilePath(), {}, options));
    // The long limit covers starting a whole process and mapping its window.
    EXPECT_TRUE(waitFor([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }, 15000))
        << "the other program's window did not take the focus";
    EXPECT_TRUE(waitFor([&] { return !shown(); }));
}
