/*
 * Brings up a private X server and then a window manager on it, each as a forked child. start()
 * learns the display number through a pipe, exports it as DISPLAY, writes the manager's settings
 * and waits until the manager really takes windows in. Each step needs the one before it, and a
 * failure after the server's launch goes through stop(), so no child is left behind.
 */
#include "client/testing/XvfbSession.h"

#include "testing/WaitFor.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A window manager that frames a window makes it the child of its frame, so a parent other than
// the root proves it is at work. Each probe gets 500 ms before a new one replaces it: with ten
// seconds left, about twenty tries.
bool probeIsFramed(xcb_connection_t* connection, const xcb_screen_t* screen, const QDeadlineTimer& deadline)
{
    while (!deadline.hasExpired()) {
        const xcb_window_t probe = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection, probe);
        xcb_flush(connection);
        bool framed = false;
        const QDeadlineTimer attempt(500);
        while (!framed && !attempt.hasExpired() && !deadline.hasExpired()) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, probe), nullptr);
            framed = tree && tree->parent != screen->root;
            free(tree);
            if (!framed)
                QThread::msleep(20);
        }
        xcb_destroy_window(connection, probe);
        xcb_flush(connection);
        if (framed)
            return true;
    }
    return false;
}


// Answers the child's process id, or -1 when the fork fails. A program that cannot be executed
// shows only later, as a child that exits with 127.
pid_t spawn(const QByteArray& program, const QList<QByteArray>& arguments, int keepFd = -1,
            const QByteArray& dataHome = QByteArray())
{
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Set after the fork, so the test process keeps its own XDG_DATA_HOME.
    if (!dataHome.isEmpty())
        ::setenv("XDG_DATA_HOME", dataHome.constData(), 1);
    ::setpgid(0, 0);
    // Ends with the test process, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    // Inherited descriptors are closed so that the child does not hold the test's files and pipes
    // open. keepFd stays open under its number, which the child knows from its arguments: for a
    // pipe end 6, "-displayfd 6".
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keepFd)
            ::close(fd);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.constData()));
    for (const QByteArray& a : arguments)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    ::execv(program.constData(), argv.data());
    ::_exit(127);
}

// The window manager's settings: the installed theme's look without the handle strip it
// draws below every window, which no desktop a user runs the program on would show.
bool writeWindowManagerSettings(const QString& folder)
{
    // The installed settings (their mouse bindings focus a clicked window) name the theme.
    QString rc;
    if (QFile installed(QStringLiteral("/etc/xdg/openbox/rc.xml")); installed.open(QIODevice::ReadOnly))
        rc = QString::fromUtf8(installed.readAll());
    static const QRegularExpression themeName(QStringLiteral("(<theme>\\s*<name>)([^<]*)(</name>)"));
    // Without a theme name to replace, the settings below would never point to the changed theme,
    // so a minimal file that has one stands in.
    if (!rc.contains(themeName))
        rc = QStringLiteral("<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                            "<theme><name>Clearlooks</name></theme></openbox_config>\n");
    // Read before the replacement below overwrites it in rc: the name, such as Clearlooks, leads
    // to the theme to copy.
    const QString installedTheme = themeName.match(rc).captured(2);
    QByteArray theme;
    if (QFile installed(QStringLiteral("/usr/share/themes/%1/openbox-3/themerc").arg(installedTheme));
        installed.open(QIODevice::ReadOnly))
        theme = installed.readAll();
    theme += "\nwindow.handle.width: 0\n";
    const QByteArray settings = rc.replace(themeName, QStringLiteral("\\1KavroTests\\3")).toUtf8();
    // The manager looks for themes below XDG_DATA_HOME, which start() sets to this same folder.
    const QString themeFolder = folder + QStringLiteral("/themes/KavroTests/openbox-3");
    QFile themeFile(themeFolder + QStringLiteral("/themerc"));
    QFile settingsFile(folder + QStringLiteral("/rc.xml"));
    return QDir().mkpath(themeFolder) && themeFile.open(QIODevice::WriteOnly) && themeFile.write(theme) == theme.size() &&
           settingsFile.open(QIODevice::WriteOnly) && settingsFile.write(settings) == settings.size();
}

void end(pid_t& pid)
{
    // Also guards kill(): 0 would signal the test's own process group and -1 every process it may
    // signal.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // 200 waits of 10 ms give the child about two seconds to end by itself before SIGKILL.
    // waitpid() also reaps it, so no zombie stays.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        QThread::msleep(10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Marks the child as gone, so that a second stop(), such as the destructor's, does nothing.
    pid = -1;
}

}

