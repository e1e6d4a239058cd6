/*
 * Checks how the logger is configured at start from a stored level file, how it rewrites that
 * file, and which modes and owners its logs get. Each test prepares the folder, calls initLogger
 * and then compares three views of the result: the configuration object, the appender on log4cxx's
 * root logger, and the files on disk. Because a second initLogger changes nothing, the tests rely
 * on starting with no logger configured. Those that expect defaults or absent files also need log
 * folders without leftovers.
 */
#include <gtest/gtest.h>

#include "testing/QtPrinters.h"

#include "core/util/KRException.h"
#include "core/util/KRLoggerCfg.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "testing/LogRecorder.h"

#include <log4cxx/logger.h>
#include <log4cxx/rolling/rollingfileappender.h>
#include <log4cxx/rolling/sizebasedtriggeringpolicy.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString daemonLogFolder()
{
    return Paths::location(Paths::DaemonLogFolder);
}

QString levelFile()
{
    return daemonLogFolder() + QStringLiteral("/KavroServiceLogLevel.plist");
}

// lstat makes a symbolic link report itself rather than its target. The mask drops the file type
// but keeps the setgid bit, which the daemon's folder needs. For a missing path the zeroed struct
// yields 0, which matches none of the expected modes.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// A file that can't be opened reads as empty, so checks for expected text fail instead of
// crashing.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the limit from the appender in use, not from the settings, so it shows what really
// applies. 0 means that no appender rolling by size is attached.
size_t appenderMaxBytes()
{
    for (const log4cxx::AppenderPtr& appender : log4cxx::Logger::getRootLogger()->getAllAppenders()) {
        if (auto rolling = log4cxx::cast<log4cxx::rolling::RollingFileAppender>(appender)) {
            if (auto size = log4cxx::cast<log4cxx::rolling::SizeBasedTriggeringPolicy>(rolling->getTriggeringPolicy()))
                return size->getMaxFileSize();
        }
    }
    return 0;
}

// The type is checked first because a QVariant holding a string could also convert to a date. Five
// seconds either way allow for the time between the write and the check.
bool isAboutNow(const QVariant& date)
{
    return date.typeId() == QMetaType::QDateTime
        && std::abs(date.toDateTime().secsTo(QDateTime::currentDateTimeUtc())) <= 5;
}

// The assertion leaves only this helper when it fails: the calling test goes on, but is marked as
// failed.
void storeLevelFile(const QVariantMap& content)
{
    QDir().mkpath(daemonLogFolder());
    ASSERT_TRUE(PropertyList::writeFile(levelFile(), content, 0644));
}

} // namespace

TEST(KRLoggerCfg, FirstStartWritesTheDefaults)
{
    KRLoggerCfg::initLogger(QStringLiteral("KavroService"), false);
    KRLoggerCfg* cfg = KRLoggerCfg::getLogger();
    ASSERT_NE(cfg, nullptr);
    // The defaults are level 40 (error), 3 megabytes, which is 3 * 1048576 = 3145728 bytes, and a
    // revert time of 24 hours.
    EXPECT_EQ(cfg->getLevel(), 40);
    EXPECT_EQ(appenderMaxBytes(), 3145728u);
    // Only root can hand the folder to the log group, so the setgid, group-readable mode is
    // expected just for root.
    EXPECT_EQ(modeOf(daemonLogFolder()), ::geteuid() == 0 ? 02750u : 0755u);

    const QVariantMap stored = PropertyList::readFile(levelFile()).toMap();
    // A QVariantMap returns its keys sorted, so this list has to follow the sort order of the key
    // strings.
    EXPECT_EQ(stored.keys(), QStringList({kDate, kLogLevel, kMaxFileSize, kRevertTime}));
    EXPECT_TRUE(isAboutNow(stored.value(kDate)));
    EXPECT_EQ(stored.value(kLogLevel).toInt(), 40);
    EXPECT_EQ(stored.value(kMaxFileSize).toInt(), 3);
    EXPECT_EQ(stored.value(kRevertTime).toInt(), 24);
    EXPECT_EQ(modeOf(levelFile()), 0644u);

    KRLoggerCfg::log(QStringLiteral("an info line"), 20);
    KRLoggerCfg::log(QStringLiteral("an error line"), 40);
    const QString logFile = daemonLogFolder() + QStringLiteral("/KavroService.log");
    EXPECT_EQ(cfg->getLogFile(), logFile);
    EXPECT_EQ(modeOf(logFile), 0640u);
    // The file is read while the logger is still running, so a line has to reach the disk as soon
    // as it is logged.
    const QByteArray log = contentOf(logFile);
    EXPECT_FALSE(log.contains("an info line"));
    EXPECT_TRUE(log.startsWith("ERROR - ")) << log.constData();
    EXPECT_TRUE(log.contains("KRLoggerCfg - an error line\n")) << log.constData();

    // A second configuration changes nothing.
    KRLoggerCfg::initLogger(QStringLiteral("KavroMonitor"), true);
    // Both arguments of the second call are ignored: the component name stays, and the debug flag
    // doesn't change the configuration either.
    EXPECT_EQ(KRLoggerCfg::getLogger(), cfg);
    EXPECT_EQ(cfg->getComponent(), QStringLiteral("KavroService"));
    EXPECT_FALSE(QFile::exists(daemonLogFolder() + QStringLiteral("/KavroMonitor.log")));
}

