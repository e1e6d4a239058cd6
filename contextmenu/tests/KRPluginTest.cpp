// The contextual menu's decisions without the service: the table of items, which
// selections give a folder to offer, and no items when the service is not there.
#include "contextmenu/KRPlugin.h"

#include "core/util/KRConstants.h"
#include "core/util/KRLoggerCfg.h"
#include "testing/ChildProcess.h"
#include "testing/FakeConsoleUser.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Item = KRPlugin::MenuItem;

QList<bool> enabled(const QList<Item>& items)
{
    QList<bool> states;
    for (const Item& item : items)
        states << item.enabled;
    return states;
}

TEST(KRPluginTest, ItemsFollowTheFoldersPlaceAgainstItsBackup)
{
    const QString backup = QStringLiteral("/home/ann/Docs");
    struct Case {
        const char* what;
        QString folder;
        KRPlugin::Situation situation;
        QList<bool> states; // Add, View, Web, LAN; empty for no items
    };
    const QList<bool> none;
    const Case cases[] = {
        {"inside an excluded folder", backup, {true, true, backup, 0}, {false, false, false, false}},
        {"no matching backup", "/home/ann/Music", {false, false, {}, 0}, {true, false, false, false}},
        {"the backed-up folder", backup, {false, true, backup, 0}, {false, true, true, true}},
        {"the backed-up folder, another case", "/home/ann/docs", {false, true, backup, 0}, {false, true, true, true}},
        {"the shared folder", backup, {false, true, backup, 1}, {false, true, false, false}},
        {"the folder of another share type", backup, {false, true, backup, 2}, none},
        {"a folder holding the backup", "/home/ann", {false, true, backup, 0}, {false, false, false, false}},
        {"a subfolder", backup + "/Letters", {false, true, backup, 0}, {false, true, true, true}},
        {"a subfolder with a problem name", backup + "/smile\U0001F600", {false, true, backup, 0}, {false, false, false, false}},
        {"a subfolder of a share", backup + "/Letters", {false, true, backup, 1}, {false, true, false, false}},
        {"a subfolder of a share, problem name", backup + "/" + QString(254, 'n'), {false, true, backup, 1}, {false, false, false, false}},
        {"a subfolder of another share type", backup + "/Letters", {false, true, backup, 5}, none},
    };
    for (const Case& c : cases) {
        const QList<Item> items = KRPlugin::itemsFor(c.folder, c.situation);
        EXPECT_EQ(enabled(items), c.states) << c.what;
        if (items.size() == 4) {
            const QString name = QFileInfo(c.folder).fileName();
            EXPECT_EQ(items.at(0), (Item{0, QStringLiteral("Add Folder \"%1\" to Kavro Backups").arg(name), items.at(0).enabled}));
            EXPECT_EQ(items.at(1).title, QStringLiteral("View Folder \"%1\" in Kavro").arg(name));
            EXPECT_EQ(items.at(2), (Item{4, QStringLiteral("Share folder \"%1\" via the Web").arg(name), items.at(2).enabled}));
            EXPECT_EQ(items.at(3), (Item{3, QStringLiteral("Share folder \"%1\" via the Local Network").arg(name), items.at(3).enabled}));
        }
    }
}

TEST(KRPluginTest, OnlyFoldersTheConsoleUserMayReadAreOffered)
{
    QTemporaryDir workspace;
    const QString folder = workspace.filePath("Docs");
    const QString closed = workspace.filePath("Closed");
    const QString file = workspace.filePath("note.txt");
    const QString link = workspace.filePath("Link");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(closed));
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
    QFile(file).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(folder, link));
    ::chmod(QFile::encodeName(workspace.path()).constData(), 0755);

    // The console user is someone else than the folders' owner.
    FakeConsoleUser console("ann", 4321, 4321);
    EXPECT_EQ(KRPlugin::folderListFromEntries({folder, closed, file, link, "relative/path", workspace.filePath("gone")}),
              QStringList{folder});
    // Nothing is offered while KavroService does not run.
    KRPlugin plugin;
    EXPECT_TRUE(plugin.addEntriesInContext({folder}).isEmpty());
    EXPECT_TRUE(plugin.getContextData().isEmpty());
}

