/*
 * Lets a test drive single-file requests and then read back, as plain strings, what they asked
 * for. The scheduler fake owns the roots and finds one by subscription id. A root turns a relative
 * path into a node address, and when that address is queued the scheduler asks its roots which
 * path it belongs to. A record handed to a root makes it ask the scheduler whether the folders
 * lock is held, so the two classes refer to each other. Where both scheduler locks are needed, the
 * folders lock is taken before the object lock.
 */
#pragma once

// Stand-ins for the folder scheduler and its roots, as the file-state requests see them:
// they record what is queued and handed to the changes processor. Tree nodes are
// opaque to the requests, so the fake's nodes are addresses it maps back to paths.

#include "monitor/core/KRFileStateScheduler.h"

#include <mutex>
#include <QStringList>

#include <atomic>
#include <future>
#include <map>

class FakeFileStateScheduler;

class FakeFileStateRoot : public KRFileStateRootFolder {
public:
    FakeFileStateRoot(FakeFileStateScheduler* scheduler, const KRRootFolderItem& item)
        : m_scheduler(scheduler), m_item(item)
    {
    }

    // The tree holds these folders ("" is the top node).
    void setFolders(const QStringList& relPaths)
    {
        // Clearing frees the nodes, so pointers obtained from folderWithRelPath before this call
        // must not be used after it. The default top node goes too: getFolder returns null unless
        // relPaths contains the empty path.
        m_folders.clear();
        for (const QString& path : relPaths)
            m_folders[path];
    }
    void setMakesSenseToSync(bool value) { m_makesSense = value; }
    void setIgnoresOwnership(bool value) { m_ignoresOwnership = value; }
    QString relPathOf(const KRFolder* folder) const
    {
        // Compares addresses and never reads through the pointer, so a null or foreign folder
        // simply ends in the marker text that enqueueSyncFolder tests for.
        for (const auto& [path, node] : m_folders) {
            if (reinterpret_cast<const KRFolder*>(&node) == folder)
                return path;
        }
        return QStringLiteral("<unknown node>");
    }
    // "path" of each record handed on, with "|locked" when the folders lock was held.
    QStringList synchronized() const
    {
        std::unique_lock locker(m_lock);
        return m_synchronized;
    }
    QList<KRFileItem> synchronizedItems() const
    {
        std::unique_lock locker(m_lock);
        return m_items;
    }

    QString getPath() const override { return m_item.getPath(); }
    KRRootFolderItem getRootFolderItem() const override { return m_item; }
    bool volumeIgnoresOwnership() const override { return m_ignoresOwnership; }
    bool makesSenseToSync() override { return m_makesSense; }
    KRFolder* folderWithRelPath(const QString& relPath) override
    {
        // Both "/" and "" mean the top node, which is stored under "".
        auto found = m_folders.find(relPath == QLatin1String("/") ? QString(QLatin1String("")) : relPath);
        return found == m_folders.end() ? nullptr : reinterpret_cast<KRFolder*>(&found->second);
    }
    KRFolder* getFolder() override { return folderWithRelPath(QStringLiteral("")); }
    void addSynchronizedFile(const KRFileItem& item) override;

private:
    // Not owned. The scheduler keeps its roots alive, not the reverse, so it must still exist when
    // addSynchronizedFile runs.
    FakeFileStateScheduler* m_scheduler;
    KRRootFolderItem m_item;
    // The char is never read; it gives the node an address, which std::map keeps unchanged while
    // other folders are added.
    std::map<QString, char> m_folders{{QStringLiteral(""), 0}};
    bool m_makesSense = true;
    bool m_ignoresOwnership = false;
    mutable std::mutex m_lock;
    QStringList m_synchronized;
    QList<KRFileItem> m_items;
};

class FakeFileStateScheduler : public KRFileStateScheduler {
public:
    std::shared_ptr<FakeFileStateRoot> addRoot(const KRRootFolderItem& item)
    {
        auto root = std::make_shared<FakeFileStateRoot>(this, item);
        std::unique_lock locker(m_foldersLock);
        m_roots << root;
        return root;
    }
    void setWorker(std::shared_ptr<FakeFileStateRoot> worker)
    {
        std::unique_lock locker(m_objectLock);
        m_worker = std::move(worker);
    }
    // "relPath|deep" or "relPath|shallow" of each queued node, with its root's id first.
    QStringList queued() const
    {
        std::unique_lock locker(m_objectLock);
        return m_queued;
    }
    // Whether another thread could take the folders lock now.
    bool foldersLockIsFree()
    {
        // A recursive mutex lets its owner lock it again, so try_lock on the calling thread would
        // succeed even while the caller holds it. Another thread gives the true answer, and get()
        // waits for it.
        return std::async(std::launch::async, [this] {
                   if (!m_foldersLock.try_lock())
                       return false;
                   m_foldersLock.unlock();
                   return true;
               }).get();
    }

    std::recursive_mutex& getFoldersLock() override { return m_foldersLock; }
    std::shared_ptr<KRFileStateRootFolder> rootFolderForSubscriptionId(const QString& subscriptionId) override
    {
        std::unique_lock locker(m_foldersLock);
        for (const auto& root : m_roots) {
            if (root->getRootFolderItem().getId().compare(subscriptionId, Qt::CaseInsensitive) == 0)
                return root;
        }
        return nullptr;
    }
    void enqueueSyncFolder(KRFolder* folder, bool deepSync, const QDateTime& scheduledDate) override
    {
        // The mutex is recursive, so a request that already holds the folders lock can call this
        // without blocking itself.
        std::unique_lock folders(m_foldersLock);
        // Stays as it is for a null folder or one that no root knows.
        QString line = QStringLiteral("<nil>");
        for (const auto& root : m_roots) {
            const QString path = root->relPathOf(folder);
            if (path != QLatin1String("<unknown node>"))
                line = root->getRootFolderItem().getId() + QLatin1Char(':') + path;
        }
        line += deepSync ? QStringLiteral("|deep") : QStringLiteral("|shallow");
        // A date in year 1 counts as no date and adds nothing. A null QDateTime has year 0, so it
        // would show up as "|dated ".
        if (scheduledDate.date().year() != 1)
            line += QStringLiteral("|dated ") + scheduledDate.toString(Qt::ISODate);
        std::unique_lock locker(m_objectLock);
        m_queued << line;
    }
    std::shared_ptr<KRFileStateRootFolder> getWorkerFolder() override
    {
        std::unique_lock locker(m_objectLock);
        return m_worker;
    }

private:
    std::recursive_mutex m_foldersLock;
    mutable std::recursive_mutex m_objectLock;
    QList<std::shared_ptr<FakeFileStateRoot>> m_roots;
    std::shared_ptr<FakeFileStateRoot> m_worker;
    QStringList m_queued;
};

// Defined down here because it calls the scheduler, which is only forward-declared where the root
// class stands.
inline void FakeFileStateRoot::addSynchronizedFile(const KRFileItem& item)
{
    const bool locked = !m_scheduler->foldersLockIsFree();
    std::unique_lock locker(m_lock);
    m_synchronized << item.getPath() + (locked ? QStringLiteral("|locked") : QString());
    m_items << item;
}
