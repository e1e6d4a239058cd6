/*
 * Answers what kind of file system holds a path and what that kind allows. initWithPath asks the
 * platform for the volume, maps its type name to a type number and stores that with the network
 * and case flags. The limit and origin getters then look the number up in one constant table
 * through kindOf, so an object holds only the number and two flags. The volume is not consulted
 * again until initWithPath is called again.
 */
#include "core/util/KRFileSystem.h"

#include "platform/Volumes.h"

#include <QFile>

#include <array>

namespace {

struct Kind {
    const char* descriptionName;
    const char* shortName;
    qint64 maxFileSize;
    qint64 maxVolumeSize;
    qint32 maxNameLength;
    qint32 maxPathLength;
    const char* illegalChars;
    // Points to the shared texts of the header, so the table copies none. It must never be null,
    // because creator() and originalOS() dereference it unchecked.
    const QString* creator;
    const QString* originalOS;
    qint32 year;
};

// Counted in megabytes, so this is 2^63 bytes and the next one 2^64, which a qint64 could not hold
// as a byte count.
constexpr qint64 k2to43 = qint64(1) << 43;
constexpr qint64 k2to44 = qint64(1) << 44;

// Indexed by type + 1.
const std::array<Kind, 12>& kinds()
{
    // Rows must follow the order of FileSystemType, since only the position ties a row to its
    // type. A new kind needs its row at the end, a larger array size and a higher upper bound in
    // both kindOf and isKnown.
    static const std::array<Kind, 12> table{{
        {"FS_UNKNOWN", "FS_UNKNOWN", -1, -1, -1, -1, "", &kUnknown, &kUnknown, -1},
        {"FS_HFS_PLUS", "HFS+", k2to43, k2to43, 510, -1, ":.", &kCreatorApple, &kOriginalOsMacOS81, 1998},
        {"FS_HFS", "HFS", 2048, 2097152, 31, -1, ":", &kCreatorAppleComputer, &kOriginalOsMacOS, 1985},
        {"FS_HFSX", "HFSX", k2to43, k2to43, 510, -1, ":.", &kCreatorApple, &kOriginalOsMacOS103, 2003},
        {"FS_UFS", "UFS", 4096, 268435456, 255, -1, "", &kCreatorBSD, &kOriginalOs42BSD, 1983},
        {"FS_FAT32", "FAT32", 4096, 2097152, 255, -1, "", &kCreatorMicrosoft, &kOriginalOsWindows95b, 1996},
        {"FS_ISO9660", "ISO9660", -1, -1, -1, -1, "", &kUnknown, &kUnknown, -1},
        {"FS_SMBFS", "SMBFS", -1, -1, -1, -1, "", &kUnknown, &kUnknown, -1},
        {"FS_WEBDAVFS", "WEBDAVFS", -1, -1, -1, -1, "", &kUnknown, &kUnknown, -1},
        {"FS_NFS", "NFS", -1, -1, -1, -1, "", &kUnknown, &kUnknown, -1},
        {"MFS", "MFS", 256, 256, 255, -1, ":", &kCreatorAppleComputer, &kOriginalOsMacOS, 1984},
        {"UDF", "UDF", k2to44, -1, 255, 1023, "", &kCreatorIsoEcmaOsta, &kUnknown, 1995},
    }};
    return table;
}

// A type outside the table has the unknown kind's facts (its short name is "Unknown").
const Kind& kindOf(qint32 type)
{
    // The shift by one makes room for FS_UNKNOWN: -1 reads row 0 and UDF, 10, reads row 11, the
    // last.
    return (type >= -1 && type <= KRFileSystem::UDF) ? kinds()[type + 1] : kinds()[0];
}

// FS_UNKNOWN itself counts as known here, so shortName() gives "FS_UNKNOWN" for -1 but "Unknown"
// for a number such as 42.
bool isKnown(qint32 type)
{
    return type >= -1 && type <= KRFileSystem::UDF;
}

}

// Takes the values as given, without looking at a volume; a type outside the table is kept and
// handled at lookup.
KRFileSystem::KRFileSystem(qint32 fsType, bool isNetwork, bool isCaseSensitive)
    : m_fsType(fsType), m_isNetwork(isNetwork), m_isCaseSensitive(isCaseSensitive)
{
}

