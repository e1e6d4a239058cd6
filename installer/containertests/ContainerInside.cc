// The part of the systemd container test that runs inside the container, started by systemd
// as the only job of the boot. As a user would: installs the kit with the installer's wizard
// (clicked through offscreen, as root, so that it asks for no password), lets the installed
// units start the daemons, backs a folder up to the appliance simulator and restores it
// through them, restarts each unit, upgrades the suite with the installer and changes one
// file, then removes the suite with the installed uninstaller. Nothing is taken from the
// journal: each check looks at what came of it (what the programs printed, the daemons'
// logs), and writes one line to the results file.
//
//   kavro-container-inside WORK KIT
//      WORK  the folder shared with the test outside (results.txt, the data folders)
//      KIT   the folder that holds the installer's Kit, as `cmake --install` makes it
#include "installer/ui/InstallerController.h"
#include "installer/ui/KRAlertPanel.h"
#include "installer/ui/KRInstallerTexts.h"
#include "platform/Authorization.h"
#include "platform/ProcessTable.h"
#include "privileged/RootAuthorization.h"
#include "testing/ChildProcess.h"
#include "testing/LoopbackNetwork.h"
#include "testing/WaitFor.h"
#include "testing/endtoend/BackupRig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

const QStringList kUnits = {QStringLiteral("com.kavro.KavroService.service"),
                            QStringLiteral("com.kavro.KavroMonitor.service")};
// What the daemons' units keep of root's capabilities (CAP_CHOWN, CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_FSETID, CAP_NET_RAW, CAP_SYS_NICE).
constexpr quint64 kUnitCapabilities = (1ull << 0) | (1ull << 1) | (1ull << 2) | (1ull << 3) | (1ull << 4) |
                                      (1ull << 13) | (1ull << 23);
// The console user, who backs up a folder of their own and restores it: a user without an
// account (the rig names it "ann").
constexpr uid_t kOwner = 4711;

class Results {
public:
    explicit Results(const QString& path) : m_file(path) { m_file.open(QIODevice::WriteOnly | QIODevice::Truncate); }

    bool check(const char* name, bool passed, const QString& detail = {})
    {
        const QString line = QStringLiteral("%1 %2%3\n")
                                 .arg(passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"), QLatin1String(name),
                                      passed || detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
        m_file.write(line.toUtf8());
        m_file.flush();
        std::fputs(line.toUtf8().constData(), stdout);
        std::fflush(stdout);
        m_failed = m_failed || !passed;
        return passed;
    }
    bool failed() const { return m_failed; }

private:
    QFile m_file;
    bool m_failed = false;
};

QString run(const QString& program, const QStringList& arguments, int* status = nullptr)
{
    QByteArray output;
    const int code = ChildProcess::run(program, arguments, 120000, &output);
    if (status)
        *status = code;
    return QString::fromUtf8(output).trimmed();
}

QString systemctl(const QStringList& arguments)
{
    return run(QStringLiteral("/usr/bin/systemctl"), arguments);
}

// A field of /proc/<pid>/status.
QString statusField(const QString& pid, const QString& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field.toLatin1() + ':'))
            return QString::fromLatin1(line.mid(field.size() + 1)).trimmed();
    }
    return {};
}

// A counter of the "IcmpMsg" lines of /proc/net/snmp (this network's own): 0 when absent.
qint64 icmpCounter(const QString& name)
{
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = snmp.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("IcmpMsg:") || !lines[i + 1].startsWith("IcmpMsg:"))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        const qsizetype at = names.indexOf(name.toLatin1());
        return at >= 0 && at < values.size() ? values[at].toLongLong() : 0;
    }
    return 0;
}

template <class T>
T* control(QWidget* window, const QString& accessibleName)
{
    for (T* widget : window->findChildren<T*>()) {
        if (widget->accessibleName() == accessibleName && widget->isVisible() && widget->isEnabled())
            return widget;
    }
    return nullptr;
}

bool click(QWidget* window, const QString& name)
{
    auto* button = control<QAbstractButton>(window, name);
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    return true;
}

