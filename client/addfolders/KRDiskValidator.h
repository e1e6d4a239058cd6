#pragma once

#include "client/addfolders/KRVolumeTable.h"

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

// The client's one judge of folders the user picks: whether a folder may become a backup
// or receive restored or synchronised files, and whether it lies on a disk image, a
// network volume or a read-only volume. The mounted disk images (file systems on loop
// devices) are read from the mount table when it is made and again whenever a volume is
// mounted or unmounted. Main thread only.
class KRDiskValidator : public QObject {
    Q_OBJECT
public:
    static KRDiskValidator* getInstance();
    // Tests: a validator reading the mount table and sysfs from their own places.
    explicit KRDiskValidator(const KRVolumeTable::Sources& sources = {}, QObject* parent = nullptr);
    ~KRDiskValidator() override;

    // The path is a mounted disk image or encloses one (a folder inside an image is not).
    // "/" and the folder of the users' homes with all in it never are.
    bool isMountedDisk(const QString& path) const;
    // Tests: where the users' homes are (the password database's by default).
    void setUsersHomesFolder(const QString& folder) { m_usersHomesFolder = folder; }
    bool isWritable(const QString& path) const;
    bool isOnInternalBus(const QString& path) const;
    bool isLocalPath(const QString& path) const;
    bool isApplication(const QString& path) const;
    // A folder that a file chooser shows as one item, never to be entered.
    static bool isPackage(const QString& path);

    bool folderIsValidForBackup(const QString& path) const;
    bool folderIsValidForSave(const QString& path) const;
    // The offer to ignore a volume's ownership is never made here: no tool sets that flag
    // on Linux's file systems, which keep or ignore ownership by their type.
    void showIgnoreOwnershipDialogIfNeeded(const QString& folder);

    void reloadMountedImages();
    QList<QByteArray> mountedImages() const { return m_mountedImagesList; }

private:
    // The mount of the path with its links resolved; none when the path does not exist.
    std::optional<MountEntry> mountFor(const QString& path) const;
    void watchMountTable();

    KRVolumeTable m_volumes;
    QList<QByteArray> m_mountedImagesList;
    QString m_usersHomesFolder;
    int m_mountTableFd = -1;
    QSocketNotifier* m_mountTableWatch = nullptr;
};
