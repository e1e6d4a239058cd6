/*
 * Answers questions about the machine, its accounts and its processes, mostly by reshaping what
 * SystemInfo and ProcessTable report. Hardware facts pass through getStringSysParam and
 * getIntSysParam, which take sysctl-style number pairs and log a pair they cannot answer. Process
 * queries share GetAllPIDsForProcessName, whose return code tells an empty result from a failed
 * one. The state kept between calls is the start time, guarded by a mutex, and an atomic copy of
 * the system version. Uptime stays 0 until setStartTime has been given a valid date.
 */
#include "core/util/KRComputerUtils.h"

#include "core/util/KRLog.h"
#include "core/util/KRNetUtils.h"
#include "platform/ProcessTable.h"
#include "platform/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <pwd.h>
#include <unistd.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cerrno>
#include <vector>

KR_DEFINE_LOGGER("KRComputerUtils")

namespace {

// Counted in UTF-8 bytes with a terminating null, so the longest accepted text has 511 bytes.
constexpr int kSysParamBufferSize = 512;
const uid_t kNoUser = uid_t(-1);

QMutex startTimeLock;
QDateTime startTime;
std::atomic<unsigned> cachedVersion{0};

// Copies only the two ids out, because the text pointers of the found record lead into the local
// buffer and would dangle after the return. An entry too big for the buffer counts as no account.
bool lookUpAccount(const QString& name, passwd* out)
{
    if (name.isEmpty())
        return false;
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwnam_r(name.toLocal8Bit().constData(), &pw, buffer.data(), buffer.size(), &found) != 0
        || !found)
        return false;
    out->pw_uid = found->pw_uid;
    out->pw_gid = found->pw_gid;
    return true;
}

void logSysctlFailure(int error, int ctlId, int paramId)
{
    KR_LOG_ERROR(QStringLiteral("sysctl failed. Error = %1, CTLID = %2, PARAMID = %3")
                     .arg(error).arg(ctlId).arg(paramId));
}

} // namespace

uid_t KRComputerUtils::getCurrentConsoleUserUID()
{
    return SystemInfo::consoleUserId().value_or(kNoUser);
}

gid_t KRComputerUtils::getCurrentConsoleUserGID()
{
    const auto user = SystemInfo::consoleUser();
    return user ? user->gid : gid_t(-1);
}

QString KRComputerUtils::getUserName()
{
    const auto user = SystemInfo::consoleUser();
    return user ? user->name : QString();
}

QString KRComputerUtils::getUsersHomesFolder()
{
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        // Cleaning drops a trailing slash, without which path() would answer the home itself
        // instead of the folder above it: "/srv/homes/x/" must lead to "/srv/homes".
        const QString home = QDir::cleanPath(QFile::decodeName(found->pw_dir));
        const QString holder = QFileInfo(home).path();
        if (home.startsWith(QLatin1Char('/')) && holder != QLatin1String("/"))
            return holder;
    }
    return QStringLiteral("/home");
}

uid_t KRComputerUtils::getUidForUserName(const QString& name)
{
    passwd pw{};
    return lookUpAccount(name, &pw) ? pw.pw_uid : kNoUser;
}

gid_t KRComputerUtils::getGidForUserName(const QString& name)
{
    passwd pw{};
    return lookUpAccount(name, &pw) ? pw.pw_gid : gid_t(-1);
}

bool KRComputerUtils::doesFolderVolumeIgnoreOwnership(const QByteArray& path)
{
    return SystemInfo::volumeIgnoresOwnership(path);
}

QString KRComputerUtils::getMachineName()
{
    return SystemInfo::hostName();
}

QString KRComputerUtils::getComputerModel()
{
    return getStringSysParam(kCtlHardware, kHwModel);
}

QString KRComputerUtils::getComputerManufacturer()
{
    // The text is SystemInfo's machine class, which is what kHwMachine selects.
    return getStringSysParam(kCtlHardware, kHwMachine);
}

QString KRComputerUtils::getMachineArchitecture()
{
    // Never empty, as getStringSysParam has a fallback for this parameter.
    return getStringSysParam(kCtlHardware, kHwMachineArch);
}

QVariant KRComputerUtils::getNumberOfCPUs()
{
    return getIntSysParam(kCtlHardware, kHwNCpu);
}

QVariant KRComputerUtils::getAvailableCPUs()
{
    return getIntSysParam(kCtlHardware, kHwAvailCpu);
}

QVariant KRComputerUtils::getBusFrequency()
{
    return getIntSysParam(kCtlHardware, kHwBusFrequency);
}

QVariant KRComputerUtils::getCPUFrequency()
{
    return getIntSysParam(kCtlHardware, kHwCpuFrequency);
}

QVariant KRComputerUtils::getMemoryCapacity()
{
    // Kilobytes keep the figure within 32 bits for sizes below 2 TiB; 16 GiB gives 16777216.
    return QVariant(qint32(SystemInfo::physicalMemoryBytes() / 1024));
}

