// Root started with a user's environment (sudo -E, su without "-") whose KAVRO_ROOT names a
// folder of that user's, where the programs folder is a link to the machine's programs: the
// root runner and every other program of the suite that runs as root refuse to work there
// and say why, and nothing runs as root.
#include <gtest/gtest.h>

#include "platform/AuthorizationProtocol.h"
#include "platform/Paths.h"
#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kUser = 4242;

QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

// Every entry below a folder, with its owner and mode.
QStringList entriesBelow(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        ::lstat(local(path).constData(), &st);
        entries << QStringLiteral("%1 %2 %3").arg(path).arg(st.st_uid).arg(st.st_mode, 0, 8);
    }
    entries.sort();
    return entries;
}

class UsersTestRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: root's programs are started with a user's environment";
        // The user's folder: a home and a programs folder that leads to the machine's.
        m_userRoot = Paths::machinePath(QStringLiteral("/home/someone/root"));
        ASSERT_TRUE(QDir().mkpath(m_userRoot + QStringLiteral("/home/.config")));
        ASSERT_TRUE(QDir().mkpath(m_userRoot + QStringLiteral("/opt")));
        ASSERT_EQ(::symlink("/usr/bin", local(m_userRoot + "/opt/kavro").constData()), 0);
        for (const QString& path : {QStringLiteral("/opt/kavro"), QStringLiteral("/opt"), QStringLiteral("/home/.config"),
                                    QStringLiteral("/home"), QString()})
            ASSERT_EQ(::lchown(local(m_userRoot + path).constData(), kUser, kUser), 0);
        for (const QString& folder : {QFileInfo(m_userRoot).path(), QFileInfo(m_userRoot).path() + "/.."})
            ASSERT_EQ(::chmod(local(folder).constData(), 0755), 0);
        m_before = entriesBelow(m_userRoot);
    }

    // What root's environment holds after sudo -E: the user's test root, home and settings.
    ChildProcess::Options usersEnvironment() const
    {
        ChildProcess::Options options;
        options.environment.insert("KAVRO_ROOT", local(m_userRoot));
        options.environment.insert("HOME", local(m_userRoot + "/home"));
        options.environment.insert("XDG_CONFIG_HOME", local(m_userRoot + "/home/.config"));
        options.environment.insert("QT_QPA_PLATFORM", "offscreen");
        options.errors = ChildProcess::Stream::Read;
        options.killedWithTheTest = true;
        return options;
    }

    QString refusalLine(const char* program) const
    {
        return QStringLiteral("%1: not running as root under the test root %2: %2 belongs to uid %3, not root\n")
            .arg(QLatin1String(program), m_userRoot)
            .arg(kUser);
    }

    QString m_userRoot;
    QStringList m_before;
};

}

TEST_F(UsersTestRoot, TheRootRunnerRefusesToStartAndRunsNothing)
{
    // A shell as root, through the programs folder that is the machine's /usr/bin.
    const QString witness = Paths::machinePath(QStringLiteral("/ran-as-root"));
    ChildProcess runner;
    ASSERT_TRUE(runner.start(QStringLiteral(KAVRO_BINARY_DIR "/privileged/kavro-root-runner"), {}, usersEnvironment()));
    std::string request = AuthorizationProtocol::encodeRequest({"/usr/bin/dash", "-c", "id -u > " + local(witness).toStdString()});
    runner.write(QByteArray::fromStdString(request));
    runner.closeInput();
    ASSERT_TRUE(runner.waitForExit(testBudget(10000)));

    EXPECT_EQ(runner.readAvailable(), QByteArray());
    EXPECT_EQ(runner.exitCode(), 2);
    EXPECT_EQ(QString::fromLocal8Bit(runner.readErrors()), refusalLine("kavro-root-runner"));
    EXPECT_FALSE(QFileInfo::exists(witness));
    EXPECT_EQ(entriesBelow(m_userRoot), m_before);
}

TEST_F(UsersTestRoot, EveryProgramThatRunsAsRootRefusesIt)
{
    const struct {
        const char* program;
        const char* path;
        QStringList arguments;
    } programs[] = {
        {"KavroService", "/service/KavroService", {}},
        {"KavroMonitor", "/monitor/KavroMonitor", {}},
        {"KavroUninstaller", "/uninstaller/KavroUninstaller", {"noUI"}},
        {"KavroInstaller", "/installer/KavroInstaller", {}},
        {"GetKavroInfo", "/report/GetKavroInfo", {"--batch"}},
        {"kavro-appliance-key", "/service/kavro-appliance-key", {"list"}},
    };
    for (const auto& p : programs) {
        SCOPED_TRACE(p.program);
        ChildProcess program;
        ASSERT_TRUE(program.start(QStringLiteral(KAVRO_BINARY_DIR) + QLatin1String(p.path), p.arguments,
                                  usersEnvironment()));
        if (!program.waitForExit(testBudget(20000))) {
            program.terminate();
            ADD_FAILURE() << "still running";
            continue;
        }
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_EQ(QString::fromLocal8Bit(program.readErrors()), refusalLine(p.program));
        EXPECT_EQ(program.readAvailable(), QByteArray());
    }
    EXPECT_EQ(entriesBelow(m_userRoot), m_before);
}
