/*
 * Runs the backup service end to end against a simulated appliance. start() enters a network of
 * its own, starts the simulator and a discovery responder, installs the plug-ins, then starts the
 * monitor, the service and a client that prints events as JSON lines. waitUntil() is the loop the
 * waits on conditions go through: it moves the client's output into m_events, tests the condition,
 * and gives up early when a daemon has ended. The methods that kill or stop a daemon set
 * m_daemonsMayEnd so that this end is not taken for a crash, and startDaemons() clears it again.
 * The rest looks at the outcome, in the appliance's state and the history database, and makes
 * folders of files to back up.
 */
#include "testing/endtoend/BackupRig.h"

#include "core/util/KRConstants.h"
#include "core/util/KRLoggerCfg.h"
#include "platform/FileCatalog.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/ipc/Connection.h"
#include "service/core/ServiceConfig.h"
#include "service/protocol/SessionFactoryServlet.h"
#include "testing/WaitFor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <unistd.h>

namespace {

// The simulator's script, the service's configuration, the discovery answers and the name of the
// history database all use this one serial; they have to agree for the service to find its
// appliance.
const QString kSerial = QStringLiteral("SIM-0042");
const QByteArray kApplianceKey = QByteArray::fromHex("a0b1c2d3e4f5061728394a5b6c7d8e9f");
// This name goes both into the environment variable of announceConsoleUser() and into the
// service's configuration, so the two must stay the same.
const QString kConsoleUser = QStringLiteral("ann");

bool serving(const QString& name)
{
    return Connection::connectionWithRegisteredName(name) != nullptr;
}

// The level a daemon logs at: info for the tests, so that their logs tell what happened.
bool setLogLevel(const QString& program, int level)
{
    const QString folder = Paths::location(Paths::DaemonLogFolder);
    QDir().mkpath(folder);
    // Going through whole seconds since the epoch leaves no milliseconds in the date.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    // The file is named after the program: for KavroService it is KavroServiceLogLevel.plist, in
    // the daemons' log folder.
    return PropertyList::writeFile(folder + QLatin1Char('/') + program + QStringLiteral("LogLevel.plist"),
                                   QVariantMap{{kDate, now}, {kLogLevel, level}}, 0644);
}

// The discovery responder ends when its input closes.
ChildProcess::Options withInput()
{
    ChildProcess::Options options;
    options.input = true;
    return options;
}

// The daemons log to their files; their errors (and the sanitizers' reports) show in the test's.
ChildProcess::Options outputDiscarded()
{
    ChildProcess::Options options;
    options.output = ChildProcess::Stream::Discard;
    return options;
}

} // namespace

BackupRig::BackupRig(const QString& binaryFolder, const QString& sourceFolder)
    : m_binaries(binaryFolder), m_sources(sourceFolder)
{
}

BackupRig::~BackupRig()
{
    // The client and the daemons first, while the appliance still answers.
    m_client.reset();
    // The pointers may be null when start() failed midway; reset() then does nothing, so the same
    // order serves a half-started rig.
    m_service.reset();
    m_monitor.reset();
    m_discovery.reset();
    m_simulator.stop();
}

// Call this before start(): the daemons get the user from the environment variable set there. A
// later change reaches them at the next startDaemons(), and the clients at their next start.
void BackupRig::setConsoleUser(uid_t uid, const QString& home)
{
    m_consoleUid = uid;
    m_consoleHome = home;
}

// The runtime variable names the parent of the folder that Paths gives, so a folder
// /run/user/1000/app would yield /run/user/1000. The other variables are derived from the given
// home, not from the environment of the test, which runs as root.
QMap<QByteArray, QByteArray> BackupRig::userEnvironment(uid_t uid, const QString& home)
{
    const QByteArray native = QFile::encodeName(home);
    return {{"HOME", native},
            {"XDG_RUNTIME_DIR", QFile::encodeName(QFileInfo(Paths::userRuntimeFolder(uid)).path())},
            {"XDG_CONFIG_HOME", native + "/.config"},
            {"XDG_DATA_HOME", native + "/.local/share"},
            {"XDG_STATE_HOME", native + "/.local/state"}};
}

