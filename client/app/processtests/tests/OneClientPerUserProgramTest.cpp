// One Kavro per user, through the real programs under Xvfb: opening Kavro again, from the
// real status item's menu or by starting the program with a folder, brings the running
// client forward (its minimized window too) and hands it the folder instead of opening a
// second window; what a killed client leaves behind does not stop the next start; another
// user's start opens that user's own client, and root is refused by the running one. The X
// server's view (which windows exist, which one is active) is read over xcb, and a picture
// of the whole screen is kept beside the program's screenshots.
#include "client/testing/KavroProgramFixture.h"
#include "client/testing/ScreenStacking.h"

#include "platform/ProcessTable.h"

#include <gtest/gtest.h>

#include <QImage>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <optional>

#include <sys/uio.h>

namespace {

// ICCCM's iconic state, asked for with WM_CHANGE_STATE.
constexpr quint32 kIconicState = 3;
const QString kKavroProgram = QStringLiteral(KAVRO_BINARY_DIR "/client/Kavro");
const QString kOpenedAgain = QStringLiteral("Kavro was opened again");

// The X server's view, and what these tests do there besides: find where a process's
// windows are, minimize a window, click.
class ScreenWindows : public ScreenStacking {
public:
    // Where on the screen the mapped windows of that process are, top-level or below one (an
    // icon embedded in a tray is a child of the tray's window).
    QList<QRect> windowsOf(quint32 pid)
    {
        QList<QRect> found;
        find(root(), pid, &found);
        return found;
    }

    // Asks the window manager to minimize the window, as its title bar's button does.
    void minimize(xcb_window_t window)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("WM_CHANGE_STATE");
        message.data.data32[0] = kIconicState;
        xcb_send_event(m_connection, 0, root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
    }

    // The X server's test input: a click of that button at that point.
    void moveTo(const QPoint& point) { fakeInput(XCB_MOTION_NOTIFY, 0, point); }
    void click(const QPoint& point, quint8 button)
    {
        fakeInput(XCB_MOTION_NOTIFY, 0, point);
        fakeInput(XCB_BUTTON_PRESS, button, point);
        fakeInput(XCB_BUTTON_RELEASE, button, point);
    }

private:
    void find(xcb_window_t parent, quint32 pid, QList<QRect>* found)
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr);
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!viewable)
                continue;
            const QByteArray owner = property(children[i], "_NET_WM_PID", XCB_ATOM_CARDINAL);
            if (owner.size() == sizeof(quint32) && *reinterpret_cast<const quint32*>(owner.constData()) == pid)
                found->append(placeOf(children[i]));
            else
                find(children[i], pid, found);
        }
        free(tree);
    }

    QRect placeOf(xcb_window_t window)
    {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, root(), 0, 0), nullptr);
        QRect place;
        if (geometry && origin)
            place = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        free(geometry);
        free(origin);
        return place;
    }

    // The XTEST extension's FakeInput request, written out: its library's headers are not
    // among the build's packages.
    void fakeInput(quint8 type, quint8 detail, const QPoint& point)
    {
        static xcb_extension_t xtest = {"XTEST", 0};
        struct {
            quint8 major = 0;
            quint8 minor = 2;
            quint16 length = 9;
            quint8 type = 0;
            quint8 detail = 0;
            quint8 pad0[2] = {};
            quint32 time = 0;
            xcb_window_t root = 0;
            quint8 pad1[8] = {};
            qint16 x = 0;
            qint16 y = 0;
            quint8 pad2[7] = {};
            quint8 device = 0;
        } request;
        static_assert(sizeof(request) == 36);
        request.type = type;
        request.detail = detail;
        request.root = root();
        request.x = qint16(point.x());
        request.y = qint16(point.y());
        iovec parts[2] = {{&request, sizeof(request)}, {nullptr, 0}};
        const xcb_protocol_request_t protocol = {1, &xtest, 2, 1};
        xcb_send_request(m_connection, 0, parts, &protocol);
        xcb_flush(m_connection);
        // Each input is taken before the next is made, as a user's would be.
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
};

// The real status item of the user in a real tray (trayer, as TrayTest has it), driven with
// the X server's test input: its icon is right-clicked and an item of its menu chosen with
// the keyboard, as a user does.
class RealStatusItem {
public:
    explicit RealStatusItem(ScreenWindows& screen) : m_screen(screen) {}
    ~RealStatusItem()
    {
        m_program.terminate();
        m_tray.terminate();
    }

