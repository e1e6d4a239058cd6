#pragma once

#include "core/records/KRActivityInfo.h"
#include "core/util/KRException.h"
#include "service/transfer/KRFileTransferOperation.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <optional>
#include <sys/stat.h>

class KRFileMonitorOperation;

// Sends one file the appliance asked for: its Mac metadata as an AppleDouble stream to a
// one-time URL it asks for, then its contents to the order's own one-time URL, both by
// HTTP PUT and streamed from disk. The service reads as root for the folder's owner: the
// file is reached from "/" down without following any link, through folders the owner
// may search, and only what the owner may read is sent. The file is watched while it is sent; a file that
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
    // Larger bodies wait for the appliance's "100 Continue", so that a refusal costs no
    // body; a smaller one goes at once, which spares a round trip for each file.
    static constexpr quint64 kLargestBodyWithoutContinue = 1024 * 1024;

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
    // Watches the file openItem opened.
    void installMonitor();
    // One HTTP PUT of the stream the attempt prepared; the libcurl result.
    int doCURLUpload(const QString& url);
    // 0 goes on, -1 aborts the transfer.
    int handleReadProgress(quint64 bytesSent);
    // The next bytes of the stream being sent; 0 at its end, CURL_READFUNC_ABORT when the
    // file cannot be read.
    size_t handleFSRead(char* buffer, size_t size);
    // Back to the stream's start, for libcurl to send it again on a new connection when a
    // kept-alive one had been closed; false when it cannot.
    bool rewindStream();

    // The failure activity of the exception's reason, for this file.
    KRActivityInfo activityFromException(const KRException& exception) const;
    // The failure reason of a libcurl result (22 with the HTTP status, 28, 42, others).
    qint32 failureReasonForResult(int code) const;

    quint32 idleCount() const { return m_idleCount; }
    bool isUploadingDataFork() const { return m_uploadingDataFork; }
    bool monitorWasTriggered() const;

private:
    // The file of the attempt, opened below its folder: the folder that holds it, its name
    // there, its status, and its descriptor (a regular file) or target text (a link).
    struct OpenedItem {
        int folderFd = -1;
        QByteArray name;
        struct stat status {};
        int fd = -1;
        QByteArray linkTarget;
        int sideFd = -1; // its side file, while the metadata is sent from it
    };
    // What a PUT sends: bytes in memory, then length bytes of a descriptor from offset.
    struct Stream {
        QByteArray head;
        qsizetype headSent = 0;
        int fd = -1;
        qint64 offset = 0;
        qint64 remaining = 0;
        // Where the fork's bytes begin and how many there are, for a rewind.
        qint64 startOffset = 0;
        qint64 length = 0;
        quint64 size() const { return quint64(head.size()) + quint64(remaining); }
    };

    bool failedOnTheWay() const;
    void stopMonitor();
    void giveUp(const KRException& exception);
    void clearProblemFile();
    // Walks from the folder's root to the file and opens it, or raises the failure.
    void openItem();
    void closeItem();
    // The record's description without its one-time URL.
    QString descriptionForLog() const;
    QString relativePath() const;

    std::unique_ptr<KRFileMonitorOperation> m_monitor;
    std::atomic<bool> m_uploadingDataFork{true};
    std::atomic<quint32> m_idleCount{0};
    // The bytes of the current transfer the folder's progress last heard of.
    std::optional<quint64> m_progressBytes;
    OpenedItem m_item;
    Stream m_stream;
};
