/*
 * Uses the ip command and setns to give a test process a private two-ended network with a Python
 * simulator at the far end. Test and simulator share two files in a temporary folder:
 * description.json, which the test rewrites, and record.jsonl, which is parsed afresh on each
 * query. Members note how far the set-up got, and the clean-up undoes only that, so a start that
 * fails halfway does no unwinding itself. Since setns moves just the calling thread, starting and
 * destroying must happen on the same thread.
 */
#include "DiscoveryNetwork.h"

#include "testing/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <unistd.h>

namespace {

// The text goes to a .tmp neighbour first, so a reader opening the path never meets a half-written
// file.
void writeJson(const QString& path, const QJsonObject& object)
{
    QFile file(path + QStringLiteral(".tmp"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    file.close();
    // QFile::rename refuses to overwrite, so the old file has to go first.
    QFile::remove(path);
    QFile::rename(path + QStringLiteral(".tmp"), path);
}

// Namespaces left behind by test processes that died before cleaning up.
void removeStaleNamespaces()
{
    const QStringList names = QDir(QStringLiteral("/run/netns")).entryList({QStringLiteral("kavro-test-*")}, QDir::Files);
    for (const QString& name : names) {
        // In kavro-test-4711-a, field 2 is 4711. A field that is not a number gives 0 and is
        // skipped below.
        const qint64 pid = name.section(QLatin1Char('-'), 2, 2).toLongLong();
        // Signal 0 delivers nothing and only probes. ESRCH alone proves the process gone; EPERM
        // would mean it lives under another user, so its namespaces stay.
        if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            ChildProcess::run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), name}, testBudget(10000));
    }
}

} // namespace

DiscoveryNetwork::DiscoveryNetwork()
{
    // The process id keeps parallel test processes apart and lets removeStaleNamespaces() find the
    // owner. Two instances in one process share these names, so only one can be started at a time.
    const QString stem = QStringLiteral("kavro-test-%1").arg(QCoreApplication::applicationPid());
    m_here = stem + QStringLiteral("-a");
    m_there = stem + QStringLiteral("-b");
}

DiscoveryNetwork::~DiscoveryNetwork()
{
    cleanUp();
}

bool DiscoveryNetwork::run(const QStringList& arguments, QString* reason)
{
    ChildProcess::Options options;
    options.output = ChildProcess::Stream::Discard;
    options.errors = ChildProcess::Stream::Read;
    ChildProcess ip;
    if (ip.start(QStringLiteral("ip"), arguments, options) &&
        ip.waitForExit(testBudget(10000)) && ip.exitCode() == 0)
        return true;
    *reason = QStringLiteral("ip %1: %2")
                  .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(ip.readErrors()).trimmed());
    return false;
}

bool DiscoveryNetwork::start(const QJsonObject& description, QString* reason)
{
    // Until the simulator starts, every failure is the machine's.
    m_unavailableHere = true;
    if (geteuid() != 0) {
        *reason = QStringLiteral("network namespaces need root");
        return false;
    }
    removeStaleNamespaces();
    if (!run({QStringLiteral("netns"), QStringLiteral("add"), m_here}, reason))
        return false;
    // Set before the second namespace exists, so that a failure from here on still removes the
    // first.
    m_created = true;
    const QStringList setUp[] = {
        {QStringLiteral("netns"), QStringLiteral("add"), m_there},
        {QStringLiteral("-n"), m_here, QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("kva"),
         QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"),
         QStringLiteral("kvb"), QStringLiteral("netns"), m_there},
        {QStringLiteral("-n"), m_here, QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.77.0.1/24"),
         QStringLiteral("dev"), QStringLiteral("kva")},
        {QStringLiteral("-n"), m_there, QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.77.0.2/24"),
         QStringLiteral("dev"), QStringLiteral("kvb")},
        {QStringLiteral("-n"), m_here, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("kva"),
         QStringLiteral("up")},
        {QStringLiteral("-n"), m_there, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("kvb"),
         QStringLiteral("up")},
        {QStringLiteral("-n"), m_here, QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("224.0.0.0/4"),
         QStringLiteral("dev"), QStringLiteral("kva")},
        {QStringLiteral("-n"), m_there, QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("224.0.0.0/4"),
         QStringLiteral("dev"), QStringLiteral("kvb")},
    };
    for (const QStringList& arguments : setUp) {
        if (!run(arguments, reason))
            return false;
    }

    // Only this thread moves: its sockets are made in the first namespace.
    m_originalNamespace = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    // The descriptor is needed only for setns; the thread stays in the namespace after it is
    // closed.
    const int here = ::open(QStringLiteral("/run/netns/%1").arg(m_here).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    const bool entered = here >= 0 && ::setns(here, CLONE_NEWNET) == 0;
    if (here >= 0)
        ::close(here);
    if (!entered) {
        *reason = QStringLiteral("cannot enter the network namespace %1").arg(m_here);
        return false;
    }

    m_unavailableHere = false;
    setDescription(description);
    ChildProcess::Options options;
    options.input = true;
    const bool started = m_simulator.start(
        QStringLiteral("ip"),
        {QStringLiteral("netns"), QStringLiteral("exec"), m_there, QStringLiteral("/usr/bin/python3"),
         QStringLiteral(KAVRO_SOURCE_DIR "/testing/appliance/discovery.py"), QStringLiteral("--description"),
         m_folder.filePath(QStringLiteral("description.json")), QStringLiteral("--record"),
         m_folder.filePath(QStringLiteral("record.jsonl"))},
        options);
    // Waiting for READY keeps the test from multicasting too early: UDP does not resend what
    // nobody received.
    if (!started || !m_simulator.readLine(testBudget(30000)).startsWith("READY")) {
        *reason = QStringLiteral("the discovery simulator did not start");
        return false;
    }
    return true;
}

void DiscoveryNetwork::setDescription(const QJsonObject& description)
{
    writeJson(m_folder.filePath(QStringLiteral("description.json")), description);
}

QList<QJsonObject> DiscoveryNetwork::datagrams() const
{
    QList<QJsonObject> result;
    QFile file(m_folder.filePath(QStringLiteral("record.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // The newline ending the last record leaves an empty piece after the split, which is skipped.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            result.append(QJsonDocument::fromJson(line).object());
    }
    return result;
}

// The simulator and this thread leave before the names are deleted, because the kernel keeps a
// namespace alive while anything still uses it.
void DiscoveryNetwork::cleanUp()
{
    m_simulator.closeInput();
    if (!m_simulator.waitForExit(testBudget(3000)) && m_simulator.signal(SIGKILL))
        m_simulator.waitForExit(testBudget(3000));
    if (m_originalNamespace >= 0) {
        ::setns(m_originalNamespace, CLONE_NEWNET);
        ::close(m_originalNamespace);
        m_originalNamespace = -1;
    }
    if (m_created) {
        // Failures do not matter here: the second namespace may never have been made.
        QString ignored;
        run({QStringLiteral("netns"), QStringLiteral("del"), m_here}, &ignored);
        run({QStringLiteral("netns"), QStringLiteral("del"), m_there}, &ignored);
        m_created = false;
    }
}