// The uid fills both numeric fields: uid 1000 gives ann:1000:1000. The variable is set in the
// test's own process, so this has to run before the daemons are started, as startAppliance() and
// startDaemons() do.
void BackupRig::announceConsoleUser() const
{
    // The console user, whom the service lets drive it: root unless set.
    qputenv("KAVRO_CONSOLE_USER", QStringLiteral("%1:%2:%2").arg(kConsoleUser).arg(m_consoleUid).toUtf8());
}

// With uid 0 the options come back unchanged. Otherwise the user's folders replace variables of
// the same name already in the options, while other entries stay.
ChildProcess::Options BackupRig::asConsoleUser(ChildProcess::Options options) const
{
    if (m_consoleUid == 0)
        return options;
    options.dropUid = m_consoleUid;
    const QMap<QByteArray, QByteArray> environment = userEnvironment(m_consoleUid, m_consoleHome);
    for (auto it = environment.begin(); it != environment.end(); ++it)
        options.environment.insert(it.key(), it.value());
    return options;
}

QString BackupRig::logFolder() const
{
    return Paths::location(Paths::DaemonLogFolder);
}

// Keeps warnings, errors and the lines that contain the text. An empty text is contained in every
// line, so it selects the whole log.
QString BackupRig::serviceLogExcerpt(const QString& text) const
{
    QFile log(logFolder() + QStringLiteral("/KavroService.log"));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("no service log in ") + logFolder();
    QStringList lines;
    while (!log.atEnd()) {
        const QString line = QString::fromUtf8(log.readLine()).trimmed();
        if (line.startsWith(QLatin1String("WARN")) || line.startsWith(QLatin1String("ERROR")) || line.contains(text))
            lines << line;
    }
    constexpr qsizetype kLines = 40;
    // Just the last 40 selected lines are shown: of 100, mid() starts at 60; with 40 or fewer it
    // starts at 0.
    return QStringLiteral("the service's log:\n") + lines.mid(qMax<qsizetype>(0, lines.size() - kLines)).join('\n');
}

// On failure the reason is set, and m_unavailableHere tells a machine that cannot host the rig (no
// root, no namespace, or the simulator says so) from a real fault. The steps stop at the first
// that fails. Their order matters: the plug-ins are in place before the monitor starts, and both
// daemons serve their names before the client is started.
bool BackupRig::start(QString* reason, const QJsonObject& storageSettings)
{
    if (::geteuid() != 0) {
        *reason = QStringLiteral("needs root for a network namespace and port 80");
        m_unavailableHere = true;
        return false;
    }
    if (!m_network.enter(reason)) {
        m_unavailableHere = true;
        return false;
    }
    // These settings come after enter(), so that they change the rig's network and not the
    // machine's. Each is one argument for sysctl -w, in its name=value form.
    for (const QString& setting : std::as_const(m_networkSettings)) {
        if (ChildProcess::run(QStringLiteral("sysctl"), {QStringLiteral("-q"), QStringLiteral("-w"), setting},
                              testBudget(10000)) != 0) {
            *reason = QStringLiteral("cannot set %1 in the rig's network").arg(setting);
            return false;
        }
    }
    return startAppliance(reason, storageSettings) && installPlugins(reason) && startMonitor(reason) &&
           startService(reason) && startEventClient(reason);
}