QVariant KRComputerUtils::getDiskCapacity()
{
    const auto totals = SystemInfo::diskTotals();
    // Shifted by 20 for megabytes, whereas getDiskFree shifts by 10 for kilobytes.
    // getDiskUsage(capacityMB, freeKB) relies on this difference, so the two units must change
    // together with it.
    return totals ? QVariant(qulonglong(totals->totalBytes >> 20)) : QVariant();
}

QVariant KRComputerUtils::getDiskFree()
{
    const auto totals = SystemInfo::diskTotals();
    return totals ? QVariant(qulonglong(totals->freeBytes >> 10)) : QVariant();
}

QVariant KRComputerUtils::getDiskUsage()
{
    return getDiskUsage(getDiskCapacity(), getDiskFree());
}

QVariant KRComputerUtils::getDiskUsage(const QVariant& capacityMB, const QVariant& freeKB)
{
    if (!capacityMB.isValid() || !freeKB.isValid())
        return QVariant(qulonglong(0));
    // Brings the capacity to the unit of the free space before subtracting: 1000 MB are 1024000
    // KB, and with 512000 KB free the result is 512000 >> 10, or 500 MB.
    const qulonglong capacityKB = capacityMB.toULongLong() * 1024;
    const qulonglong free = freeKB.toULongLong();
    // Free space beyond the capacity (figures read at different moments) is no usage.
    return QVariant(qulonglong(capacityKB > free ? (capacityKB - free) >> 10 : 0));
}

QString KRComputerUtils::getFirstIpAddress()
{
    return KRNetUtils::getComputerIPAddress();
}

QString KRComputerUtils::getOSVersion()
{
    return getOSVersion(SystemInfo::systemVersion());
}

QString KRComputerUtils::getOSVersion(unsigned versionNumber)
{
    // The version holds one hex digit each for the last two parts and the rest for the first,
    // already written as decimal digits. 0x1058 therefore reads "10.5.8" when printed in base 16;
    // base 10 would turn the first part into 16.
    return QStringLiteral("Mac OS X %1.%2.%3")
        .arg(QString::number(versionNumber >> 8, 16).toUpper(),
             QString::number((versionNumber >> 4) & 0xF, 16).toUpper(),
             QString::number(versionNumber & 0xF, 16).toUpper());
}

unsigned KRComputerUtils::getOSVersionNumeric()
{
    // Zero marks a version not yet read, so an answer of 0 is not kept and the next call asks
    // again.
    if (cachedVersion == 0)
        cachedVersion = SystemInfo::systemVersion();
    return cachedVersion;
}

QString KRComputerUtils::getSoftwareVersion()
{
    return QString::asprintf("%d.%d.%d.%d", 2, 2, 145, 0);
}

QString KRComputerUtils::getThermalStatus()
{
    return QStringLiteral("Unknown");
}

QDateTime KRComputerUtils::getInstallDate()
{
    return QDateTime::currentDateTimeUtc();
}

void KRComputerUtils::setStartTime(const QDateTime& date)
{
    // Setter and getUptime may run on different threads, and a QDateTime cannot be read while it
    // is being assigned.
    QMutexLocker locker(&startTimeLock);
    startTime = date;
}

qint32 KRComputerUtils::getUptime()
{
    QMutexLocker locker(&startTimeLock);
    if (!startTime.isValid())
        return 0;
    // Whole seconds, with the fraction cut off: 1999 ms count as 1.
    return qint32(startTime.msecsTo(QDateTime::currentDateTimeUtc()) / 1000);
}

QString KRComputerUtils::getComputerDescription()
{
    const auto orElse = [](const QString& text, const char* fallback) {
        return text.isEmpty() ? QString::fromLatin1(fallback) : text;
    };
    // Each part is filled on its own before joining, so a "%1" inside a machine name is not taken
    // for the placeholder of a later part. The figures are widened to 64 bits because
    // getIntSysParam answers both 32-bit and 64-bit values.
    return QStringLiteral("[KRComputer name = %1] ").arg(orElse(getMachineName(), "Unknwon"))
        + QStringLiteral("[Manufacturer = %1] ").arg(orElse(getComputerManufacturer(), "Unknwon"))
        + QStringLiteral("[Machine Architecture = %1] ").arg(orElse(getMachineArchitecture(), "Unknown"))
        + QStringLiteral("[Number of CPUs = %1] ").arg(getNumberOfCPUs().toLongLong())
        + QStringLiteral("[Available CPUs = %1] ").arg(getAvailableCPUs().toLongLong())
        + QStringLiteral("[CPU Frequency = %1] ").arg(getCPUFrequency().toLongLong())
        + QStringLiteral("[Bus Frequency = %1] ").arg(getBusFrequency().toLongLong());
}

