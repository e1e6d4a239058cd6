/*
 * Answers questions about the machine and its users afresh on each call, from /proc, /sys, the C
 * library, the login service and the mount table; nothing is cached. Two environment variables can
 * replace the console user and the system version. Failure shows only in the result, for example
 * as an empty optional, an empty text or 0.
 */
#include "platform/SystemInfo.h"

#include "platform/Volumes.h"

#include <QFile>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QSysInfo>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <systemd/sd-login.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// An unreadable file and an empty one look the same to callers.
QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The account's strings lie in the caller's buffer; copying the name here lets the result outlive
// it.
std::optional<SystemInfo::ConsoleUser> userFromAccount(const passwd* pw)
{
    if (!pw)
        return std::nullopt;
    return SystemInfo::ConsoleUser{pw->pw_uid, pw->pw_gid, QString::fromLocal8Bit(pw->pw_name)};
}

std::optional<SystemInfo::ConsoleUser> accountByUid(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* result = nullptr;
    // An unknown uid is not an error: the call returns 0 with a null result, which
    // userFromAccount() turns into nullopt. A non-zero return means the lookup itself failed.
    if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &result) != 0)
        return std::nullopt;
    return userFromAccount(result);
}

std::optional<SystemInfo::ConsoleUser> accountByName(const QByteArray& name)
{
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwnam_r(name.constData(), &pw, buffer.data(), buffer.size(), &result) != 0)
        return std::nullopt;
    return userFromAccount(result);
}

// Accepts three forms. "guest:501:20" is taken as it stands, without an account lookup; "501" uses
// that account or, failing one, uid and gid 501 with the name "501"; other texts are looked up as
// account names. An empty text means nobody is at the console.
std::optional<SystemInfo::ConsoleUser> fakeConsoleUser(const QByteArray& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QList<QByteArray> parts = text.split(':');
    if (parts.size() == 3) {
        bool uidOk = false, gidOk = false;
        const uint uid = parts[1].toUInt(&uidOk);
        const uint gid = parts[2].toUInt(&gidOk);
        if (parts[0].isEmpty() || !uidOk || !gidOk)
            return std::nullopt;
        return SystemInfo::ConsoleUser{uid, gid, QString::fromLocal8Bit(parts[0])};
    }
    bool numeric = false;
    const uint uid = text.toUInt(&numeric);
    if (numeric) {
        if (auto account = accountByUid(uid))
            return account;
        return SystemInfo::ConsoleUser{uid, uid, QString::number(uid)};
    }
    return accountByName(text);
}

struct Route {
    QByteArray interface;
    quint32 gateway = 0; // network byte order, as the kernel lists it
    int metric = 0;
};

// The default route with the lowest metric.
std::optional<Route> defaultRoute()
{
    const QList<QByteArray> lines = readSmallFile(QStringLiteral("/proc/net/route")).split('\n');
    std::optional<Route> best;
    // Starts at 1 because the first line holds the column titles.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // simplified() turns the tabs and padding into single spaces, so the columns used are 0
        // interface, 1 destination, 2 gateway, 3 flags, 6 metric and 7 mask. The empty piece after
        // the last newline fails the size test.
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        if (f.size() < 8)
            continue;
        bool ok = false;
        const quint32 destination = f[1].toUInt(&ok, 16);
        const quint32 mask = f[7].toUInt(nullptr, 16);
        const uint flags = f[3].toUInt(nullptr, 16);
        // A default route matches every address: destination and mask are both zero.
        if (!ok || destination != 0 || mask != 0 || !(flags & 0x1 /* RTF_UP */))
            continue;
        Route route{f[0], f[2].toUInt(nullptr, 16), f[6].toInt()};
        // On equal metrics the route listed first stays.
        if (!best || route.metric < best->metric)
            best = route;
    }
    return best;
}

// The kernel's hexadecimal number already has the memory layout in_addr expects, so no byte swap
// is made; adding one would reverse the address.
QString dotted(quint32 networkOrder)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{networkOrder};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace

std::optional<SystemInfo::ConsoleUser> SystemInfo::consoleUser()
{
    // Tests for set, not for non-empty: a variable set to nothing reports no console user instead
    // of asking the login service.
    if (qEnvironmentVariableIsSet("KAVRO_CONSOLE_USER"))
        return fakeConsoleUser(qgetenv("KAVRO_CONSOLE_USER"));
    char* session = nullptr;
    uid_t uid = 0;
    if (sd_seat_get_active("seat0", &session, &uid) < 0)
        return std::nullopt;
    char* sessionClass = nullptr;
    // The class is compared only after the call succeeded. If it failed, sessionClass is still
    // null, which free() accepts.
    const bool greeter = sd_session_get_class(session, &sessionClass) >= 0 && qstrcmp(sessionClass, "greeter") == 0;
    std::free(sessionClass);
    std::free(session);
    ConsoleUser user = userWithId(uid);
    // The login screen keeps the uid and gid of its own account; only the name is replaced.
    if (greeter)
        user.name = QString::fromLatin1(kLoginWindowName);
    return user;
}