// The simulator starts first because the discovery answer written at the end carries its address.
// The configuration and the log levels are on disk before start() goes on to the daemons.
bool BackupRig::startAppliance(QString* reason, const QJsonObject& storageSettings)
{
    announceConsoleUser();
    const QJsonObject appliance{{"applianceInfo", m_applianceInfo}};
    if (!m_simulator.start(
            ApplianceSimulator::applianceScript(kSerial, kApplianceKey, SessionFactoryServlet::bootstrapKey(), appliance))) {
        *reason = m_simulator.failure();
        m_unavailableHere = m_simulator.isUnavailableHere();
        return false;
    }
    m_simulator.enableStorage(storageSettings);

    // As the appliance-key provisioning leaves it: the console user with the key. The
    // configuration of this rig's root, not the process's single instance, which keeps the
    // root it was first made under (a second rig in one process has a root of its own).
    ServiceConfig config(Paths::location(Paths::ProductSupportFolder));
    // The folder must exist before addUser() and addDromo() write the configuration in it.
    QDir().mkpath(QFileInfo(config.getFileName()).path());
    if (!config.addUser(kConsoleUser, QStringLiteral("5E55-ANN-GUID")) || !config.addDromo(kSerial, kApplianceKey, kConsoleUser)) {
        *reason = QStringLiteral("cannot write the service's configuration");
        return false;
    }
    config.setLastSelectedDromo(kSerial, kConsoleUser);
    if (!setLogLevel(QStringLiteral("KavroService"), m_daemonLogLevel)
        || !setLogLevel(QStringLiteral("KavroMonitor"), m_daemonLogLevel)) {
        *reason = QStringLiteral("cannot write the daemons' log levels");
        return false;
    }
    return startDiscovery(reason);
}

// For daemons that something else started. This method fills neither m_service nor m_monitor;
// while they are null, daemonThatEnded() has nothing to watch, so a wait lasts until its condition
// holds or its time is up, servicePid() gives 0, and the kill and stop methods send no signal.
bool BackupRig::startClientOfInstalledDaemons(QString* reason)
{
    const QString names[] = {QStringLiteral("KavroMonitorManager"), kKavroServiceConnectionName};
    if (!waitUntil([&] { return serving(names[0]) && serving(names[1]); }, testBudget(120000))) {
        *reason = QStringLiteral("the installed daemons do not serve their names");
        return false;
    }
    return startEventClient(reason);
}

bool BackupRig::installPlugins(QString* reason)
{
    // Where the installer puts them: the monitor's file-system watchers.
    const QString target = Paths::location(Paths::PluginsFolder);
    QDir().mkpath(target);
    const QDir built(m_binaries + QStringLiteral("/monitor/plugins"));
    for (const QString& name : built.entryList({QStringLiteral("*.so")}, QDir::Files)) {
        // QFile::copy() refuses to overwrite, so a plug-in left from an earlier installation has
        // to go first.
        QFile::remove(target + QLatin1Char('/') + name);
        if (!QFile::copy(built.filePath(name), target + QLatin1Char('/') + name)) {
            *reason = QStringLiteral("cannot install the plug-in %1").arg(name);
            return false;
        }
    }
    return true;
}

// The new object replaces and destroys the one the pointer held. After a failed start the pointer
// still holds the object that did not start, so a non-null pointer does not prove a running
// process.
bool BackupRig::startChild(std::unique_ptr<ChildProcess>& child, const QString& program, const QStringList& arguments,
                           const ChildProcess::Options& options, QString* reason)
{
    child = std::make_unique<ChildProcess>();
    if (!child->start(program, arguments, options)) {
        *reason = QStringLiteral("%1 did not start").arg(program);
        return false;
    }
    return true;
}

QString BackupRig::applianceSerial()
{
    return kSerial;
}

QJsonObject BackupRig::discoveryAnswer(const QString& serial, const QString& name, const QString& address)
{
    return {{"respType", "discover"},
            {"elements", QJsonObject{{"unique-id", serial}, {"human-name", name}, {"ip-address", address},
                                     {"protocol-version", "2.1"}}}};
}

bool BackupRig::writeDiscoveryDescription(const QJsonObject& description, QString* reason)
{
    // The responder reads the file at every request: it is replaced whole, never seen half written.
    QSaveFile file(m_discoveryFolder.filePath(QStringLiteral("description.json")));
    // The old description stays in place until commit() succeeds, so a failure here leaves the
    // responder with its previous answer.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(description).toJson()) < 0 || !file.commit()) {
        *reason = QStringLiteral("cannot write the discovery answer");
        return false;
    }
    return true;
}

