#pragma once

// Shared by the scan tests: a root folder that records what the scan hands on, and
// small helpers that build fixture trees with byte names and fixed dates.

#include "monitor/scan/KRFolder.h"
#include "monitor/scan/KRFolderEventRegistry.h"
#include "monitor/scan/KRScanCollector.h"
#include "monitor/scan/KRScanRootFolder.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

// KAVRO_ROOT must be set, or the path would start at the top of the file system. A folder that
// exists is kept with its contents.
inline QByteArray testRoot(const char* name)
{
    const QByteArray path = qgetenv("KAVRO_ROOT") + "/" + name;
    QDir().mkpath(QFile::decodeName(path));
    return path;
}

// Overwrites a file that is already there. A failed assertion leaves just this helper, so the
// calling test goes on.
inline void makeFile(const QByteArray& path, const QByteArray& content = "data", mode_t mode = 0644,
                     time_t mtime = 1500000000)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
    // open applies the umask and ignores the mode for an existing file, so the mode is set
    // explicitly.
    ASSERT_EQ(::chmod(path.constData(), mode), 0);
    // A date of 0 leaves the file with the current time.
    if (mtime) {
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
}

inline void makeFolder(const QByteArray& path, mode_t mode = 0755)
{
    // Byte by byte: names that are not UTF-8 stay as they are.
    for (qsizetype at = path.indexOf('/', 1); at != -1; at = path.indexOf('/', at + 1))
        ::mkdir(path.left(at).constData(), 0755);
    ::mkdir(path.constData(), 0755);
    // The results of mkdir are ignored since folders may exist already; a folder that could not be
    // made shows up here. The call also undoes the umask.
    ASSERT_EQ(::chmod(path.constData(), mode), 0);
}

