/*
 * Checks which monitor the front-end picks for a system version and what it falls back to when a
 * plug-in is missing or refused. A test sets KAVRO_OS_VERSION, starts a log recorder, then makes
 * and initialises a fresh manager, and compares its version number and its log lines. The variable
 * and the installed plug-in files are shared by the whole process, so the order of these steps
 * matters.
 */
#include "monitor/plugins/tests/FolderWatchFixture.h"

#include "testing/LogRecorder.h"

namespace {

// The tests compare whole lists of lines, so debug lines, which may come and go, are taken out
// first.
QStringList withoutDebug(QStringList lines)
{
    lines.removeIf([](const QString& line) { return line.contains("|DEBUG|"); });
    return lines;
}

const QString kLoaded = "KRFSEventsMonitorManager|INFO|File system plugin loaded.";
const QString kFailed = "KRFSEventsMonitorManager|ERROR|File system plugin load failed!";
const QString kFallingBack = "KRFSEventsMonitorManager|ERROR|Falling back to Panther plugin...";
const QString kPanther = "KRFSEventsMonitorManager|INFO|Loading file system plugin for Panther";
const QString kPantherLoaded = "KRFSEventsMonitorManager|INFO|File system plugin for Panther loaded.";

class ManagerTest : public ::testing::Test {
protected:
    // The variable belongs to the process: left set, it would choose the monitor of the next test
    // as well.
    void TearDown() override { qunsetenv("KAVRO_OS_VERSION"); }
};

TEST_F(ManagerTest, TheMonitorIsChosenByTheSystemVersion)
{
    // With both plug-ins in place, a fallback in the cases below cannot come from a missing file.
    ASSERT_FALSE(installFolderWatch(KAVRO_TIGER_PLUGIN, KRFSEventsMonitorManager::tigerPluginName()).isEmpty());
    ASSERT_FALSE(installFolderWatch(KAVRO_LEOPARD_PLUGIN, KRFSEventsMonitorManager::leopardPluginName()).isEmpty());
    struct Case {
        const char* version; // null: the host's own
        int pluginVersion;
        bool kqueue;
        QStringList lines;
    };
    // Choosing the built-in monitor directly ends with the general "loaded" line, while reaching
    // it as a fallback ends with the Panther one. 10.6 has no "Loading" line of its own: it starts
    // with the failure and still ends at version 0.
    const QList<Case> cases{
        {"10.3.9", 0, true, {kPanther, kLoaded}},
        {"10.4.8", 1, false, {"KRFSEventsMonitorManager|INFO|Loading file system plugin for Tiger", kLoaded}},
        {nullptr, 2, false, {"KRFSEventsMonitorManager|INFO|Loading file system plugin for Leopard", kLoaded}},
        {"10.6", 0, true, {kFailed, kFallingBack, kPanther, kPantherLoaded}},
    };
    for (const Case& c : cases) {
        if (c.version)
            qputenv("KAVRO_OS_VERSION", c.version);
        else
            qunsetenv("KAVRO_OS_VERSION");
        // The recorder has to exist before init, which writes the lines compared below.
        LogRecorder log;
        KRFSEventsMonitorManager manager;
        // A fallback counts as success too: init answers true for 10.6 as well.
        EXPECT_TRUE(manager.init()) << c.version;
        EXPECT_EQ(manager.getVersion(), c.pluginVersion) << c.version;
        EXPECT_EQ(manager.implementsKQueue(), c.kqueue) << c.version;
        EXPECT_EQ(withoutDebug(log.lines()), c.lines) << c.version;
    }
}

TEST_F(ManagerTest, AMissingPluginFallsBackToTheBuiltInMonitor)
{
    // Another test may have left the plug-in installed; removing a file that is not there does no
    // harm.
    QFile::remove(KRFSEventsMonitorManager::pluginPath(KRFSEventsMonitorManager::tigerPluginName()));
    qputenv("KAVRO_OS_VERSION", "10.4");
    LogRecorder log;
    KRFSEventsMonitorManager manager;
    ASSERT_TRUE(manager.init());
    EXPECT_EQ(manager.getVersion(), 0);
    const QStringList lines = withoutDebug(log.lines());
    // One line for the Tiger attempt, one with the reason, then the four lines of the fallback.
    // The size is asserted because the indexes below rely on it.
    ASSERT_EQ(lines.size(), 6) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "KRFSEventsMonitorManager|INFO|Loading file system plugin for Tiger");
    // Only the start is compared, so the wording of the reason may change freely.
    EXPECT_TRUE(lines[1].startsWith("KRFSEventsMonitorManager|ERROR|File system plugin "));
    EXPECT_EQ(lines.mid(2), (QStringList{kFailed, kFallingBack, kPanther, kPantherLoaded}));
}

