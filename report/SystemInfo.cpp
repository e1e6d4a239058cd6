/*
 * Collects facts about the computer, its processes, crashes and logs, and writes them as text to a
 * CatCommand. The append methods fetch raw text from /proc, /sys and command-line tools, largely
 * through SystemSources, and pass it to parsers that work on their arguments alone. A single fact
 * that cannot be had becomes an empty string, which line() and nonEmpty() drop from its overview,
 * while a whole overview or tool output that is missing shows as kNoInfo. The process lists and
 * the memory snapshot share listAllProcesses() and the same two filters, so they agree on whose
 * processes appear.
 */
#include "report/SystemInfo.h"

#include "core/util/KRComputerUtils.h"
#include "core/util/KRLoggerCfg.h"
#include "platform/Paths.h"
#include "report/CatCommand.h"
#include "report/SystemSources.h"
#include "report/UserFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace {

const QString kIndent = QStringLiteral("      ");
// How much of each journal goes into the report.
const QString kJournalLines = QStringLiteral("1000");
// Comes to 3,162,240,000 seconds; counting 366 days for each year keeps the limit above a real
// century.
constexpr double kLongestUptimeSeconds = 100.0 * 366 * 86400;

// An empty value gives an empty string instead of a bare label, and nonEmpty() then removes it.
// Both texts go into one arg() call, so a value that contains "%1" is not expanded again.
QString line(const QString& label, const QString& value)
{
    return value.isEmpty() ? QString() : QStringLiteral("%1%2: %3").arg(kIndent, label, value);
}

// The value of "key: value" or "key=value" lines.
QString valueOf(const QByteArray& text, const QByteArray& key, char separator)
{
    // The first matching row wins, which suits /proc/cpuinfo, where the same keys repeat for each
    // processor. The split is at the first separator, so the value itself may contain more of
    // them.
    for (const QByteArray& row : text.split('\n')) {
        const qsizetype at = row.indexOf(separator);
        if (at > 0 && row.left(at).trimmed() == key)
            return QString::fromUtf8(row.mid(at + 1).trimmed());
    }
    return {};
}

// The processes a report shows: root's without the kernel's threads, and those of the user
// it is made for; another user's are no business of this report.
bool isShownRootProcess(const report::SystemInfo::ProcessEntry& process)
{
    return process.processUid == 0 && !process.kernelThread;
}

bool isUsersOwnProcess(const report::SystemInfo::ProcessEntry& process, uid_t user)
{
    // The test against 0 matters when the report is made for root: its processes belong to the
    // root list and would otherwise appear in both.
    return process.processUid != 0 && process.processUid == user;
}

QStringList nonEmpty(const QStringList& lines)
{
    QStringList kept;
    for (const QString& text : lines)
        if (!text.isEmpty())
            kept << text;
    return kept;
}

} // namespace