// A level file found at start: the level that applies and what becomes of the file.
struct StoredLevelCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // A function rather than a ready map, because the parameters are created before the test runs
    // and the dates have to be relative to its start.
    QVariantMap (*content)(const QDateTime& now);
    int level;           // the root level after the start
    bool untouched;      // the file keeps its bytes
    size_t maxBytes;     // the log rolls at
};

class StoredLevel : public ::testing::TestWithParam<StoredLevelCase> {};

TEST_P(StoredLevel, AppliesOrReverts)
{
    const StoredLevelCase& c = GetParam();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    storeLevelFile(c.content(now));
    // Kept as raw bytes, so even a rewrite that changes nothing but the date is noticed.
    const QByteArray before = contentOf(levelFile());

    KRLoggerCfg::initLogger(QStringLiteral("KavroService"), false);
    EXPECT_EQ(KRLoggerCfg::getLogger()->getLevel(), c.level);
    EXPECT_EQ(appenderMaxBytes(), c.maxBytes);
    if (c.untouched) {
        EXPECT_EQ(contentOf(levelFile()), before);
    } else {
        // Reverted: error and today's date, every other key kept.
        QVariantMap expected = c.content(now);
        // The expected map is built from the same now as the stored one. Date and level are
        // checked on their own and taken out of it, and what remains must have survived the
        // rewrite.
        const QVariantMap after = PropertyList::readFile(levelFile()).toMap();
        EXPECT_TRUE(isAboutNow(after.value(kDate)));
        EXPECT_EQ(after.value(kLogLevel).toInt(), 40);
        expected.remove(kDate);
        expected.remove(kLogLevel);
        // Compared as 64-bit integers, so the integer type that the property list reader returns
        // doesn't matter.
        for (auto i = expected.cbegin(); i != expected.cend(); ++i)
            EXPECT_EQ(after.value(i.key()).toLongLong(), i.value().toLongLong()) << i.key().toStdString();
        EXPECT_EQ(modeOf(levelFile()), 0644u);
    }
}

// A stored level other than error holds for the revert time, 24 hours unless the file says
// otherwise: debug set 23 hours ago applies, 25 hours ago it doesn't. A date 25 hours ahead
// reverts too. The file is rewritten only on such a revert; a missing or unknown level applies
// error and leaves the file alone. The size is in megabytes, so 10 gives 10485760 bytes, and 0
// falls back to 3.
INSTANTIATE_TEST_SUITE_P(
    KRLoggerCfg, StoredLevel,
    ::testing::Values(
        StoredLevelCase{"DebugWithinTheRevertTime",
                        [](const QDateTime& now) { return QVariantMap{{kDate, now.addSecs(-23 * 3600)}, {kLogLevel, 10}}; },
                        10, true, 3145728},
        StoredLevelCase{"DebugPastTheRevertTime",
                        [](const QDateTime& now) {
                            // The key "other" means nothing to the logger and is there to show
                            // that a revert keeps foreign keys, unlike setLevel, which drops them.
                            return QVariantMap{{kDate, now.addSecs(-25 * 3600)}, {kLogLevel, 10},
                                               {kMaxFileSize, 3}, {kRevertTime, 24},
                                               {QStringLiteral("other"), 5}};
                        },
                        40, false, 3145728},
        StoredLevelCase{"ErrorPastTheRevertTimeIsNotRewritten",
                        [](const QDateTime& now) { return QVariantMap{{kDate, now.addSecs(-25 * 3600)}, {kLogLevel, 40}}; },
                        40, true, 3145728},
        StoredLevelCase{"RevertTimeZero",
                        [](const QDateTime& now) {
                            // With zero hours allowed, a level set a minute ago has already run
                            // out.
                            return QVariantMap{{kDate, now.addSecs(-60)}, {kLogLevel, 20}, {kRevertTime, 0}};
                        },
                        40, false, 3145728},
        StoredLevelCase{"DateInTheFuture",
                        [](const QDateTime& now) { return QVariantMap{{kDate, now.addSecs(25 * 3600)}, {kLogLevel, 30}}; },
                        40, false, 3145728},
        StoredLevelCase{"NoLevel",
                        [](const QDateTime& now) { return QVariantMap{{kDate, now.addSecs(-48 * 3600)}, {kMaxFileSize, 10}}; },
                        40, true, 10485760},
        StoredLevelCase{"UnknownLevelAppliesError",
                        [](const QDateTime& now) { return QVariantMap{{kDate, now}, {kLogLevel, 35}}; },
                        40, true, 3145728},
        StoredLevelCase{"NoDateCountsAsNow",
                        [](const QDateTime&) { return QVariantMap{{kLogLevel, 50}, {kMaxFileSize, 10}}; },
                        50, true, 10485760},
        StoredLevelCase{"SizeBelowOneMegabyteKeepsTheDefault",
                        [](const QDateTime& now) { return QVariantMap{{kDate, now}, {kLogLevel, 20}, {kMaxFileSize, 0}}; },
                        20, true, 3145728}),
    [](const ::testing::TestParamInfo<StoredLevelCase>& info) { return std::string(info.param.name); });

