// The upgrade panel: Upgrade answers 1; Remind later and the close box answer 0.
#include "client/discovery/KRUpgradePanelController.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

TEST(KRUpgradePanelControllerTest, UpgradeAnswersOneAndRemindLaterOrTheCloseBoxZero)
{
    const struct {
        QString press; // a button's accessible name, or "" for the close box
        int answer;
    } cases[] = {{QStringLiteral("Upgrade"), 1}, {QStringLiteral("Remind later"), 0}, {QString(), 0}};
    for (const auto& c : cases) {
        std::unique_ptr<KRUpgradePanelController> panel = KRUpgradePanelController::controller();
        ASSERT_TRUE(panel);
        // The markup is deliberate: the label must show the tags as typed, which the check for
        // PlainText below confirms.
        panel->setTextOne(QStringLiteral("<b>2.3</b> is out"));
        // Queued before runModal(), which blocks until the panel is answered; the timer then fires
        // inside its event loop and presses the button.
        QTimer::singleShot(0, [&] {
            if (c.press.isEmpty()) {
                panel->window()->close();
                return;
            }
            // Buttons are found by accessible name, so the case does not depend on their order or
            // visible text.
            for (QPushButton* button : panel->window()->findChildren<QPushButton*>())
                if (button->accessibleName() == c.press)
                    button->click();
        });
        EXPECT_EQ(panel->runModal(), c.answer) << c.press.toStdString();
        EXPECT_EQ(panel->textOne()->textFormat(), Qt::PlainText);
        EXPECT_FALSE(panel->window()->isVisible());
    }
}