    // Installed beside the client as the installer puts it (the status item opens the client
    // found next to itself) and started as the user; true once its icon sits in the tray.
    bool start(const QMap<QByteArray, QByteArray>& userEnvironment, uid_t user)
    {
        ChildProcess::Options trayOptions;
        trayOptions.output = ChildProcess::Stream::Discard;
        trayOptions.errors = ChildProcess::Stream::Discard;
        trayOptions.input = false;
        trayOptions.killedWithTheTest = true;
        if (!m_tray.start(QStringLiteral("/usr/bin/trayer"),
                          {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                           "--heighttype", "pixel", "--height", "24", "--transparent", "false", "--tint", "0xffffff",
                           "--SetDockType", "true"},
                          trayOptions))
            return false;
        const QString folder = qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/opt/kavro/bin");
        const QString program = folder + QStringLiteral("/KavroStatusItem");
        QFile::remove(program);
        if (!QDir().mkpath(folder) || !TemporaryRoot::openDownTo(folder) ||
            !QFile::copy(QStringLiteral(KAVRO_BINARY_DIR "/statusitem/KavroStatusItem"), program) ||
            !QFile::link(kKavroProgram, folder + QStringLiteral("/Kavro")))
            return false;
        ChildProcess::Options options;
        options.environment = userEnvironment;
        options.dropUid = user;
        options.output = ChildProcess::Stream::Discard;
        options.input = false;
        options.killedWithTheTest = true;
        return m_program.start(program, {}, options) &&
               waitFor([&] { return m_screen.windowsOf(quint32(m_program.pid())).size() == 1; }, 20000);
    }

    // Chooses the menu item: the first one ("Open Kavro...") or the last one ("Open Kavro
    // Preferences...").
    void chooseFirstItem() { choose(true); }
    void chooseLastItem() { choose(false); }

private:
    void choose(bool first)
    {
        // The icon is the program's one window; the menu opens on the press of the right
        // button as a second one, and an item is chosen with the left one.
        const QList<QRect> icon = m_screen.windowsOf(quint32(m_program.pid()));
        ASSERT_EQ(icon.size(), 1);
        m_screen.click(icon.first().center(), 3);
        QList<QRect> shown;
        ASSERT_TRUE(waitFor([&] { return (shown = m_screen.windowsOf(quint32(m_program.pid()))).size() == 2; }, 10000));
        const QRect menu = shown.first() == icon.first() ? shown.last() : shown.first();
        m_screen.click(QPoint(menu.center().x(), first ? menu.top() + 12 : menu.bottom() - 12), 1);
        ASSERT_TRUE(waitFor([&] { return m_screen.windowsOf(quint32(m_program.pid())).size() == 1; }, 10000));
    }

    ScreenWindows& m_screen;
    ChildProcess m_tray;
    ChildProcess m_program;
};

class OneClientPerUser : public KavroProgram {
protected:
    void SetUp() override { prepareUser(true); }

    // The Kavro processes under the test's root, in pid order.
    static QList<qint64> kavroProcesses()
    {
        QList<ProcessTable::Process> found;
        int error = 0;
        ProcessTable::processesNamed(QByteArrayLiteral("Kavro"), &found, &error);
        QList<qint64> pids;
        for (const ProcessTable::Process& process : found)
            pids.append(process.pid);
        return pids;
    }

    int linesInClientLog(const QString& text) const
    {
        QFile log(m_clientLog);
        return log.open(QIODevice::ReadOnly) ? int(QString::fromUtf8(log.readAll()).count(text)) : 0;
    }

    // Kavro started again as the user, from that folder; its exit status (-1: it kept running).
    int startAgain(const QStringList& arguments, const QString& folder = QString())
    {
        ChildProcess::Options options;
        options.environment = m_userEnvironment;
        options.dropUid = kUser;
        options.workingFolder = folder;
        options.output = ChildProcess::Stream::Discard;
        options.input = false;
        options.killedWithTheTest = true;
        ChildProcess again;
        if (!again.start(kKavroProgram, arguments, options))
            return -2;
        if (!again.waitForExit(testBudget(30000)))
            return -1;
        return again.exitCode().value_or(-1);
    }

    // The program's windows with the main window's title: there is one, of the first program.
    void expectOneMainWindow(const QString& title)
    {
        QList<quint32> owners;
        for (const ScreenWindows::Window& window : m_screen.managed())
            if (window.title == title)
                owners.append(window.pid);
        EXPECT_EQ(owners, QList<quint32>{quint32(m_kavro.pid())}) << title.toStdString();
    }

    // The first program's window with that title, as the X server has it now.
    std::optional<ScreenWindows::Window> windowTitled(const QString& title)
    {
        for (const ScreenWindows::Window& window : m_screen.managed())
            if (window.pid == quint32(m_kavro.pid()) && window.title == title)
                return window;
        return std::nullopt;
    }

