#pragma once

#include "core/records/KRActivityInfo.h"
#include "core/util/KRException.h"
#include "service/transfer/KRFileTransferOperation.h"

#include <QByteArray>
#include <QStringList>

#include <memory>

class KRFileMonitorOperation;

// Sends one file the appliance asked for: its Mac metadata as an AppleDouble stream to a
// one-time URL it asks for, then its contents to the order's own one-time URL, both by
// HTTP PUT and streamed from disk. The file is watched while it is sent; a file that
// changed, or a transfer that stalled, is tried again, three attempts in all. Every
// failure of an attempt becomes a failure reason, an activity and a problem file, and
// the file counts as done with for the session.
class KRUploadOperation : public KRFileTransferOperation {
public:
    enum FailureReason : qint32 {
        GenericFailure = 0,
        NetworkError = 1,
        ApplianceDiskFull = 2,
        MetadataRequestFailed = 3,
        FileNotPresent = 4,
        TimedOut = 5,
        FileCannotBeOpen = 6,
        FileChanged = 7,
        LocationNotFound = 8,
    };

    static inline const QString kFailureReasonKey = QStringLiteral("failureReason");
    static constexpr quint64 kLargeFileSize = 10485760; // larger files get "Activity.FileBackingUp"
    static constexpr quint32 kIdleLimit = 120;          // unchanged progress reports before a stall
    static constexpr quint32 kMaximumAttempts = 3;
    static constexpr qint32 kMetadataStreamType = 3;
    static constexpr long kBufferSize = 8192;
    static constexpr quint64 kLargest32BitSize = 2147483647;

    explicit KRUploadOperation(const KRFileTransferInformation& transferInformation);
    ~KRUploadOperation() override;

    static std::shared_ptr<KRUploadOperation> uploadOperation(const KRFileTransferInformation& transferInformation);

    // One attempt; lets no failure of the platform's exception class out.
    void action() override;
    // The last attempt saw the file change or the transfer stall, the operation is not
    // cancelled, and fewer than three attempts were made.
    bool needsRetry() override;
    // Counts reports that repeat the stored byte count.
    void setTransferredSize(quint64 size) override;

    void uploadResourceFork();
    void uploadDataFork();
    void installMonitor();
    // One HTTP PUT of a local file (a symbolic link: its target text); the libcurl result.
    int doCURLUpload(const QString& path, const QString& url);
    // 0 goes on, -1 aborts the transfer.
    int handleReadProgress(quint64 bytesSent);
    // The next bytes of a symbolic link's stream.
    size_t handleFSRead(char* buffer, size_t size);

    // The failure activity of the exception's reason, for this file.
    KRActivityInfo activityFromException(const KRException& exception) const;
    // The failure reason of a libcurl result (22 with the HTTP status, 28, 42, others).
    qint32 failureReasonForResult(int code) const;

    quint32 idleCount() const { return m_idleCount; }
    bool isUploadingDataFork() const { return m_uploadingDataFork; }
    bool monitorWasTriggered() const;

private:
    bool failedOnTheWay() const;
    void stopMonitor();
    void giveUp(const KRException& exception);
    void clearProblemFile();
    void removeTemporaryFiles();
    // The record's description without its one-time URL.
    QString descriptionForLog() const;
    QString relativePath() const;

    std::unique_ptr<KRFileMonitorOperation> m_monitor;
    std::atomic<bool> m_uploadingDataFork{true};
    std::atomic<quint32> m_idleCount{0};
    QStringList m_itemsToBeDeleted;
    QByteArray m_linkTarget; // the stream of a symbolic link being sent
    qsizetype m_linkOffset = 0;
};