QString KRComputerUtils::getStringSysParam(int ctlId, int paramId)
{
    QString value;
    if (ctlId == kCtlHardware && paramId == kHwMachine)
        value = SystemInfo::machineClass();
    else if (ctlId == kCtlHardware && paramId == kHwModel)
        value = SystemInfo::machineModel();
    else if (ctlId == kCtlHardware && paramId == kHwMachineArch)
        value = SystemInfo::machineArchitecture();
    // An unknown pair of numbers and a fact that SystemInfo cannot supply both arrive here as an
    // empty text. Only the architecture has a substitute, chosen by byte order; the others are
    // logged and give a null text.
    if (value.isEmpty()) {
        if (ctlId == kCtlHardware && paramId == kHwMachineArch)
            return SystemInfo::isBigEndian() ? QStringLiteral("powerpc") : QStringLiteral("i386");
        logSysctlFailure(ENOENT, ctlId, paramId);
        return {};
    }
    if (value.toUtf8().size() + 1 > kSysParamBufferSize) {
        KR_LOG_ERROR(QStringLiteral("Buffer to small. CTLID = %1, PARAMID = %2").arg(ctlId).arg(paramId));
        return {};
    }
    return value;
}

QVariant KRComputerUtils::getIntSysParam(int ctlId, int paramId)
{
    if (ctlId == kCtlHardware) {
        switch (paramId) {
        case kHwNCpu:
            return QVariant(qint32(SystemInfo::cpuCount()));
        case kHwAvailCpu:
            return QVariant(qint32(SystemInfo::availableCpuCount()));
        case kHwByteOrder:
            // The digits name the byte order in the BSD manner, 1234 for little-endian and 4321
            // for big-endian.
            return QVariant(qint32(SystemInfo::isBigEndian() ? 4321 : 1234));
        case kHwCpuFrequency:
            // In hertz; a 64-bit number, as frequencies above 2.1 GHz do not fit in 32 bits.
            return QVariant(qint64(SystemInfo::cpuFrequencyHz()));
        case kHwBusFrequency:
            return QVariant(qint32(0)); // Linux reports no bus frequency
        default:
            break;
        }
    }
    // Reached by another class or an unlisted parameter. The result is a valid 0, so callers can
    // tell it from a real figure only by the log.
    logSysctlFailure(ENOENT, ctlId, paramId);
    return QVariant(qint32(0));
}

bool KRComputerUtils::existsRunningProcessWithName(const char* name)
{
    pid_t pids[100];
    size_t count = 0;
    const int code = GetAllPIDsForProcessName(name, pids, 100, &count, nullptr, true);
    // Finding nobody is an ordinary answer with a count of 0; the remaining codes mean that the
    // count cannot be relied on.
    if (code != kPIDsFound && code != kPIDsNoneFound) {
        KR_LOG_ERROR(QStringLiteral("Other Error Getting PID.  Error Code: %1\n").arg(code));
        return false;
    }
    return count >= 2;
}

int KRComputerUtils::restartComputer()
{
    sd_bus* bus = nullptr;
    int result = sd_bus_open_system(&bus);
    if (result >= 0) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The "b" argument is logind's interactive flag; 1 lets it ask the user for authorization
        // where the policy requires that.
        result = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                    "org.freedesktop.login1.Manager", "Reboot", &error, nullptr,
                                    "b", 1);
        sd_bus_error_free(&error);
    }
    // Also reached when opening failed, as sd_bus_unref accepts a null bus.
    sd_bus_unref(bus);
    // sd-bus reports failures as negative errno values, so the sign is turned for the caller.
    return result < 0 ? -result : 0;
}

int GetAllPIDsForProcessName(const char* name, pid_t* pids, size_t size, size_t* count, int* error,
                             bool includeConsoleUser)
{
    // Returns before touching any output, so after kPIDsMissingArgument the caller's variables
    // hold what they held before.
    if (!name || !pids || size == 0 || !count)
        return kPIDsMissingArgument;
    // Slots beyond the count read as 0 instead of leftovers.
    std::fill(pids, pids + size, 0);
    *count = 0;
    if (error)
        *error = 0;

    QList<ProcessTable::Process> found;
    int systemError = 0;
    if (!ProcessTable::processesNamed(QByteArray(name), &found, &systemError)) {
        // The system's number is passed on only here; with the other codes error stays 0.
        if (error)
            *error = systemError;
        return systemError == ENOMEM ? kPIDsNoMemory : kPIDsTableUnreadable;
    }
    // Read once, so all processes of this call are compared with the same user even if the console
    // changes hands meanwhile.
    const uid_t consoleUser = KRComputerUtils::getCurrentConsoleUserUID();
    for (const ProcessTable::Process& process : found) {
        // Tested before storing, so the array is not overrun. The ids found so far stay in place,
        // and count equals size.
        if (*count >= size)
            return kPIDsArrayTooSmall;
        if (!includeConsoleUser && process.realUid == consoleUser)
            continue;
        pids[(*count)++] = process.pid;
    }
    return *count > 0 ? kPIDsFound : kPIDsNoneFound;
}

pid_t GetPIDForProcessName(const char* name)
{
    pid_t pid = 0;
    size_t count = 0;
    // Room for one id makes a second match end in kPIDsArrayTooSmall, so an ambiguous name gives
    // -1 and not the first process found.
    return GetAllPIDsForProcessName(name, &pid, 1, &count, nullptr, true) == kPIDsFound ? pid : -1;
}