std::optional<uid_t> SystemInfo::consoleUserId()
{
    if (qEnvironmentVariableIsSet("KAVRO_CONSOLE_USER")) {
        const QByteArray text = qgetenv("KAVRO_CONSOLE_USER");
        bool numeric = false;
        // A plain number is answered without the account lookup that consoleUser() would make; the
        // uid is the same either way.
        const uint uid = text.toUInt(&numeric);
        if (numeric)
            return uid_t(uid);
        const auto user = fakeConsoleUser(text);
        return user ? std::optional<uid_t>(user->uid) : std::nullopt;
    }
    uid_t uid = 0;
    if (sd_seat_get_active("seat0", nullptr, &uid) < 0)
        return std::nullopt;
    return uid;
}

SystemInfo::ConsoleUser SystemInfo::userWithId(uid_t uid)
{
    if (auto account = accountByUid(uid))
        return *account;
    return ConsoleUser{uid, uid, QString::number(uid)};
}

QString SystemInfo::primaryIPv4Address()
{
    const std::optional<Route> route = defaultRoute();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    // Two candidates from one pass: the first address on the default route's interface, and the
    // first on any interface that is up and not loopback, used when the former is missing.
    QString onRoute, firstUp;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // Interfaces without an address are listed with a null ifa_addr.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        const QString address = dotted(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        if (route && onRoute.isEmpty() && route->interface == i->ifa_name)
            onRoute = address;
        if (firstUp.isEmpty() && (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK))
            firstUp = address;
    }
    freeifaddrs(list);
    return onRoute.isEmpty() ? firstUp : onRoute;
}

QString SystemInfo::routerAddress()
{
    const std::optional<Route> route = defaultRoute();
    // A zero gateway means the route leads straight onto the link, with no router to name.
    if (!route || route->gateway == 0)
        return {};
    return dotted(route->gateway);
}

// Packs the version as hexadecimal digits: "10.5.8" gives 0x1000 | 0x50 | 0x8 = 0x1058. An unset
// and an empty variable both take the default.
unsigned SystemInfo::systemVersion()
{
    QByteArray text = qgetenv("KAVRO_OS_VERSION");
    if (text.isEmpty())
        text = "10.5.8";
    const QList<QByteArray> parts = text.split('.');
    // Each minor part has a single digit, so it is capped at 9 to keep it out of its neighbour:
    // "10.4.11" gives 0x1049. A missing or non-numeric part counts as 0, so "10.5" gives 0x1050.
    const auto part = [&](int i) { return i < parts.size() ? std::min(parts[i].toUInt(), 9u) : 0u; };
    const unsigned major = parts[0].toUInt();
    // The major number is written as its decimal digits read as hexadecimal (10 -> 0x10).
    const unsigned majorDigits = QString::number(major).toUInt(nullptr, 16);
    return (majorDigits << 8) | (part(1) << 4) | part(2);
}

QString SystemInfo::operatingSystemText()
{
    for (const QByteArray& line : readSmallFile(QStringLiteral("/etc/os-release")).split('\n')) {
        if (line.startsWith("PRETTY_NAME=")) {
            QByteArray value = line.mid(12).trimmed();
            // The size test keeps a lone quote from counting as both the opening and the closing
            // one.
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            if (!value.isEmpty())
                return QString::fromUtf8(value);
        }
    }
    return QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
}

QString SystemInfo::hostName()
{
    return QSysInfo::machineHostName();
}

QString SystemInfo::machineModel()
{
    // Firmware product name first; where it is missing or blank, the processor's model name stands
    // in.
    const QByteArray product =
        readSmallFile(QStringLiteral("/sys/devices/virtual/dmi/id/product_name")).trimmed();
    if (!product.isEmpty())
        return QString::fromUtf8(product);
    for (const QByteArray& line : readSmallFile(QStringLiteral("/proc/cpuinfo")).split('\n')) {
        if (line.startsWith("model name")) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                return QString::fromUtf8(line.mid(colon + 1).trimmed());
        }
    }
    return {};
}

