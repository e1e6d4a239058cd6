/*
 * Checks the log viewer against real files: where it starts reading, how it follows a file that
 * grows or is replaced, and what it tells a user who may not read a log. Offsets count from 1, so
 * 1 is the whole file, the size plus 1 is its end, and 0 means it could not be read. The text
 * arrives in the view some time after a write, so the tests poll for it. One test needs root and
 * runs its viewer in a child process; the last ones check the window's placement and its find
 * action.
 */
#include "client/shell/KRViewLogController.h"
#include "client/shell/tests/LogFiles.h"
#include "core/util/KRLoggerCfg.h"
#include "platform/Paths.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"
#include "testing/TemporaryRoot.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QSlider>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextEdit>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace logfiles;


TEST(KRViewLogController, StartPositionIsTheHundredthEntryFromTheEndCountingOnlyEntryMarkers)
{
    QTemporaryDir folder;
    // The padding lengthens the entries, and with it the distance the search has to go back.
    // Asking for more entries than there are, or for exactly as many, gives 1; asking for none
    // gives the position just behind the last byte.
    const struct {
        const char* name;
        int entries;
        int padding;
        int fromTheEnd;
        std::function<quint64(const LogFile&)> expected;
    } cases[] = {
        // Fewer entries than asked for: the whole file.
        {"short", 40, 0, 100, [](const LogFile&) { return quint64(1); }},
        {"exactly", 100, 0, 100, [](const LogFile&) { return quint64(1); }},
        // The last 100 entries span several 20480-byte chunks.
        {"long", 400, 500, 100, [](const LogFile& log) { return log.startOfEntryFromTheEnd(100); }},
        {"within one chunk", 400, 0, 10, [](const LogFile& log) { return log.startOfEntryFromTheEnd(10); }},
        {"end", 50, 0, 0, [](const LogFile& log) { return quint64(log.content.size()) + 1; }},
        {"empty", 0, 0, 100, [](const LogFile&) { return quint64(1); }},
    };
    for (const auto& c : cases) {
        const LogFile log(c.entries, c.padding);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        log.write(path);
        EXPECT_EQ(KRViewLogController::setStartOffsetForFile(path, c.fromTheEnd), c.expected(log)) << c.name;
    }
    // Makes sure the padded log really tests the search across chunks: its last 100 entries must
    // take more than 40960 bytes, which is more than two chunks.
    EXPECT_GT(LogFile(400, 500).content.size() - qint64(LogFile(400, 500).startOfEntryFromTheEnd(100)), 2 * 20480);

    LogRecorder recorder;
    const QString missing = folder.filePath(QStringLiteral("missing.log"));
    // The 0 cannot be mistaken for a position, since positions start at 1. The failure must also
    // leave exactly one line in the log.
    EXPECT_EQ(KRViewLogController::setStartOffsetForFile(missing, 100), 0u);
    EXPECT_EQ(recorder.lines(), QStringList{"KRViewLogController|ERROR|Cannot read log file to set tail start offset: " +
                                            missing + "."});
}

TEST(KRViewLogController, FollowsTheClientLogLiveFromItsStartPositionInWholeLines)
{
    makeDaemonLogs();
    const LogFile log(150);
    log.write(clientLog());
    // The offset counts from 1 and mid() from 0, hence the minus 1. With 150 entries, the text
    // expected starts at the 51st.
    const QString expectedStart = QString::fromUtf8(log.content.mid(qsizetype(log.startOfEntryFromTheEnd(100)) - 1));

    std::unique_ptr<KRViewLogController> viewer(KRViewLogController::controller());
    ASSERT_TRUE(viewer);
    // The start position is already known before a log is chosen or the window shown.
    EXPECT_EQ(viewer->getStartOffset(KRViewLogController::Client), log.startOfEntryFromTheEnd(100));
    // The client's log needs no service: chosen first, it is the one the window opens on.
    viewer->onKavroClientLog();
    viewer->show();
    EXPECT_EQ(viewer->getLoggedApplicationIndex(), KRViewLogController::Client);
    EXPECT_EQ(viewer->getCurrentAppName(), QStringLiteral("KavroClient"));
    QTextEdit* view = textView(*viewer);
    ASSERT_TRUE(waitFor([&] { return view->toPlainText() == expectedStart; }))
        << view->toPlainText().left(200).toStdString();

    // A line cut by a write shows only once its end is there; lines appended show live.
    append(clientLog(), "ERROR - half");
    // Completes the half line and adds two identical ones: both must appear, so equal lines are
    // not merged. The bytes c3 a9 are the UTF-8 form of the é expected in the view.
    append(clientLog(), " a line\n INFO - caf\xc3\xa9 again\n INFO - caf\xc3\xa9 again\n");
    ASSERT_TRUE(waitFor([&] { return view->toPlainText().endsWith(QStringLiteral("again\n")); }));
    EXPECT_EQ(view->toPlainText(),
              expectedStart + QStringLiteral("ERROR - half a line\n INFO - caf\u00e9 again\n INFO - caf\u00e9 again\n"));

    // Clear: the view empties and the log shows again only from what is written after.
    viewer->onClearTextView();
    // Read at once, without polling: the clearing is done when the call returns.
    EXPECT_EQ(view->toPlainText(), QString());
    append(clientLog(), "ERROR - after the clear\n");
    ASSERT_TRUE(waitFor([&] { return view->toPlainText() == QStringLiteral("ERROR - after the clear\n"); }))
        << view->toPlainText().toStdString();
    const quint64 cleared = viewer->getStartOffset(KRViewLogController::Client);
    // The new start is the first byte written after the clear. The line appended has 24 bytes, so
    // in a file that was 1000 bytes long and is now 1024, the start is 1001.
    EXPECT_EQ(cleared, quint64(QFileInfo(clientLog()).size() - qint64(strlen("ERROR - after the clear\n"))) + 1);
}