namespace report {

SystemInfo::SystemInfo(CatCommand* catCommand, const SystemSources* sources)
    : m_catCommand(catCommand), m_sources(sources)
{
}

unsigned SystemInfo::systemMajorVersion()
{
    // Clears the low four bits and those above the sixteenth, so 0x1068 and 0x1060 both give
    // 0x1060.
    return KRComputerUtils::getOSVersionNumeric() & 0xFFF0;
}

QString SystemInfo::cpuModel(const QByteArray& cpuinfo)
{
    return valueOf(cpuinfo, "model name", ':');
}

int SystemInfo::processorCount(const QByteArray& cpuinfo)
{
    // Counts the rows whose whole key is "processor"; rows numbered 0 to 7 give 8. Text without
    // such rows gives 0, which the hardware overview treats as unknown.
    int count = 0;
    for (const QByteArray& row : cpuinfo.split('\n'))
        if (row.indexOf(':') > 0 && row.left(row.indexOf(':')).trimmed() == "processor")
            ++count;
    return count;
}

QString SystemInfo::memoryTotal(const QByteArray& meminfo)
{
    return valueOf(meminfo, "MemTotal", ':').simplified();
}

QString SystemInfo::osReleaseName(const QByteArray& osRelease)
{
    QString name = valueOf(osRelease, "PRETTY_NAME", '=');
    // Strips one pair of matching quotes: "Example 1" in quotes becomes Example 1, while a value
    // that opens with one kind and ends with the other stays. The length test keeps a lone quote
    // character from counting as both ends.
    if (name.size() >= 2 && (name.startsWith(QLatin1Char('"')) || name.startsWith(QLatin1Char('\'')))
        && name.endsWith(name.at(0)))
        name = name.mid(1, name.size() - 2);
    return name;
}

QString SystemInfo::uptimeText(const QByteArray& uptime)
{
    bool ok = false;
    // The file holds two numbers separated by a space; only the first, the time since boot, is
    // used.
    const double seconds = uptime.split(' ').value(0).trimmed().toDouble(&ok);
    // An uptime past a century cannot be a real one (and may not fit a whole number).
    if (!ok || !(seconds >= 0 && seconds <= kLongestUptimeSeconds))
        return {};
    // The cast is within range here, because negative, too large and not-a-number values have been
    // turned away. For 93784.21 the steps give 93784 seconds, 1 day, 2 hours and 3 minutes, shown
    // as "1 days 2:03".
    const qint64 whole = qint64(seconds);
    const qint64 days = whole / 86400;
    const QString clock =
        QStringLiteral("%1:%2").arg(whole % 86400 / 3600).arg(whole % 3600 / 60, 2, 10, QLatin1Char('0'));
    return days ? QStringLiteral("%1 days %2").arg(days).arg(clock) : clock;
}

QMap<QString, QString> SystemInfo::defaultGateways(const QByteArray& route)
{
    QMap<QString, QString> gateways;
    const QList<QByteArray> rows = route.split('\n');
    // Starts at 1 to pass over the heading row.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        // The columns are padded with tabs and spaces; simplified() reduces each run to one space,
        // so the fields come out as interface, destination and gateway.
        const QList<QByteArray> fields = rows.at(i).simplified().split(' ');
        // An all-zero destination marks the default route. The length test also drops the empty
        // row that follows the last newline.
        if (fields.size() < 3 || fields.at(1) != "00000000")
            continue;
        bool ok = false;
        const quint32 gateway = fields.at(2).toUInt(&ok, 16);
        // The first default route of an interface is kept, and later ones for the same interface
        // are ignored.
        if (!ok || gateways.contains(QString::fromUtf8(fields.at(0))))
            continue;
        // The kernel writes the address in the host's byte order, least significant first.
        gateways.insert(QString::fromUtf8(fields.at(0)), QStringLiteral("%1.%2.%3.%4")
                                                              .arg(gateway & 0xFF)
                                                              .arg(gateway >> 8 & 0xFF)
                                                              .arg(gateway >> 16 & 0xFF)
                                                              .arg(gateway >> 24 & 0xFF));
    }
    return gateways;
}

// Reads the rows in whatever order they come and decides only at the end. A status without a name
// or a valid user id gives nothing; the pid is not taken from the text but filled in by
// listAllProcesses().
std::optional<SystemInfo::ProcessEntry> SystemInfo::processFromStatus(const QByteArray& status)
{
    ProcessEntry entry;
    bool named = false;
    bool owned = false;
    std::optional<bool> kthread;
    QByteArray parent;
    for (const QByteArray& row : status.split('\n')) {
        if (row.startsWith("Name:")) {
            entry.processName = QString::fromUtf8(row.mid(5).trimmed());
            named = true;
        } else if (row.startsWith("Uid:")) {
            // Real, effective, saved and file-system ids.
            const QList<QByteArray> ids = row.mid(4).simplified().split(' ');
            // Takes the second id, the effective one: for ids 1000 0 0 0 the process counts as
            // root's. With fewer than two ids owned stays false, and the whole status is rejected
            // below.
            entry.processUid = ids.size() > 1 ? ids.at(1).toUInt(&owned) : 0;
        } else if (row.startsWith("Kthread:")) {
            kthread = row.mid(8).trimmed() == "1";
        } else if (row.startsWith("PPid:")) {
            // Kept as text until all rows are read, since it is needed only if no "Kthread" row
            // turns up.
            parent = row.mid(5).trimmed();
        }
    }
    if (!named || !owned)
        return std::nullopt;
    // Kernels before the "Kthread" line: the kernel's threads are kthreadd's children.
    entry.kernelThread = kthread.value_or(parent == "2");
    return entry;
}