XvfbSession::~XvfbSession()
{
    stop();
}

bool XvfbSession::start()
{
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString manager = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (server.isEmpty() || manager.isEmpty()) {
        m_error = QStringLiteral("Xvfb or openbox is not installed (scripts/install-deps installs both)");
        return false;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        m_error = QStringLiteral("pipe failed");
        return false;
    }
    // The server gets the pipe's write end. The test's copy is closed right after, so that a
    // server that dies early ends the pipe and the read below stops at once instead of waiting for
    // the deadline.
    m_server = spawn(server.toLocal8Bit(),
                     {"-displayfd", QByteArray::number(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                      "-noreset"},
                     fds[1]);
    ::close(fds[1]);
    // Xvfb writes the display number it took, then a newline.
    QByteArray number;
    QDeadlineTimer deadline(testBudget(15000));
    // Only the newline shows that the number is whole: of "99" the first read gives just "9". The
    // short poll lets the deadline be checked while nothing arrives.
    while (!number.endsWith('\n') && !deadline.hasExpired()) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char c;
        if (::read(fds[0], &c, 1) != 1)
            break;
        number.append(c);
    }
    ::close(fds[0]);
    if (!number.endsWith('\n')) {
        m_error = QStringLiteral("Xvfb did not start");
        stop();
        return false;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    // Must come before the manager is spawned, which inherits it and finds the server by it.
    qputenv("DISPLAY", m_display.toLocal8Bit());
    if (!m_settings.isValid() || !writeWindowManagerSettings(m_settings.path())) {
        m_error = QStringLiteral("the window manager's settings could not be written");
        stop();
        return false;
    }
    m_windowManager = spawn(manager.toLocal8Bit(),
                            {"--sm-disable", "--config-file", QFile::encodeName(m_settings.filePath("rc.xml"))}, -1,
                            QFile::encodeName(m_settings.path()));
    if (!waitForWindowManager(testBudget(15000))) {
        m_error = QStringLiteral("the window manager did not start on ") + m_display;
        stop();
        return false;
    }
    return true;
}

bool XvfbSession::waitForWindowManager(int milliseconds)
{
    xcb_connection_t* connection = xcb_connect(m_display.toLocal8Bit().constData(), nullptr);
    // xcb_connect() answers an object even when it fails, and that too has to be released.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t root = screen->root;
    const char* name = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, strlen(name), name), nullptr);
    bool ready = false;
    // One deadline covers both waits: if the name appears after 3 of 15 seconds, the probes have
    // 12 left.
    QDeadlineTimer deadline(milliseconds);
    while (atom && !ready && !deadline.hasExpired()) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        ready = reply && xcb_get_property_value_length(reply) > 0;
        free(reply);
        if (!ready)
            QThread::msleep(20);
    }
    free(atom);
    // The window manager names itself before it has finished starting, and a window mapped
    // in between can be lost to it for good (never framed, never shown). Ready means that
    // it frames a window of ours: a probe mapped anew until one is taken in.
    ready = ready && probeIsFramed(connection, screen, deadline);
    xcb_disconnect(connection);
    return ready;
}

void XvfbSession::stop()
{
    // The manager goes first, while the display it is connected to still exists.
    end(m_windowManager);
    end(m_server);
}