// A file that doesn't parse is treated like a missing one: error applies and the defaults are
// written over it.
TEST(KRLoggerCfg, UnreadableLevelFileIsReplacedByTheDefaults)
{
    QDir().mkpath(daemonLogFolder());
    QFile file(levelFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a property list");
    // Closing flushes the text, so initLogger finds the broken content and not an empty file.
    file.close();
    KRLoggerCfg::initLogger(QStringLiteral("KavroService"), false);
    EXPECT_EQ(KRLoggerCfg::getLogger()->getLevel(), 40);
    EXPECT_EQ(PropertyList::readFile(levelFile()).toMap().value(kLogLevel).toInt(), 40);
}

TEST(KRLoggerCfg, SetLevelAppliesAndStoresExactlyTheFourKeys)
{
    // Size and revert time differ from the defaults 3 and 24, so the checks at the end can tell
    // stored values carried over by setLevel from defaults written anew.
    storeLevelFile({{kDate, QDateTime::currentDateTimeUtc()}, {kLogLevel, 40}, {kMaxFileSize, 10},
                    {kRevertTime, 48}, {QStringLiteral("other"), 1}});
    KRLoggerCfg::initLogger(QStringLiteral("KavroService"), false);
    KRLoggerCfg* cfg = KRLoggerCfg::getLogger();

    cfg->setLevel(10);
    EXPECT_EQ(cfg->getLevel(), 10);
    cfg->setLevel(35); // unknown: error applies, the number is stored as it is
    EXPECT_EQ(cfg->getLevel(), 40);
    const QVariantMap stored = PropertyList::readFile(levelFile()).toMap();
    EXPECT_EQ(stored.keys(), QStringList({kDate, kLogLevel, kMaxFileSize, kRevertTime}));
    EXPECT_EQ(stored.value(kLogLevel).toInt(), 35);
    EXPECT_EQ(stored.value(kMaxFileSize).toInt(), 10);
    EXPECT_EQ(stored.value(kRevertTime).toInt(), 48);
    EXPECT_TRUE(isAboutNow(stored.value(kDate)));
}

// A number between two levels counts as the lower one when logging: 15 is written as DEBUG. This
// differs from setLevel, where an unknown number means error.
TEST(KRLoggerCfg, LogLevelNumbersAndExceptions)
{
    KRLoggerCfg::initLogger(QStringLiteral("KavroService"), false);
    LogRecorder recorder;
    // The level is still the default 40 here. The recorded lines are later compared as a complete
    // list, so this one would show up as an extra entry if it got through.
    KRLoggerCfg::log(QStringLiteral("hidden"), 15); // debug, not enabled
    KRLoggerCfg::getLogger()->setLevel(10);
    KRLoggerCfg::log(QStringLiteral("fifteen"), 15);
    KRLoggerCfg::log(QStringLiteral("twenty"), 20);
    KRLoggerCfg::log(QStringLiteral("thirty"), 30);
    KRLoggerCfg::log(QStringLiteral("fifty"), 50);
    // The caller's text comes first, then the exception's name and reason, all in one message at
    // error level.
    KRLoggerCfg::logException(KRException(QStringLiteral("Boom"), QStringLiteral("went off")),
                              QStringLiteral("Exception caught in main()"));
    EXPECT_EQ(recorder.lines(),
              QStringList({QStringLiteral("KRLoggerCfg|DEBUG|fifteen"), QStringLiteral("KRLoggerCfg|INFO|twenty"),
                           QStringLiteral("KRLoggerCfg|WARN|thirty"), QStringLiteral("KRLoggerCfg|FATAL|fifty"),
                           QStringLiteral("KRLoggerCfg|ERROR|Exception caught in main()\n"
                                          "Exception name = Boom\nException reason=went off")}));
}

// In the debug configuration the level starts at 20 and setLevel works in memory only: the folder
// that would hold the log and the level file is never created.
TEST(KRLoggerCfg, DebugConfigurationWritesNoFiles)
{
    KRLoggerCfg::initLogger(QStringLiteral("KavroService"), true);
    EXPECT_EQ(KRLoggerCfg::getLogger()->getLevel(), 20);
    KRLoggerCfg::getLogger()->setLevel(30);
    EXPECT_EQ(KRLoggerCfg::getLogger()->getLevel(), 30);
    EXPECT_FALSE(QFile::exists(daemonLogFolder()));
}

// The component name decides the place. Kavro logs in the user's folder, closed to others by mode
// 0700, while KavroService and KavroMonitor use the daemon's. The level file is named after the
// component in both.
TEST(KRLoggerCfg, ClientLogsInTheUsersOwnFolder)
{
    KRLoggerCfg::initLogger(QStringLiteral("Kavro"), false);
    const QString folder = Paths::location(Paths::UserLogFolder);
    EXPECT_TRUE(folder.startsWith(qEnvironmentVariable("XDG_STATE_HOME")));
    EXPECT_EQ(KRLoggerCfg::getLogger()->getLogFile(), folder + QStringLiteral("/Kavro.log"));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/KavroLogLevel.plist")));
}

// Needs root to give the files to the log group.
TEST(KRLoggerCfg, DaemonLogsAreReadByRootAndTheLogGroupOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to change the group of the log files";
    // As an older version left them: open to every user.
    const QString logFile = daemonLogFolder() + QStringLiteral("/KavroMonitor.log");
    ASSERT_TRUE(QDir().mkpath(daemonLogFolder()));
    // The mode is set explicitly because the one mkpath leaves depends on the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(daemonLogFolder()).constData(), 0755), 0);
    QFile old(logFile);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older line\n");
    old.close();
    ASSERT_EQ(::chmod(QFile::encodeName(logFile).constData(), 0644), 0);

    KRLoggerCfg::initLogger(QStringLiteral("KavroMonitor"), false);
    KRLoggerCfg::log(QStringLiteral("a new line"), 40);

    // Debian's adm group; a system without it gives them to root's group.
    struct group* adm = ::getgrnam("adm");
    // Group 0 is the fallback, so the test also holds on systems without adm.
    const gid_t logGroup = adm ? adm->gr_gid : 0;
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(daemonLogFolder()).constData(), &folder), 0);
    // The setgid bit makes files created in the folder take over its group.
    EXPECT_EQ(folder.st_mode & 07777, 02750u);
    EXPECT_EQ(folder.st_uid, 0u);
    EXPECT_EQ(folder.st_gid, logGroup);
    struct stat file {};
    ASSERT_EQ(::stat(QFile::encodeName(logFile).constData(), &file), 0);
    EXPECT_EQ(file.st_mode & 07777, 0640u);
    EXPECT_EQ(file.st_uid, 0u);
    EXPECT_EQ(file.st_gid, logGroup);
    // Existing logs have to be tightened in place: replacing or truncating the file would also
    // give the right mode but lose the older lines.
    EXPECT_TRUE(contentOf(logFile).startsWith("an older line\n"));
    EXPECT_TRUE(contentOf(logFile).contains("a new line"));
}