QString SystemInfo::machineClass()
{
    utsname names{};
    if (uname(&names) != 0)
        return {};
    return QString::fromLatin1(names.machine);
}

QString SystemInfo::machineArchitecture()
{
    return machineClass();
}

bool SystemInfo::isBigEndian()
{
    return QSysInfo::ByteOrder == QSysInfo::BigEndian;
}

// Counts configured processors, including any that are offline; availableCpuCount() counts those
// online.
int SystemInfo::cpuCount()
{
    return int(sysconf(_SC_NPROCESSORS_CONF));
}

int SystemInfo::availableCpuCount()
{
    return int(sysconf(_SC_NPROCESSORS_ONLN));
}

qint64 SystemInfo::cpuFrequencyHz()
{
    const QByteArray khz =
        readSmallFile(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")).trimmed();
    // The file gives kHz: 3600000 becomes 3600000000 Hz, beyond 32 bits. The fallback below reads
    // MHz, so "2400.000" is multiplied by a million.
    if (!khz.isEmpty())
        return khz.toLongLong() * 1000;
    for (const QByteArray& line : readSmallFile(QStringLiteral("/proc/cpuinfo")).split('\n')) {
        if (line.startsWith("cpu MHz")) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                return qint64(line.mid(colon + 1).trimmed().toDouble() * 1e6);
        }
    }
    return 0;
}

qint64 SystemInfo::physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf() gives -1 on failure, hence the sign tests. The product is taken in 64 bits:
    // 4194304 pages of 4096 bytes are 17179869184 bytes.
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
}

std::optional<SystemInfo::DiskTotals> SystemInfo::diskTotals()
{
    std::optional<DiskTotals> totals;
    QSet<dev_t> seen;
    for (const MountEntry& mount : Volumes::mounts()) {
        // The root file system counts whatever its source (a container's overlay).
        if ((!mount.source.startsWith("/dev/") && mount.mountPoint != "/") || seen.contains(mount.device))
            continue;
        struct statvfs figures {};
        if (statvfs(mount.mountPoint.constData(), &figures) != 0)
            continue;
        // Marked only after statvfs() succeeded, so that another mount point of the same device
        // can still be tried; once counted, further mounts of it are skipped and its space is not
        // added twice.
        seen.insert(mount.device);
        if (!totals)
            totals = DiskTotals{};
        totals->totalBytes += quint64(figures.f_blocks) * figures.f_frsize;
        // Blocks reserved for root are left out of the free figure, so total minus free is more
        // than the space files occupy where a file system reserves some.
        totals->freeBytes += quint64(figures.f_bavail) * figures.f_frsize;
    }
    return totals;
}

bool SystemInfo::volumeIgnoresOwnership(const QByteArray& path)
{
    return Volumes::ignoresOwnershipType(fileSystemTypeOfPath(path).toLatin1());
}

QString SystemInfo::fileSystemTypeOfPath(const QByteArray& path)
{
    struct stat info {};
    // stat() follows symbolic links, so the answer is for the file system of the target.
    if (path.isEmpty() || stat(path.constData(), &info) != 0)
        return {};
    for (const MountEntry& mount : Volumes::mounts()) {
        if (mount.device == info.st_dev)
            return QString::fromLatin1(mount.fileSystemType);
    }
    return {};
}

// Looks at the mode bits only. ownerBits are given in the owner's position and shifted to the
// class that applies: wanting 0400 on a 0640 item needs 0040 for a group member, which is granted,
// and 0004 for others, which is refused. The owner is judged by the owner bits alone, even where
// the group bits would allow more.
bool SystemInfo::userHasAccess(const struct stat& item, uid_t uid, gid_t primaryGroup, mode_t ownerBits)
{
    if (uid == 0)
        return true;
    mode_t needed = ownerBits & S_IRWXU;
    if (item.st_uid != uid)
        needed = userIsInGroup(uid, primaryGroup, item.st_gid) ? needed >> 3 : needed >> 6;
    return (item.st_mode & needed) == needed;
}

bool SystemInfo::userIsInGroup(uid_t uid, gid_t primaryGroup, gid_t group)
{
    if (group == primaryGroup)
        return true;
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // When 64 entries are too few, the call fails and leaves the needed number in count, so the
    // second try has room.
    if (::getgrouplist(pw.pw_name, primaryGroup, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (::getgrouplist(pw.pw_name, primaryGroup, groups.data(), &count) < 0)
            return false;
    }
    // Searches only the count entries filled in: the rest of the vector is zeros, which would pass
    // for membership of group 0.
    return std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}