KRFileSystem KRFileSystem::fileSystemWithPath(const QString& path)
{
    KRFileSystem fileSystem;
    fileSystem.initWithPath(path);
    return fileSystem;
}

// A path that cannot be reached keeps the first kind (HFS+), local and not case-sensitive.
void KRFileSystem::initWithPath(const QString& path)
{
    // The defaults are set before the lookup so that an object used a second time keeps nothing of
    // its earlier volume when the new path fails.
    m_fsType = FS_HFS_PLUS;
    m_isNetwork = false;
    m_isCaseSensitive = false;
    const auto volume = path.isEmpty() ? std::nullopt : Volumes::volumeForPath(QFile::encodeName(path));
    if (!volume)
        return;
    m_fsType = fileSystemTypeForVolumeType(volume->fileSystemType);
    m_isNetwork = volume->isNetwork;
    m_isCaseSensitive = volume->isCaseSensitive;
}

qint32 KRFileSystem::fileSystemTypeForVolumeType(const QByteArray& volumeType)
{
    static const QList<QPair<QByteArray, qint32>> types{
        {"hfsplus", FS_HFS_PLUS}, {"hfs", FS_HFS},   {"ufs", FS_UFS},           {"vfat", FS_FAT32},
        {"msdos", FS_FAT32},      {"iso9660", FS_ISO9660}, {"cifs", FS_SMBFS},  {"smb3", FS_SMBFS},
        {"smbfs", FS_SMBFS},      {"davfs", FS_WEBDAVFS}, {"fuse.davfs2", FS_WEBDAVFS},
        {"nfs", FS_NFS},          {"nfs4", FS_NFS},
    };
    // Names must match exactly, including case. Several names may share a type, as "vfat" and
    // "msdos" do.
    for (const auto& [name, type] : types)
        if (name == volumeType)
            return type;
    return FS_UNKNOWN;
}

qint64 KRFileSystem::maxFileSize() const
{
    return kindOf(m_fsType).maxFileSize;
}

qint64 KRFileSystem::maxVolumeSize() const
{
    return kindOf(m_fsType).maxVolumeSize;
}

qint32 KRFileSystem::maxFileNameLength() const
{
    return kindOf(m_fsType).maxNameLength;
}

qint32 KRFileSystem::maxPathLength() const
{
    return kindOf(m_fsType).maxPathLength;
}

QStringList KRFileSystem::illegalChars() const
{
    QStringList chars;
    // Gives one string per character: ":." becomes ":" and ".", and an empty text gives an empty
    // list.
    for (const char* c = kindOf(m_fsType).illegalChars; *c; ++c)
        chars << QString(QLatin1Char(*c));
    return chars;
}

QString KRFileSystem::shortName() const
{
    return isKnown(m_fsType) ? QString::fromLatin1(kindOf(m_fsType).shortName) : kUnknown;
}

QString KRFileSystem::creator() const
{
    return *kindOf(m_fsType).creator;
}

QString KRFileSystem::originalOS() const
{
    return *kindOf(m_fsType).originalOS;
}

qint32 KRFileSystem::introducedYear() const
{
    return kindOf(m_fsType).year;
}

QString KRFileSystem::description() const
{
    // Uses the long name, so HFS+ appears as "FS_HFS_PLUS", and a type outside the table reads
    // "FS_UNKNOWN" here. Unknown limits are printed as -1.
    QString text = QStringLiteral("\nType of file system = ") + QString::fromLatin1(kindOf(m_fsType).descriptionName) +
                   QLatin1Char('\n');
    text += QString::asprintf("Max file size = %lld\n", static_cast<long long>(maxFileSize()));
    text += QString::asprintf("Max path length = %d\n", maxPathLength());
    text += QString::asprintf("Max file name length = %d\n", maxFileNameLength());
    text += QString::asprintf("Max volume size = %lld\n", static_cast<long long>(maxVolumeSize()));
    text += isNetwork() ? QStringLiteral("It's a network partion\n") : QStringLiteral("It's not a network partion\n");
    text += isLocal() ? QStringLiteral("It's a local partion\n") : QStringLiteral("It's not a local partion\n");
    text += QStringLiteral("Original Operating System: ") + originalOS() + QLatin1Char('\n');
    text += QStringLiteral("Creator: ") + creator() + QLatin1Char('\n');
    text += QStringLiteral("Introduced in: ") + QString::number(introducedYear()) + QLatin1Char('\n');
    return text;
}
