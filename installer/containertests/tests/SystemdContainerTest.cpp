// The suite as a user installs it on a Debian machine that systemd runs: a container boots
// systemd over this machine's own files (systemd-nspawn over a non-recursive bind of "/",
// its changes in a throwaway overlay, a network of its own, the host's heavy units masked),
// in a private mount namespace with its own /run/systemd. Inside, the real installer
// installs the kit made from this build's programs, the two units as installed run the
// daemons with their capabilities, no new privileges and their system call filter, a
// folder is backed up to the appliance simulator and restored through them, either unit
// restarted leaves both running, an upgrade by the installer sends only what changed after
// it, and the installed uninstaller removes the suite leaving no failed unit; the install,
// the upgrade and the uninstall print nothing that tells of a failure, and the service logs
// no error as the suite stops it (ContainerInside.cc). What came of each step is
// read from the results it wrote, never from the journal: under the units' filter a denied
// call fails quietly.
#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "testing/ChildProcess.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace {

const QString kNspawn = QStringLiteral("/usr/bin/systemd-nspawn");
const QString kUnshare = QStringLiteral("/usr/bin/unshare");
// Where the test's folder appears inside the container (its /tmp is a tmpfs of its own).
const QString kInside = QStringLiteral("/kavro-container");
const QString kTestUnit = QStringLiteral("kavro-container-test.service");
// The host's units that a boot would start and the test has no use for.
const QStringList kMasked = {
    QStringLiteral("timers.target"),         QStringLiteral("postgresql.service"),
    QStringLiteral("apt-daily.service"),     QStringLiteral("apt-daily-upgrade.service"),
    QStringLiteral("man-db.service"),        QStringLiteral("e2scrub_all.service"),
    QStringLiteral("e2scrub_reap.service"),  QStringLiteral("fstrim.service"),
    QStringLiteral("systemd-timesyncd.service"), QStringLiteral("console-getty.service"),
};

bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QByteArray readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// With --keep-unit, systemd-nspawn puts the container and itself in control groups below the
// test's own ("payload", "supervisor"); where no systemd of the host's takes them away with a
// unit, they go once empty.
void removeContainerControlGroups()
{
    for (const QByteArray& line : readText(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() != 3)
            continue;
        QString hierarchy;
        if (fields[0] == "0")
            hierarchy = QFileInfo::exists(QStringLiteral("/sys/fs/cgroup/unified")) ? QStringLiteral("/sys/fs/cgroup/unified")
                                                                                   : QStringLiteral("/sys/fs/cgroup");
        else if (fields[1] == "name=systemd")
            hierarchy = QStringLiteral("/sys/fs/cgroup/systemd");
        else
            continue;
        const QString own = hierarchy + QString::fromUtf8(fields[2] == "/" ? QByteArray() : fields[2]);
        for (const char* group : {"/payload/init.scope", "/payload", "/supervisor"})
            ::rmdir(QFile::encodeName(own + QLatin1String(group)).constData());
    }
}

}