// Text that is not a JSON array gives no list at all, while an empty array gives an empty list.
std::optional<QList<SystemInfo::CrashEntry>> SystemInfo::crashesFromList(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<CrashEntry> crashes;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject item = value.toObject();
        // An item needs a text exe and a numeric pid to be used later; a missing time is accepted
        // and reads as 0, which sorts it as the oldest.
        if (!item.value(QStringLiteral("exe")).isString() || !item.value(QStringLiteral("pid")).isDouble())
            continue;
        // Numbers out of qint64's range (or not whole) read as 0 rather than overflowing.
        crashes.append({item.value(QStringLiteral("time")).toInteger(), item.value(QStringLiteral("pid")).toInteger(),
                        item.value(QStringLiteral("exe")).toString()});
    }
    return crashes;
}

QList<SystemInfo::CrashEntry> SystemInfo::newestCrashes(const QList<CrashEntry>& crashes, const QString& program)
{
    // Matched as a prefix of the file name, so "Kavro" takes the other programs' crashes too.
    QList<CrashEntry> matching;
    for (const CrashEntry& crash : crashes)
        if (QFileInfo(crash.exe).fileName().startsWith(program))
            matching.append(crash);
    // Oldest first, so the newest ones are at the end for the cut below. Being stable, the sort
    // leaves crashes of the same time in the order of the list.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const CrashEntry& a, const CrashEntry& b) { return a.time < b.time; });
    // With fewer matches than kNewestCrashes the difference is negative; the maximum turns it into
    // 0 and all matches are returned.
    return matching.mid(std::max<qsizetype>(0, matching.size() - kNewestCrashes));
}

void SystemInfo::appendOverview(const QStringList& lines)
{
    // Lines are joined without a final newline; the spacing after an overview comes from
    // KRReportGenerator.
    const QStringList kept = nonEmpty(lines);
    m_catCommand->appendString(kept.isEmpty() ? kNoInfo : kept.join(QLatin1Char('\n')));
}

QString SystemInfo::firstLine(const QString& path) const
{
    // An unreadable file gives a null string, so its fact disappears from the overview like an
    // empty one.
    const std::optional<QByteArray> text = m_sources->readFile(path);
    return text ? QString::fromUtf8(text->split('\n').first().trimmed()) : QString();
}

void SystemInfo::appendHardwareOverviewToKavroReport()
{
    const QByteArray cpuinfo = m_sources->readFile(QStringLiteral("/proc/cpuinfo")).value_or(QByteArray());
    // Zero means that the count is unknown, and is passed on below as an empty value rather than
    // shown as "0".
    const int processors = processorCount(cpuinfo);
    appendOverview({line(QStringLiteral("Model Name"), firstLine(QStringLiteral("/sys/class/dmi/id/product_name"))),
                    line(QStringLiteral("Manufacturer"), firstLine(QStringLiteral("/sys/class/dmi/id/sys_vendor"))),
                    line(QStringLiteral("Processor Name"), cpuModel(cpuinfo)),
                    line(QStringLiteral("Number Of Processors"), processors ? QString::number(processors) : QString()),
                    line(QStringLiteral("Memory"),
                         memoryTotal(m_sources->readFile(QStringLiteral("/proc/meminfo")).value_or(QByteArray())))});
}

void SystemInfo::appendSoftwareOverviewToKavroReport()
{
    // Kept apart so that an unreadable version leaves the row out instead of showing "Linux" with
    // nothing after it.
    const QString kernel = firstLine(QStringLiteral("/proc/sys/kernel/osrelease"));
    appendOverview({line(QStringLiteral("System Version"),
                         osReleaseName(m_sources->readFile(QStringLiteral("/etc/os-release")).value_or(QByteArray()))),
                    line(QStringLiteral("Kernel Version"), kernel.isEmpty() ? kernel : QStringLiteral("Linux ") + kernel),
                    line(QStringLiteral("Computer Name"), firstLine(QStringLiteral("/proc/sys/kernel/hostname"))),
                    line(QStringLiteral("User Name"), m_sources->userName()),
                    line(QStringLiteral("Time since boot"),
                         uptimeText(m_sources->readFile(QStringLiteral("/proc/uptime")).value_or(QByteArray())))});
}