// The rig's own appliance comes first in the list, even when turned off: it is then marked silent,
// not left out. The others follow in the given order. The file written here has an "appliances"
// array, where startDiscovery() writes a single answer.
bool BackupRig::setDiscoveredAppliances(const QList<QJsonObject>& others, bool rigApplianceTurnedOff, QString* reason)
{
    QJsonObject own = discoveryAnswer(kSerial, QStringLiteral("Basement"), m_simulator.address());
    if (rigApplianceTurnedOff)
        own.insert(QStringLiteral("silent"), true);
    QJsonArray appliances{own};
    for (const QJsonObject& other : others)
        appliances.append(other);
    return writeDiscoveryDescription({{"appliances", appliances}}, reason);
}

// The description is written after the restart because the simulator's address may be new. It
// lists the rig's appliance alone, so others set earlier with setDiscoveredAppliances() are
// dropped.
bool BackupRig::moveAppliance(QString* reason)
{
    if (!m_simulator.restartElsewhere()) {
        *reason = m_simulator.failure();
        return false;
    }
    return setDiscoveredAppliances({}, false, reason);
}

// Reads the responder's record, one JSON object a line. With no record yet the list is empty.
// Blank lines, such as the piece after the last newline, are skipped; a line without a string
// payload gives an empty entry.
QStringList BackupRig::discoveryDatagrams() const
{
    QStringList payloads;
    QFile record(m_discoveryFolder.filePath(QStringLiteral("record.jsonl")));
    if (!record.open(QIODevice::ReadOnly))
        return payloads;
    for (const QByteArray& line : record.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            payloads.append(QJsonDocument::fromJson(line).object().value("payload").toString());
    return payloads;
}

bool BackupRig::startDiscovery(QString* reason)
{
    // The description must exist before the responder is started with its path.
    if (!writeDiscoveryDescription(discoveryAnswer(kSerial, QStringLiteral("Basement"), m_simulator.address()), reason))
        return false;
    const QString description = m_discoveryFolder.filePath(QStringLiteral("description.json"));
    QStringList arguments{m_sources + QStringLiteral("/testing/appliance/discovery.py"), QStringLiteral("--description"),
                          description, QStringLiteral("--record"),
                          m_discoveryFolder.filePath(QStringLiteral("record.jsonl"))};
    if (m_announceInterval > 0)
        arguments << QStringLiteral("--announce-every") << QString::number(m_announceInterval);
    if (!startChild(m_discovery, QStringLiteral("python3"), arguments, withInput(), reason))
        return false;
    // The start of the process is not enough: the responder prints READY, and until then the rig
    // does not go on to the daemons that may ask it.
    if (m_discovery->readLine(testBudget(30000)).trimmed() != "READY") {
        *reason = QStringLiteral("the discovery responder did not start");
        return false;
    }
    return true;
}

bool BackupRig::startMonitor(QString* reason)
{
    return startChild(m_monitor, m_binaries + QStringLiteral("/monitor/KavroMonitor"), {}, outputDiscarded(), reason)
        && waitUntilServing(*m_monitor, QStringLiteral("KavroMonitorManager"), reason);
}

bool BackupRig::startService(QString* reason)
{
    return startChild(m_service, m_binaries + QStringLiteral("/service/KavroService"), {}, outputDiscarded(), reason)
        && waitUntilServing(*m_service, kKavroServiceConnectionName, reason);
}

// The condition also holds once the daemon has ended, and waitUntil() tests it before it looks for
// ended daemons. So an early death of this daemon reaches the caller as a reason and not as a
// recorded test failure; the second isRunning() turns that case into false.
bool BackupRig::waitUntilServing(ChildProcess& daemon, const QString& name, QString* reason)
{
    // Widened for the sanitizer builds, whose daemons take several times longer to start, and
    // for a loaded machine: the wait ends as soon as the name is served.
    if (waitUntil([&] { return serving(name) || !daemon.isRunning(); }, testBudget(60000)) && daemon.isRunning())
        return true;
    // A daemon that still runs did not serve its name in time. One that ended has either an exit
    // status or, without one, the signal that ended it.
    const QString program = QFileInfo(daemon.program()).fileName();
    if (daemon.isRunning())
        *reason = QStringLiteral("%1 does not serve its name").arg(program);
    else if (daemon.exitCode())
        *reason = QStringLiteral("%1 ended at its start with status %2").arg(program).arg(*daemon.exitCode());
    else
        *reason = QStringLiteral("%1 ended at its start by signal %2").arg(program).arg(daemon.exitSignal());
    return false;
}

// Old events and a half-read line must not mix with the output of the new client, so both stores
// are emptied once the old one is gone. Indexes into events() taken before this call no longer
// hold. It returns when the process has started; waitForSession() waits for the session itself.
bool BackupRig::startEventClient(QString* reason)
{
    m_client.reset();
    m_events.clear();
    m_eventBuffer.clear();
    if (!startChild(m_client, m_binaries + QStringLiteral("/testing/kavro-test-client"),
                    {QStringLiteral("register"), QStringLiteral("session"), QStringLiteral("events")}, asConsoleUser({}),
                    reason))
        return false;
    return true;
}

// The flag is set before the signal, so that no wait can take the death for a crash. It covers
// both daemons, since the end of one may bring down the other, and stays set until startDaemons().
void BackupRig::killService()
{
    m_daemonsMayEnd = true;
    if (m_service)
        m_service->signal(SIGKILL);
}

void BackupRig::stopService()
{
    m_daemonsMayEnd = true;
    if (m_service)
        m_service->signal(SIGTERM);
}

// A stopped process has not ended, so m_daemonsMayEnd is left as it is and a real crash is still
// reported. releaseService() lets it go on.
void BackupRig::holdService()
{
    if (m_service)
        m_service->signal(SIGSTOP);
}

void BackupRig::releaseService()
{
    if (m_service)
        m_service->signal(SIGCONT);
}

void BackupRig::killMonitor()
{
    m_daemonsMayEnd = true;
    if (m_monitor)
        m_monitor->signal(SIGKILL);
}

void BackupRig::stopMonitor()
{
    m_daemonsMayEnd = true;
    if (m_monitor)
        m_monitor->signal(SIGTERM);
}

// Sends no signal itself: call killService(), stopService() or their monitor counterparts first.
// If both daemons simply keep running, the wait times out and this returns false.
bool BackupRig::restartDaemons(QString* reason)
{
    return waitForDaemonsToEnd(reason) && startDaemons(reason);
}

// Each daemon gets its own time to end, the service first. On a timeout the pointers stay as they
// are, so the caller can still look at the processes.
bool BackupRig::waitForDaemonsToEnd(QString* reason)
{
    for (ChildProcess* child : {m_service.get(), m_monitor.get()}) {
        if (child && !child->waitForExit(testBudget(15000))) {
            *reason = QStringLiteral("%1 did not end when its link died").arg(child->program());
            return false;
        }
    }
    m_client.reset();
    m_service.reset();
    m_monitor.reset();
    return true;
}

// The old daemons must have been cleared by waitForDaemonsToEnd(). With the flag false again, an
// ended service left in m_service would be reported as a crash while the new monitor is awaited.
bool BackupRig::startDaemons(QString* reason)
{
    announceConsoleUser();
    m_daemonsMayEnd = false;
    return startMonitor(reason) && startService(reason) && startEventClient(reason);
}

// For the rig's serial the file is FilesSIM-0042.data.
QString BackupRig::historyDatabasePath()
{
    return Paths::location(Paths::HistoryFolder) + QStringLiteral("/Files") + kSerial + QStringLiteral(".data");
}

// Returns the client's exit status, or -1 when it did not start, did not end in time, was ended by
// a signal, or a daemon's unexpected end cut the wait short. Output is appended to what the array
// already holds; with a null pointer the client writes to the test's own output.
int BackupRig::runClient(const QStringList& arguments, QByteArray* output, As as)
{
    ChildProcess::Options options;
    options.output = output ? ChildProcess::Stream::Read : ChildProcess::Stream::Inherit;
    ChildProcess client;
    if (!client.start(m_binaries + QStringLiteral("/testing/kavro-test-client"), arguments,
                      as == As::Root ? options : asConsoleUser(options)))
        return -1;
    // Served meanwhile, so that the events client's output is read as it comes.
    const bool ended = waitUntil(
        [&] {
            // Reading during the wait keeps a client with much to say from blocking on a full pipe
            // and never ending.
            if (output)
                *output += client.readAvailable();
            return !client.isRunning();
        },
        testBudget(120000));
    if (!ended)
        return -1;
    // The client may have written between the last read and its end; this picks up that remainder.
    if (output)
        *output += client.readAvailable();
    return client.exitCode().value_or(-1);
}

// A read can stop in the middle of a line, so the unfinished tail waits in m_eventBuffer. After
// {"a":1}, a newline and {"b" there is one event, and {"b" stays for the next read. Lines that are
// not JSON objects are dropped.
void BackupRig::readEvents()
{
    if (!m_client)
        return;
    m_eventBuffer += m_client->readAvailable();
    qsizetype end;
    while ((end = m_eventBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_eventBuffer.left(end).trimmed();
        // The newline goes too; if it stayed, the loop would find it at index 0 for ever.
        m_eventBuffer.remove(0, end + 1);
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            m_events.append(document.object());
    }
}

qint64 BackupRig::servicePid()
{
    return m_service && m_service->isRunning() ? m_service->pid() : 0;
}

// The index counts in events(): take events().size() before an action and pass it here afterwards
// to get what was told since. An index at or past the end gives an empty list.
QStringList BackupRig::toldSince(qsizetype first, const QString& selector)
{
    QStringList told;
    const QList<QJsonObject> all = events();
    for (qsizetype i = first; i < all.size(); ++i)
        if (all.at(i).value("selectorName").toString() == selector)
            told << QString::fromUtf8(QJsonDocument(all.at(i)).toJson(QJsonDocument::Compact));
    return told;
}

QList<QJsonObject> BackupRig::events()
{
    readEvents();
    return m_events;
}

// Activities come in two shapes, a single object under activityInfo and an array under activities;
// an event that has both contributes both, the single one first.
QList<QJsonObject> BackupRig::activities()
{
    QList<QJsonObject> found;
    for (const QJsonObject& event : events()) {
        if (event.contains(QStringLiteral("activityInfo")))
            found << event.value(QStringLiteral("activityInfo")).toObject();
        for (const QJsonValue& value : event.value(QStringLiteral("activities")).toArray())
            found << value.toObject();
    }
    return found;
}

// The condition is tested before the deadline, so it runs at least once even with 0 ms. It is
// called again and again on this thread and may itself call events(). False means that time ran
// out or that a daemon ended.
bool BackupRig::waitUntil(const std::function<bool()>& condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    for (;;) {
        readEvents();
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        // A daemon that ended by itself (a crash, a sanitizer's report) ends the wait: what
        // it would have done will not come.
        if (const QString ended = daemonThatEnded(); !ended.isEmpty()) {
            // The client's last lines may have come after the read at the top of the loop, so the
            // condition gets one more look before the end counts as a failure. ADD_FAILURE()
            // records it without leaving the test; the caller still gets false.
            readEvents();
            if (condition())
                return true;
            ADD_FAILURE() << ended.toStdString();
            return false;
        }
        // Qt events of this thread are not delivered while it sleeps, so they are handled here;
        // the sleep after it keeps the loop from spinning when none are pending.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
}

// An empty string means nothing to report, also while m_daemonsMayEnd is set. If both daemons
// ended, the service is the one named.
QString BackupRig::daemonThatEnded()
{
    if (m_daemonsMayEnd)
        return {};
    for (ChildProcess* child : {m_service.get(), m_monitor.get()}) {
        if (!child || child->isRunning())
            continue;
        const QString program = QFileInfo(child->program()).fileName();
        if (child->exitCode())
            return QStringLiteral("%1 ended by itself with status %2").arg(program).arg(*child->exitCode());
        return QStringLiteral("%1 ended by itself by signal %2").arg(program).arg(child->exitSignal());
    }
    return {};
}

bool BackupRig::waitForSession(int milliseconds, QString* reason)
{
    QString outcome;
    waitUntil(
        [&] {
            // Looks through everything since the client started, so a session already reported
            // ends the wait at once. Within one pass the latest matching event wins: a failure
            // followed by a connection counts as connected.
            for (const QJsonObject& event : std::as_const(m_events)) {
                const QString name = event.value(QStringLiteral("selectorName")).toString();
                if (name == QLatin1String("serviceDidConnectToDromo:") ||
                    name == QLatin1String("serviceFailedToConnectToDromo:reason:"))
                    outcome = name;
                // A session that started before the client was there to hear it.
                else if (event.value(QStringLiteral("sessionStarted")).toBool())
                    outcome = QStringLiteral("serviceDidConnectToDromo:");
            }
            return !outcome.isEmpty();
        },
        milliseconds);
    if (outcome == QLatin1String("serviceDidConnectToDromo:"))
        return true;
    *reason = outcome.isEmpty() ? QStringLiteral("no session within %1 s").arg(milliseconds / 1000)
                                : QStringLiteral("the session failed to open");
    return false;
}

// Finds the first subscription with this local path, follows its shareId to the share, and returns
// the share's id, its monitorId and the subscription's own key. With no such subscription all are
// empty; with no such share just the monitorId is.
BackupRig::Backup BackupRig::backupOf(const QString& localPath) const
{
    const QJsonObject state = m_simulator.applianceState();
    const QJsonObject subscriptions = state.value(QStringLiteral("subscriptions")).toObject();
    for (auto it = subscriptions.begin(); it != subscriptions.end(); ++it) {
        const QJsonObject subscription = it.value().toObject();
        if (subscription.value(QStringLiteral("localPath")).toString() != localPath)
            continue;
        const QString shareId = subscription.value(QStringLiteral("shareId")).toString();
        const QJsonObject share = state.value(QStringLiteral("shares")).toObject().value(shareId).toObject();
        return {shareId, share.value(QStringLiteral("monitorId")).toString(), it.key()};
    }
    return {};
}

// Maps each path to its BackupState over all matching tables; a path found in several keeps the
// value read last. If the database cannot be opened the map is empty and integrity is left
// untouched.
QMap<QString, int> BackupRig::historyRows(QString* integrity) const
{
    QMap<QString, int> rows;
    const QByteArray path = historyDatabasePath().toUtf8();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it must be closed
        // too; closing null does nothing.
        sqlite3_close(db);
        return rows;
    }
    // The service may be writing to the database meanwhile: a locked table is retried for up to 5
    // seconds.
    sqlite3_busy_timeout(db, 5000);
    // A statement that does not prepare gives no rows, and finalizing null is harmless. Any step
    // result but a row, an error included, ends the loop.
    auto each = [db](const QByteArray& sql, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                row(statement);
        sqlite3_finalize(statement);
    };
    auto text = [](sqlite3_stmt* statement, int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
    };
    QStringList tables;
    // The pattern asks for a digit right after Files: Files12 matches, FilesIndex does not.
    each("SELECT name FROM sqlite_master WHERE type='table' AND name GLOB 'Files[0-9]*'",
         [&](sqlite3_stmt* statement) { tables << text(statement, 0); });
    for (const QString& table : std::as_const(tables))
        each(QStringLiteral("SELECT Path, BackupState FROM %1").arg(table).toUtf8(), [&](sqlite3_stmt* statement) {
            rows.insert(text(statement, 0), sqlite3_column_int(statement, 1));
        });
    // SQLite answers with a single row "ok" for a sound database and with a row for each problem
    // otherwise; the last row is what remains.
    if (integrity)
        each("PRAGMA integrity_check", [&](sqlite3_stmt* statement) { *integrity = text(statement, 0); });
    sqlite3_close(db);
    return rows;
}

// Spreads the files over at most 100 folders. File 120 goes to "batch 20" and holds "120" 21
// times, 63 bytes; none is empty. Files that could not be written are missing from the result, so
// compare its size with the count.
QStringList BackupRig::makeManyFiles(const QString& root, int count)
{
    QStringList made;
    for (int i = 0; i < count; ++i) {
        const QString relpath = QStringLiteral("batch %1/file %2.txt").arg(i % 100).arg(i);
        QDir().mkpath(QFileInfo(root + '/' + relpath).path());
        QFile file(root + '/' + relpath);
        if (file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(i).repeated(1 + i % 50)) > 0)
            made << relpath;
    }
    return made;
}

// Returns the relative paths of what was really made, the link and the sparse file included, so
// that a caller can compare them with what was backed up.
QStringList BackupRig::makeSampleFolder(const QString& path, int textFiles, bool withSparseFile)
{
    QStringList made;
    auto write = [&](const QString& relpath, const QByteArray& data) {
        const QString full = path + QLatin1Char('/') + relpath;
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        // Comparing with the data's size lets the empty file count as made, since writing it
        // returns 0.
        if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size())
            made << relpath;
    };
    for (int i = 0; i < textFiles; ++i) {
        // Note 10 goes to projects/3/drafts/1, as 10 % 7 is 3 and 10 % 3 is 1.
        const QString folder = QStringLiteral("projects/%1/drafts/%2").arg(i % 7).arg(i % 3);
        QByteArray text;
        // The length varies with the number: note 0 has no lines and is empty, note 6 has 222 %
        // 200 = 22.
        for (int line = 0; line < (i * 37) % 200; ++line)
            text += QStringLiteral("line %1 of file %2\n").arg(line).arg(i).toUtf8();
        write(QStringLiteral("%1/note %2.txt").arg(folder).arg(i), text);
    }
    // Both normal forms of accented names, and the characters that need care on the way.
    write(QStringLiteral("names/caf\u00e9 composed.txt"), "composed");
    write(QStringLiteral("names/cre\u0300me decomposed.txt"), "decomposed");
    write(QStringLiteral("names/100% sure.txt"), "percent");
    write(QStringLiteral("names/ratio 1:2.txt"), "colon");
    write(QStringLiteral("names/trailing dot."), "dot");
    write(QStringLiteral("empty file"), QByteArray());
    write(QStringLiteral("locked.txt"), "locked contents");
    write(QStringLiteral("with metadata.txt"), "the data fork");
    {
        MacMetadata locked;
        locked.fileInfo = MacMetadata::kLockedBit;
        FileCatalog::writeMetadata(QFile::encodeName(path + QStringLiteral("/locked.txt")), locked);
        MacMetadata finder;
        // Finder info is 32 bytes: type and creator take 8, and 24 zeros fill the rest.
        finder.finderInfo = QByteArray("TEXTttxt") + QByteArray(24, '\0');
        // The length is given because the bytes are binary: 20 characters of text and 3 control
        // bytes.
        finder.resourceFork = QByteArray("resource fork bytes \x01\x02\x03", 23);
        FileCatalog::writeMetadata(QFile::encodeName(path + QStringLiteral("/with metadata.txt")), finder);
    }
    // The target is relative to the folder itself, so the link stays valid when the tree is moved
    // or restored elsewhere. It leads to note 0, which exists when textFiles is at least 1.
    if (QFile::link(QStringLiteral("projects/0/drafts/0/note 0.txt"), path + QStringLiteral("/a link")))
        made << QStringLiteral("a link");
    if (withSparseFile) {
        // 2 GiB and one byte, mostly a hole: the last byte is written.
        QFile sparse(path + QStringLiteral("/sparse.bin"));
        // The size becomes 2147483649 bytes, beyond what a signed 32-bit number holds. The shift
        // is done in 64 bits for the same reason.
        if (sparse.open(QIODevice::WriteOnly) && sparse.seek((qint64(1) << 31)) && sparse.write("!", 1) == 1)
            made << QStringLiteral("sparse.bin");
    }
    return made;
}