struct Entry {
    QString path;
    mode_t mode;
    QByteArray content; // a link's target for a link
    bool link = false;
};

// The folder to back up: a user's files with their own modes, a folder and a link.
const QList<Entry>& dataEntries()
{
    static const QList<Entry> entries = {
        {QStringLiteral("letter.txt"), 0640, "Dear appliance,\n"},
        {QStringLiteral("run.sh"), 0750, "#!/bin/sh\necho run\n"},
        {QStringLiteral("private/diary.txt"), 0600, "kept to myself\n"},
        {QStringLiteral("shared/notes.txt"), 0644, "for everyone\n"},
        {QStringLiteral("latest"), 0777, "letter.txt", true},
    };
    return entries;
}

bool makeData(const QString& folder)
{
    for (const QString& sub : {QString(), QStringLiteral("/private"), QStringLiteral("/shared")}) {
        if (!QDir().mkpath(folder + sub) || ::chown(QFile::encodeName(folder + sub).constData(), kOwner, kOwner) != 0 ||
            ::chmod(QFile::encodeName(folder + sub).constData(), sub == QLatin1String("/private") ? 0700 : 0755) != 0)
            return false;
    }
    for (const Entry& entry : dataEntries()) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + entry.path);
        if (entry.link) {
            if (::symlink(entry.content.constData(), path.constData()) != 0 ||
                ::lchown(path.constData(), kOwner, kOwner) != 0)
                return false;
            continue;
        }
        QFile file(QFile::decodeName(path));
        if (!file.open(QIODevice::WriteOnly) || file.write(entry.content) != entry.content.size())
            return false;
        file.close();
        if (::chown(path.constData(), kOwner, kOwner) != 0 || ::chmod(path.constData(), entry.mode) != 0)
            return false;
    }
    return true;
}