void SystemInfo::appendNetworkOverviewToKavroReport()
{
    const QString folder = QStringLiteral("/sys/class/net/");
    // Addresses and gateways are fetched once, before the loop, and looked up by interface name.
    // An interface missing from either map gets an empty value, so that row is left out.
    const QMap<QString, QStringList> addresses = m_sources->interfaceAddresses();
    const QMap<QString, QString> gateways =
        defaultGateways(m_sources->readFile(QStringLiteral("/proc/net/route")).value_or(QByteArray()));
    QStringList blocks;
    for (const QString& name : m_sources->listFolder(folder)) {
        // Lined up with the other overviews: the interface four spaces in, its facts six.
        blocks << nonEmpty({QStringLiteral("    %1:").arg(name),
                            line(QStringLiteral("State"), firstLine(folder + name + QStringLiteral("/operstate"))),
                            line(QStringLiteral("MAC Address"), firstLine(folder + name + QStringLiteral("/address"))),
                            line(QStringLiteral("MTU"), firstLine(folder + name + QStringLiteral("/mtu"))),
                            line(QStringLiteral("IPv4 Addresses"), addresses.value(name).join(QStringLiteral(", "))),
                            line(QStringLiteral("Router"), gateways.value(name))})
                      .join(QLatin1Char('\n'));
    }
    // The blank line stands between interfaces only; the last block ends without a newline.
    m_catCommand->appendString(blocks.isEmpty() ? kNoInfo : blocks.join(QStringLiteral("\n\n")));
}

void SystemInfo::appendFirewallInfoToKavroReport()
{
    // The rule set when it can be read (root), else the simple firewall's own view.
    std::optional<QByteArray> rules = m_sources->run(QStringLiteral("nft"), {QStringLiteral("list"), QStringLiteral("ruleset")});
    // Tests whether there was a result, not whether it holds text: an empty rule set from nft is
    // accepted, and ufw is not asked.
    if (!rules)
        rules = m_sources->run(QStringLiteral("ufw"), {QStringLiteral("status"), QStringLiteral("verbose")});
    if (!rules) {
        m_catCommand->appendString(kNoInfo);
        return;
    }
    QString text = QString::fromUtf8(*rules);
    // Completes a last line that lacks its newline, so that the two added below always make two
    // blank lines after text.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    m_catCommand->appendString(text + QStringLiteral("\n\n"));
}

QList<SystemInfo::ProcessEntry> SystemInfo::listAllProcesses() const
{
    QList<std::pair<qint64, ProcessEntry>> found;
    for (const QString& name : m_sources->listFolder(QStringLiteral("/proc"))) {
        // Entries of /proc that are not numbers, such as "self", are not processes.
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (!numeric)
            continue;
        const std::optional<QByteArray> status = m_sources->readFile(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status)
            continue; // ended meanwhile
        if (std::optional<ProcessEntry> entry = processFromStatus(*status)) {
            entry->pid = pid;
            found.append({pid, *entry});
        }
    }
    // Sorted by number and not by name, so process 9 comes before process 10.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<ProcessEntry> processes;
    for (const auto& item : found)
        processes.append(item.second);
    return processes;
}

QString SystemInfo::listRootProcesses() const
{
    QString text;
    for (const ProcessEntry& process : listAllProcesses())
        if (isShownRootProcess(process))
            text += kIndent + process.processName + QLatin1Char('\n');
    return text;
}

QString SystemInfo::listNonRootProcesses() const
{
    // The user the report is made for, who may differ from the one running the tool when that is
    // root.
    const uid_t user = m_sources->reportUser().uid;
    QString text;
    for (const ProcessEntry& process : listAllProcesses())
        if (isUsersOwnProcess(process, user))
            text += kIndent + process.processName + QLatin1Char('\n');
    return text;
}

