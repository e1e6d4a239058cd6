#pragma once

#include "service/transfer/KRFileTransferOperation.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class KRDownloadFolder;
class KRTransferServiceLink;

inline const QString KRInsufficientDiskSpaceException = QStringLiteral("InsuficientDiskSpace Exception");
inline const QString KRFileSizeTooLargeException = QStringLiteral("FileSizeTooLarge Exception");

// Carries out one put order of the appliance: fetches the file from its one-time URL
// into a new temporary file in a root-only folder beside the target (with its Mac
// metadata, or expanded from a Mac archive), gives it its owner, mode, date and lock,
// and then replaces the target with one rename, so that a failed restore leaves the old
// file as it was. Runs on the transfer thread, again after 10 s for as long as
// needsRetry() answers true.
//
// Paths from the appliance never leave the folder they belong to: no "." or ".." step is
// taken, every folder from the volume of the order down (for a save-as order, from "/"
// down to the folder the user chose) is opened without following symbolic links and must
// let the owner in, and every later step works relative to the open folder.
class KRDownloadOperation : public KRFileTransferOperation {
public:
    static constexpr quint32 kIdleLimit = 120;            // progress reports without a new byte
    static constexpr quint32 kMaximumAttempts = 3;
    static constexpr quint64 kMinimumFreeSpace = 102400;  // below it a write error means "disk full"
    // What the HTTP library reads at once: a large file goes in few writes and progress
    // reports (16 KiB held a 1 GiB restore below a plain GET's pace).
    static constexpr long kReceiveBufferSize = 262144;
    // A metadata stream up to this size is fetched into memory; a longer one (a large
    // resource fork) goes on into a temporary file.
    static constexpr qsizetype kMetadataInMemory = 1 << 20;
    static constexpr quint16 kDefaultFolderMode = 0750;
    static constexpr quint32 kDefaultFileMode = 0750;
    static constexpr qint32 kMetadataStreamType = 3;
    // An announced size this large is the most the appliance's 32-bit count of kilobytes
    // holds: the contents may be longer.
    static constexpr qint64 kSaturatedSize = 2147483647;
    // The most bytes an announced size in kilobytes stands for, whichever way the
    // appliance rounded the count.
    static quint64 bytesAnnounced(qint64 kilobytes) { return quint64(kilobytes) * 1024u + 1023u; }

    // Where a fetched body goes (the HTTP library's write function fills it).
    struct BodySink;

    KRDownloadOperation();
    ~KRDownloadOperation() override;

    static std::shared_ptr<KRDownloadOperation> downloadOperation();
    // What the transfer thread's factory makes for a queued download record.
    static std::shared_ptr<KRFileTransferOperation> downloadOperationForRecord(const KRFileTransferInformation& record);

    void action() override;
    bool needsRetry() override;
    void setTransferredSize(quint64 size) override;

    // 0 to go on, -1 to stop the transfer (thread aborting, cancelled, stalled).
    int handleWriteProgress(quint64 bytesNow);

    bool didNullTransfer() const { return m_didNullTransfer; }
    quint32 idleCount() const { return m_idleCount; }
    bool outMetaDataError() const { return m_outMetaDataError; }

    // Free bytes of the file system holding the path; nullopt when it cannot be read.
    using FreeSpaceProvider = std::function<std::optional<quint64>(const QString& path)>;
    // Tests: a stand-in for statvfs; none puts the real one back.
    static void setFreeSpaceProvider(FreeSpaceProvider provider);
    static bool insufficientDiskSpaceForPath(const QString& path);

private:
    struct TemporaryItem {
        int folderFd = -1; // not owned
        QByteArray name;
    };

    void attempt(const KRFileTransferInformation& info);
    bool handleSaveAs(const KRFileTransferInformation& info);
    bool handleSynchronization(const KRFileTransferInformation& info);
    // Answers the fetched item: the folder it lies in and its name there.
    TemporaryItem fetch(const KRFileTransferInformation& info);
    TemporaryItem handleDownloadPlain(const KRFileTransferInformation& info);
    TemporaryItem handleDownloadMacArchive(const KRFileTransferInformation& info);
    bool turnIntoLink(const TemporaryItem& item);
    void restoreDownloadedFile(const KRFileTransferInformation& info, const TemporaryItem& item,
                               const std::shared_ptr<KRTransferServiceLink>& proxy);
    void doNullDownload(const QString& url, bool showProgress);
    // Stops with a write error once the body passes sizeLimit bytes (and then sets
    // m_bodyPassedAnnouncedSize).
    int doCURLDownload(int fd, const QString& url, bool showProgress, const QString& subscriptionId,
                       std::optional<quint64> sizeLimit);
    int doCURLDownload(BodySink& sink, const QString& url, bool showProgress, const QString& subscriptionId);
    // The version's metadata stream into *inMemory, or, once it passes kMetadataInMemory,
    // into a temporary file (*spilled); answers the HTTP library's result code.
    int fetchMetadata(const QString& url, const QString& subscriptionId, QByteArray* inMemory, TemporaryItem* spilled);
    void nullDownloadAfterFailedFetch(const KRFileTransferInformation& info);
    void generateErrorMessagesForPendingFile(const QString& filePath, const QString& subscriptionId);

    // Opens (and for subscription orders creates) the folder that is to hold the target,
    // walking it from its root without following links, or takes the one the transfer
    // thread kept from the download before. Raises on failure.
    void openTargetFolder(const KRFileTransferInformation& info, bool create);
    // The root-only folder beside the target that holds this attempt's temporary items,
    // made on first use; the items go when the attempt ends, the folder with the target's
    // folder (KRDownloadFolder).
    int workFolder();
    // A new file or folder of that name in it.
    TemporaryItem createTemporaryFile(const QString& name, int* fd);
    TemporaryItem createTemporaryFolder(const QString& name);
    void removeTemporaryItems();
    void closeFolders();

    QString targetFolderPath() const;
    // A path that reaches the item through the open folder, safe against a swapped parent.
    static QByteArray pinnedPath(int folderFd, const QByteArray& name);
    // The chosen owner: the order's, or the service's current user where it has none.
    static void chosenOwner(const KRFileTransferInformation& info, uid_t* uid, gid_t* gid);
    void postActivity(const QString& classId, const QVariantList& arguments);

    bool m_isSubscription = true;
    bool m_didNullTransfer = false;
    // A link leading outside its folder came back as a file holding its target text.
    bool m_linkKeptAsFile = false;
    bool m_showProgress = true;
    std::atomic<quint32> m_idleCount{0};
    bool m_outMetaDataError = false;
    bool m_fetchStageOpen = false;
    // The size the order announces for the contents, when it bounds them.
    std::optional<quint64> m_announcedSize;
    bool m_bodyPassedAnnouncedSize = false;
    QString m_progressSubscriptionId;
    // The count last given to the folder's progress in this fetch.
    std::optional<quint64> m_reportedBytes;
    QList<int> m_openFolders;
    int m_targetFolderFd = -1; // among m_openFolders
    int m_workFolderFd = -1;   // among m_openFolders
    // The transfer thread's, kept from one download to the next; or, for an operation run
    // on its own, this attempt's.
    KRDownloadFolder* m_folder = nullptr;
    std::unique_ptr<KRDownloadFolder> m_ownFolder;
    QList<QByteArray> m_temporaryItems; // names in the work folder
    QByteArray m_targetName;
    QString m_targetPath;
};