// Whoever can place a link in the log folder must not be able to redirect a daemon's output. The
// start replaces the link with a regular file and leaves the target as it was.
TEST(KRLoggerCfg, LinkInPlaceOfTheLogFileIsNotFollowed)
{
    QDir().mkpath(daemonLogFolder());
    const QString elsewhere = qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/elsewhere");
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("keep");
    target.close();
    const QString logFile = daemonLogFolder() + QStringLiteral("/KavroService.log");
    ASSERT_TRUE(QFile::link(elsewhere, logFile));

    KRLoggerCfg::initLogger(QStringLiteral("KavroService"), false);
    KRLoggerCfg::log(QStringLiteral("a line"), 40);
    EXPECT_FALSE(QFileInfo(logFile).isSymLink());
    EXPECT_TRUE(contentOf(logFile).contains("a line"));
    // An exact comparison, because writing through the link could either append to the target or
    // empty it.
    EXPECT_EQ(contentOf(elsewhere), QByteArray("keep"));
}

TEST(KRLoggerCfg, LogRollsAtItsSize)
{
    storeLevelFile({{kDate, QDateTime::currentDateTimeUtc()}, {kLogLevel, 40}, {kMaxFileSize, 1}});
    KRLoggerCfg::initLogger(QStringLiteral("KavroService"), false);
    const QString line(1000, QLatin1Char('x'));
    // The limit is 1048576 bytes. 1100 lines of at least 1000 bytes exceed it once and stay far
    // below twice that size, so one roll happens and the remaining lines start a new file.
    for (int i = 0; i < 1100; ++i)
        KRLoggerCfg::log(line, 40);
    const QString logFile = KRLoggerCfg::getLogger()->getLogFile();
    EXPECT_TRUE(QFile::exists(logFile + QStringLiteral(".1")));
    EXPECT_LT(QFileInfo(logFile + QStringLiteral(".1")).size(), (1 << 20) + 4096); // rolls after the line that passes the size
    EXPECT_LT(QFileInfo(logFile).size(), 1 << 20);
    EXPECT_GT(QFileInfo(logFile).size(), 0);
}