// Keeps everything up to and including the column heading, then only the rows of the given
// processes. With pids 1 and 42, a row for 43 is dropped, and so is a row whose first field is no
// number.
QString SystemInfo::snapshotOfProcesses(const QByteArray& top, const QSet<qint64>& pids)
{
    QString text;
    bool heading = false;
    for (const QByteArray& row : top.split('\n')) {
        // simplified() also removes the leading spaces that right-align the pid, so the first
        // field is the number itself.
        const QList<QByteArray> fields = row.simplified().split(' ');
        if (!heading) {
            text += QString::fromUtf8(row) + QLatin1Char('\n');
            // Set after the row has been copied, so the heading is part of the result; filtering
            // starts with the next row.
            heading = fields.first() == "PID";
            continue;
        }
        bool numeric = false;
        const qint64 pid = fields.first().toLongLong(&numeric);
        if (numeric && pids.contains(pid))
            text += QString::fromUtf8(row) + QLatin1Char('\n');
    }
    // Without a heading nothing was filtered, so the copied text is discarded: it could hold other
    // users' processes. The null string tells the caller so.
    return heading ? text : QString();
}

QString SystemInfo::getMemorySnapshot() const
{
    // Batch mode with one iteration makes top print a single sample and end, instead of running on
    // as a screen program.
    const std::optional<QByteArray> sample =
        m_sources->run(QStringLiteral("top"), {QStringLiteral("-b"), QStringLiteral("-n"), QStringLiteral("1")});
    if (!sample)
        return kNoInfo;
    // Listed after the sample, so that every process in it that is still there is known.
    const uid_t user = m_sources->reportUser().uid;
    // Holds the same processes as the two process lists; rows of other users and of the kernel's
    // threads are left out of the sample.
    QSet<qint64> shown;
    for (const ProcessEntry& process : listAllProcesses())
        if (isShownRootProcess(process) || isUsersOwnProcess(process, user))
            shown.insert(process.pid);
    const QString snapshot = snapshotOfProcesses(*sample, shown);
    return snapshot.isNull() ? kNoInfo : snapshot;
}

void SystemInfo::appendToolOutput(const QString& program, const QStringList& arguments)
{
    // No result and an empty one are treated alike here. The output is passed on as bytes, without
    // a conversion to QString.
    const std::optional<QByteArray> output = m_sources->run(program, arguments);
    if (output && !output->isEmpty())
        m_catCommand->appendBuffer(output->constData(), output->size());
    else
        m_catCommand->appendString(kNoInfo);
}

void SystemInfo::appendCrashLogsToKavroReport()
{
    const QString tool = QStringLiteral("coredumpctl");
    const std::optional<QByteArray> list =
        m_sources->run(tool, {QStringLiteral("--no-pager"), QStringLiteral("--json=short"), QStringLiteral("list")});
    // A tool that did not run and a list that cannot be parsed both count as no crashes, so no
    // headings are written, only the closing blank lines.
    const QList<CrashEntry> crashes = list ? crashesFromList(*list).value_or(QList<CrashEntry>()) : QList<CrashEntry>();
    for (const QString& program : {QStringLiteral("KavroService"), QStringLiteral("KavroMonitor"), QStringLiteral("Kavro"),
                                  QStringLiteral("KavroStatusItem")}) {
        for (const CrashEntry& crash : newestCrashes(crashes, program)) {
            // Each crash gets its own heading and a second call of the tool, which prints the
            // details for that pid.
            m_catCommand->appendSection(
                QStringLiteral("%1 Crash log from %2 (process %3)").arg(program, crash.exe).arg(crash.pid));
            appendToolOutput(tool, {QStringLiteral("--no-pager"), QStringLiteral("info"), QString::number(crash.pid)});
        }
    }
    m_catCommand->appendString(QStringLiteral("\n\n\n\n\n\n"));
}