inline void setDate(const QByteArray& path, time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // For a symbolic link this dates the link itself, not its target.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A descriptor-based source (kqueue style) or a whole-root source; it answers descriptors
// from 100 on and says it is full from the given registration on.
class FakeRegistry : public KRFolderEventRegistry {
public:
    bool kqueue = true;
    int fullAt = 0; // 0: never full
    // Keeps a path after its descriptor is removed, so isPathAdded still says yes and descriptor
    // numbers are not reused.
    QStringList added;
    QList<int> removed;
    QSet<int> live;

    bool implementsKQueue() override { return kqueue; }
    bool isFileDescriptorAdded(int fd) override { return live.contains(fd); }
    bool isPathAdded(const QString& path) override { return added.contains(path); }
    int addPath(const QString& path, void*, bool* isMonitorFull) override
    {
        // With fullAt 3 the first two paths get descriptors 100 and 101; the third call sets the
        // flag, returns -1 and records nothing.
        if (fullAt && added.size() + 1 >= fullAt) {
            *isMonitorFull = true;
            return -1;
        }
        added.append(path);
        const int fd = 99 + int(added.size());
        live.insert(fd);
        return fd;
    }
    void removeFileDescriptor(int fd) override
    {
        removed.append(fd);
        live.remove(fd);
    }
};

class FakeRoot : public KRScanRootFolder, public KRScanCollector {
public:
    struct Enqueued {
        QString relPath;
        bool deep;
        bool operator==(const Enqueued&) const = default;
    };

    // m_path is declared ahead of top, so it is already set when topFolder receives this object.
    explicit FakeRoot(const QByteArray& path, quint32 ownerId = ::geteuid())
        : m_path(QFile::decodeName(path)), top(KRFolder::topFolder(this))
    {
        item.setPath(m_path);
        item.setId(QStringLiteral("SUB1"));
        item.setOwnerId(ownerId);
        item.setSubscriptionType(0);
    }

    // Without a node the scan starts at the top folder.
    void sync(bool deep, KRFolder* node = nullptr)
    {
        (node ? node : top.get())->syncForRootFolderItem(item, deep, true);
    }
    QStringList presentPaths() const
    {
        QStringList paths;
        for (const KRFileItem& file : present)
            paths << file.getPath();
        // Sorted, because the order in which a directory is listed is not fixed.
        paths.sort();
        return paths;
    }
    // The pointer leads into present and holds until that list changes, for example through clear
    // or another scan.
    const KRFileItem* presentFile(const QString& path) const
    {
        for (const KRFileItem& file : present)
            if (file.getPath() == path)
                return &file;
        return nullptr;
    }
    QStringList problemList() const
    {
        QStringList list;
        // Each entry is the problem type and the path below the root: with root /r, /r/a/b is
        // shown as a/b.
        for (const KRProblemFileInfo& problem : problems)
            list << QStringLiteral("%1 %2").arg(problem.getProblemType()).arg(
                        problem.getFilePath().mid(m_path.size() + 1));
        list.sort();
        return list;
    }
    // Forgets the delivered results before another scan. The settings, the invisible folders, the
    // folder size and the abort count stay.
    void clear()
    {
        present.clear();
        synched.clear();
        problems.clear();
        unlisted.clear();
        enqueued.clear();
        enqueuedDates.clear();
    }

    // KRScanRootFolder
    bool getIsAborted() const override
    {
        // With abortAfterTests at 3, the first three questions get no and the fourth gets yes,
        // which stops a scan midway at a repeatable point.
        ++abortTests;
        return aborted || (abortAfterTests && abortTests > abortAfterTests);
    }
    QString getPath() const override { return m_path; }
    bool volumeIgnoresOwnership() const override { return ignoresOwnership; }
    // An exact match: excluding "a" does not by itself exclude "a/b".
    bool containsExcludedFolder(const QString& relPath) const override { return excluded.contains(relPath); }
    bool containsExcludedFile(const QString& folderPath) const override
    {
        // This question comes with a full path, so the root and its slash are cut off before the
        // lookup.
        return excluded.contains(folderPath.mid(m_path.size() + 1));
    }
    void addInvisibleFolder(const QString& relPath) override { invisible << relPath; }
    bool hasFolderInvisibleParent(const QString&) const override { return false; }
    void updateFolderSize(quint64 bytes) override { folderSize += bytes; }
    KRScanCollector* getChangesProcessor() override { return processor ? processor : this; }
    KRFolder* getFolder() override { return top.get(); }
    KRFolderEventRegistry* getEventRegistry() override { return registry; }
    bool getUsesKQueue() const override { return usesKQueue; }
    void setUsesKQueue(bool value) override { usesKQueue = value; }
    void setLastSynchDate(const QDateTime& date) override { lastSynchDate = date; }
    void setScanTime(double seconds) override { scanTime = seconds; }
    void enqueueSyncFolder(KRFolder* folder, bool deep, const QDateTime& date) override
    {
        // Guards both lists while they grow together, so an entry and its date share one index
        // even if several threads enqueue.
        QMutexLocker lock(&enqueuedLock);
        enqueued.append({folder->getRelPath(), deep});
        enqueuedDates.append(date);
    }

    // KRScanCollector
    void addPresentFiles(QList<KRFileItem>&& files) override { present += files; }
    void addSynchedFolderId(const QString& folderId) override { synched << folderId; }
    void addProblemFile(const KRProblemFileInfo& problem) override { problems << problem; }
    void addUnlistedFolder(const QString& folderId, const QString&) override { unlisted << folderId; }

    QString m_path;
    KRRootFolderItem item;
    std::unique_ptr<KRFolder> top;
    bool aborted = false;
    int abortAfterTests = 0;
    mutable int abortTests = 0;
    bool ignoresOwnership = false;
    QStringList excluded;
    QStringList invisible;
    quint64 folderSize = 0;
    FakeRegistry* registry = nullptr;
    KRScanCollector* processor = nullptr; // the scan's results go here when set
    bool usesKQueue = true;
    QDateTime lastSynchDate = QDateTime::currentDateTimeUtc();
    double scanTime = 0;

    QList<KRFileItem> present;
    QStringList synched;
    QList<KRProblemFileInfo> problems;
    QStringList unlisted;
    QList<Enqueued> enqueued;
    QList<QDateTime> enqueuedDates;
    QMutex enqueuedLock;
};
