#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

// Facts about the host: the console user, the network's primary IPv4 address and
// router, the system version number, hardware texts and disk totals.
class SystemInfo {
public:
    static constexpr const char* kLoginWindowName = "loginwindow";

    struct ConsoleUser {
        uid_t uid = 0;
        gid_t gid = 0;
        QString name;
    };

    // The user of the active session on seat0 (systemd-logind), or nothing when nobody
    // is logged in at the console. While the login screen has the seat (a session of
    // class "greeter") its user is named kLoginWindowName, as the login window was. KAVRO_CONSOLE_USER replaces it for tests: empty means
    // nobody; otherwise a user name, a numeric user id, or "name:uid:gid" for a user
    // without an account.
    static std::optional<ConsoleUser> consoleUser();
    // Only the id of that user: no account lookup, for callers that ask at every event.
    static std::optional<uid_t> consoleUserId();
    // The user with that id: its account's name and group, or, without an account, the
    // id as name and group.
    static ConsoleUser userWithId(uid_t uid);
    // Whether the user belongs to the group: the user's primary group, or one of the
    // supplementary groups of the user's account.
    static bool userIsInGroup(uid_t uid, gid_t primaryGroup, gid_t group);
    // Whether the item's permission bits give the user (as owner, group member or other)
    // every right of ownerBits (written as the owner's, S_IRUSR, S_IWUSR, S_IXUSR); root
    // has them all. The daemons run as root and must not lend their own rights.
    static bool userHasAccess(const struct stat& item, uid_t uid, gid_t primaryGroup, mode_t ownerBits);

    // The interface of the default route with the lowest metric (/proc/net/route), and
    // its first IPv4 address; without a default route the first IPv4 address of any
    // interface that is up and not loopback. Empty when there is none.
    static QString primaryIPv4Address();
    // The gateway of that default route as dotted text; empty when there is none.
    static QString routerAddress();

    // The system version number written in hexadecimal digits (0x1058 for 10.5.8): the
    // host behaves as 10.5.8 unless KAVRO_OS_VERSION (for example "10.4.11") says
    // otherwise. Minor and update numbers stop at 9, as on the designed platform
    // (10.4.11 gives 0x1049).
    static unsigned systemVersion();
    // The host's own system name (PRETTY_NAME of os-release, else the kernel's name
    // and release), for reports.
    static QString operatingSystemText();

    static QString hostName();
    static QString machineModel();       // DMI product name, else the CPU model name
    static QString machineClass();       // the kernel's machine name (x86_64, aarch64, ...)
    static QString machineArchitecture(); // the same on Linux
    static bool isBigEndian();
    static int cpuCount();
    static int availableCpuCount();
    static qint64 cpuFrequencyHz();       // 0 when unknown
    static qint64 physicalMemoryBytes();

    // Sum over the root file system and the mounted block-device ones (each device once): total and
    // available bytes. Nothing when no such file system answers.
    struct DiskTotals {
        quint64 totalBytes = 0;
        quint64 freeBytes = 0;
    };
    static std::optional<DiskTotals> diskTotals();

    // The file-system type of the mount that holds the path ("ext4", "vfat", ...), empty
    // when it cannot be read.
    static QString fileSystemTypeOfPath(const QByteArray& path);
    // Whether that file system keeps no owners of its own (vfat, exfat, ntfs, fuseblk,
    // udf, iso9660); false when the mount cannot be read.
    static bool volumeIgnoresOwnership(const QByteArray& path);
};
