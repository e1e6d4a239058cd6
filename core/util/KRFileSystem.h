#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Origin texts of the file-system kinds.
inline const QString kCreatorApple = QStringLiteral("Apple");
inline const QString kCreatorAppleComputer = QStringLiteral("Apple Computer");
inline const QString kCreatorMicrosoft = QStringLiteral("Microsoft");
inline const QString kCreatorIsoEcmaOsta = QStringLiteral("ISO/ECMA/OSTA");
inline const QString kCreatorBSD = QStringLiteral("BSD");
inline const QString kOriginalOsMacOS81 = QStringLiteral("Mac OS 8.1");
inline const QString kOriginalOsMacOS = QStringLiteral("Mac OS");
inline const QString kOriginalOsMacOS103 = QStringLiteral("Mac OS X 10.3");
inline const QString kOriginalOs42BSD = QStringLiteral("4.2BSD");
inline const QString kOriginalOsWindows95b = QStringLiteral("Windows 95b");
inline const QString kUnknown = QStringLiteral("Unknown");

// What kind of file system holds a path and what that kind allows. Describes the volume
// as it was when the object was made. Sizes are in megabytes (2^20 bytes); -1 is unknown.
class KRFileSystem {
public:
    enum FileSystemType {
        FS_UNKNOWN = -1,
        FS_HFS_PLUS = 0,
        FS_HFS = 1,
        FS_HFSX = 2,
        FS_UFS = 3,
        FS_FAT32 = 4,
        FS_ISO9660 = 5,
        FS_SMBFS = 6,
        FS_WEBDAVFS = 7,
        FS_NFS = 8,
        MFS = 9,
        UDF = 10,
    };

    KRFileSystem() = default;
    KRFileSystem(qint32 fsType, bool isNetwork, bool isCaseSensitive);

    static KRFileSystem fileSystemWithPath(const QString& path);
    void initWithPath(const QString& path);
    // The kind of a mounted file-system type ("vfat", "nfs4", ...); FS_UNKNOWN for the
    // kinds outside the table (ext4, tmpfs, overlay, ...) and for UDF, which the table
    // lists for its facts but never recognises.
    static qint32 fileSystemTypeForVolumeType(const QByteArray& volumeType);

    qint32 type() const { return m_fsType; }
    bool isNetwork() const { return m_isNetwork; }
    bool isLocal() const { return !m_isNetwork; }
    bool isCaseSensitive() const { return m_isCaseSensitive; }
    qint64 maxFileSize() const;
    qint64 maxVolumeSize() const;
    qint32 maxFileNameLength() const;
    qint32 maxPathLength() const;
    QStringList illegalChars() const;
    QString shortName() const;
    QString creator() const;
    QString originalOS() const;
    qint32 introducedYear() const;
    QString description() const;

private:
    qint32 m_fsType = FS_HFS_PLUS;
    bool m_isNetwork = false;
    bool m_isCaseSensitive = false;
};