TEST(KRViewLogController, ARolledLogIsFollowedIntoItsNewFile)
{
    makeDaemonLogs();
    LogFile(3).write(clientLog());
    std::unique_ptr<KRViewLogController> viewer(KRViewLogController::controller());
    // The client's log needs no service: chosen first, it is the one the window opens on.
    viewer->onKavroClientLog();
    viewer->show();
    QTextEdit* view = textView(*viewer);
    // Waiting for the old content makes sure the viewer is already reading the old file when it is
    // renamed. The append after that creates a new file under the old name.
    ASSERT_TRUE(waitFor([&] { return view->toPlainText().contains(QStringLiteral("entry 2")); }));
    ASSERT_TRUE(QFile::rename(clientLog(), clientLog() + QStringLiteral(".1")));
    append(clientLog(), "ERROR - in the new file\n");
    ASSERT_TRUE(waitFor([&] { return view->toPlainText().endsWith(QStringLiteral("ERROR - in the new file\n")); }))
        << view->toPlainText().toStdString();
}

// The daemons' logs are root:adm 0640 in a root:adm 2750 folder: a user outside that group
// is told why the log stays empty and which group may read it. The viewer runs in a child
// under a throwaway uid, since root reads every file.
TEST(KRViewLogController, ADaemonLogTheUserMayNotReadIsExplainedWithItsGroup)
{
    // Giving files to another owner needs root, and so does changing the child's user further
    // down.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the log to root:adm";
    const struct group* adm = ::getgrnam("adm");
    if (!adm)
        GTEST_SKIP() << "no group adm";
    const QString folder = Paths::location(Paths::DaemonLogFolder);
    const QString path = folder + QStringLiteral("/KavroService.log");
    LogFile(5).write(path);
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, adm->gr_gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 02750), 0);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 0, adm->gr_gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    // Stops at the parent of the log folder, so the folder keeps the mode 2750 just set and it is
    // this mode that refuses the user.
    ASSERT_TRUE(TemporaryRoot::openDownTo(QFileInfo(folder).absolutePath()));

    const QString expected = QStringLiteral("You may not read %1: only root and the members of the group \"adm\" may. "
                                            "Ask an administrator to add you to the group \"adm\", then log in again.")
                                 .arg(path);
    EXPECT_EQ(KRViewLogController::unreadableReason(path), QString()); // root may
    constexpr uid_t kUser = 65534;
    // Only the child gives up root, so the parent can carry on with its privileges. The child
    // reports by its exit code: 0 when all is as expected, 1 when the viewer shows something else,
    // 2 when the change of user failed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The order is fixed: once the uid is given up, the process may no longer change its
        // groups or gid. Emptying the supplementary groups matters too, as an inherited membership
        // could let the child read the log.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kUser, kUser, kUser) != 0 ||
            ::setresuid(kUser, kUser, kUser) != 0)
            ::_exit(2);
        std::unique_ptr<KRViewLogController> viewer(KRViewLogController::controller());
        viewer->show();
        const QLabel* problem = viewer->window()->findChild<QLabel*>();
        QList<QLabel*> labels = viewer->window()->findChildren<QLabel*>();
        bool explained = false;
        for (const QLabel* label : labels)
            explained = explained || (label->text() == expected && !label->isHidden());
        Q_UNUSED(problem);
        // The message must be on a label that is not hidden and also come from unreadableReason,
        // the view must be empty, and the start offset must be 0, the value for an unreadable
        // file.
        const bool ok = explained && KRViewLogController::unreadableReason(path) == expected &&
                        textView(*viewer)->toPlainText().isEmpty() &&
                        viewer->getStartOffset(KRViewLogController::Service) == 0;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended normally, so a child killed by a signal
    // fails here first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(KRViewLogController, AWindowOutsideAChangedScreenIsShrunkToItAndCentred)
{
    const QSize area(1000, 700);
    // Centring halves the space left over: (1000 - 600) / 2 gives x = 200 and (700 - 400) / 2
    // gives y = 150. Only the direction that is out of bounds is centred; the other coordinate
    // stays.
    const struct {
        QRect frame;
        QRect expected;
        bool changed;
    } cases[] = {
        {{100, 50, 600, 400}, {100, 50, 600, 400}, false},
        // Partly off the left edge, and off the right edge: centred horizontally.
        {{-50, 50, 600, 400}, {200, 50, 600, 400}, true},
        {{700, 50, 600, 400}, {200, 50, 600, 400}, true},
        // Above the top: centred vertically.
        {{100, -20, 600, 400}, {100, 150, 600, 400}, true},
        // Larger than the area: shrunk to it, then placed at its edge.
        {{-10, 0, 1200, 900}, {0, 0, 1000, 700}, true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so the function has to write the flag in
        // both cases, also when the frame stays as it is.
        bool changed = !c.changed;
        EXPECT_EQ(KRViewLogController::frameForVisibleArea(c.frame, area, &changed), c.expected);
        EXPECT_EQ(changed, c.changed);
    }
}

TEST(KRViewLogController, FindIsAnActionOfTheLogWindowOnly)
{
    makeDaemonLogs();
    std::unique_ptr<KRViewLogController> viewer(KRViewLogController::controller());
    const QList<QAction*> actions = viewer->window()->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.first()->text(), QCoreApplication::translate("KRViewLogController", "KRFind"));
    EXPECT_EQ(actions.first()->shortcut(), QKeySequence(QKeySequence::Find));
    // With this context the shortcut works while the log window is the active one and does not
    // reach into the application's other windows.
    EXPECT_EQ(actions.first()->shortcutContext(), Qt::WindowShortcut);
}