    // Until the first program's window with that title is in front: shown and active, or
    // asking for attention where the window manager keeps the focus elsewhere.
    bool waitUntilInFront(const QString& title)
    {
        return waitFor(
            [&] {
                const auto window = windowTitled(title);
                return window && !window->minimized && (window->id == m_screen.active() || window->demandsAttention);
            },
            20000);
    }

    // Another program's window that takes the focus from the client.
    void focusElsewhere()
    {
        ChildProcess::Options options;
        options.environment.insert(XvfbTestEnvironment::kFocusWindowVariable, "1");
        options.output = ChildProcess::Stream::Discard;
        options.input = false;
        options.killedWithTheTest = true;
        ASSERT_TRUE(m_focus.start(QCoreApplication::applicationFilePath(), {}, options));
        ASSERT_TRUE(waitFor(
            [&] {
                for (const ScreenWindows::Window& window : m_screen.managed())
                    if (window.id == m_screen.active())
                        return window.pid == quint32(m_focus.pid());
                return false;
            },
            20000));
    }

    // The whole screen once the program's windows are drawn on it (a window the window
    // manager brings back from the task bar is drawn last), kept under the name.
    void keepScreen(const QString& name)
    {
        QImage shot;
        EXPECT_TRUE(waitFor(
            [&] {
                shot = m_screen.screenshot();
                const QList<QRect> windows = m_screen.windowsOf(quint32(m_kavro.pid()));
                return !windows.isEmpty() && std::all_of(windows.begin(), windows.end(), [&](const QRect& window) {
                    return shot.pixel(window.center()) != qRgb(0, 0, 0);
                });
            },
            10000))
            << name.toStdString();
        const QString screenshot = m_dumps.filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(shot.save(screenshot, "PNG"));
        EXPECT_TRUE(keepArtefact(screenshot, name));
    }

    // The program started without the daemons, telling that the service is not running; the
    // main window's title.
    QString startWithoutService()
    {
        startProgram();
        QJsonObject shown;
        if (!HasFatalFailure()) {
            EXPECT_TRUE(waitForState(2, kNotStartedTabs, &shown));
        }
        return shown.value("title").toString();
    }

    ScreenWindows m_screen;
    ChildProcess m_focus;
};

TEST_F(OneClientPerUser, OpeningKavroAgainBringsTheRunningOneForwardWithItsFolders)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    m_rig.setApplianceInfo(QJsonObject{{"name", "Basement"}, {"numClients", 1}, {"diskFree", 50000}, {"diskUsed", 1000}});
    startSessionAndProgram();
    if (IsSkipped() || HasFatalFailure())
        return;
    QJsonObject shown = dump();
    const QString title = shown.value("title").toString();
    RealStatusItem statusItem(m_screen);
    ASSERT_TRUE(statusItem.start(m_userEnvironment, kUser)) << "the status item shows no icon in the tray";
    focusElsewhere();
    if (HasFatalFailure())
        return;
    keepScreen(QStringLiteral("OpenedAgain-before-screen"));

    // "Open Kavro..." twice: the client comes to the front each time, and stays alone.
    for (int opened = 1; opened <= 2; ++opened) {
        statusItem.chooseFirstItem();
        ASSERT_TRUE(waitFor([&] { return linesInClientLog(kOpenedAgain) == opened; }, 30000)) << opened;
        EXPECT_TRUE(waitUntilInFront(title)) << opened;
        EXPECT_TRUE(waitFor([&] { return kavroProcesses() == QList<qint64>{m_kavro.pid()}; }, 20000))
            << QDebug::toString(kavroProcesses()).toStdString();
        expectOneMainWindow(title);
    }
    keepScreen(QStringLiteral("OpenedAgain-screen"));

    // "Open Kavro Preferences..." opens the running client's preferences.
    statusItem.chooseLastItem();
    ASSERT_TRUE(waitForProgram([](const QJsonObject& d) { return windowsNamed(d, QStringLiteral("Preferences")).size() == 1; },
                               30000, &shown));
    keepWindow(windowsNamed(shown, QStringLiteral("Preferences")).first(), QStringLiteral("OpenedAgain-preferences"));
    EXPECT_TRUE(waitFor([&] { return linesInClientLog(kOpenedAgain) == 3; }, 30000));
    EXPECT_TRUE(waitFor([&] { return kavroProcesses() == QList<qint64>{m_kavro.pid()}; }, 20000));
    expectOneMainWindow(title);
    keepScreen(QStringLiteral("OpenedAgain-preferences-screen"));

    // Started with a folder, named from the folder it is started in: the running client
    // asks to back it up.
    const QString folder = m_home + QStringLiteral("/Letters");
    makeFile(folder + QStringLiteral("/a.txt"), 1000);
    ASSERT_TRUE(giveToUser(folder));

    // What reaches the client's name is taken as coming from outside: root, who can reach
    // the name, is refused by its credentials, and a folder that is not absolute (which the
    // client would take against its own working folder, here the test's) is left out.
    const QString user = QString::number(kUser);
    EXPECT_EQ(m_rig.runClient({QStringLiteral("open-client"), user, folder}, nullptr, BackupRig::As::Root), 2);
    EXPECT_EQ(m_rig.runClient({QStringLiteral("open-client"), user, QDir::current().relativeFilePath(folder)}), 0);
    EXPECT_TRUE(waitFor([&] { return linesInClientLog(QStringLiteral("a folder that is not absolute")) == 1; }, 30000));
    EXPECT_EQ(linesInClientLog(kOpenedAgain), 4);
    EXPECT_TRUE(windowsNamed(dump(), QStringLiteral("Confirm Backup")).isEmpty());

    ASSERT_EQ(startAgain({QStringLiteral("Letters")}, m_home), 0);
    ASSERT_TRUE(waitForProgram(
        [](const QJsonObject& d) {
            const QList<QJsonObject> panels = windowsNamed(d, QStringLiteral("Confirm Backup"));
            return panels.size() == 1 && textsIn(panels.first(), QStringLiteral("Backup name:")) == QStringList{"Letters"};
        },
        60000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    keepWindow(windowsNamed(shown, QStringLiteral("Confirm Backup")).first(), QStringLiteral("OpenedAgain-folder-panel"));
    EXPECT_EQ(kavroProcesses(), QList<qint64>{m_kavro.pid()});
    expectOneMainWindow(title);
    keepScreen(QStringLiteral("OpenedAgain-folder-screen"));
}

TEST_F(OneClientPerUser, AKilledClientsLeftoversDoNotStopTheNextStart)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    startProgram();
    if (HasFatalFailure())
        return;
    const QString name = Paths::userRuntimeFolder(kUser) + QStringLiteral("/KavroClient") + QString::number(kUser);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(name); }));
    m_kavro.signal(SIGKILL);
    ASSERT_TRUE(m_kavro.waitForExit(testBudget(20000)));
    ASSERT_TRUE(QFileInfo::exists(name) && QFileInfo::exists(name + QStringLiteral(".lock")));

    // The next start is the user's client, and a start after it comes to it.
    forgetDumps();
    if (startWithoutService().isEmpty())
        return;
    EXPECT_EQ(startAgain({}), 0);
    EXPECT_TRUE(waitFor([&] { return linesInClientLog(kOpenedAgain) == 1; }, 30000));
    EXPECT_EQ(kavroProcesses(), QList<qint64>{m_kavro.pid()});
}