// A plug-in that someone other than root (here: the test root's owner) could have
// written is never loaded.
TEST_F(ManagerTest, APluginOthersCouldHaveWrittenIsRefusedWithALogLine)
{
    const QString installed =
        installFolderWatch(KAVRO_LEOPARD_PLUGIN, KRFSEventsMonitorManager::leopardPluginName());
    ASSERT_FALSE(installed.isEmpty());
    const QByteArray native = QFile::encodeName(installed);
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    // The cases work on the same installed file one after the other. Mode 0757 adds write
    // permission for others and 0775 for the group; the last case goes back to 0755 so that the
    // owner is the only thing left to object to.
    const QList<Case> cases{
        {"writable by others", [&] { ::chmod(native.constData(), 0757); }},
        {"writable by its group", [&] { ::chmod(native.constData(), 0775); }},
        {"owned by another user",
         [&] {
             ::chmod(native.constData(), 0755);
             // Giving a file to another user needs root's rights, hence the second way for
             // ordinary users.
             if (::getuid() == 0) {
                 ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
             } else {
                 // A file of root's stands in for another user's.
                 QFile::remove(installed);
                 ASSERT_TRUE(QFile::link("/etc/hostname", installed));
             }
         }},
    };
    for (const Case& c : cases) {
        c.prepare();
        qputenv("KAVRO_OS_VERSION", "10.5.8");
        LogRecorder log;
        KRFSEventsMonitorManager manager;
        ASSERT_TRUE(manager.init());
        EXPECT_EQ(manager.getVersion(), 0) << c.what;
        const QStringList lines = withoutDebug(log.lines());
        ASSERT_GE(lines.size(), 2) << c.what;
        EXPECT_TRUE(lines[1].startsWith("KRFSEventsMonitorManager|ERROR|Refused file system plugin " + installed))
            << lines[1].toStdString();
        EXPECT_EQ(lines.mid(2), (QStringList{kFailed, kFallingBack, kPanther, kPantherLoaded})) << c.what;
    }
}

TEST_F(ManagerTest, WithoutAMonitorEveryMessageAnswersNothing)
{
    // Without init there is nothing to forward to, and each call has to cope with that.
    KRFSEventsMonitorManager manager; // never chosen
    bool full = false;
    // The answer is 0 here, not the -1 of a monitor that has no descriptor to give, and the full
    // flag stays as the caller set it.
    EXPECT_EQ(manager.addPath("/tmp", nullptr, &full), 0);
    EXPECT_FALSE(full);
    EXPECT_FALSE(manager.pollForChanges().has_value());
    EXPECT_FALSE(manager.isFileDescriptorAdded(3));
    EXPECT_FALSE(manager.isPathAdded("/tmp"));
    EXPECT_FALSE(manager.implementsKQueue());
    // These calls answer nothing; the test only asks that they return.
    manager.reset(3.0);
    manager.removePath("/tmp");
    manager.removeFileDescriptor(3);
    manager.destroy();
    EXPECT_EQ(manager.getVersion(), KRFSEventsMonitorManager::None);
}

TEST_F(ManagerTest, TheSharedFrontEndIsMadeOnce)
{
    // Set before the first getInstance, because the test never calls init on the shared object and
    // still expects its monitor to be chosen.
    qputenv("KAVRO_OS_VERSION", "10.3");
    KRFSEventsMonitorManager* shared = KRFSEventsMonitorManager::getInstance();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(KRFSEventsMonitorManager::getInstance(), shared);
    EXPECT_EQ(shared->getVersion(), 0);
}

}
