#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

class CatCommand;
class SystemSources;

// In a namespace of its own: the platform layer has a SystemInfo of its own.
namespace report {

// The system sections of the support report: hardware, software and network overviews,
// the firewall, the running processes, a memory snapshot, the crash reports of the
// product's programs, the product's own logs and the system's journals. Every missing
// source gives "no info" or a heading without content; nothing here stops the report.
class SystemInfo {
public:
    struct ProcessEntry {
        QString processName;
        uid_t processUid = 0; // effective user id
        bool kernelThread = false;
        qint64 pid = 0;
        bool operator==(const ProcessEntry&) const = default;
    };
    struct CrashEntry {
        qint64 time = 0; // microseconds since 1970
        qint64 pid = 0;
        QString exe;
        bool operator==(const CrashEntry&) const = default;
    };
    static inline const QString kNoInfo = QStringLiteral("no info\n");
    static constexpr int kNewestCrashes = 3;

    SystemInfo(CatCommand* catCommand, const SystemSources* sources);

    // The system version masked to its major part (0x1050 for any 10.5).
    static unsigned systemMajorVersion();

    void appendHardwareOverviewToKavroReport();
    void appendSoftwareOverviewToKavroReport();
    void appendNetworkOverviewToKavroReport();
    void appendFirewallInfoToKavroReport();
    QList<ProcessEntry> listAllProcesses() const;
    // Root's processes, kernel threads left out.
    QString listRootProcesses() const;
    // The processes of the user the report is made for: another user's are no business of
    // this report (none when it is made for root).
    QString listNonRootProcesses() const;
    // The process monitor's sample with only the rows of the processes listed above.
    QString getMemorySnapshot() const;
    void appendCrashLogsToKavroReport();
    void appendKavroLogsToKavroReport();
    void appendSystemLogToKavroReport();

    // Parsers of the sources, each on the text the source gives.
    static QString cpuModel(const QByteArray& cpuinfo);
    static int processorCount(const QByteArray& cpuinfo);
    static QString memoryTotal(const QByteArray& meminfo);
    static QString osReleaseName(const QByteArray& osRelease);
    static QString uptimeText(const QByteArray& uptime);
    // Interface -> gateway of its default route (/proc/net/route).
    static QMap<QString, QString> defaultGateways(const QByteArray& route);
    // The entry of /proc/<pid>/status (pid left 0).
    static std::optional<ProcessEntry> processFromStatus(const QByteArray& status);
    // The process monitor's batch output with only the rows of these processes; null when
    // its column heading is not found, so that no row can pass unchecked.
    static QString snapshotOfProcesses(const QByteArray& top, const QSet<qint64>& pids);
    // The crash list of the core-dump tool (its JSON form); none when it is not such a list.
    static std::optional<QList<CrashEntry>> crashesFromList(const QByteArray& json);
    // The newest crashes of programs whose file name begins with the name, oldest first.
    static QList<CrashEntry> newestCrashes(const QList<CrashEntry>& crashes, const QString& program);

private:
    void appendUserLog(const QString& path, bool rolled);
    // Lines joined by "\n", or "no info\n" when there are none.
    void appendOverview(const QStringList& lines);
    void appendToolOutput(const QString& program, const QStringList& arguments);
    QString firstLine(const QString& path) const;

    CatCommand* m_catCommand;
    const SystemSources* m_sources;
};

} // namespace report