// A link's target as it is written, not resolved.
QByteArray linkText(const QString& path)
{
    char target[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return length < 0 ? QByteArray() : QByteArray(target, length);
}

// How a restored entry differs from its original; empty when it does not.
QString difference(const QString& original, const QString& restored)
{
    struct stat was {}, is {};
    if (::lstat(QFile::encodeName(original).constData(), &was) != 0)
        return QStringLiteral("no original");
    if (::lstat(QFile::encodeName(restored).constData(), &is) != 0)
        return QStringLiteral("not restored");
    if (S_ISLNK(was.st_mode) != S_ISLNK(is.st_mode))
        return QStringLiteral("not a link where the original is one, or the other way");
    if (S_ISLNK(was.st_mode)) {
        if (linkText(original) != linkText(restored))
            return QStringLiteral("a link to %1").arg(QString::fromUtf8(linkText(restored)));
    } else {
        QFile a(original), b(restored);
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
            return QStringLiteral("other contents");
        if ((was.st_mode & 07777) != (is.st_mode & 07777))
            return QStringLiteral("mode %1 instead of %2").arg(is.st_mode & 07777, 0, 8).arg(was.st_mode & 07777, 0, 8);
    }
    // A link is restored as the service makes it, root's: only its target counts.
    if (!S_ISLNK(was.st_mode) && (was.st_uid != is.st_uid || was.st_gid != is.st_gid))
        return QStringLiteral("owner %1:%2 instead of %3:%4").arg(is.st_uid).arg(is.st_gid).arg(was.st_uid).arg(was.st_gid);
    return {};
}

// Installs the kit as a user would: the wizard clicked through, Install pressed. The install
// ended on the last page without an alert.
bool installWithTheWizard(const QString& kit, QStringList& alerts)
{
    InstallerController controller(kit);
    if (!controller.splashWindowDidClose())
        return false;
    QWidget* window = controller.window();
    window->show();
    bool clicked = true;
    for (int page = 0; page < InstallerController::Summary; ++page) {
        if (page == InstallerController::License)
            clicked = clicked && click(window, QStringLiteral("Accept the licence"));
        clicked = clicked && click(window, QStringLiteral("Continue"));
    }
    clicked = clicked && click(window, QStringLiteral("Install"));
    return clicked && controller.selectedTab() == InstallerController::Finish && alerts.isEmpty();
}

// Both units active, each with the same process for a few seconds: neither is in a cycle of
// ends and restarts. What they were last seen as otherwise.
bool unitsSteady(QString* seen)
{
    QString previous;
    QElapsedTimer unchanged;
    const bool steady = waitFor(
        [&] {
            QString now;
            for (const QString& unit : kUnits)
                now += systemctl({QStringLiteral("show"), QStringLiteral("-p"), QStringLiteral("ActiveState"),
                                  QStringLiteral("-p"), QStringLiteral("MainPID"), unit})
                           .replace(QLatin1Char('\n'), QLatin1Char(' ')) +
                       QLatin1Char(';');
            const bool running = !now.contains(QStringLiteral("MainPID=0")) &&
                                 now.count(QStringLiteral("ActiveState=active")) == kUnits.size();
            if (!running || now != previous)
                unchanged.start();
            previous = now;
            return running && unchanged.elapsed() >= 5000;
        },
        testBudget(90000));
    *seen = previous;
    return steady;
}

// How many versions of each file the appliance holds for the share.
QMap<QString, int> versionCounts(BackupRig& rig, const QString& shareId)
{
    QMap<QString, int> counts;
    for (const QJsonObject& event : rig.simulator().storageEvents()) {
        if (event.value(QStringLiteral("event")).toString() == QLatin1String("version") &&
            event.value(QStringLiteral("share")).toString() == shareId)
            ++counts[event.value(QStringLiteral("relpath")).toString()];
    }
    return counts;
}

QString countsText(const QMap<QString, int>& counts)
{
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    return parts.join(QStringLiteral(", "));
}

// The size of a file now: where what is written to it from here on starts.
qint64 sizeOf(const QString& path)
{
    return QFileInfo(path).size();
}

// The lines written to a file from the offset on that the filter picks.
QStringList linesSince(const QString& path, qint64 from, const std::function<bool(const QByteArray&)>& picked)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return {QStringLiteral("cannot read %1").arg(path)};
    QStringList lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (picked(line))
            lines << QString::fromUtf8(line);
    }
    return lines;
}

// A printed line that tells of a failure; the results' own lines aside.
bool tellsOfFailure(const QByteArray& line)
{
    return !line.startsWith("PASS ") && !line.startsWith("FAIL ") &&
           (line.contains("Failed") || line.contains("failed") || line.contains("ERROR"));
}

// What one run of the service logged at error level from the offset of its log on, until
// the service started again: an ordinary stop logs none.
QStringList serviceErrorsOfOneRun(const QString& log, qint64 from)
{
    bool startedAgain = false;
    return linesSince(log, from, [&startedAgain](const QByteArray& line) {
        startedAgain = startedAgain || line.contains("Kavro Service started from");
        return !startedAgain && (line.startsWith("ERROR") || line.startsWith("FATAL"));
    });
}

// The daemons' logs go with the container: a copy stays in the shared folder.
void keepLogs(const QString& work)
{
    ChildProcess::run(QStringLiteral("/usr/bin/cp"), {QStringLiteral("-a"), QStringLiteral("/var/log/kavro"),
                                                     work + QStringLiteral("/logs")},
                      60000);
}