void SystemInfo::appendKavroLogsToKavroReport()
{
    // One row for each log file: its heading in the report, the component that names the file, and
    // whether it is the rolled one.
    struct Row {
        const char* heading;
        const char* component;
        bool rolled;
    };
    // The rolled file of each log is the logger's "<component>.log.1"; only a missing
    // current log is reported.
    static const Row rows[] = {
        {"Kavro Service Log", "KavroService", false},  {"Kavro Service 1 Log", "KavroService", true},
        {"Kavro Monitor Log", "KavroMonitor", false},  {"Kavro Monitor 1 Log", "KavroMonitor", true},
        {"Kavro Client Log", "Kavro", false},          {"Kavro Client 1 Log", "Kavro", true},
        {"KavroStatusItem Log", "KavroStatusItem", false}, {"KavroStatusItem 1 Log", "KavroStatusItem", true},
    };
    const QString userFolder = Paths::location(Paths::UserLogFolder);
    for (const Row& row : rows) {
        const QString component = QString::fromLatin1(row.component);
        // Asked for each component, because the logs do not have to share one folder; the result
        // decides which way the file is read.
        const QString folder = KRLoggerCfg::loggingFolderFor(component);
        const QString path = folder + QLatin1Char('/') + component + (row.rolled ? QStringLiteral(".log.1") : QStringLiteral(".log"));
        m_catCommand->appendString(QStringLiteral("\n\n\n"));
        m_catCommand->appendSection(QString::fromLatin1(row.heading));
        // Logs in the user's own folder go through appendUserLog(), which opens them with the
        // user's ownership checked; the others are read directly.
        if (folder == userFolder) {
            appendUserLog(path, row.rolled);
            continue;
        }
        if (m_catCommand->appendFile(path))
            continue;
        // A folder this user may not search hides whether the file is there.
        const bool searchable = ::access(QFile::encodeName(folder).constData(), X_OK) == 0;
        // In a folder that cannot be searched the file itself seems to be missing, so the folder's
        // existence is enough to report it as unreadable. A missing folder leads to "not found"
        // instead.
        if (QFileInfo::exists(path) || (!searchable && QFileInfo::exists(folder)))
            m_catCommand->appendString(QStringLiteral("%1 cannot be read by this user.\n").arg(path));
        else if (!row.rolled)
            m_catCommand->appendString(QStringLiteral("%1 not found.\n").arg(path));
    }
}

void SystemInfo::appendUserLog(const QString& path, bool rolled)
{
    // Run as root for a user, the user's links must not lead root's reading elsewhere.
    const int fd = UserFolder::openFile(path, m_sources->reportUser());
    // The branches below depend on the errno that openFile() left, so no other call may come
    // between. Refused access, another refusal and a missing file each have their own outcome, and
    // a missing rolled log is passed over in silence.
    if (fd >= 0)
        m_catCommand->appendOpenFile(fd);
    else if (errno == EACCES)
        m_catCommand->appendString(QStringLiteral("%1 cannot be read by this user.\n").arg(path));
    else if (errno != ENOENT)
        m_catCommand->appendString(QStringLiteral("%1 is left out: it is a link or not the user's own file.\n").arg(path));
    else if (!rolled)
        m_catCommand->appendString(QStringLiteral("%1 not found.\n").arg(path));
}

void SystemInfo::appendSystemLogToKavroReport()
{
    const QString journal = QStringLiteral("journalctl");
    // Shared by all journal calls: no pager, which would wait for a key, no informational
    // messages, and at most the last 1000 entries.
    const QStringList common{QStringLiteral("--no-pager"), QStringLiteral("-q"), QStringLiteral("-n"), kJournalLines};
    m_catCommand->appendSection(QStringLiteral("system.log"));
    appendToolOutput(journal, common + QStringList{QStringLiteral("--system")});
    m_catCommand->appendSection(QStringLiteral("console.log"));
    // "-k" limits the journal to kernel messages of the current boot.
    appendToolOutput(journal, common + QStringList{QStringLiteral("-k")});

    const QString consoleName = KRComputerUtils::getUserName();
    // uid_t(-1) is handled below as having no console user. It must be tested on its own, because
    // the type is unsigned and the value would otherwise pass for a very large id.
    const uid_t consoleUid = KRComputerUtils::getCurrentConsoleUserUID();
    m_catCommand->appendString(QStringLiteral("\n\n"));
    m_catCommand->appendSection(QStringLiteral("%1/console.log").arg(consoleName));
    // Only the console user's own journal is that user's console.
    if (consoleUid != uid_t(-1) && consoleUid == ::geteuid())
        appendToolOutput(journal, common + QStringList{QStringLiteral("--user")});
    else
        m_catCommand->appendString(kNoInfo);
    m_catCommand->appendString(QStringLiteral("\n\n"));
    // Unlike the section before it, this one selects entries by user id instead of opening the
    // caller's own journal, so it is tried even when someone else runs the tool.
    m_catCommand->appendSection(QStringLiteral("%1/console.log").arg(consoleUid));
    if (consoleUid != uid_t(-1))
        appendToolOutput(journal, common + QStringList{QStringLiteral("_UID=%1").arg(consoleUid)});
    else
        m_catCommand->appendString(kNoInfo);
}

} // namespace report
