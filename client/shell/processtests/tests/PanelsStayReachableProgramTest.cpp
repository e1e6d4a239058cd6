// The user can always get back to what the program opens, through the real program under
// Xvfb and its window manager with the real daemons and the appliance simulator: after a
// click on the main window, a panel or sheet still stands in front of it, and a window of its
// own that the main window now covers is listed in the Window menu and comes forward from
// there. Windows and menus are clicked through the X server's test input (xdotool); which
// window is above which, and which one is active, is read from the window manager's own
// properties, and a picture of the whole screen is kept at each step as
// build/artefacts/Kavro/Panels-<window>-<step>.png.
#include "client/shell/KRMainMenu.h"
#include "client/testing/KavroSessionProgramFixture.h"
#include "client/testing/ScreenStacking.h"
#include "client/testing/Xdotool.h"

#include <gtest/gtest.h>

#include <QImage>

#include <sys/stat.h>

namespace {

const QString kMainTitle = QStringLiteral("Kavro - Basement");
// The Status segment of the connected set (the others are the fixture's), and Tasks items.
constexpr int kStatusSegment = 0;
constexpr int kNewBackupItem = 2;
constexpr int kChangePasswordItem = 3;
constexpr int kShowProblemFilesItem = 7;
constexpr int kShareViaLocalNetworkItem = 16;

QRect rectOf(const QJsonValue& place)
{
    const QJsonArray r = place.toArray();
    return QRect(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt());
}

bool clickAt(const QPoint& point)
{
    return Xdotool::input({"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
}

// The window manager's view, and closing a window as its title bar's close button does.
class Screen : public ScreenStacking {
public:
    bool close(const QString& title)
    {
        for (const Window& window : managed()) {
            if (window.title != title)
                continue;
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window.id;
            message.type = atom("_NET_CLOSE_WINDOW");
            message.data.data32[1] = 2; // asked for by the user's pager, not by the program
            xcb_send_event(m_connection, 0, root(),
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
            xcb_flush(m_connection);
            return true;
        }
        return false;
    }
};

// How the user gets back to a window once the main window was clicked.
enum class Reach { InFront, FromWindowMenu };

class PanelsStayReachable : public KavroSessionProgram {
protected:
    void SetUp() override
    {
        if (!Xdotool::isInstalled())
            GTEST_SKIP() << "xdotool is missing: the test clicks menus and windows as a user would";
        KavroSessionProgram::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(Xdotool::onWindow(QStringLiteral("^") + kMainTitle + QStringLiteral("$"),
                                      {"windowactivate", "--sync", "%1"}));
    }

    // The managed windows' titles bottom to top, and the program's windows as it tells them,
    // for a failure's message.
    std::string stacking()
    {
        QStringList shown;
        for (const QJsonValue& window : dump().value("windows").toArray())
            shown.append(window.toObject().value("name").toString());
        return QStringLiteral("%1 (the program shows %2)")
            .arg(m_screen.titles().join(QStringLiteral(" < ")), shown.join(QStringLiteral(", ")))
            .toStdString();
    }
    // Whether a window of that title stands above the main window.
    bool aboveMainWindow(const QString& title)
    {
        const QStringList titles = m_screen.titles();
        return titles.contains(kMainTitle) && titles.lastIndexOf(title) > titles.lastIndexOf(kMainTitle);
    }
    // Until the window of that title shows on the screen as the program draws it: most points
    // of a grid over it read as in the program's own picture of it (a progress bar may move
    // between the two).
    bool drawnOnScreen(const QString& title)
    {
        return waitFor(
            [&] {
                const QJsonObject shown = dump();
                for (const QJsonValue& value : shown.value("windows").toArray()) {
                    const QJsonObject window = value.toObject();
                    if (window.value("title").toString() != title)
                        continue;
                    const QImage own(m_dumps.filePath(window.value("image").toString()));
                    const QPoint origin = rectOf(window.value("geometry")).topLeft();
                    const QImage screen = m_screen.screenshot();
                    int same = 0;
                    for (int i = 1; i < 8; ++i)
                        for (int j = 1; j < 8; ++j) {
                            const QPoint point(own.width() * i / 8, own.height() * j / 8);
                            same += own.pixel(point) == screen.pixel(origin + point);
                        }
                    return same * 4 >= 49 * 3;
                }
                return false;
            },
            10000);
    }
    void keepScreen(const QString& window, const QString& step)
    {
        const QString shot = m_dumps.filePath(QStringLiteral("screen-%1.png").arg(++m_step));
        ASSERT_TRUE(m_screen.screenshot().save(shot));
        QString name = window;
        name.remove(QLatin1Char(' '));
        EXPECT_TRUE(keepArtefact(shot, QStringLiteral("Panels-%1-%2").arg(name, step)));
    }

    // A point of the main window that no other window of the program covers.
    QPoint besideEveryOtherWindow()
    {
        const QJsonObject shown = dump();
        const QRect main = rectOf(shown.value("geometry"));
        QList<QRect> others;
        for (const QJsonValue& window : shown.value("windows").toArray())
            others.append(rectOf(window.toObject().value("geometry")).adjusted(-10, -40, 10, 10));
        for (const QPoint& candidate : {QPoint(main.left() + 40, main.bottom() - 20),
                                        QPoint(main.right() - 40, main.bottom() - 20),
                                        QPoint(main.right() - 40, main.top() + 60),
                                        QPoint(main.left() + 40, main.top() + 60)}) {
            if (std::none_of(others.cbegin(), others.cend(), [&](const QRect& other) { return other.contains(candidate); }))
                return candidate;
        }
        ADD_FAILURE() << "the program's windows cover the main window's corners: "
                      << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
        return QPoint();
    }

    // The item of that text in the main window's menu of that title, clicked in the menu bar
    // and then in the open menu; false, the menu closed again, when the menu has no such item.
    bool chooseFromMenuBar(const QString& menuTitle, const QString& itemText)
    {
        QJsonObject shown = dump();
        QRect title;
        for (const QJsonValue& menu : shown.value("menus").toArray())
            if (menu.toObject().value("title").toString() == menuTitle)
                title = rectOf(menu.toObject().value("place"));
        if (title.isEmpty() || !clickAt(title.center())) {
            ADD_FAILURE() << "no " << menuTitle.toStdString() << " menu to click: "
                          << QJsonDocument(shown.value("menus").toArray()).toJson().toStdString();
            return false;
        }
        QRect item;
        QStringList items;
        const bool found = waitForProgram(
            [&](const QJsonObject& d) {
                items.clear();
                for (const QJsonValue& window : d.value("windows").toArray())
                    for (const QJsonValue& entry : window.toObject().value("items").toArray()) {
                        items.append(entry.toObject().value("text").toString());
                        if (items.last() == itemText)
                            item = rectOf(entry.toObject().value("place"));
                    }
                return !item.isEmpty();
            },
            10000, &shown);
        if (!found) {
            keepScreen(itemText, QStringLiteral("3-not-in-the-window-menu"));
            ADD_FAILURE() << itemText.toStdString() << " is not in the " << menuTitle.toStdString()
                          << " menu: " << items.join(QStringLiteral(", ")).toStdString();
            // The open menu is closed before the test goes on.
            Xdotool::input({"key", "Escape"});
            return false;
        }
        return clickAt(item.center());
    }

    // The window of that title, open and in front: a click on the main window leaves it in
    // front or, a window of its own, the Window menu brings it forward again.
    void expectReachable(const QString& title, Reach reach)
    {
        SCOPED_TRACE(title.toStdString());
        ASSERT_TRUE(waitFor([&] { return aboveMainWindow(title); }, 30000)) << stacking();
        EXPECT_TRUE(drawnOnScreen(title));
        keepScreen(title, QStringLiteral("1-opened"));

        const QPoint beside = besideEveryOtherWindow();
        ASSERT_FALSE(beside.isNull());
        ASSERT_TRUE(clickAt(beside));
        // The window manager restacks on the click: what it settles on.
        waitFor([] { return false; }, 1000);
        keepScreen(title, QStringLiteral("2-main-window-clicked"));
        if (reach == Reach::InFront) {
            EXPECT_TRUE(aboveMainWindow(title)) << stacking();
            EXPECT_TRUE(drawnOnScreen(title));
            return;
        }
        if (!chooseFromMenuBar(QStringLiteral("Window"), title))
            return;
        EXPECT_TRUE(waitFor([&] { return m_screen.activeTitle() == title && aboveMainWindow(title); }, 10000))
            << m_screen.activeTitle().toStdString() << "; " << stacking();
        EXPECT_TRUE(drawnOnScreen(title));
        keepScreen(title, QStringLiteral("3-from-the-window-menu"));
    }

    // Closed with its title bar's button; the main window active again.
    void closeWindow(const QString& title)
    {
        ASSERT_TRUE(m_screen.close(title)) << stacking();
        ASSERT_TRUE(waitFor([&] { return !m_screen.titles().contains(title); }, 10000)) << stacking();
        ASSERT_TRUE(Xdotool::onWindow(QStringLiteral("^") + kMainTitle + QStringLiteral("$"),
                                      {"windowactivate", "--sync", "%1"}));
    }

    // An item of a menu of the main menu chosen, by the menu's tag and the item's text.
    void chooseMenuItem(int menuTag, const QString& text)
    {
        writeDumpFile(QStringLiteral("menu"), QStringLiteral("%1:%2").arg(menuTag).arg(text).toUtf8());
        dump();
    }
    using KavroSessionProgram::chooseMenuItem;

    Screen m_screen;
    int m_step = 0;
};

TEST_F(PanelsStayReachable, AConfirmBackupPanelAndItsSheetStayInFrontOfTheMainWindow)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString documents = m_home + QStringLiteral("/Documents");
    makeFile(documents + QStringLiteral("/letter.txt"), 100);
    makeFile(documents + QStringLiteral("/drafts/old.txt"), 10);
    ASSERT_TRUE(giveToUser(m_home));

    // The Add Folders panel, modal, from the Backup and Restore tab's Tasks menu.
    dump(QString::number(kBackupSegment));
    chooseMenuItem(kNewBackupItem);
    expectReachable(QStringLiteral("Add Folders"), Reach::InFront);
    if (HasFatalFailure())
        return;

    // The folder chosen in it: its Confirm Backup panel, neither confirmed nor cancelled.
    request(QStringLiteral("dialog"), documents.toUtf8());
    dump();
    expectReachable(QStringLiteral("Confirm Backup"), Reach::InFront);
    if (HasFatalFailure())
        return;

    // The panel's exclusion editor, a sheet over the panel.
    perform({QJsonObject{{"window", "Confirm Backup"}, {"name", "Exclude Folders…"}, {"click", true}}});
    expectReachable(QStringLiteral("Excluded Folders"), Reach::InFront);
    EXPECT_TRUE(aboveMainWindow(QStringLiteral("Confirm Backup"))) << stacking();
    perform({QJsonObject{{"window", "Excluded Folders"}, {"name", "Cancel"}, {"click", true}}});

    // Still there to be answered: Cancel closes it, and nothing was backed up.
    perform({QJsonObject{{"window", "Confirm Backup"}, {"name", "Cancel"}, {"click", true}}});
    QJsonObject shown;
    EXPECT_TRUE(waitForProgram([](const QJsonObject& d) { return windowsNamed(d, "Confirm Backup").isEmpty(); }, 30000,
                               &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    EXPECT_TRUE(m_rig.backupOf(documents).shareId.isEmpty());
}

TEST_F(PanelsStayReachable, EveryOtherPanelStaysInFrontAndEveryWindowComesForwardFromTheWindowMenu)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    // A backup with a file its owner may not read: the Status tab's problem-files alert.
    const QString papers = m_home + QStringLiteral("/Papers");
    makeFile(papers + QStringLiteral("/readable.txt"), 10);
    makeFile(papers + QStringLiteral("/locked.txt"), 10);
    ASSERT_TRUE(giveToUser(papers));
    ASSERT_EQ(::chmod(QFile::encodeName(papers + QStringLiteral("/locked.txt")).constData(), 0000), 0);
    ASSERT_EQ(m_rig.runClient({"register", "add-folder", papers}), 0);
    // The web connection works, so that the Web Access tab's account button opens its sheet.
    setServiceState(QStringLiteral("ServiceOK"));

    struct Case {
        QString title;
        Reach reach;
        std::function<void()> open;
        std::function<void()> close;
    };
    const auto clickIn = [this](const QString& window, const QString& name) {
        return [this, window, name] { perform({QJsonObject{{"window", window}, {"name", name}, {"click", true}}}); };
    };
    const auto closeTitled = [this](const QString& title) { return [this, title] { closeWindow(title); }; };
    const QList<Case> cases{
        {QStringLiteral("Preferences"), Reach::InFront,
         [this] { chooseMenuItem(KRMainMenu::ApplicationMenu, QStringLiteral("Preferences...")); },
         closeTitled(QStringLiteral("Preferences"))},
        {QStringLiteral("About Kavro"), Reach::InFront,
         [this] { chooseMenuItem(KRMainMenu::ApplicationMenu, QStringLiteral("About Kavro")); },
         closeTitled(QStringLiteral("About Kavro"))},
        {QStringLiteral("Restore Password"), Reach::InFront,
         [this] {
             dump(QString::number(kStatusSegment));
             chooseMenuItem(kChangePasswordItem);
         },
         clickIn(QStringLiteral("Restore Password"), QStringLiteral("Cancel"))},
        {QStringLiteral("Web Access"), Reach::InFront,
         [this] {
             QJsonObject shown;
             dump(QString::number(kWebAccessSegment));
             ASSERT_TRUE(waitForProgram(
                 [](const QJsonObject& d) {
                     return widgetIn(d, {}, QStringLiteral("Web connection")).value("text").toString()
                            == QStringLiteral("The appliance is reachable from the web.");
                 },
                 60000, &shown));
             perform({QJsonObject{{"window", "Kavro main window"}, {"name", "Change or Create Account"}, {"click", true}}});
         },
         clickIn(QStringLiteral("Web account"), QStringLiteral("Cancel"))},
        {QStringLiteral("Share via the Local Network"), Reach::InFront,
         [this] {
             // The backup's row chosen, then its share via the local network (modal).
             dump(QString::number(kBackupSegment));
             QJsonObject shown;
             int row = -1;
             ASSERT_TRUE(waitForProgram(
                 [&](const QJsonObject& d) {
                     return (row = rowHolding(widgetIn(d, {}, QStringLiteral("Backups")), QStringLiteral("Papers\n"))) >= 0;
                 },
                 60000, &shown))
                 << QJsonDocument(widgetIn(shown, {}, QStringLiteral("Backups"))).toJson().toStdString();
             chooseRow(QStringLiteral("Backups"), row);
             chooseMenuItem(kShareViaLocalNetworkItem);
         },
         clickIn(QStringLiteral("Share via the Local Network"), QStringLiteral("Cancel"))},
        {QStringLiteral("Logs"), Reach::FromWindowMenu,
         [this] { chooseMenuItem(KRMainMenu::SupportMenu, QStringLiteral("View Logs...")); }, closeTitled(QStringLiteral("Logs"))},
        {QStringLiteral("Problem Files"), Reach::FromWindowMenu,
         [this] {
             // Offered once the backup's scan has met the file and the service raised its alert.
             dump(QString::number(kStatusSegment));
             QJsonObject shown;
             ASSERT_TRUE(waitForProgram(
                 [&](const QJsonObject& d) {
                     if (!windowsNamed(d, QStringLiteral("Problem Files")).isEmpty())
                         return true;
                     request(QStringLiteral("menu"), QByteArray::number(kShowProblemFilesItem));
                     return false;
                 },
                 120000, &shown))
                 << QJsonDocument(widgetNamed(shown, QStringLiteral("Alerts"))).toJson().toStdString();
         },
         clickIn(QStringLiteral("Problem Files"), QStringLiteral("OK"))},
    };
    for (const Case& panel : cases) {
        SCOPED_TRACE(panel.title.toStdString());
        panel.open();
        if (HasFatalFailure())
            return;
        expectReachable(panel.title, panel.reach);
        if (HasFatalFailure())
            return;
        panel.close();
        ASSERT_TRUE(waitFor([&] { return !m_screen.titles().contains(panel.title); }, 10000)) << stacking();
    }
}

} // namespace
