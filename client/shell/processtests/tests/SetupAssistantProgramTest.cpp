// The setup assistant run again from the program's menu, through the real program under
// Xvfb and its window manager with the real daemons and the appliance simulator: it stays
// in front of the main window when the user clicks the main window, and asking for it again
// brings it forward and gives it the focus. Menus and windows are clicked through the X
// server's test input (xdotool); which window is above which, and which one is active, is
// read from the window manager's own properties, and a picture of the whole screen is kept
// at each step as build/artefacts/Kavro/SetupAssistant-<n>-<step>.png.
#include "client/testing/KavroProgramFixture.h"
#include "client/testing/ScreenStacking.h"
#include "client/testing/Xdotool.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

const QString kMainTitle = QStringLiteral("Kavro - Basement");
const QString kAssistantTitle = QStringLiteral("Kavro Setup");
const QString kAssistant = QStringLiteral("Setup wizard");

QRect rectOf(const QJsonValue& place)
{
    const QJsonArray r = place.toArray();
    return QRect(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt());
}

bool clickAt(const QPoint& point)
{
    return Xdotool::input({"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
}

class SetupAssistant : public KavroProgram {
protected:
    void SetUp() override
    {
        if (!Xdotool::isInstalled())
            GTEST_SKIP() << "xdotool is missing: the test clicks menus and windows as a user would";
        prepareUser(true);
        if (!IsSkipped() && !HasFatalFailure())
            startSessionAndProgram();
    }

    // Kavro > Kavro Setup…, clicked in the menu bar and then in the open menu.
    void chooseSetupFromTheMenu()
    {
        QJsonObject shown = dump();
        QRect title;
        for (const QJsonValue& menu : shown.value("menus").toArray())
            if (menu.toObject().value("title").toString() == QStringLiteral("Kavro"))
                title = rectOf(menu.toObject().value("place"));
        ASSERT_FALSE(title.isEmpty()) << QJsonDocument(shown.value("menus").toArray()).toJson().toStdString();
        ASSERT_TRUE(clickAt(title.center()));
        QRect item;
        ASSERT_TRUE(waitForProgram(
            [&](const QJsonObject& d) {
                for (const QJsonValue& window : d.value("windows").toArray())
                    for (const QJsonValue& entry : window.toObject().value("items").toArray())
                        if (entry.toObject().value("text").toString() == QStringLiteral("Kavro Setup…"))
                            item = rectOf(entry.toObject().value("place"));
                return !item.isEmpty();
            },
            20000, &shown))
            << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
        ASSERT_TRUE(clickAt(item.center()));
    }

    // The managed windows' titles bottom to top, for a failure's message.
    std::string stacking() { return m_screen.titles().join(QStringLiteral(" < ")).toStdString(); }
    bool assistantAboveMainWindow()
    {
        const QStringList titles = m_screen.titles();
        return titles.count(kAssistantTitle) == 1 && titles.indexOf(kAssistantTitle) > titles.indexOf(kMainTitle)
               && titles.contains(kMainTitle);
    }
    void keepScreen(const QString& step)
    {
        const QString shot = m_dumps.filePath(QStringLiteral("screen-%1.png").arg(++m_step));
        ASSERT_TRUE(m_screen.screenshot().save(shot));
        EXPECT_TRUE(keepArtefact(shot, QStringLiteral("SetupAssistant-%1-%2").arg(m_step).arg(step)));
    }

    ScreenStacking m_screen;
    int m_step = 0;
};

TEST_F(SetupAssistant, StaysInFrontOfTheMainWindowAndComesForwardWhenAskedForAgain)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(Xdotool::onWindow(QStringLiteral("^") + kMainTitle + QStringLiteral("$"), {"windowactivate", "--sync", "%1"}));
    chooseSetupFromTheMenu();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitFor([&] { return m_screen.activeTitle() == kAssistantTitle; }, 30000)) << stacking();
    EXPECT_TRUE(assistantAboveMainWindow()) << stacking();
    keepScreen(QStringLiteral("opened"));

    // A click on the main window, beside the assistant: the main window takes the focus, and
    // the assistant stays in front of it.
    QJsonObject shown = dump();
    const QList<QJsonObject> assistants = windowsNamed(shown, kAssistant);
    ASSERT_EQ(assistants.size(), 1);
    const QRect main = rectOf(shown.value("geometry"));
    const QRect assistant = rectOf(assistants.first().value("geometry"));
    const QPoint beside(main.left() + 40, main.bottom() - 20);
    ASSERT_FALSE(assistant.contains(beside)) << main.x() << "," << main.y() << " " << assistant.x() << "," << assistant.y();
    ASSERT_TRUE(clickAt(beside));
    ASSERT_TRUE(waitFor([&] { return m_screen.activeTitle() == kMainTitle; }, 10000)) << m_screen.activeTitle().toStdString();
    // The window manager restacks on the click: what it settles on.
    waitFor([] { return false; }, 1000);
    EXPECT_TRUE(assistantAboveMainWindow()) << stacking();
    keepScreen(QStringLiteral("main-window-clicked"));

    // Asked for again from the menu: the running assistant comes forward with the focus, as it was.
    chooseSetupFromTheMenu();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(waitFor([&] { return m_screen.activeTitle() == kAssistantTitle; }, 10000))
        << m_screen.activeTitle().toStdString() << "; " << stacking();
    EXPECT_TRUE(assistantAboveMainWindow()) << stacking();
    shown = dump();
    EXPECT_EQ(windowsNamed(shown, kAssistant).size(), 1);
    EXPECT_FALSE(shown.value("active").toBool());
    keepScreen(QStringLiteral("asked-for-again"));
}

} // namespace
