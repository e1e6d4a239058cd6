#pragma once

#include <gtest/gtest.h>

#include "installer/KRInstallLayout.h"
#include "installer/KRInstallSequence.h"
#include "platform/Authorization.h"
#include "platform/AuthorizationRecordingRunner.h"
#include "platform/LaunchControl.h"
#include "platform/Paths.h"
#include "privileged/RootAuthorization.h"
#include "privileged/tests/PrivilegedTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>


// The real root runner for the file tools and the product's own programs (the old
// uninstaller, which the real runner starts with the test root), so that the tree really
// changes; systemctl is recorded and answered 0. The run numbered failAt (from 1) is
// refused, once.
class ForwardingRunner : public Authorization::Runner {
public:
    ForwardingRunner()
        : m_real(QByteArrayLiteral(KAVRO_BINARY_DIR "/privileged/kavro-root-runner"), QByteArray())
    {
    }
    Authorization::Result start() override { return m_real.start(); }
    bool isAlive() const override { return m_real.isAlive(); }
    Authorization::RunStatus run(const QByteArray& tool, const QList<QByteArray>& arguments) override
    {
        m_runs.append({tool, arguments});
        if (m_runs.size() == m_failAt || (!m_refused.isEmpty() && arguments.contains(m_refused)))
            return AuthorizationRecordingRunner::exited(1);
        if (tool == LaunchControl::kSystemctl) {
            m_systemctl.append({tool, arguments});
            return arguments.contains("enable") ? m_enableAnswer : AuthorizationRecordingRunner::exited(0);
        }
        if (tool.startsWith(QFile::encodeName(Paths::location(Paths::ProgramsFolder) + QLatin1Char('/'))))
            m_productRuns.append({tool, arguments});
        return m_real.run(tool, arguments);
    }
    void stop() override { m_real.stop(); }

    void failAt(int run) { m_failAt = run; }
    // What systemctl's "enable" answers (status 0 unless the test says otherwise).
    void answerEnable(const Authorization::RunStatus& status) { m_enableAnswer = status; }
    // Every run naming this argument fails.
    void refuse(const QByteArray& argument) { m_refused = argument; }
    const QList<Recorded>& runs() const { return m_runs; }
    const QList<Recorded>& systemctlRuns() const { return m_systemctl; }
    // The product's own programs the real runner was asked to run.
    const QList<Recorded>& productRuns() const { return m_productRuns; }
    void clearProductRuns() { m_productRuns.clear(); }

private:
    Authorization::ProcessRunner m_real;
    QList<Recorded> m_runs;
    QList<Recorded> m_systemctl;
    QList<Recorded> m_productRuns;
    qsizetype m_failAt = -1;
    QByteArray m_refused;
    Authorization::RunStatus m_enableAnswer = AuthorizationRecordingRunner::exited(0);
};

