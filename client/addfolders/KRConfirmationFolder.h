#pragma once

#include "core/records/KRMonitoredFolder.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// The figures of one folder proposed for backup: how many files it will hold, how large
// they are and what it leaves out (hidden files and folders, problem files, empty
// folders, the bytes of hidden files). The folder is walked on a thread of its own at a
// low priority; after each read of at most 292 items in which the item count crossed a
// multiple of 25 it tells the main thread, which posts "KRUpdateConfirmationFolder" in
// process with this object as sender. Nothing of the scan reaches the service or the disk.
// Made, driven and destroyed on the main thread; destroying it aborts the scan and waits
// for its thread.
class KRConfirmationFolder : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kUpdateNotification = "KRUpdateConfirmationFolder";
    static constexpr int kItemsPerRead = 292;
    static constexpr quint64 kItemsPerReport = 25;
    enum ScanStatus { NotStarted = 0, Scanning = 1, Finished = 2 };

    static std::unique_ptr<KRConfirmationFolder> confirmationFolder();
    KRConfirmationFolder();
    ~KRConfirmationFolder() override;

    void setMonitoredFolder(const KRMonitoredFolder& folder);
    KRMonitoredFolder getMonitoredFolder() const;
    void setBackupName(const QString& name);
    QString getBackupName() const;
    void setFolderPath(const QString& path);
    QString getFolderPath() const;

    void setNumberOfFiles(quint64 value);
    quint64 getNumberOfFiles() const;
    void setFolderSize(quint64 value);
    quint64 getFolderSize() const;
    void setExcludedSize(quint64 value);
    quint64 getExcludedSize() const;
    void setHiddenFiles(quint64 value);
    quint64 getHiddenFiles() const;
    void setProblemFiles(quint64 value);
    quint64 getProblemFiles() const;
    void setHiddenFolders(quint64 value);
    quint64 getHiddenFolders() const;
    void setEmptyFolders(quint64 value);
    quint64 getEmptyFolders() const;
    int getScanStatus() const { return m_scanStatus.load(); }

    // Paths relative to the root of the folders left out with everything in them.
    void setExcludedRelpaths(const QStringList& relpaths);

    // Starts the scan; on a running scan it only ends a pause.
    void doJob();
    // A new pass from zero: at once after the end, else when the running pass ends.
    void setRescanReqested();
    // The running pass stops after its current read; never blocks.
    void abort();
    // The scan holds at its next report until doJob or an abort.
    void pause();
    // How long the scan rests after each report (0.1 s), so that a large tree leaves the
    // interface its share of the machine; benchmarks measure the walk alone with 0.
    void setReportRest(std::chrono::milliseconds rest) { m_reportRest = rest; }

    // The main thread's end of the reports.
    Q_INVOKABLE void updateConfirmationFolder();

private:
    struct Sums {
        quint64 files = 0;
        quint64 size = 0;
        quint64 excludedSize = 0;
        quint64 hiddenFiles = 0;
        quint64 problemFiles = 0;
    };
    void threadProc();
    void joinThread();
    // Answers false when the pass was aborted. A folder below a hidden one is left out of
    // the backup with it, as the monitor leaves it: its files add only their bytes.
    bool scanFolder(const QString& folder, const QString& root, uid_t userId, bool volumeIgnoresOwnership,
                    bool belowHiddenFolder);
    bool getFilesAndFoldersFromFolder(const QString& folder, const QString& root, QStringList* folders,
                                      bool volumeIgnoresOwnership, uid_t userId, bool belowHiddenFolder,
                                      bool* leftOut);
    bool isExcluded(const QString& folder, const QString& root);
    void sendToMainThread();
    void addToFigure(quint64 KRConfirmationFolder::*figure, quint64 value);
    void setFigure(quint64 KRConfirmationFolder::*figure, quint64 value);
    quint64 figure(quint64 KRConfirmationFolder::*figure) const;
    bool abortRaised() const { return m_aborted.load() || m_stopping.load(); }

    mutable QMutex m_lock; // the record and the figures
    KRMonitoredFolder m_monitoredFolder;
    quint64 m_numberOfFiles = 0;
    quint64 m_folderSize = 0;
    quint64 m_excludedSize = 0;
    quint64 m_hiddenFiles = 0;
    quint64 m_problemFiles = 0;
    quint64 m_hiddenFolders = 0;
    quint64 m_emptyFolders = 0;

    // Read and changed by the scan thread only.
    quint64 m_totalItems = 0;
    quint64 m_lastChunkNr = ~quint64(0);
    std::optional<QStringList> m_hiddenNames; // "/.hidden", while "/" is listed

    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_rescanRequested{false};
    std::atomic<bool> m_stopping{false}; // the object goes: no further pass
    std::atomic<int> m_scanStatus{NotStarted};

    QMutex m_excludedLock;
    QStringList m_excludedRelpaths;

    std::chrono::milliseconds m_reportRest{100};
    std::mutex m_pauseLock; // wakes a held scan at once on resume or abort
    std::condition_variable m_pauseWake;
    std::thread m_thread;
};
