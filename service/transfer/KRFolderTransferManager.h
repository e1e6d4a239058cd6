#pragma once

#include "core/records/KRFolderTransferInformation.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"

#include <QList>
#include <QHash>
#include <QMap>
#include <mutex>
#include <QString>
#include <QVariant>

#include <atomic>
#include <optional>

// How far each backed-up folder and each downloaded share has come: one progress
// record per subscription, kept in History/FolderTransferInfo<serial>.data for the
// appliance session and told to the client. Client notifications are thinned to a
// folder's first bytes, every 5th started file, every 128 KiB chunk and its end.
class KRFolderTransferManager {
public:
    static constexpr int kChunkShift = 17; // 131,072-byte chunks
    static constexpr qint32 kFileNotificationInterval = 5;
    static constexpr quint64 kDownloadRounding = 1024;
    static constexpr quint64 kShareSizeUnit = 1024; // a share's size is in kilobytes
    static constexpr quint64 kUnknownFolderSize = ~quint64(0);
    // Progress reports rewrite the archive at most this often (and when a folder
    // finishes); every other change is saved at once.
    static constexpr double kProgressSaveSeconds = 1.0;
    // Operation types of a record.
    enum OperationType : qint32 { Upload = 0, Download = 1 };

    static KRFolderTransferManager* getInstance();
    KRFolderTransferManager() = default;
    KRFolderTransferManager(const KRFolderTransferManager&) = delete;
    KRFolderTransferManager& operator=(const KRFolderTransferManager&) = delete;

    // Per appliance session: keeps the History folder and the serial, then loads (a new
    // session discards the archive). stop saves and drops everything.
    void start(const QString& historyPath, const QString& dromoId, bool newSession);
    void stop();
    void load();
    void save();
    // The archive's path; null without a usable serial.
    QString archivePath() const;

    void addSubscription(const SubscriptionInfo& subscription, const ShareInfo& linkedShare);
    void removeSubscription(const QString& subscriptionId);
    void setFolderTransferInformation(const KRFolderTransferInformation& info, const QString& subscriptionId);
    // The same, then the record goes to the client as upload progress.
    void setFolderUploadTransferInformation(const KRFolderTransferInformation& info, const QString& subscriptionId);

    // Copies of the stored record; the upload and download forms answer only records
    // of their operation type.
    std::optional<KRFolderTransferInformation> getFolderTransferInformation(const QString& subscriptionId) const;
    std::optional<KRFolderTransferInformation> getFolderUploadTransferInformation(const QString& subscriptionId) const;
    std::optional<KRFolderTransferInformation> getFolderDownloadTransferInformation(const QString& subscriptionId) const;
    // The record's operation type; 0 without one.
    qint32 getTransferTypeForSubscription(const QString& subscriptionId) const;
    QList<KRFolderTransferInformation> getFoldersTransferInformation() const;

    // The scan's result; no save and no notification.
    void setFolderSize(quint64 folderSize, const QString& subscriptionId, const QVariant& isRealSize);
    // Before each file's contents move: the next report starts that file's contribution.
    void newFileTransferForSubscription(const QString& subscriptionId);
    // The bytes of the current file moved so far; none is logged and dropped.
    void updateTransferInformationForSubscription(const QString& subscriptionId,
                                                  const std::optional<quint64>& transferredBytesNow);
    // Adds the folder's completion activity once, when it is complete.
    void checkAndSendFolderTransferCompletedNotification(const QString& subscriptionId);
    // A link of the restore that led outside its folder came back as a file holding its
    // target: the folder's completion says how many did, instead of every file restored.
    // Counted for this process only; each such file has its own activity besides.
    void noteLinkRestoredAsFile(const QString& subscriptionId);

    // File transfers started since the process began.
    qint32 getFilesTransferred() const { return m_filesTransferred; }

private:
    void saveLocked();
    static bool isUploadRecord(const KRFolderTransferInformation& info);

    mutable std::recursive_mutex m_lock;
    std::optional<QMap<QString, KRFolderTransferInformation>> m_folderTransfers;
    QHash<QString, qint32> m_linksRestoredAsFiles;
    QString m_dromoId;
    QString m_historyPath;
    bool m_newSession = false;
    double m_lastProgressSave = -1; // monotonic seconds of the last save by a report; under the lock
    std::atomic<qint32> m_filesTransferred{0};
    // The started-file count at the last notification that was due to it.
    std::atomic<qint32> m_lastNrOfTransferredFiles{0};
};