// What the programs of the suite that a test's real runner started asked of systemctl, one
// line each (the kit's recording runner writes them).
inline QStringList recordedSystemctl()
{
    QFile log(Paths::machinePath(QStringLiteral("/recorded-systemctl.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The suite's places on the real machine, every entry below them with its type, mode, size
// and time of change: a test under a test root must leave all of it as it was.
inline QMap<QString, QString> realMachinePlaces()
{
    const QString root = Paths::machinePath(QString());
    const QString extensions = QFileInfo(KRInstallLayout::fileManagerModuleFile()).path().mid(root.size());
    QMap<QString, QString> places;
    const auto note = [&places](const QString& path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return;
        places.insert(path, QStringLiteral("%1 %2 %3.%4")
                                .arg(st.st_mode, 0, 8)
                                .arg(qint64(st.st_size))
                                .arg(qint64(st.st_mtim.tv_sec))
                                .arg(qint64(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0')));
    };
    const auto walk = [&](const QString& top, bool onlyTheSuites) {
        if (!onlyTheSuites)
            note(top);
        QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!onlyTheSuites || it.fileName().contains(QLatin1String("kavro"), Qt::CaseInsensitive))
                note(path);
        }
    };
    for (const QString& top : {QStringLiteral("/opt/kavro"), QStringLiteral("/etc/kavro"), QStringLiteral("/var/lib/kavro"),
                               QStringLiteral("/var/log/kavro"), QStringLiteral("/run/kavro"),
                               QStringLiteral("/etc/xdg/autostart"), QStringLiteral("/usr/share/applications"),
                               QStringLiteral("/usr/share/icons/hicolor"), QStringLiteral("/usr/share/polkit-1/actions"),
                               QStringLiteral("/etc/tmpfiles.d"), extensions})
        walk(top, false);
    walk(QStringLiteral("/etc/systemd/system"), true);
    return places;
}

struct Attributes {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    bool operator==(const Attributes&) const = default;
};

inline Attributes attributesOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {mode_t(st.st_mode & 07777), st.st_uid, st.st_gid};
}

inline void PrintTo(const Attributes& a, std::ostream* os)
{
    *os << std::oct << a.mode << std::dec << " " << a.uid << ":" << a.gid;
}

// Every entry below a folder: its type, mode, owner and content or link target.
inline QMap<QString, QString> treeOf(const QString& top)
{
    QMap<QString, QString> tree;
    QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The X session's window manager writes its own cache in the test's home.
        if (path.contains(QStringLiteral("/.cache")))
            continue;
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        QString what = QStringLiteral("%1 %2:%3 ").arg(st.st_mode, 0, 8).arg(st.st_uid).arg(st.st_gid);
        if (S_ISLNK(st.st_mode))
            what += QStringLiteral("-> ") + QFile::symLinkTarget(path);
        else if (S_ISREG(st.st_mode))
            what += QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1).toHex());
        tree.insert(path.mid(top.size()), what);
    }
    return tree;
}

// The entries that differ between two trees, each with what it is on either side.
inline QStringList treeDifference(const QMap<QString, QString>& actual, const QMap<QString, QString>& expected)
{
    QStringList differences;
    QStringList keys = actual.keys() + expected.keys();
    keys.removeDuplicates();
    keys.sort();
    for (const QString& key : keys) {
        if (actual.value(key, QStringLiteral("(none)")) != expected.value(key, QStringLiteral("(none)")))
            differences << key + QStringLiteral(": ") + actual.value(key, QStringLiteral("(none)")) +
                               QStringLiteral(" instead of ") + expected.value(key, QStringLiteral("(none)"));
    }
    return differences;
}

// Makes destination hold exactly what source holds (cp -a of its entries after emptying it).
inline bool copyTree(const QString& source, const QString& destination)
{
    const QDir target(destination);
    for (const QString& name : target.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = target.filePath(name);
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink() ? !QDir(path).removeRecursively()
                                                                     : !QFile::remove(path))
            return false;
    }
    QStringList arguments{QStringLiteral("-a"), QStringLiteral("--")};
    for (const QString& name : QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        arguments << QDir(source).filePath(name);
    arguments << destination;
    return arguments.size() == 3 || ChildProcess::run(QStringLiteral("/usr/bin/cp"), arguments, testBudget(60000)) == 0;
}

// A kit as `cmake --install` makes one, with small stand-ins for the programs.
inline void makeKit(const QString& kit)
{
    for (const char* program :
         {"KavroService", "KavroMonitor", "Kavro", "KavroStatusItem", "KavroUninstaller", "GetKavroInfo", "KavroWidget"})
        writeFile(kit + QStringLiteral("/bin/") + QLatin1String(program), "#!/bin/sh\nexit 0\n", 0755);
    for (const char* icon : {"/16x16/apps/kavro.png", "/scalable/apps/kavro.svg"})
        writeFile(kit + QLatin1Char('/') + KRInstallLayout::kKitIconTheme + QLatin1String(icon), "icon");
    writeFile(kit + QStringLiteral("/lib/libKavroCore.so"), "library", 0755);
    writeFile(kit + QLatin1Char('/') + KRInstallLayout::kKitFileManagerModule, "module", 0755);
    writeFile(kit + QStringLiteral("/libexec/kavro-root-runner"), "runner", 0755);
    writeFile(kit + QStringLiteral("/plugins/LeopardFolderWatch.so"), "plugin", 0755);
    writeFile(kit + QStringLiteral("/share/kavro/ActivityClasses.plist"), "classes");
    writeFile(kit + QLatin1Char('/') + KRInstallLayout::kKitPolkitAction,
              readFile(QStringLiteral(KAVRO_SOURCE_DIR "/privileged/polkit/org.kavro.root-runner.policy")));
}

// Fails the test when the suite's places on the real machine changed while it lived.
class RealMachineUnchanged {
public:
    RealMachineUnchanged() : m_before(realMachinePlaces()) {}
    ~RealMachineUnchanged() { EXPECT_EQ(treeDifference(realMachinePlaces(), m_before), QStringList()); }
    RealMachineUnchanged(const RealMachineUnchanged&) = delete;
    RealMachineUnchanged& operator=(const RealMachineUnchanged&) = delete;

private:
    QMap<QString, QString> m_before;
};

// The install's alerts recorded ("title | message"), and the question after an uninstaller
// problem answered as the test says.
class RecordingInterface : public KRInstallSequence::UserInterface {
public:
    explicit RecordingInterface(bool goOn) : m_goOn(goOn) {}
    void alert(const QString& title, const QString& message) override { alerts << title + " | " + message; }
    bool askContinueAfterUninstallProblem() override
    {
        ++questions;
        return m_goOn;
    }
    QStringList alerts;
    int questions = 0;

private:
    bool m_goOn;
};

// The folders a Debian system has before the suite comes, with a file of another package in each.
inline void makeSystemFolders()
{
    for (const char* folder : {"/opt/other", "/etc/systemd/system", "/etc/tmpfiles.d", "/usr/share/polkit-1/actions",
                               "/usr/share/applications", "/etc/xdg/autostart", "/usr/share/icons/hicolor/16x16/apps",
                               "/usr/share/icons/hicolor/scalable/apps",
                               "/var/log/other", "/var/lib/other"})
        writeFile(Paths::machinePath(QLatin1String(folder)) + QStringLiteral("/other"), "another package's");
    // The file manager's extension folder, with another package's module.
    writeFile(QFileInfo(KRInstallLayout::fileManagerModuleFile()).path() + QStringLiteral("/other.so"), "module");
    QDir().mkpath(Paths::location(Paths::DesktopFolder));
    QDir().mkpath(Paths::location(Paths::UserAutostartFolder));
}

// Runs as root with the real runner inside the test root; the kit outside it.
class InstallFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the real runner runs the tools as the user who starts it";
        RootAuthorization::getInstance()->setForm(RootAuthorization::InstallerForm);
        auto runner = std::make_unique<ForwardingRunner>();
        m_runner = runner.get();
        Authorization::getInstance()->setRunner(std::move(runner));
        m_root = Paths::machinePath(QStringLiteral("/"));
        ASSERT_TRUE(m_kitHolder.isValid());
        m_kit = m_kitHolder.filePath(KRInstallLayout::kKitFolderName);
        makeKit(m_kit);
    }
    void TearDown() override { Authorization::getInstance()->setRunner(nullptr); }

    KRInstallSequence::Options options(int selectedAlias = 0, int usersWithRights = 1) const
    {
        KRInstallSequence::Options o;
        o.kitFolder = m_kit;
        o.selectedAlias = selectedAlias;
        o.usersWithRights = usersWithRights;
        return o;
    }

    // The kit's uninstaller is the real one; its runner the recording one.
    void useRealUninstallerInKit()
    {
        for (const auto& [built, inKit] :
             {std::pair{"/uninstaller/KavroUninstaller", "/bin/KavroUninstaller"},
              std::pair{"/installer/recording_root_runner", "/libexec/kavro-root-runner"}}) {
            QFile::remove(m_kit + QLatin1String(inKit));
            ASSERT_TRUE(
                QFile::copy(QStringLiteral(KAVRO_BINARY_DIR) + QLatin1String(built), m_kit + QLatin1String(inKit)));
        }
    }

    ForwardingRunner* m_runner = nullptr;
    QTemporaryDir m_kitHolder;
    QString m_kit;
    QString m_root;
};