// Needs root to give the files to the log group.
TEST(KRLoggerCfg, RolledDaemonLogsKeepTheirModeAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to change the group of the log files";
    storeLevelFile({{kDate, QDateTime::currentDateTimeUtc()}, {kLogLevel, 40}, {kMaxFileSize, 1}});
    const QString logFile = daemonLogFolder() + QStringLiteral("/KavroService.log");
    // As an older version left it: a rolled file open to every user.
    ASSERT_TRUE(QFile(logFile + QStringLiteral(".1")).open(QIODevice::WriteOnly));
    // The temporary QFile has created the empty file and closed it again, so it exists by now and
    // its mode no longer depends on the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(logFile + QStringLiteral(".1")).constData(), 0644), 0);
    KRLoggerCfg::initLogger(QStringLiteral("KavroService"), false);
    struct group* adm = ::getgrnam("adm");
    const gid_t logGroup = adm ? adm->gr_gid : 0;
    // Covers the current log and the rolled one. A failed assertion leaves only this lambda, and
    // the text in when tells which stage it came from.
    const auto expectRestricted = [&](const char* when) {
        for (const QString& path : {logFile, logFile + QStringLiteral(".1")}) {
            struct stat info {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << when << ": " << path.toStdString();
            EXPECT_EQ(info.st_mode & 07777, 0640u) << when << ": " << path.toStdString();
            EXPECT_EQ(info.st_uid, 0u) << when << ": " << path.toStdString();
            EXPECT_EQ(info.st_gid, logGroup) << when << ": " << path.toStdString();
        }
    };
    // Nothing has been logged yet, so initLogger alone must have restricted the rolled file that
    // was already there.
    expectRestricted("at the start");
    // Two rolls: the second rolls away the file the first one made.
    const QString line(1000, QLatin1Char('x'));
    for (int roll = 1; roll <= 2; ++roll) {
        // Starts from the current size, since the second round continues in the file that the
        // first roll created.
        qint64 size = QFileInfo(logFile).size();
        for (int lines = 0; lines < 1100; ++lines) { // each line is longer than 1000 bytes
            KRLoggerCfg::log(line, 40);
            // A new QFileInfo for each line, because an existing object caches the size.
            const qint64 now = QFileInfo(logFile).size();
            // The log only grows until it rolls, so a smaller size than before the line means that
            // a roll has just happened.
            if (now < size)
                break;
            size = now;
        }
        // Tells a roll from a loop that ran out: without one, 1100 lines would leave more than
        // 1,100,000 bytes here. The round ends right after the roll, so the modes are checked
        // before further lines are written.
        ASSERT_LT(QFileInfo(logFile).size(), 4096) << "roll " << roll;
        expectRestricted(roll == 1 ? "after the first roll" : "after the second roll");
    }
}