int inside(const QString& work, const QString& kit)
{
    Results results(work + QStringLiteral("/results.txt"));
    QStringList alerts;
    setAlertPanelHandler([&](const KRAlertRequest& alert) {
        alerts << alert.title + QStringLiteral(" | ") + alert.message;
        return 1;
    });

    // This program's output, which the programs it starts share.
    const QString output = work + QStringLiteral("/inside.log");
    const QString serviceLog = QStringLiteral("/var/log/kavro/KavroService.log");
    QString reason;
    BackupRig rig{QStringLiteral(KAVRO_BINARY_DIR), QStringLiteral(KAVRO_SOURCE_DIR)};
    // The console user's home and the runtime folder a login gives them.
    const QString home = work + QStringLiteral("/ann");
    const QString runtime = QStringLiteral("/run/user/%1").arg(kOwner);
    for (const QString& folder : {home, runtime}) {
        if (!results.check(qPrintable(QStringLiteral("folder %1").arg(folder)),
                           QDir().mkpath(folder) && ::chown(QFile::encodeName(folder).constData(), kOwner, kOwner) == 0 &&
                               ::chmod(QFile::encodeName(folder).constData(), 0700) == 0))
            return 1;
    }
    rig.setConsoleUser(kOwner, home);
    if (!results.check("network", LoopbackNetwork::configure(&reason), reason) ||
        !results.check("appliance", rig.startAppliance(&reason), reason))
        return 1;

    // The install, as the installer program sets it up: the kit's runner, started directly.
    RootAuthorization::getInstance()->setForm(RootAuthorization::InstallerForm);
    Authorization::getInstance()->setRunner(std::make_unique<Authorization::ProcessRunner>(
        QFile::encodeName(kit + QStringLiteral("/Kit/libexec/kavro-root-runner")), QByteArray()));
    qint64 printedBefore = sizeOf(output);
    if (!results.check("install", installWithTheWizard(kit, alerts), alerts.join(QLatin1Char('\n'))))
        return 1;
    // The installer, the uninstallers, the runners and the tools they run share this
    // program's output.
    QStringList printed = linesSince(output, printedBefore, tellsOfFailure);
    results.check("the install printed no failure", printed.isEmpty(), printed.join(QLatin1Char('\n')));
    // The installer ran as root: the status item it starts is the console user's, never root's
    // (that user has no account here, so it starts none).
    QList<ProcessTable::Process> statusItems;
    int error = 0;
    ProcessTable::processesNamed(QByteArrayLiteral("KavroStatusItem"), &statusItems, &error);
    QStringList rootItems;
    for (const ProcessTable::Process& item : statusItems) {
        if (item.realUid == 0)
            rootItems << QString::number(item.pid);
    }
    results.check("no status item of root's", error == 0 && rootItems.isEmpty(), rootItems.join(QLatin1Char(' ')));

    // The units as installed run the daemons, hardened: looked at once both run steadily, not
    // in the moment between systemd's start of a process and its program's, before the unit's
    // limits are in force.
    QString seenAfterInstall;
    results.check("units steady after the install", unitsSteady(&seenAfterInstall), seenAfterInstall);
    for (const QString& unit : kUnits) {
        const QString active = systemctl({QStringLiteral("is-active"), unit});
        results.check(qPrintable(QStringLiteral("%1 active").arg(unit)), active == QLatin1String("active"), active);
        const QString pid = systemctl({QStringLiteral("show"), QStringLiteral("-p"), QStringLiteral("MainPID"),
                                       QStringLiteral("--value"), unit});
        bool numeric = false;
        const quint64 capabilities = statusField(pid, QStringLiteral("CapEff")).toULongLong(&numeric, 16);
        results.check(qPrintable(QStringLiteral("%1 capabilities").arg(unit)), numeric && capabilities == kUnitCapabilities,
                      QStringLiteral("CapEff %1 of pid %2").arg(capabilities, 0, 16).arg(pid));
        results.check(qPrintable(QStringLiteral("%1 without new privileges").arg(unit)),
                      statusField(pid, QStringLiteral("NoNewPrivs")) == QLatin1String("1"));
        results.check(qPrintable(QStringLiteral("%1 system call filter").arg(unit)),
                      statusField(pid, QStringLiteral("Seccomp")) == QLatin1String("2"));
    }

    if (!results.check("daemons serve", rig.startClientOfInstalledDaemons(&reason), reason) ||
        !results.check("session", rig.waitForSession(testBudget(180000), &reason), reason))
        return 1;
    // The service's echo requests to the appliance went out and were answered: a denied
    // socket or send fails quietly under the units' filter, so the counters tell.
    const qint64 requests = icmpCounter(QStringLiteral("OutType8"));
    const qint64 replies = icmpCounter(QStringLiteral("InType0"));
    results.check("echo requests", requests > 0 && replies > 0,
                  QStringLiteral("sent %1, replies %2").arg(requests).arg(replies));

    // Backup and restore of a user's folder.
    const QString source = home + QStringLiteral("/Documents");
    const QString target = home + QStringLiteral("/Restored");
    if (!results.check("data folder", makeData(source)))
        return 1;
    if (!results.check("add folder", rig.runClient({QStringLiteral("add-folder"), source}) == 0))
        return 1;
    const bool stored = rig.waitUntil(
        [&] {
            const QString share = rig.backupOf(source).shareId;
            return !share.isEmpty() && rig.simulator().storedFiles(share).size() >= dataEntries().size();
        },
        testBudget(120000));
    if (!results.check("backed up", stored,
                       QStringList(rig.simulator().storedFiles(rig.backupOf(source).shareId).keys()).join(QLatin1Char(','))))
        return 1;
    const BackupRig::Backup backup = rig.backupOf(source);
    if (!results.check("restore ordered", rig.runClient({QStringLiteral("restore-folder"), backup.shareId, backup.monitorId,
                                                         QString(), target}) == 0))
        return 1;
    const bool restored = rig.waitUntil(
        [&] {
            for (const Entry& entry : dataEntries()) {
                struct stat st {};
                if (::lstat(QFile::encodeName(target + QLatin1Char('/') + entry.path).constData(), &st) != 0)
                    return false;
            }
            return true;
        },
        testBudget(120000));
    results.check("restored", restored);
    for (const Entry& entry : dataEntries()) {
        const QString problem = difference(source + QLatin1Char('/') + entry.path, target + QLatin1Char('/') + entry.path);
        results.check(qPrintable(QStringLiteral("restored %1").arg(entry.path)), problem.isEmpty(), problem);
    }
    for (const QString& folder : {QStringLiteral("private"), QStringLiteral("shared")}) {
        struct stat was {}, is {};
        const bool same = ::lstat(QFile::encodeName(source + QLatin1Char('/') + folder).constData(), &was) == 0 &&
                          ::lstat(QFile::encodeName(target + QLatin1Char('/') + folder).constData(), &is) == 0 &&
                          was.st_uid == is.st_uid && was.st_gid == is.st_gid;
        results.check(qPrintable(QStringLiteral("restored folder %1's owner").arg(folder)), same,
                      QStringLiteral("%1:%2 instead of %3:%4").arg(is.st_uid).arg(is.st_gid).arg(was.st_uid).arg(was.st_gid));
    }

    // Either daemon restarted on its own: the other one ends with it and comes back, and both
    // run on.
    for (const QString& unit : kUnits) {
        int status = -1;
        run(QStringLiteral("/usr/bin/systemctl"), {QStringLiteral("restart"), unit}, &status);
        QString seen;
        results.check(qPrintable(QStringLiteral("%1 restarted, both active").arg(unit)), status == 0 && unitsSteady(&seen),
                      QStringLiteral("status %1: %2").arg(status).arg(seen));
    }

    // An upgrade by the installer over the installed suite, then one file changed: the
    // appliance gets that file's new version and nothing else.
    const QMap<QString, int> before = versionCounts(rig, backup.shareId);
    alerts.clear();
    // The upgrade stops the daemons as the suite stops them, then starts the new ones.
    qint64 serviceLogBefore = sizeOf(serviceLog);
    printedBefore = sizeOf(output);
    const bool upgraded = installWithTheWizard(kit, alerts);
    printed = linesSince(output, printedBefore, tellsOfFailure);
    results.check("the upgrade printed no failure", printed.isEmpty(), printed.join(QLatin1Char('\n')));
    QStringList errors = serviceErrorsOfOneRun(serviceLog, serviceLogBefore);
    results.check("the service logged no error as the upgrade stopped it", errors.isEmpty(),
                  errors.join(QLatin1Char('\n')));
    if (!results.check("upgrade", upgraded, alerts.join(QLatin1Char('\n'))) ||
        !results.check("daemons serve after the upgrade", rig.startClientOfInstalledDaemons(&reason), reason) ||
        !results.check("session after the upgrade", rig.waitForSession(testBudget(180000), &reason), reason))
        return 1;
    {
        QFile letter(source + QStringLiteral("/letter.txt"));
        results.check("letter changed", letter.open(QIODevice::Append) && letter.write("Yours,\nann\n") > 0);
    }
    QMap<QString, int> expected = before;
    ++expected[QStringLiteral("letter.txt")];
    const bool changedSent = rig.waitUntil(
        [&] { return versionCounts(rig, backup.shareId).value(QStringLiteral("letter.txt")) >= expected.value(QStringLiteral("letter.txt")); },
        testBudget(120000));
    // What a whole upload after the upgrade would send comes with or before the change; a
    // few seconds more let anything late show.
    rig.waitUntil([] { return false; }, testBudget(5000));
    const QMap<QString, int> after = versionCounts(rig, backup.shareId);
    results.check("after the upgrade only the changed file is sent", changedSent && after == expected,
                  QStringLiteral("before: %1; after: %2").arg(countsText(before), countsText(after)));

    // The installed uninstaller removes the suite; the units are gone with it.
    int status = -1;
    serviceLogBefore = sizeOf(serviceLog);
    printedBefore = sizeOf(output);
    const QString said = run(QStringLiteral("/opt/kavro/bin/KavroUninstaller"), {QStringLiteral("noUI")}, &status);
    results.check("uninstall", status == 0, QStringLiteral("status %1: %2").arg(status).arg(said));
    printed = linesSince(output, printedBefore, tellsOfFailure);
    for (const QString& line : said.split(QLatin1Char('\n'))) {
        if (tellsOfFailure(line.toUtf8()))
            printed << line;
    }
    results.check("the uninstall printed no failure", printed.isEmpty(), printed.join(QLatin1Char('\n')));
    errors = serviceErrorsOfOneRun(serviceLog, serviceLogBefore);
    results.check("the service logged no error as the uninstall stopped it", errors.isEmpty(),
                  errors.join(QLatin1Char('\n')));
    results.check("programs removed", !QFileInfo::exists(QStringLiteral("/opt/kavro")));
    for (const QString& unit : kUnits) {
        results.check(qPrintable(QStringLiteral("%1 removed").arg(unit)),
                      !QFileInfo::exists(QStringLiteral("/etc/systemd/system/") + unit) &&
                          systemctl({QStringLiteral("is-active"), unit}) != QLatin1String("active"));
    }
    // Nothing failed on the way out: no unit is listed as failed, and the system runs rather
    // than being degraded.
    const QString failed = systemctl({QStringLiteral("list-units"), QStringLiteral("--failed"), QStringLiteral("--plain"),
                                      QStringLiteral("--no-legend")});
    results.check("no failed unit after the uninstall", failed.isEmpty(), failed);
    // The daemons, stopped by their units through every restart, the upgrade and the
    // uninstall, leave no notification socket of theirs behind.
    const QStringList sockets =
        QDir(QStringLiteral("/run/kavro/notifications")).entryList(QDir::System | QDir::NoDotAndDotDot);
    results.check("no daemon's notification socket after the uninstall", sockets.isEmpty(),
                  sockets.join(QLatin1Char(' ')));
    const QString state = systemctl({QStringLiteral("is-system-running")});
    results.check("system running after the uninstall", state == QLatin1String("running"),
                  QStringLiteral("%1; failed: %2").arg(state, failed));
    return results.failed() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kavro-container-inside WORK KIT\n");
        return 2;
    }
    loadInstallerTexts();
    application.setQuitOnLastWindowClosed(false);
    const QString work = QString::fromLocal8Bit(argv[1]);
    const int status = inside(work, QString::fromLocal8Bit(argv[2]));
    keepLogs(work);
    return status;
}
