#pragma once

#include "core/records/KRProblemFileInfo.h"
#include "monitor/db/KRFileItem.h"
#include "monitor/db/KRRootFolderItem.h"
#include "platform/FileCatalog.h"

#include <QList>
#include <QReadWriteLock>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class KRScanRootFolder;

// One node of a monitored root's folder tree, one per folder below the root, the root
// itself included. Syncing a node lists its folder, hands the present files and the
// problem files to the root's changes processor, compares the listed subfolders with
// the children and registers the folder for events.
//
// Only the root's sync thread changes a tree; other threads look nodes up. Children are
// never removed, so node pointers stay valid as long as the tree; the list of children
// is guarded by one lock per tree.
class KRFolder {
public:
    static constexpr quint32 kNoFileNumber = 0xFFFFFFFFu;
    static constexpr quint16 kNoPermissions = 0xFFFF;
    // The listing's error when the root was aborted while listing.
    static constexpr int kErrorAborted = 80;

    KRFolder();
    ~KRFolder();
    KRFolder(const KRFolder&) = delete;
    KRFolder& operator=(const KRFolder&) = delete;

    static std::unique_ptr<KRFolder> folder();
    // The top node of a root: empty relative path, the id of the empty path.
    static std::unique_ptr<KRFolder> topFolder(KRScanRootFolder* rootFolder);
    // Decimal crc_64 of the UTF-8 of the upper-cased relative path, one leading "/" dropped.
    static QString computeHash(const QString& relPath);
    // A file time as the history stores it: seconds since 1970, 0 for none or before 1 s.
    static double historySeconds(const FileDate& date);

    void setRelPath(const QString& relPath);
    // Read under the tree's lock: a folder renamed only in case keeps its node, and the
    // node's path follows the new spelling.
    QString getRelPath() const;
    void setGlobalId(const QString& globalId) { m_globalId = globalId; }
    QString getGlobalId() const { return m_globalId; }
    void setRootFolder(KRScanRootFolder* rootFolder) { m_rootFolder = rootFolder; }
    KRScanRootFolder* getRootFolder() const { return m_rootFolder; }
    // A snapshot of the children, in list order.
    QList<KRFolder*> getChildren() const;
    void setUserId(quint32 userId) { m_userId = userId; }
    quint32 getUserId() const { return m_userId; }
    void setGroupId(quint32 groupId) { m_groupId = groupId; }
    quint32 getGroupId() const { return m_groupId; }
    void setPosixPermissions(quint16 mode) { m_posixPermissions = mode; }
    quint16 getPosixPermissions() const { return m_posixPermissions; }
    void setContentModifiedDate(double seconds) { m_contentModifiedDate = seconds; }
    double contentModifiedDate() const { return m_contentModifiedDate; }
    quint32 getFileSystemFileNumber() const { return m_fileSystemFileNumber; }
    bool isDeleted() const { return m_isDeleted; }
    int getFileDesc() const { return m_fd; }

    QString getFullPath() const;
    bool equalsPath(const QString& relPath) const;
    void closeFileDesc();
    void closeFileDescForAllChildren();
    void getChildrenCount(quint32* count) const;
    void getChildrenCountForAllChildren(quint32* count) const;
    // The folder's existence on disk differs from the deleted mark.
    bool needsSynch() const;
    // Scans the node, and with deep every node below it. Always YES. Each folder is listed
    // on this thread when it is visited, after its watch is in place.
    bool syncForRootFolderItem(const KRRootFolderItem& item, bool deepSync, bool calculateSize);
    // Hands the ids of a vanished subtree to the changes processor.
    void deleteInRootFolderItem(const KRRootFolderItem& item);
    KRFolder* folderWithRelPath(const QString& relPath);
    KRFolder* childWithRelPath(const QString& relPath);

    QString description() const { return m_relPath; }

private:
    // Syncs the node with its folder opened from parentFd, the open parent (-1: walked down
    // from the root); the node's own handle is open while its children are visited.
    bool syncIn(int parentFd, const KRRootFolderItem& item, bool deepSync, bool calculateSize);
    // folderFd: the folder's handle, -1 until getFiles opens it; opened: its catalogue
    // information, read as it was opened (nullopt: read from its path).
    bool processChanges(const KRRootFolderItem& item, bool deepSync, bool calculateSize, int& folderFd,
                        const std::optional<CatalogInfo>& opened);
    void resolveFolderChanges(const std::vector<std::unique_ptr<KRFolder>>& listed, const KRRootFolderItem& item,
                              bool deepSync);
    void resolveFoldersAdditions(std::vector<std::unique_ptr<KRFolder>>& listed, const KRRootFolderItem& item,
                                 bool deepSync, bool calculateSize, int folderFd);
    void resolveFoldersDeletions(const KRRootFolderItem& item, bool deepSync, bool calculateSize, int folderFd);
    void getFiles(QList<KRFileItem>& files, std::vector<std::unique_ptr<KRFolder>>& folders,
                  const KRRootFolderItem& item, bool volumeIgnoresOwnership, bool calculateSize, int* outError,
                  int& folderFd, const std::optional<CatalogInfo>& opened);
    void addToEventMonitoring();
    // From the opening's information, or from a status of the path when there is none.
    bool isFolderRemoved(const std::optional<CatalogInfo>& opened);
    void reportProblem(const KRRootFolderItem& item, const QString& fullPath, qint32 type);
    void appendChild(std::unique_ptr<KRFolder> child);
    // With the tree's write lock held: replaces the old spelling of this subtree's path.
    void respellLocked(qsizetype oldLength, const QString& newPrefix);

    KRScanRootFolder* m_rootFolder = nullptr;
    QString m_relPath;
    QString m_globalId;
    std::vector<std::unique_ptr<KRFolder>> m_children;
    std::shared_ptr<QReadWriteLock> m_treeLock;
    std::atomic<quint32> m_fileSystemFileNumber{kNoFileNumber};
    std::atomic<bool> m_isDeleted{false};
    std::atomic<int> m_fd{-1};
    quint16 m_posixPermissions = kNoPermissions;
    quint32 m_userId = 0;
    quint32 m_groupId = 0;
    double m_contentModifiedDate = 0;
};