TEST(SystemdContainer, TheInstalledSuiteBacksUpAndRestoresThroughItsUnits)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: a mount namespace and a container";
    if (::access(QFile::encodeName(kNspawn).constData(), X_OK) != 0)
        GTEST_SKIP() << "no " << kNspawn.toStdString() << " (systemd-container)";
    if (!ChildProcess::reachableByOtherUsers(QStringLiteral(KAVRO_BINARY_DIR)))
        GTEST_SKIP() << "the build folder cannot be reached by another user (the console user's client runs from it)";
    if (ChildProcess::run(kUnshare, {"-m", "--propagation", "private", "--", "/usr/bin/true"}, testBudget(30000)) != 0)
        GTEST_SKIP() << "no right to make a mount namespace";

    const QString work = Paths::machinePath(QStringLiteral("/container"));
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/root")));
    // The install kit, from this build's own programs.
    QByteArray said;
    ASSERT_EQ(ChildProcess::run(QStringLiteral("cmake"),
                                {"--install", QStringLiteral(KAVRO_BINARY_DIR), "--prefix", work + QStringLiteral("/kit")},
                                testBudget(300000), &said),
              0)
        << said.constData();

    // The boot's only job: the part inside, then the end of the container, whatever came of it.
    ASSERT_TRUE(writeText(work + QLatin1Char('/') + kTestUnit,
                          QStringLiteral("[Unit]\n"
                                         "Description=Kavro's install, backup, restore and uninstall\n"
                                         "SuccessAction=poweroff-force\n"
                                         "FailureAction=poweroff-force\n"
                                         "\n"
                                         "[Service]\n"
                                         // Started, not waited for: the boot ends, and the system
                                         // tells whether it runs or is degraded.
                                         "Type=exec\n"
                                         "Environment=QT_QPA_PLATFORM=offscreen\n"
                                         "ExecStart=\"%1\" \"%2\" \"%2/kit\"\n"
                                         "StandardOutput=file:%2/inside.log\n"
                                         "StandardError=inherit\n"
                                         "RuntimeMaxSec=%3\n")
                              .arg(QStringLiteral(KAVRO_BINARY_DIR "/installer/kavro-container-inside"), kInside,
                                   testBudgetSeconds(540))
                              .toUtf8()));
    // In a mount namespace of its own: the container's root is "/" without the mounts on it,
    // and systemd-nspawn finds no systemd of the host's in /run/systemd.
    QStringList boot = {kNspawn,
                        "--quiet",
                        "--directory=" + work + "/root",
                        "--volatile=overlay",
                        "--private-network",
                        "--register=no",
                        "--keep-unit",
                        "--bind=" + work + ":" + kInside,
                        // The program inside and the rig's simulator come from this tree, which may lie
                        // below /tmp, a tmpfs of the container's own.
                        QStringLiteral("--bind-ro=" KAVRO_SOURCE_DIR),
                        QStringLiteral("--bind=" KAVRO_BINARY_DIR),
                        "--bind-ro=" + work + "/" + kTestUnit + ":/etc/systemd/system/" + kTestUnit,
                        "--boot",
                        "systemd.unit=" + kTestUnit,
                        // Who is at the console, for the daemons as the test rig tells its own: the
                        // user whose folder is backed up.
                        "systemd.setenv=KAVRO_CONSOLE_USER=ann:4711:4711",
                        "systemd.show_status=error"};
    for (const QString& unit : kMasked)
        boot << "systemd.mask=" + unit;
    QString quoted;
    for (const QString& word : boot)
        quoted += " '" + word + "'";
    const QByteArray script = QStringLiteral("set -e\n"
                                             "mount --make-rprivate /\n"
                                             "mount --bind / '%1/root'\n"
                                             "if [ -d /run/systemd ]; then mount -t tmpfs tmpfs /run/systemd;\n"
                                             "else mount -t tmpfs tmpfs /run; mkdir /run/systemd; fi\n"
                                             "exec%2\n")
                                  .arg(work, quoted)
                                  .toUtf8();
    ASSERT_TRUE(writeText(work + QStringLiteral("/boot.sh"), script));

    ChildProcess container;
    ChildProcess::Options options;
    options.killedWithTheTest = true;
    options.errors = ChildProcess::Stream::Read;
    options.input = false;
    ASSERT_TRUE(container.start(kUnshare, {"-m", "--propagation", "private", "--", "/bin/sh", work + "/boot.sh"}, options));
    QByteArray console;
    const bool ended = waitFor(
        [&] {
            console += container.readAvailable();
            return !container.isRunning();
        },
        testBudget(600000));
    console += container.readAvailable();
    if (!ended)
        container.terminate();
    removeContainerControlGroups();
    const QString results = QString::fromUtf8(readText(work + QStringLiteral("/results.txt")));
    const std::string report = "console:\n" + console.right(4000).toStdString() + "\nerrors:\n" +
                               container.readErrors().right(4000).toStdString() + "\ninside:\n" +
                               readText(work + QStringLiteral("/inside.log")).right(8000).toStdString() +
                               "\nservice log:\n" +
                               readText(work + QStringLiteral("/logs/KavroService.log")).right(12000).toStdString();
    ASSERT_TRUE(ended) << "the container did not end\n" << report;

    // Every step passed, down to the last one.
    const QStringList lines = results.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^FAIL"))), QStringList()) << report;
    for (const char* step : {"install", "no status item of root's", "com.kavro.KavroService.service capabilities",
                             "com.kavro.KavroMonitor.service system call filter", "session", "echo requests",
                             "backed up", "restored latest", "restored private/diary.txt",
                             "com.kavro.KavroService.service restarted, both active",
                             "com.kavro.KavroMonitor.service restarted, both active", "upgrade",
                             "after the upgrade only the changed file is sent", "the install printed no failure",
                             "the upgrade printed no failure", "uninstall", "the uninstall printed no failure",
                             "the service logged no error as the upgrade stopped it",
                             "the service logged no error as the uninstall stopped it",
                             "com.kavro.KavroMonitor.service removed", "no failed unit after the uninstall",
                             "no daemon's notification socket after the uninstall",
                             "system running after the uninstall"})
        EXPECT_TRUE(lines.contains(QStringLiteral("PASS ") + QLatin1String(step))) << step << "\n" << report;
}