TEST_F(OneClientPerUser, OpeningKavroAgainShowsItsMinimizedWindow)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString title = startWithoutService();
    ASSERT_FALSE(title.isEmpty());
    ASSERT_TRUE(waitFor([&] { return windowTitled(title).has_value(); }));
    m_screen.minimize(windowTitled(title)->id);
    ASSERT_TRUE(waitFor([&] { return windowTitled(title)->minimized; }));

    EXPECT_EQ(startAgain({}), 0);
    EXPECT_TRUE(waitUntilInFront(title));
    keepScreen(QStringLiteral("OpenedAgain-minimized-screen"));
}

TEST_F(OneClientPerUser, AnotherUsersStartOpensThatUsersOwnClient)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_FALSE(startWithoutService().isEmpty());

    // Bob, with a home and runtime folder of his own.
    constexpr uid_t kOther = kUser + 1;
    const QString home = qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/users/bob");
    const QString runtime = QFileInfo(Paths::userRuntimeFolder(kOther)).path();
    for (const QString& folder : {home, runtime}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kOther, kOther), 0);
    }
    QTemporaryDir dumps;
    ASSERT_EQ(::chown(QFile::encodeName(dumps.path()).constData(), kOther, kOther), 0);
    ChildProcess::Options options;
    options.environment = BackupRig::userEnvironment(kOther, home);
    options.environment.insert(KRWindowDump::kFolderVariable, dumps.path().toUtf8());
    options.dropUid = kOther;
    options.output = ChildProcess::Stream::Discard;
    options.input = false;
    options.killedWithTheTest = true;
    ChildProcess other;
    ASSERT_TRUE(other.start(kKavroProgram, {}, options));
    EXPECT_TRUE(waitFor([&] { return QFile::exists(dumps.filePath(QStringLiteral("state-0.json"))); }, 20000))
        << "the other user's start did not open a client of its own";
    EXPECT_TRUE(other.isRunning());
    EXPECT_EQ(linesInClientLog(kOpenedAgain), 0);
    EXPECT_EQ(kavroProcesses(), (QList<qint64>{std::min(m_kavro.pid(), other.pid()), std::max(m_kavro.pid(), other.pid())}));
    other.terminate();
}

} // namespace

