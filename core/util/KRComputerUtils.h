#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <sys/types.h>

// Facts about this computer and its processes: the console user, the machine texts and
// figures of the health report, the suite's version and the process lookup by name.
// Class methods only; failures answer nil, 0, false or a code and are logged, never raised.
class KRComputerUtils {
public:
    KRComputerUtils() = delete;

    // Hardware parameters of getStringSysParam / getIntSysParam (class 6).
    static constexpr int kCtlHardware = 6;
    enum HardwareParam {
        kHwMachine = 1,
        kHwModel = 2,
        kHwNCpu = 3,
        kHwByteOrder = 4,
        kHwMachineArch = 12,
        kHwBusFrequency = 14,
        kHwCpuFrequency = 15,
        kHwAvailCpu = 25,
    };

    // The console user; nobody at the console gives uid and gid -1 (all bits set) and a
    // null name, so that no process and no file owner is taken for the console user's.
    static uid_t getCurrentConsoleUserUID();
    static gid_t getCurrentConsoleUserGID();
    static QString getUserName();
    static uid_t getUidForUserName(const QString& name); // -1 without such an account
    static gid_t getGidForUserName(const QString& name); // -1 without such an account
    static bool doesFolderVolumeIgnoreOwnership(const QByteArray& path);
    // The folder that holds the users' home folders: the one above this process's user's
    // home in the password database, "/home" without one (or when that home sits in "/").
    static QString getUsersHomesFolder();

    static QString getMachineName();
    static QString getComputerModel();
    static QString getComputerManufacturer();
    static QString getMachineArchitecture();
    static QVariant getNumberOfCPUs();
    static QVariant getAvailableCPUs();
    static QVariant getBusFrequency();
    static QVariant getCPUFrequency();
    static QVariant getMemoryCapacity(); // kilobytes
    static QVariant getDiskCapacity();   // megabytes of all mounted volumes; null when none answers
    static QVariant getDiskFree();       // kilobytes
    static QVariant getDiskUsage();      // megabytes used
    // The used megabytes from the two figures above; 0 when either is missing.
    static QVariant getDiskUsage(const QVariant& capacityMB, const QVariant& freeKB);
    static QString getFirstIpAddress();
    static QString getOSVersion();
    static QString getOSVersion(unsigned versionNumber);
    static unsigned getOSVersionNumeric();
    static QString getSoftwareVersion();
    static QString getThermalStatus();
    static QDateTime getInstallDate();
    static void setStartTime(const QDateTime& date);
    static qint32 getUptime(); // 0 before setStartTime
    static QString getComputerDescription();
    static QString getStringSysParam(int ctlId, int paramId);
    static QVariant getIntSysParam(int ctlId, int paramId);

    // YES when another process of that name runs beside the asking one (at least two
    // processes carry the name; the asker counts as one).
    static bool existsRunningProcessWithName(const char* name);
    // Asks the system to restart; 0 or the system's error number.
    static int restartComputer();
};

// Return codes of GetAllPIDsForProcessName.
enum {
    kPIDsFound = 0,
    kPIDsNoneFound = -1,
    kPIDsMissingArgument = -2,
    kPIDsTableUnreadable = -3,
    kPIDsNoMemory = -4,
    kPIDsArrayTooSmall = -5,
};

// Fills pids with the processes whose name matches (first 15 bytes of the command name);
// with includeConsoleUser false the console user's processes are skipped.
int GetAllPIDsForProcessName(const char* name, pid_t* pids, size_t size, size_t* count,
                             int* error, bool includeConsoleUser);
// The process id when exactly one process of that name runs, else -1.
pid_t GetPIDForProcessName(const char* name);