// The helper as the file manager runs it while the service is not there: no items, the
// reason in a log of its own in the user's folder, and nothing on the file manager's error
// stream, where every menu would leave a line.
TEST(KRPluginTest, TheHelperLogsIntoItsOwnLogAndNotOnItsErrorStream)
{
    QTemporaryDir workspace;
    const QString folder = workspace.filePath("Docs");
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(workspace.path()).constData(), 0755);
    FakeConsoleUser console("ann", ::geteuid(), ::getegid());
    ChildProcess helper;
    ChildProcess::Options options;
    options.errors = ChildProcess::Stream::Read;
    ASSERT_TRUE(helper.start(QStringLiteral(KAVRO_CMI_HELPER), {"examine", folder}, options));
    ASSERT_TRUE(helper.waitForExit(testBudget(30000)));
    EXPECT_EQ(helper.exitCode(), std::optional<int>(0));
    EXPECT_EQ(helper.readAvailable(), QByteArray());
    EXPECT_EQ(helper.readErrors(), QByteArray());
    QFile log(KRLoggerCfg::loggingFolderFor(kKavroCMIName) + QStringLiteral("/KavroCMI.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    EXPECT_TRUE(log.readAll().contains("Failed to obtain a connection to Kavro Service"));
}

// Root running the helper with a user's home (sudo -E) writes nothing under that user's
// folder, not even into a log of root's that the user put in place there: its lines go
// where the daemons' do.
TEST(KRPluginTest, TheHelperRunByRootWithAUsersHomeWritesNoLogThere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    QTemporaryDir workspace;
    const QString home = workspace.filePath("ann");
    const QString logs = home + "/.local/state/kavro";
    const QString folder = home + "/Docs";
    ASSERT_TRUE(QDir().mkpath(logs));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& path : {home, home + "/.local", home + "/.local/state", logs, folder})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 4321, 4321), 0) << path.toStdString();
    QFile planted(logs + "/KavroCMI.log");
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("planted\n");
    planted.close();

    ChildProcess helper;
    ChildProcess::Options options;
    options.environment = {{"HOME", QFile::encodeName(home)}, {"XDG_STATE_HOME", QFile::encodeName(home + "/.local/state")}};
    ASSERT_TRUE(helper.start(QStringLiteral(KAVRO_CMI_HELPER), {"examine", folder}, options));
    ASSERT_TRUE(helper.waitForExit(testBudget(30000)));
    EXPECT_EQ(helper.exitCode(), std::optional<int>(0));

    ASSERT_TRUE(planted.open(QIODevice::ReadOnly));
    EXPECT_EQ(planted.readAll(), QByteArray("planted\n"));
    EXPECT_EQ(QDir(logs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"KavroCMI.log"});
    QFile daemonsLog(KRLoggerCfg::loggingFolderFor(QStringLiteral("KavroService")) + QStringLiteral("/KavroCMI.log"));
    ASSERT_TRUE(daemonsLog.open(QIODevice::ReadOnly)) << daemonsLog.fileName().toStdString();
    EXPECT_TRUE(daemonsLog.readAll().contains("Failed to obtain a connection to Kavro Service"));
}

// A home not made yet below a folder anyone may write to (as in /tmp): another user could
// put its folders in place as links before root made them, so root makes none there.
TEST(KRPluginTest, TheHelperRunByRootMakesNoLogFolderWhereAnyoneMayWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    QTemporaryDir workspace;
    const QString shared = workspace.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ::chmod(QFile::encodeName(workspace.path()).constData(), 0755);
    const QString home = shared + "/ann";

    ChildProcess helper;
    ChildProcess::Options options;
    options.environment = {{"HOME", QFile::encodeName(home)}, {"XDG_STATE_HOME", QFile::encodeName(home + "/.local/state")}};
    ASSERT_TRUE(helper.start(QStringLiteral(KAVRO_CMI_HELPER), {"examine", workspace.path()}, options));
    ASSERT_TRUE(helper.waitForExit(testBudget(30000)));
    EXPECT_EQ(helper.exitCode(), std::optional<int>(0));

    EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QFile daemonsLog(KRLoggerCfg::loggingFolderFor(QStringLiteral("KavroService")) + QStringLiteral("/KavroCMI.log"));
    ASSERT_TRUE(daemonsLog.open(QIODevice::ReadOnly)) << daemonsLog.fileName().toStdString();
    EXPECT_TRUE(daemonsLog.readAll().contains("Failed to obtain a connection to Kavro Service"));
}

TEST(KRPluginTest, MountedDiskImagesNeverAtTheRootOrUnderUsers)
{
    for (const char* path : {"/", "/Users", "/users/ann"})
        EXPECT_FALSE(KRPlugin::isMountedDisk(QString::fromLatin1(path))) << path;
}

} // namespace
