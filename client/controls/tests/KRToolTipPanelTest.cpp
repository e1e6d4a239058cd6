/*
 * Drives the tooltip panel through its life on a test clock: sized and placed below its control,
 * kept up for a delay, faded in steps and closed. The fixture attaches a new controller to a line
 * edit in a shown window for each test. The tests then move time by hand with Clock::advance() and
 * read back the window, view and text field, so a state can be checked just before and just after
 * it changes.
 */
#include "client/controls/KRToolTipPanelController.h"
#include "client/controls/KRToolTipTextField.h"
#include "client/controls/KRToolTipView.h"
#include "client/controls/KRTransparentWindow.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

class ToolTipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the controller is made, so that its delay and fade run on the clock that
        // advance() moves.
        Clock::useTestClock();
        window.setGeometry(100, 100, 400, 200);
        field = new QLineEdit(&window);
        field->setGeometry(40, 60, 200, 22);
        window.show();
        tip = std::make_unique<KRToolTipPanelController>();
        tip->setAttachedControl(field);
        tip->setToolTipText(QStringLiteral("The character \u201c/\u201d cannot be used."));
    }
    void TearDown() override
    {
        // The controller goes while the test clock is still in use and the window and field it is
        // attached to still exist.
        tip.reset();
        Clock::useSystemClock();
    }
    bool shown() const { return tip->window()->isVisible(); }
    // Carries out pending deleteLater() calls at once, as no event loop runs between the clock
    // steps.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QWidget window;
    QLineEdit* field = nullptr;
    std::unique_ptr<KRToolTipPanelController> tip;
};

}

TEST(KRToolTipPanel, PanelSizeFromTheTextSize)
{
    struct Case {
        QSize text, panel;
    };
    // The width is the text's plus 20 but at least 80, the height the text's plus 40: 60 + 20 just
    // meets the minimum, 61 + 20 = 81 passes it.
    for (const Case& c : {Case{{10, 10}, {80, 50}}, Case{{0, 0}, {80, 40}}, Case{{200, 14}, {220, 54}},
                          Case{{60, 0}, {80, 40}}, Case{{61, 1}, {81, 41}}})
        EXPECT_EQ(KRToolTipPanelController::panelSizeForTextSize(c.text), c.panel);
}

TEST_F(ToolTipTest, ShowPlacesThePanelBelowTheControl)
{
    // show() works from the size the text field has at that moment; setting it by hand keeps the
    // expected numbers free of font metrics.
    tip->textField()->resize(200, 14);
    tip->show();
    ASSERT_TRUE(shown());
    const QRect frame = tip->window()->geometry();
    EXPECT_EQ(frame.size(), QSize(220, 54));
    const QPoint corner = field->mapToGlobal(QPoint(0, field->height()));
    EXPECT_EQ(frame.topLeft(), QPoint(corner.x() + 50 - 30, corner.y() + 25));
    EXPECT_EQ(tip->view()->geometry(), QRect(0, 0, 220, 54));
    // Centred across, a little below the middle: 10 above in the design's upward y.
    EXPECT_EQ(tip->textField()->geometry(), QRect(10, 54 - (20 - 10) - 14, 200, 14));
    EXPECT_FALSE(tip->window()->canBecomeKeyWindow());

    // A short text gets the smallest width; the height always leaves 40 for the pointer
    // and the margins.
    tip->setToolTipText(QStringLiteral("x"));
    tip->textField()->resize(8, 12);
    tip->show();
    EXPECT_EQ(tip->window()->size(), QSize(80, 52));
    tip->setToolTipText(QString());
    EXPECT_EQ(tip->textField()->text(), QStringLiteral(""));
}

TEST_F(ToolTipTest, StaysForTheDelayThenFadesInElevenStepsAndCloses)
{
    tip->show();
    EXPECT_TRUE(tip->isWaiting());
    Clock::advance(2.99);
    EXPECT_TRUE(shown());
    EXPECT_FALSE(tip->isFading());
    EXPECT_DOUBLE_EQ(tip->view()->alpha(), 0.9);
    Clock::advance(0.01);
    EXPECT_TRUE(tip->isFading());
    QList<int> steps;
    QList<double> alphas;
    // The counter still reads 0 after the first tick, so reaching 10 takes eleven. The second tick
    // gives 0.9 * 0.9 = 0.81. The limit of 20 ends the loop if the panel stays open.
    for (int tick = 0; tick < 20 && shown(); ++tick) {
        Clock::advance(0.03);
        steps.append(tip->view()->getAlphaCounter());
        alphas.append(tip->textField()->alpha());
        settle();
    }
    EXPECT_EQ(steps, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_NEAR(alphas[1], 0.81, 1e-9);
    EXPECT_NEAR(alphas.last(), 0.0, 1e-9);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(tip->isFading());
    EXPECT_FALSE(tip->isWaiting());
}

TEST_F(ToolTipTest, ShowDuringTheFadeRestartsAtFullOpacity)
{
    tip->show();
    Clock::advance(3.0);
    Clock::advance(0.03 * 5);
    ASSERT_TRUE(tip->isFading());
    EXPECT_LT(tip->view()->alpha(), 0.9);
    tip->show();
    settle();
    EXPECT_FALSE(tip->isFading());
    EXPECT_TRUE(tip->isWaiting());
    EXPECT_DOUBLE_EQ(tip->view()->alpha(), 0.9);
    EXPECT_DOUBLE_EQ(tip->textField()->alpha(), 0.9);
    // Counted from the first show(), this would be 3.15 + 2.9 seconds, long past the delay of 3.
    Clock::advance(2.9);
    EXPECT_TRUE(shown()) << "the delay starts again";
    EXPECT_FALSE(tip->isFading());
}

TEST_F(ToolTipTest, ClosesOnItsOwnMouseDownOnly)
{
    tip->show();
    // The name matches but the sender is not the tooltip's own, so the panel must stay.
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("ToolTipMouseDown"), &window);
    EXPECT_TRUE(shown()) << "another window's mouse-down";
    QTest::mouseClick(tip->view(), Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_FALSE(shown());
    EXPECT_FALSE(tip->isWaiting());
    Clock::advance(10);
    EXPECT_FALSE(shown());
}
