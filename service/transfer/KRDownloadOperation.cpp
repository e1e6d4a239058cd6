/*
 * Fetches a file version or an expanded archive from the appliance over HTTP and puts it in its
 * target's place. action() runs one attempt: attempt() checks the destination, opens the target
 * folder and checks the user's rights, then fetch() builds the item in a work folder and
 * restoreDownloadedFile() sets its attributes there before renaming it into place. Failures travel
 * as exceptions to action(), which decides between a silent retry and a report to the user.
 * Folders are held as descriptors for the whole attempt; temporary items must be removed before
 * those descriptors are closed.
 */
#include "service/transfer/KRDownloadOperation.h"

#include "core/records/AlertInfo.h"
#include "core/records/KRActivityInfo.h"
#include "core/records/KRErrorInfo.h"
#include "core/records/MetadataInfo.h"
#include "core/util/GuidGenerator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "core/util/KRFileSystem.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatString.h"
#include "platform/Clock.h"
#include "platform/DescriptorWrites.h"
#include "platform/FileCatalog.h"
#include "platform/FolderTree.h"
#include "platform/SystemInfo.h"
#include "service/core/KRActivityAudience.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRAlertManager.h"
#include "service/core/KRConfirmedReverts.h"
#include "service/core/KRServiceDataStore.h"
#include "service/protocol/ClientServlet.h"
#include "service/protocol/XmlRpcCommManager.h"
#include "service/transfer/KRAppleDoubleDecoder.h"
#include "service/transfer/KRDownloadFolder.h"
#include "service/transfer/KRFileTransferProcessor.h"
#include "service/transfer/KRFolderTransferManager.h"
#include "service/transfer/KRSubscriptionPath.h"
#include "service/transfer/KRTransferServiceLink.h"

#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <QTimeZone>

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

KR_DEFINE_LOGGER("KRDownloadOperation")

namespace {

constexpr quint64 kMiB = 1048576;
constexpr quint32 kSymbolicLinkTypeBits = 0xA000;
const QString kPendingChangesAlertClassId = QStringLiteral("FileMover.FileOpError.PendingChanges");
const QByteArray kMacArchiveMetadataFolder = "__MACOSX";

[[noreturn]] void raise(const QString& reason, const QString& name = KRTransferOperationException)
{
    throw KRException(name, reason);
}

// A function-local static is built on first use, so the lock exists however early another static
// object asks for it.
QMutex& providerLock()
{
    static QMutex lock;
    return lock;
}

KRDownloadOperation::FreeSpaceProvider& freeSpaceProvider()
{
    static KRDownloadOperation::FreeSpaceProvider provider;
    return provider;
}

std::optional<quint64> freeSpaceOf(const QString& path)
{
    {
        // The provider runs while the lock is held, so it must not call setFreeSpaceProvider():
        // the mutex is not recursive and would block for good.
        QMutexLocker locker(&providerLock());
        if (freeSpaceProvider())
            return freeSpaceProvider()(path);
    }
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    // Counts the blocks open to ordinary users, not the reserve kept for root, in units of the
    // fragment size.
    return quint64(st.f_bavail) * quint64(st.f_frsize);
}

// stat() follows links, so a link that leads to a folder counts as one.
bool folderExists(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Drops the empty parts of leading, doubled and trailing slashes: "//a/b/" gives "a" and "b".
QList<QByteArray> componentsOf(const QByteArray& path)
{
    QList<QByteArray> components;
    for (const QByteArray& component : path.split('/'))
        if (!component.isEmpty())
            components << component;
    return components;
}

bool isDotComponent(const QByteArray& component)
{
    return component == "." || component == "..";
}

// Whether that user may put a file into the folder (and replace the one there), by the
// folder's permission bits: the service runs as root and must not lend its own rights.
bool userMayReplaceIn(int folderFd, uid_t uid, gid_t gid, const struct stat* existing)
{
    if (uid == 0)
        return true;
    // Creating or replacing an entry needs both write and search permission on the folder; the
    // file's own mode plays no part.
    struct stat st {};
    if (::fstat(folderFd, &st) != 0 || !SystemInfo::userHasAccess(st, uid, gid, S_IWUSR | S_IXUSR))
        return false;
    // In a sticky folder only the owner of the file or of the folder may replace it: user 1000 may
    // not replace a file of user 1001 in a folder that belongs to root.
    if ((st.st_mode & S_ISVTX) && existing && existing->st_uid != uid && st.st_uid != uid)
        return false;
    return true;
}

// A member's name inside the expansion folder: relative, without "." or ".." steps.
bool safeMemberPath(const char* name)
{
    // "docs/a.txt" passes, while "/a", "../a" and "docs/../a" are refused. A name that merely
    // contains dots, such as "a..b", passes because whole components are compared.
    if (!name || !*name || name[0] == '/')
        return false;
    const QList<QByteArray> components = componentsOf(QByteArray(name));
    if (components.isEmpty())
        return false;
    for (const QByteArray& component : components)
        if (component == "..")
            return false;
    return true;
}

// A link target that stays inside the expansion folder: relative and only going down, so
// that no chain of links can lead out of it.
bool safeLinkTarget(const char* target)
{
    // "docs/a" passes; "../a" and also "docs/../a" are refused, since a step up could leave the
    // tree when "docs" is itself a link.
    if (!target || !*target || target[0] == '/')
        return false;
    for (const QByteArray& component : componentsOf(QByteArray(target)))
        if (component == "..")
            return false;
    return true;
}

// Frees both handles on whichever return leaves expandArchive(), including those in the middle of
// a member.
struct ArchiveCloser {
    archive* in = nullptr;
    archive* out = nullptr;
    ~ArchiveCloser()
    {
        if (in)
            archive_read_free(in);
        if (out)
            archive_write_free(out);
    }
};

// Expands a zip read from the descriptor into the folder the pinned path names. Members
// that would land outside it (absolute, "..", links leading out, special files) are refused.
// Answers libarchive's failure text, empty on success; *refused tells a refused member.
QString expandArchive(int archiveFd, const QByteArray& folder, const std::function<bool()>& cancelled, bool* refused)
{
    *refused = false;
    // Member names are UTF-8 (and local names are bytes): read them as they are, whatever
    // the process's locale, on this thread only.
    struct Utf8Names {
        // If the locale cannot be made, utf8 stays null and the names are read under the thread's
        // current locale.
        locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        locale_t previous = utf8 ? ::uselocale(utf8) : locale_t(nullptr);
        ~Utf8Names()
        {
            // The earlier locale is put back first, because a locale must not be freed while the
            // thread still uses it.
            if (utf8) {
                ::uselocale(previous);
                ::freelocale(utf8);
            }
        }
    } names;
    // Declared after the locale guard and so destroyed before it: the handles are freed while the
    // UTF-8 locale is still in force.
    ArchiveCloser archives;
    archives.in = archive_read_new();
    archives.out = archive_write_disk_new();
    if (!archives.in || !archives.out)
        return QStringLiteral("out of memory");
    archive_read_support_format_zip(archives.in);
    // Members keep their own modes, whatever the service's file-creation mask.
    archive_write_disk_set_options(archives.out,
                                   ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_fd(archives.in, archiveFd, 65536) != ARCHIVE_OK)
        return QString::fromLocal8Bit(archive_error_string(archives.in));
    archive_entry* entry = nullptr;
    for (;;) {
        // Asked once per member, so a cancellation during a long member takes effect when that
        // member is finished.
        if (cancelled())
            return QStringLiteral("cancelled");
        const int status = archive_read_next_header(archives.in, &entry);
        if (status == ARCHIVE_EOF)
            return {};
        // libarchive's codes fall as the severity rises, so a warning lets the expansion go on and
        // only something worse ends it.
        if (status < ARCHIVE_WARN)
            return QString::fromLocal8Bit(archive_error_string(archives.in));
        const char* name = archive_entry_pathname(entry);
        const mode_t type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        // Both names and link targets are checked before anything of the member is written. Only
        // regular files, folders and symbolic links are let through; a hard link must also name a
        // member path inside the folder.
        if (!safeMemberPath(name) || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            || (type == AE_IFLNK && !safeLinkTarget(archive_entry_symlink(entry)))
            || (hardlink && !safeMemberPath(hardlink))) {
            *refused = true;
            return QStringLiteral("member %1 would leave its folder").arg(QString::fromLocal8Bit(name ? name : "(none)"));
        }
        // Prefixing ties the member to the open folder: "docs/a" with descriptor 12 becomes
        // "/proc/self/fd/12/docs/a". It comes after the checks, which would refuse the leading
        // slash.
        archive_entry_set_pathname(entry, (folder + '/' + name).constData());
        if (hardlink)
            archive_entry_set_hardlink(entry, (folder + '/' + hardlink).constData());
        // No set-user-ID, set-group-ID or sticky bit from outside.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(archives.out, entry) < ARCHIVE_WARN)
            return QString::fromLocal8Bit(archive_error_string(archives.out));
        // Folders, links and empty files have no data blocks to copy.
        if (archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int read;
            // Each block brings its own offset, so gaps in a sparse member keep their place. The
            // loop must end with ARCHIVE_EOF; any other status means the member is incomplete.
            while ((read = archive_read_data_block(archives.in, &block, &size, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(archives.out, block, size, offset) < ARCHIVE_WARN)
                    return QString::fromLocal8Bit(archive_error_string(archives.out));
            }
            if (read != ARCHIVE_EOF)
                return QString::fromLocal8Bit(archive_error_string(archives.in));
        }
        // Finishing the member reports errors of its closing steps here, while they can still fail
        // the expansion.
        if (archive_write_finish_entry(archives.out) < ARCHIVE_WARN)
            return QString::fromLocal8Bit(archive_error_string(archives.out));
    }
}

// A Mac archive keeps each item's metadata as "__MACOSX/<folder>/._<name>": applied to
// the expanded items, then the metadata folder goes.
void applyArchiveMetadata(int folderFd)
{
    const QByteArray root = "/proc/self/fd/" + QByteArray::number(folderFd);
    const QByteArray metadataRoot = root + '/' + kMacArchiveMetadataFolder;
    struct stat st {};
    // Without such an entry there is nothing to apply. A file or link under the name is not walked
    // into, but it is removed below like the folder.
    if (::fstatat(folderFd, kMacArchiveMetadataFolder.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        QDirIterator it(QFile::decodeName(metadataRoot), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray path = QFile::encodeName(it.next());
            const QByteArray relative = path.mid(metadataRoot.size() + 1);
            // "docs/._a.txt" splits into "docs/" and "._a.txt" and so belongs to "docs/a.txt".
            // Without a slash the index is -1, the folder stays empty and mid(0) keeps the whole
            // name.
            const qsizetype slash = relative.lastIndexOf('/');
            const QByteArray folder = slash < 0 ? QByteArray() : relative.left(slash + 1);
            const QByteArray name = relative.mid(slash + 1);
            // Other names carry no item metadata, and a bare "._" would leave an empty target
            // name.
            if (!name.startsWith("._") || name.size() <= 2)
                continue;
            const QByteArray target = root + '/' + folder + name.mid(2);
            struct stat targetStat {};
            // Metadata goes onto regular files only; a missing item, a folder or a link is passed
            // over.
            if (::lstat(target.constData(), &targetStat) != 0 || !S_ISREG(targetStat.st_mode))
                continue;
            // Caught for each member, so that one unreadable side file costs only its own metadata
            // and not the whole restore.
            try {
                KRAppleDoubleDecoder decoder;
                decoder.setAppleDoubleHeaderDataFile(QFile::decodeName(path));
                decoder.decodeForTargetFile(QFile::decodeName(target));
            } catch (const KRException& e) {
                KR_LOG_WARN(QStringLiteral("Metadata of archive member %1 not applied: %2")
                                .arg(QString::fromLocal8Bit(folder + name.mid(2)), e.reason()));
            }
        }
    }
    FolderTree::remove(folderFd, kMacArchiveMetadataFolder);
}

// Gives the entry and everything below it to the user. The open accepts only a real folder, so the
// recursion ends at files and links and does not wander through a link; each level works relative
// to its parent's descriptor.
void setTreeOwner(int folderFd, const QByteArray& name, uid_t uid, gid_t gid)
{
    ::fchownat(folderFd, name.constData(), uid, gid, AT_SYMLINK_NOFOLLOW);
    const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    for (const QByteArray& child : FolderTree::names(fd))
        setTreeOwner(fd, child, uid, gid);
    ::close(fd);
}

}

// Where a fetched body goes, and how much of it may come: a descriptor, or memory until
// the body passes its bound and spill() gives the descriptor it goes on into.
struct KRDownloadOperation::BodySink {
    int fd = -1;
    // Without a value the body may have any length.
    std::optional<quint64> limit;
    // Bytes accepted so far, in memory or in the file. It does not pass the limit, because each
    // block is checked before it is added.
    quint64 written = 0;
    // Tells an overlong body apart from a failed write, since libcurl reports both as a write
    // error.
    bool passedLimit = false;
    QByteArray* memory = nullptr;
    // The largest body kept in memory; the block that would pass it triggers spill().
    qsizetype memoryBound = 0;
    std::function<int()> spill; // -1 when it cannot; never raises
};

namespace {

using BodySink = KRDownloadOperation::BodySink;

// libcurl's write callback: returning the block's size goes on, and returning less ends the
// transfer with CURLE_WRITE_ERROR. Data goes to memory as long as there is a buffer and no
// descriptor, afterwards to the descriptor.
size_t writeToDescriptor(char* data, size_t size, size_t count, void* target)
{
    BodySink* sink = static_cast<BodySink*>(target);
    const size_t total = size * count;
    // Subtracting avoids an overflow in written + total. With a limit of 1000 and 900 bytes
    // written, a block of 100 is accepted and one of 101 is refused whole.
    if (sink->limit && total > *sink->limit - sink->written) {
        sink->passedLimit = true;
        return 0; // libcurl ends the transfer with a write error
    }
    if (sink->fd < 0 && sink->memory) {
        if (sink->memory->size() + qsizetype(total) <= sink->memoryBound) {
            sink->memory->append(data, qsizetype(total));
            sink->written += total;
            return total;
        }
        // The switch happens once: from here on fd is valid and the memory branch is not entered
        // again. The buffered bytes go first to keep the order, and they were already counted in
        // written.
        sink->fd = sink->spill ? sink->spill() : -1;
        if (sink->fd < 0 || !writeWhole(sink->fd, sink->memory->constData(), size_t(sink->memory->size())))
            return 0;
        sink->memory->clear();
    }
    if (!writeWhole(sink->fd, data, total))
        return 0;
    sink->written += total;
    return total;
}

// Adapts libcurl's progress call to the operation. Any result other than 0 makes libcurl abort the
// transfer.
int write_progress_callback(void* operation, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t)
{
    if (!operation)
        return -1;
    return static_cast<KRDownloadOperation*>(operation)->handleWriteProgress(quint64(std::max<curl_off_t>(downloaded, 0)));
}

// The record as the log may show it: one-time URLs are secrets.
QString describeForLog(KRFileTransferInformation info)
{
    // The record was passed by value, so masking the address changes the log text and not the
    // order itself.
    if (auto put = info.filePutInfo()) {
        if (!put->liaisonUrl().isEmpty())
            put->setLiaisonUrl(QStringLiteral("(one-time URL)"));
        info.setFilePutInfo(put);
    }
    return info.description();
}

}

KRDownloadOperation::KRDownloadOperation() = default;

KRDownloadOperation::~KRDownloadOperation()
{
    // The thread must have ended before its descriptors are closed; otherwise it could go on using
    // numbers that meanwhile belong to other files.
    join();
    closeFolders();
}

std::shared_ptr<KRDownloadOperation> KRDownloadOperation::downloadOperation()
{
    return std::make_shared<KRDownloadOperation>();
}

std::shared_ptr<KRFileTransferOperation> KRDownloadOperation::downloadOperationForRecord(const KRFileTransferInformation& record)
{
    auto operation = downloadOperation();
    operation->setTransferInformation(record);
    return operation;
}

void KRDownloadOperation::setFreeSpaceProvider(FreeSpaceProvider provider)
{
    QMutexLocker locker(&providerLock());
    freeSpaceProvider() = std::move(provider);
}

// An unknown amount of free space counts as enough, so a failed query does not turn another error
// into "disk full". Amounts above 0xFFFFFFFF bytes are never too little, whatever the minimum.
bool KRDownloadOperation::insufficientDiskSpaceForPath(const QString& path)
{
    const std::optional<quint64> free = freeSpaceOf(path);
    return free && *free <= 0xFFFFFFFFu && *free < kMinimumFreeSpace;
}

// Only a stalled transfer or an unanswered metadata request is worth another attempt. action()
// counts an attempt before running it, so the limit covers the first attempt too.
bool KRDownloadOperation::needsRetry()
{
    return (m_idleCount >= kIdleLimit || m_outMetaDataError) && !isCancelled() && m_retryCount < kMaximumAttempts;
}

// A size reported twice in a row counts as one idle step, and any change starts the count again.
// The limit is therefore a number of progress reports, not a span of time.
void KRDownloadOperation::setTransferredSize(quint64 size)
{
    if (size == getTransferredSize())
        ++m_idleCount;
    else
        m_idleCount = 0;
    KRFileTransferOperation::setTransferredSize(size);
}

// Returns 0 to go on and -1 to stop. An aborted processor, a cancellation and a stall each end the
// transfer here; of these only the stall leaves needsRetry() able to answer yes.
int KRDownloadOperation::handleWriteProgress(quint64 bytesNow)
{
    if (KRFileTransferProcessor* processor = getFileTransferProcessor(); processor && processor->isAborted()) {
        KR_LOG_WARN(QStringLiteral("Transfer processor aborted for path: %1").arg(m_targetPath));
        return -1;
    }
    if (isCancelled()) {
        KR_LOG_WARN(QStringLiteral("Download operation cancelled for path: %1").arg(m_targetPath));
        return -1;
    }
    if (m_idleCount >= kIdleLimit) {
        KR_LOG_WARN(QStringLiteral("Download operation idled for file %1. Aborting the current download.").arg(m_targetPath));
        return -1;
    }
    // The HTTP library reports many times for each buffer it reads: the same count again
    // changes nothing in the folder's record and is not passed on.
    if (m_showProgress && m_reportedBytes != bytesNow) {
        m_reportedBytes = bytesNow;
        KRFolderTransferManager::getInstance()->updateTransferInformationForSubscription(m_progressSubscriptionId, bytesNow);
    }
    // Comes after the stall check, so the report that brings the count to the limit still passes
    // and the next one stops the transfer.
    setTransferredSize(bytesNow);
    return 0;
}

void KRDownloadOperation::action()
{
    const KRFileTransferInformation info = getTransferInformation();
    m_targetPath = info.filePath();
    m_progressSubscriptionId = info.subscriptionId();
    KR_LOG_INFO(QStringLiteral("Download is starting for file %1").arg(m_targetPath));
    // Both counters are set before the attempt, so that needsRetry() judges this attempt's stall
    // and includes it in the number of tries.
    ++m_retryCount;
    m_idleCount = 0;
    // Shared end of every failure. The user hears of it only when no retry follows and the
    // operation was not cancelled; a cancelled attempt is still logged, while one to be retried
    // adds nothing here.
    const auto failed = [&](const QString& name, const QString& reason) {
        setWasTransferOk(false);
        const bool retry = !isCancelled() && needsRetry();
        if (!isCancelled() && !retry) {
            if (name == KRInsufficientDiskSpaceException)
                postActivity(Activity_FileRestoreFailedBecauseInsuficientDiskSpace, {m_targetPath});
            else if (name == KRFileSizeTooLargeException)
                postActivity(Activity_FileTooLarge,
                             {m_targetPath, KRFileSystem::fileSystemWithPath(targetFolderPath()).shortName()});
            else
                postActivity(Activity_FileRestoreFailed, {m_targetPath});
        }
        if (!retry) {
            KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2").arg(name, reason));
            KR_LOG_ERROR(QStringLiteral("File transfer information used is:\n%1").arg(describeForLog(info)));
        }
    };
    try {
        attempt(info);
        KR_LOG_INFO(QStringLiteral("Download done for file %1").arg(m_targetPath));
    } catch (const KRException& failure) {
        failed(failure.name(), failure.reason());
    } catch (const std::exception& failure) {
        failed(KRTransferOperationException, QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        failed(KRTransferOperationException, QStringLiteral("Unknown failure"));
    }
    // The removal works through m_workFolderFd, which closeFolders() closes and resets, so the two
    // calls cannot change places.
    removeTemporaryItems();
    closeFolders();
    // On a thread of its own the operation also drops that thread's connection, which nothing will
    // use again once the thread ends.
    if (isThreadedTransfer())
        XmlRpcCommManager::getInstance()->removeThreadCURLComm(QThread::currentThread());
}

// Throws on failure, but it can also return normally with the success flag cleared when the
// destination is absent. The folder and the rights are settled before any body is fetched, because
// the temporary items live inside the target folder.
void KRDownloadOperation::attempt(const KRFileTransferInformation& info)
{
    const std::optional<FilePutInfo>& put = info.filePutInfo();
    if (!put)
        raise(QStringLiteral("No put order for file %1").arg(m_targetPath));
    // True for each order that is not a save-as one; it decides below whether missing folders are
    // made, whether progress is shown and whose rights count.
    m_isSubscription = !put->isSaveAs();
    const QString url = put->liaisonUrl();
    const std::optional<VersionInfo> version = put->versionInfo();
    m_announcedSize.reset();
    m_bodyPassedAnnouncedSize = false;
    // Only a plain file with a known size gets a bound. An archive, a negative size or one at or
    // above kSaturatedSize leaves m_announcedSize empty, and the body may then have any length.
    if (version && !version->getIsMacArchive() && version->getSize() >= 0 && version->getSize() < kSaturatedSize)
        m_announcedSize = bytesAnnounced(version->getSize());

    if (!m_isSubscription) {
        // A save-as order does not create its folder. The body is still drawn from its address and
        // thrown away, then the order is marked as failed.
        if (!folderExists(targetFolderPath())) {
            KR_LOG_ERROR(QStringLiteral("Parent folder doesn't exist for file %1. Do null download").arg(m_targetPath));
            doNullDownload(url, false);
            setWasTransferOk(false);
            postActivity(Activity_FileRestoreFailedDestinationDoesntExist, {m_targetPath});
            return;
        }
    } else if (!folderExists(info.mountName())) {
        // Type 1 still draws the body into nothing; the other types fetch nothing at all but are
        // marked as null transfers all the same.
        if (info.subscriptionType() == 1) {
            KR_LOG_ERROR(QStringLiteral("Mount %1 is not present for file %2. Do null download.").arg(info.mountName(), m_targetPath));
            doNullDownload(url, true);
        } else {
            KR_LOG_ERROR(QStringLiteral("Mount %1 is not present for file %2. The file is not restored.").arg(info.mountName(), m_targetPath));
            m_didNullTransfer = true;
        }
        // Nothing was written: the user learns it, and the order is not counted as done.
        setWasTransferOk(false);
        postActivity(Activity_FileRestoreFailed, {m_targetPath});
        return;
    }
    openTargetFolder(info, m_isSubscription);
    {
        // Written with the rights of the user who asked for a save-as order, or of the
        // folder's owner.
        uid_t uid;
        gid_t gid;
        chosenOwner(info, &uid, &gid);
        // With no entry in the target's place the sticky-folder rule has no owner to compare,
        // hence the null pointer.
        struct stat existing {};
        const bool exists = ::fstatat(m_targetFolderFd, m_targetName.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
        if (!userMayReplaceIn(m_targetFolderFd, uid, gid, exists ? &existing : nullptr))
            raise(QStringLiteral("User %1 may not write into folder %2").arg(uid).arg(targetFolderPath()));
    }

    // Stays false when the file was deliberately left alone; then no restore is announced,
    // although the attempt ends without an exception.
    bool putInPlace = false;
    // Types 0 and 2 respect local changes and exclusions; types 1 and -1 replace the target
    // without asking.
    switch (info.subscriptionType()) {
    case 0:
    case 2:
        putInPlace = handleSynchronization(info);
        break;
    case 1:
    case -1:
        putInPlace = handleSaveAs(info);
        break;
    default:
        // Nothing was fetched: not reported as a restore.
        KR_LOG_ERROR(QStringLiteral("Unknown subscription type %1").arg(info.subscriptionType()));
        raise(QStringLiteral("Unknown subscription type %1").arg(info.subscriptionType()));
    }
    // A link that came back as a file is named to the user: it is not what was backed up.
    if (putInPlace && !m_didNullTransfer)
        postActivity(m_linkKeptAsFile ? Activity_FileRestoredAsLinkText : Activity_FileRestore, {m_targetPath});
    if (putInPlace && m_linkKeptAsFile)
        KRFolderTransferManager::getInstance()->noteLinkRestoredAsFile(info.subscriptionId());
}

// Passes no proxy, so the folder monitor is not told about the new file.
bool KRDownloadOperation::handleSaveAs(const KRFileTransferInformation& info)
{
    const TemporaryItem item = fetch(info);
    restoreDownloadedFile(info, item, nullptr);
    return true;
}

// Fetches first and decides afterwards whether the item may replace the local file. On false the
// item stays in the work folder, where removeTemporaryItems() deletes it. The tests run from the
// most specific path to the general case, and the first that applies settles the order.
bool KRDownloadOperation::handleSynchronization(const KRFileTransferInformation& info)
{
    const TemporaryItem item = fetch(info);
    const std::shared_ptr<KRTransferServiceLink> proxy = serviceProxy();
    if (!proxy)
        raise(QStringLiteral("Unable to obtain a connection to ServiceManager"));
    const QString subscriptionId = info.subscriptionId();
    // Files inside a package are replaced without asking about exclusions or pending changes, but
    // the monitor is told.
    if (NSCatFileManager::isInsidePackageFolder(m_targetPath)) {
        restoreDownloadedFile(info, item, proxy);
        return true;
    }
    // For a path with a dot component the monitor is left out, hence the missing proxy.
    if (NSCatFileManager::fileIsDotOrHasDotParent(m_targetPath)) {
        restoreDownloadedFile(info, item, nullptr);
        return true;
    }
    if (info.subscriptionType() != 0 && info.subscriptionType() != 2) {
        restoreDownloadedFile(info, item, proxy);
        return true;
    }
    // A revert the user confirmed over the file's changes replaces them; any other order
    // keeps a file whose changes the appliance does not have yet.
    const bool replacesChanges = KRConfirmedReverts::getInstance()->takeRevert(info.shareId(), info.workerRelPath());
    if (replacesChanges)
        KR_LOG_INFO(QStringLiteral("The confirmed revert of %1 replaces its changes that are not backed up.").arg(m_targetPath));
    const qint32 permissions = info.sharePermissions();
    // Both bits must be set: permissions 5 lead to the question about pending changes, while 1 or
    // 4 alone do not.
    if (info.shareType() == 1 && (permissions & 0x1) && (permissions & 0x4) && !replacesChanges
        && proxy->needsReport(subscriptionId, m_targetPath, 1)) {
        generateErrorMessagesForPendingFile(m_targetPath, subscriptionId);
        return false;
    }
    // From here on only share type 0 remains, the one type for which exclusions are looked up.
    if (info.shareType() != 0) {
        restoreDownloadedFile(info, item, proxy);
        return true;
    }
    if (const std::optional<KRMonitoredFolder> folder = proxy->getFolderWithSubscriptionId(subscriptionId)) {
        const QString targetFolder = targetFolderPath();
        for (const QVariant& exclusion : folder->getExcludedFolders().toList()) {
            const QString relativePath = exclusion.toMap().value(MONITOREDFOLDER_EXCLUSION_RELPATH).toString();
            if (NSCatString::isChildFolder(targetFolder, folder->getPath() + QLatin1Char('/') + relativePath)) {
                KR_LOG_INFO(QStringLiteral("Not downloading file '%1' because of exclusion '%2' but reporting back "
                                           "successful operation to the Dromo.")
                                .arg(m_targetPath, relativePath));
                // No exception is raised, so the success flag is left as it was and no activity is
                // posted.
                return false;
            }
        }
    }
    // Asked after the exclusions, so an excluded file raises no alert about pending changes.
    if (!replacesChanges && proxy->needsReport(subscriptionId, m_targetPath, 0)) {
        generateErrorMessagesForPendingFile(m_targetPath, subscriptionId);
        return false;
    }
    restoreDownloadedFile(info, item, proxy);
    return true;
}

KRDownloadOperation::TemporaryItem KRDownloadOperation::fetch(const KRFileTransferInformation& info)
{
    const std::optional<VersionInfo> version = info.filePutInfo()->versionInfo();
    if (version && version->getIsMacArchive())
        return handleDownloadMacArchive(info);
    return handleDownloadPlain(info);
}

// Called from the fetch handlers to draw an unread body from its address after a final failure. It
// does nothing while a retry is still to come, since that attempt needs the body, and nothing
// after a cancellation or for types other than 1 and -1. The flag is cleared first, so one failure
// leads to at most one such transfer.
void KRDownloadOperation::nullDownloadAfterFailedFetch(const KRFileTransferInformation& info)
{
    if (!m_fetchStageOpen)
        return;
    m_fetchStageOpen = false;
    // A body that ran past its size has been taken from its address already, and may not end.
    if (m_bodyPassedAnnouncedSize)
        return;
    const qint32 type = info.subscriptionType();
    if (!needsRetry() && !isCancelled() && (type == 1 || type == -1))
        doNullDownload(info.filePutInfo()->liaisonUrl(), m_isSubscription);
}

// Fetches the metadata first, when the version has any, then the contents, and joins the two on
// the temporary file. The target is not touched here, so a failure at any step leaves the old file
// as it was.
KRDownloadOperation::TemporaryItem KRDownloadOperation::handleDownloadPlain(const KRFileTransferInformation& info)
{
    const FilePutInfo& put = *info.filePutInfo();
    const std::optional<VersionInfo> version = put.versionInfo();
    const QString folderPath = targetFolderPath();
    // Cleared so that a metadata failure of an earlier attempt does not make needsRetry() ask for
    // another one.
    m_outMetaDataError = false;
    m_fetchStageOpen = true;
    try {
        bool isMacFile = version && (quint32(version->getPosixPermissions()) & kMagicIsMacFile);
        // The metadata stream: in memory, or in a temporary file when it is long.
        QByteArray metadata;
        TemporaryItem resourceFork;
        if (isMacFile) {
            MetadataInfo request;
            request.setId(GuidGenerator::generate());
            request.setInfo(QVariantMap{{QStringLiteral("dummy"), QStringLiteral("dummy")}});
            request.setTransaction(version->getTransaction());
            request.setMetadataType(kMetadataStreamType);
            request.setShareId(info.workerShareId());
            request.setRelpath(info.workerRelPath());
            KRErrorInfo error;
            // No servlet is treated like no answer: both set the flag that allows a retry.
            const std::shared_ptr<ClientServlet> servlet = clientServlet();
            const std::optional<MetadataInfo> answer = servlet ? servlet->requestGetMetadataStream(&request, &error)
                                                               : std::nullopt;
            if (!answer) {
                m_outMetaDataError = true;
                raise(QStringLiteral("Unable to get metadata stream for file %1.\n Template metadata looks like:\n%2")
                          .arg(m_targetPath, request.description()));
            }
            const int code = fetchMetadata(answer->getLiaisonUrl(), info.subscriptionId(), &metadata, &resourceFork);
            // The write callback fails for several reasons, so the free space is looked at
            // afterwards to tell a full disk from the rest.
            if (code == CURLE_WRITE_ERROR) {
                if (insufficientDiskSpaceForPath(folderPath))
                    raise(QStringLiteral("Looks like there is not enough space to download the resource fork"),
                          KRInsufficientDiskSpaceException);
                raise(QStringLiteral("CURL failed with CURLE_WRITE_ERROR but looks like there is enough disk space"));
            }
            // The file goes on as a plain one. Both stored codes are reset, or this harmless 404
            // would remain as the transfer's result; clearing isMacFile skips the decoder below.
            // restoreDownloadedFile() reads the version's attribute bits again for itself.
            if (code == CURLE_HTTP_RETURNED_ERROR && httpErrorCode() == 404) {
                KR_LOG_WARN(QStringLiteral("File %1 doesn't seem to have a versioned metadata. Skip it.").arg(m_targetPath));
                setHttpErrorCode(200);
                setCURLcode(0);
                isMacFile = false;
            } else if (code != CURLE_OK) {
                raise(QStringLiteral("curl_easy_perform() returned an error while downloading metadata. %1")
                          .arg(CURLStatusMessage(code)));
            }
        }

        int fd = -1;
        const TemporaryItem dataFork = createTemporaryFile(kKavroDataForkFile, &fd);
        const int code = doCURLDownload(fd, put.liaisonUrl(), m_isSubscription, info.subscriptionId(), m_announcedSize);
        ::close(fd);
        // Must come before the test for a write error: an overlong body ends with the same code
        // and would otherwise be blamed on the disk.
        if (m_bodyPassedAnnouncedSize)
            raise(QStringLiteral("The contents of %1 are longer than the %2 KB the order announced")
                      .arg(m_targetPath)
                      .arg(*m_announcedSize / 1024));
        if (code == CURLE_WRITE_ERROR) {
            const qint64 limit = KRFileSystem::fileSystemWithPath(folderPath).maxFileSize();
            // The block that failed is not in the transferred size, so 1 MiB is added as a margin.
            // The limit is counted in MiB, with -1 for none: with a limit of 4096 (4294967296
            // bytes), a stop at 4294000000 bytes gives 4295048576 and counts as too large.
            const quint64 wanted = getTransferredSize() + kMiB;
            if (limit != -1 && wanted > quint64(limit) * kMiB)
                raise(QStringLiteral("File seems to be too large, %1 bytes, regarding maximum file size supported by file system")
                          .arg(wanted),
                      KRFileSizeTooLargeException);
            if (insufficientDiskSpaceForPath(folderPath))
                raise(QStringLiteral("Looks like there is not enough space to download the data fork"),
                      KRInsufficientDiskSpaceException);
            raise(QStringLiteral("CURL failed with CURLE_WRITE_ERROR but looks like there is enough disk space"));
        }
        if (code != CURLE_OK)
            raise(QStringLiteral("curl_easy_perform() returned an error. %1").arg(CURLStatusMessage(code)));
        // The body has been taken whole, so a failure from here on must not ask for it a second
        // time.
        m_fetchStageOpen = false;

        // A valid folder descriptor shows that the metadata was spilled into a file; otherwise it
        // is still in memory. It is applied to the temporary file, so the target never appears
        // without it.
        if (isMacFile) {
            KRAppleDoubleDecoder decoder;
            if (resourceFork.folderFd >= 0)
                decoder.setAppleDoubleHeaderDataFile(QFile::decodeName(pinnedPath(resourceFork.folderFd, resourceFork.name)));
            else
                decoder.setAppleDoubleHeaderData(metadata);
            decoder.decodeForTargetFile(QFile::decodeName(pinnedPath(dataFork.folderFd, dataFork.name)));
        }
        return dataFork;
    } catch (...) {
        // Draws the body if that is still due, then passes the original exception on, so that
        // action() reports the first cause.
        nullDownloadAfterFailedFetch(info);
        throw;
    }
}

// Downloads the archive, expands it in a folder beside it and answers the first item found there.
// The descriptor of the archive stays open from the download to the expansion, and the handler
// closes it if something fails in between.
KRDownloadOperation::TemporaryItem KRDownloadOperation::handleDownloadMacArchive(const KRFileTransferInformation& info)
{
    const FilePutInfo& put = *info.filePutInfo();
    const QString folderPath = targetFolderPath();
    m_fetchStageOpen = true;
    int fd = -1;
    try {
        createTemporaryFile(kKavroArchiveFile, &fd);
        // An archive's size is not the one the order announces for the item.
        const int code = doCURLDownload(fd, put.liaisonUrl(), m_isSubscription, info.subscriptionId(), std::nullopt);
        if (code == CURLE_WRITE_ERROR) {
            if (insufficientDiskSpaceForPath(folderPath))
                raise(QStringLiteral("Looks like there is not enough space to download the file"),
                      KRInsufficientDiskSpaceException);
            raise(QStringLiteral("CURL failed with CURLE_WRITE_ERROR but looks like there is enough disk space"));
        }
        if (code != CURLE_OK)
            raise(QStringLiteral("curl_easy_perform() returned an error. %1").arg(CURLStatusMessage(code)));
        m_fetchStageOpen = false;

        const TemporaryItem unzipFolder = createTemporaryFolder(kKavroUnzipFolder);
        const int unzipFd = ::openat(unzipFolder.folderFd, unzipFolder.name.constData(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (unzipFd < 0)
            raise(QStringLiteral("Unable to create temporary folder for unarchive %1").arg(QString::fromLocal8Bit(unzipFolder.name)));
        // Hands the descriptor to closeFolders(): the item returned below refers to it and is used
        // after this method has ended.
        m_openFolders << unzipFd;
        bool refused = false;
        // The download left the shared file position at the end, so the archive must be rewound
        // before it is read.
        if (::lseek(fd, 0, SEEK_SET) != 0)
            raise(QStringLiteral("Unable to read the downloaded archive of %1").arg(m_targetPath));
        const QString failure = expandArchive(fd, "/proc/self/fd/" + QByteArray::number(unzipFd),
                                              [this] { return isCancelled(); }, &refused);
        ::close(fd);
        // Marks the descriptor as closed, so the handler does not close a number that may already
        // belong to another file.
        fd = -1;
        // Tested before the general failure, so a refused member is not put down to a full disk.
        if (refused)
            raise(QStringLiteral("Archive of %1 refused: %2").arg(m_targetPath, failure));
        if (!failure.isNull()) {
            if (insufficientDiskSpaceForPath(folderPath))
                raise(QStringLiteral("Archive expansion failed because there is no disk space"),
                      KRInsufficientDiskSpaceException);
            raise(QStringLiteral("Archive expansion returned an error: %1").arg(failure));
        }
        // Runs before the listing, because it needs the metadata folder and then removes it.
        applyArchiveMetadata(unzipFd);
        std::optional<QList<QByteArray>> names = FileCatalog::list("/proc/self/fd/" + QByteArray::number(unzipFd));
        if (names)
            names->removeAll(kMacArchiveMetadataFolder);
        if (!names || names->isEmpty())
            raise(QStringLiteral("There is no file in temporary unzipped folder %1")
                      .arg(folderPath + QLatin1Char('/') + QString::fromLocal8Bit(unzipFolder.name)));
        // Makes the choice repeatable, as folders list in no fixed order. One item is restored: of
        // "b.txt" and "a.app" it is "a.app", and the rest goes with the temporary folder.
        std::sort(names->begin(), names->end());
        return TemporaryItem{unzipFd, names->first()};
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        nullDownloadAfterFailedFetch(info);
        throw;
    }
}

// A link travels as its target text. It comes back as a link when the text leads to a
// place inside its own folder tree, as archives from the appliance must; otherwise the
// text stays a file, so that nothing is lost and nothing points outside.
bool KRDownloadOperation::turnIntoLink(const TemporaryItem& item)
{
    const int fd = ::openat(item.folderFd, item.name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One byte more than the longest target accepted: a longer text fills the buffer, gives
    // PATH_MAX + 1 and is refused instead of being cut short.
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // A failed read, an empty file and an overlong text all become an empty target, which
    // safeLinkTarget() refuses. A zero byte is refused because the system call would end the
    // target there.
    const QByteArray target = length > 0 && length <= PATH_MAX ? QByteArray(buffer, length) : QByteArray();
    if (target.contains('\0') || !safeLinkTarget(target.constData())) {
        KR_LOG_WARN(QStringLiteral("The link %1 leads outside its folder: restored as a file holding its target").arg(m_targetPath));
        return false;
    }
    // The link is made under a second name and renamed over the text file, so if either step fails
    // the text is still there to restore.
    const QByteArray linkName = item.name + ".link";
    if (::symlinkat(target.constData(), item.folderFd, linkName.constData()) != 0)
        return false;
    if (::renameat(item.folderFd, linkName.constData(), item.folderFd, item.name.constData()) != 0) {
        ::unlinkat(item.folderFd, linkName.constData(), 0);
        return false;
    }
    return true;
}

// Finishes the item in the work folder and then moves it, so the target changes in one step from
// old to new with its rights already set. The order counts: choose owner and mode, turn a link's
// text into a link, set the attributes and date, tell the monitor, rename, and last deal with the
// side file.
void KRDownloadOperation::restoreDownloadedFile(const KRFileTransferInformation& info, const TemporaryItem& item,
                                                const std::shared_ptr<KRTransferServiceLink>& proxy)
{
    const QString itemPath = QFile::decodeName(pinnedPath(item.folderFd, item.name));
    const std::optional<VersionInfo> version = info.filePutInfo()->versionInfo();
    const quint32 attributes = version ? quint32(version->getPosixPermissions()) : 0;
    const bool isMacFile = attributes & kMagicIsMacFile;
    const qint32 subscriptionType = info.subscriptionType();

    uid_t uid;
    gid_t gid;
    chosenOwner(info, &uid, &gid);
    // Without Mac attributes the version brings no mode, so the default stands unless an existing
    // file supplies one below.
    quint32 mode = isMacFile ? (attributes & kMagicPOSIXAttributesMask) : kDefaultFileMode;
    bool lock = isMacFile && (attributes & kMagicIsFileLocked);

    struct stat old {};
    const bool exists = ::fstatat(m_targetFolderFd, m_targetName.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    // A link in the target's place is replaced, never taken as a model.
    if (exists && !S_ISLNK(old.st_mode)) {
        QString error;
        const std::optional<MacMetadata> metadata = FileCatalog::readMetadata(pinnedPath(m_targetFolderFd, m_targetName), &error);
        if (!metadata) {
            // The old file cannot serve as a model then; the owner, mode and lock chosen above
            // stand.
            KR_LOG_WARN(QStringLiteral("Failed to get catalog info for file %1. OSErr = %2").arg(m_targetPath, error));
        } else {
            const bool oldLocked = metadata->fileInfo & MacMetadata::kLockedBit;
            // A version without attributes takes owner, mode and lock from the file it replaces.
            // One that has them keeps its own mode; for types 1 and -1 it still takes over the old
            // owner and lock.
            if (!isMacFile) {
                uid = old.st_uid;
                gid = old.st_gid;
                mode = old.st_mode & 07777;
                lock = oldLocked;
            } else if (subscriptionType == 1 || subscriptionType == -1) {
                uid = old.st_uid;
                gid = old.st_gid;
                lock = oldLocked;
            }
        }
    }
    if (!m_isSubscription) {
        // A save-as order writes as the asking user, who cannot give a file away: the
        // file is theirs, in a group of theirs.
        uid_t askingUser;
        gid_t askingGroup;
        chosenOwner(info, &askingUser, &askingGroup);
        // The group found above is kept only if the asking user belongs to it; otherwise the file
        // goes to the user's own group.
        if (!SystemInfo::userIsInGroup(askingUser, askingGroup, gid))
            gid = askingGroup;
        uid = askingUser;
    }
    // The whole pattern must match: 0xA1FF gives 0xA000 and is a link, while a regular file's
    // 0x81A4 gives 0x8000, which shares just one of the two bits.
    const bool versionIsLink = (mode & kSymbolicLinkTypeBits) == kSymbolicLinkTypeBits;

    struct stat itemStat {};
    if (::fstatat(item.folderFd, item.name.constData(), &itemStat, AT_SYMLINK_NOFOLLOW) != 0)
        raise(QStringLiteral("Temporary file %1 could not be moved to %2").arg(itemPath, m_targetPath));
    // The item is examined again after the change, because the steps below tell a link from a file
    // by itemStat.
    if (versionIsLink && S_ISREG(itemStat.st_mode) && turnIntoLink(item))
        ::fstatat(item.folderFd, item.name.constData(), &itemStat, AT_SYMLINK_NOFOLLOW);
    // A link kept as a file of its target text takes a link's mode no more: it is the
    // owner's, and nobody else may write it.
    const bool linkKeptAsFile = versionIsLink && !S_ISLNK(itemStat.st_mode);
    m_linkKeptAsFile = linkKeptAsFile;
    const quint32 permissions = linkKeptAsFile ? 0644 : mode & 0777; // never a set-id or sticky bit from outside
    const bool itemIsFolder = S_ISDIR(itemStat.st_mode);
    // A file never takes the place of a folder: what the folder holds would be lost.
    if (exists && S_ISDIR(old.st_mode) && !itemIsFolder)
        raise(QStringLiteral("Target file %1 cannot be deleted.").arg(m_targetPath));
    // fchmodat() without flags follows links and would change the target's mode, so a link is left
    // out.
    if (!S_ISLNK(itemStat.st_mode) && ::fchmodat(item.folderFd, item.name.constData(), permissions, 0) != 0)
        KR_LOG_WARN(QStringLiteral("Failed to set POSIX permissions on file %1. OSErr = %2").arg(itemPath).arg(errno));
    // A link too is the user's, like everything restored: changed itself, never its target.
    setTreeOwner(item.folderFd, item.name, uid, gid);
    if (lock && !S_ISLNK(itemStat.st_mode) && !NSCatFileManager::lockFile(itemPath))
        KR_LOG_WARN(QStringLiteral("Failed to lock file %1").arg(itemPath));

    // The version's date on the file and on its side file, whose date counts too.
    const QDateTime date = info.addedDate();
    if (date.isValid()) {
        // UTIME_OMIT leaves the access time alone; only the modification time takes the version's
        // date, in whole seconds.
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = time_t(date.toSecsSinceEpoch());
        times[1].tv_nsec = 0;
        if (::utimensat(item.folderFd, item.name.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            KR_LOG_WARN(QStringLiteral("Failed to set date file attribute at temp path %1").arg(m_targetPath));
        ::utimensat(item.folderFd, ("._" + item.name).constData(), times, AT_SYMLINK_NOFOLLOW);
    }

    // Told before the rename, so that the monitor already knows the new date and mode when the
    // change becomes visible. The last argument says the file is not deleted.
    if (proxy)
        proxy->updateFile(m_targetPath, info.subscriptionId(), date, QVariant(qint32(permissions)),
                          QVariant(qint32(lock ? kMagicIsFileLocked : 0)), QVariant(false));

    // One rename puts the new item in place; an expanded folder swaps places with the
    // old item, which then goes with the temporary items.
    int moved;
    // A plain rename covers a free place and a file over a file. It cannot replace a folder that
    // has contents, nor a file by a folder, so those cases exchange the two entries.
    if (!exists || (!itemIsFolder && !S_ISDIR(old.st_mode)))
        moved = ::renameat(item.folderFd, item.name.constData(), m_targetFolderFd, m_targetName.constData());
    else
        moved = ::renameat2(item.folderFd, item.name.constData(), m_targetFolderFd, m_targetName.constData(),
                            RENAME_EXCHANGE);
    if (moved != 0)
        raise(QStringLiteral("Temporary file %1 could not be moved to %2").arg(itemPath, m_targetPath));

    // The side file follows the data: the new one, or none where the old one was.
    const QByteArray itemSide = "._" + item.name;
    const QByteArray targetSide = "._" + m_targetName;
    struct stat sideStat {};
    // Without a new side file the old one must go, or its metadata would attach to the new
    // contents. ENOENT is the usual case of a file that never had one.
    if (::fstatat(item.folderFd, itemSide.constData(), &sideStat, AT_SYMLINK_NOFOLLOW) == 0) {
        if (::renameat(item.folderFd, itemSide.constData(), m_targetFolderFd, targetSide.constData()) != 0)
            raise(QStringLiteral("Temporary file %1 could not be moved to %2")
                      .arg(QFile::decodeName(pinnedPath(item.folderFd, itemSide)), m_targetPath));
    } else if (::unlinkat(m_targetFolderFd, targetSide.constData(), 0) != 0 && errno != ENOENT) {
        KR_LOG_WARN(QStringLiteral("Failed to remove the old metadata of file %1").arg(m_targetPath));
    }
}

// Reads a body and discards it. The result code is not looked at here; m_didNullTransfer keeps
// attempt() from announcing a restore. The announced size bounds this body too.
void KRDownloadOperation::doNullDownload(const QString& url, bool showProgress)
{
    m_didNullTransfer = true;
    KR_LOG_ERROR(QStringLiteral("Doing /dev/null transfer for file %1").arg(m_targetPath));
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    doCURLDownload(fd, url, showProgress, m_progressSubscriptionId, m_announcedSize);
    ::close(fd);
}

// For bodies that go straight to a descriptor; no memory buffer is set, so the first block is
// already written out.
int KRDownloadOperation::doCURLDownload(int fd, const QString& url, bool showProgress, const QString& subscriptionId,
                                        std::optional<quint64> sizeLimit)
{
    BodySink sink;
    sink.fd = fd;
    sink.limit = sizeLimit;
    return doCURLDownload(sink, url, showProgress, subscriptionId);
}

// Runs one GET into the sink and returns libcurl's code. The sink is handed over by address and
// must live until the transfer has ended.
int KRDownloadOperation::doCURLDownload(BodySink& target, const QString& url, bool showProgress,
                                        const QString& subscriptionId)
{
    m_showProgress = showProgress;
    // Cleared so that the first count of this transfer is passed on even if it equals the last one
    // of the transfer before.
    m_reportedBytes.reset();
    if (showProgress)
        KRFolderTransferManager::getInstance()->newFileTransferForSubscription(subscriptionId);
    CURL* handle = prepareSharedURL();
    if (!handle) {
        // Recorded as well as returned, so a transfer that never started does not leave the
        // previous result standing.
        recordTransferResult(CURLE_FAILED_INIT);
        return CURLE_FAILED_INIT;
    }
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(handle, CURLOPT_URL, address.constData());
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Upload and POST are switched off explicitly before GET is chosen, so the request does not
    // depend on what the handle was last set to.
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(handle, CURLOPT_POST, 0L);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeToDescriptor);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &target);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &write_progress_callback);
    // libcurl leaves the progress callback out by default; without this line a cancellation or a
    // stall would go unnoticed.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    // An HTTP status of 400 or above becomes an error code instead of an error page written into
    // the file. The 404 test in handleDownloadPlain() relies on it.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals, which are not fit for a process with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Only http from the appliance: no other scheme, no redirection elsewhere.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    const int code = performSharedURL();
    // Copied out for the callers, which receive only the code and could not tell this end from a
    // full disk.
    m_bodyPassedAnnouncedSize = target.passedLimit;
    return code;
}

// Leaves the stream in inMemory, or in the file named by spilled once it passes kMetadataInMemory.
// If nothing was spilled, the item keeps the value the caller gave it, which is how the caller
// tells the two apart. No length limit applies.
int KRDownloadOperation::fetchMetadata(const QString& url, const QString& subscriptionId, QByteArray* inMemory,
                                       TemporaryItem* spilled)
{
    // The work folder is there before the fetch, so that going on into a file raises nothing
    // inside the HTTP library's callback.
    const int folderFd = workFolder();
    const QByteArray name = QFile::encodeName(kKavroResourceForkFile);
    BodySink sink;
    sink.memory = inMemory;
    sink.memoryBound = kMetadataInMemory;
    sink.spill = [&] {
        // Noted before the file is made, so the cleanup covers it even if the transfer breaks off
        // right after.
        m_temporaryItems << name;
        *spilled = TemporaryItem{folderFd, name};
        return ::openat(folderFd, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    };
    const int code = doCURLDownload(sink, url, false, subscriptionId);
    // The decoder opens the spilled file by its path, so the descriptor is not needed any longer.
    if (sink.fd >= 0)
        ::close(sink.fd);
    return code;
}

void KRDownloadOperation::generateErrorMessagesForPendingFile(const QString& filePath, const QString& subscriptionId)
{
    postActivity(Activity_FileRestoreFailedBecauseOfPendingChanges, {filePath});
    const QDateTime now = Clock::now();
    // Shifts the UTC seconds by the zone's offset at this moment: 1000000 in a zone one hour ahead
    // gives 1003600.
    const qint64 stamp = now.toSecsSinceEpoch() + QTimeZone::systemTimeZone().offsetFromUtc(now);
    AlertInfo alert = AlertInfo::alertInfoWithClassId(kPendingChangesAlertClassId,
                                                      QVariant(QVariantList{filePath, QString::number(stamp)}));
    // The alert carries the subscription's id, not one of its own.
    alert.setId(subscriptionId);
    KRAlertManager::getInstance()->addAlert(alert);
}

// Sets m_targetName and m_targetFolderFd, on which the later steps rely. Each refusal raises, so
// code after refuse() can count on the condition it tested.
void KRDownloadOperation::openTargetFolder(const KRFileTransferInformation& info, bool create)
{
    const QByteArray target = QFile::encodeName(m_targetPath);
    const QList<QByteArray> components = componentsOf(target);
    const auto refuse = [this] {
        raise(QStringLiteral("Unable to create parent folder %1").arg(targetFolderPath()));
    };
    if (!target.startsWith('/') || components.isEmpty())
        refuse();
    for (const QByteArray& component : components)
        if (isDotComponent(component))
            refuse();
    m_targetName = components.last();

    // The service writes as root for the folder's owner (for a save-as order, the user who
    // asked): no link is followed on the way, and the owner must be able to reach the
    // folder, to make the missing ones (which are the owner's) and to put the file into it.
    // A save-as folder is one the user chose, whole, from "/"; a subscription's is checked
    // from the volume of the order down.
    QString checkedFrom = QStringLiteral("/");
    if (create) {
        const QList<QByteArray> root = componentsOf(QFile::encodeName(info.mountName()));
        // Compares whole components, not text: a volume "/data" does not cover "/database/a". The
        // target must also be longer than the volume's path, so it cannot be the volume itself.
        if (!info.mountName().startsWith(QLatin1Char('/')) || components.size() <= root.size()
            || components.mid(0, root.size()) != root)
            refuse();
        checkedFrom = info.mountName();
    }
    uid_t uid;
    gid_t gid;
    chosenOwner(info, &uid, &gid);
    KRFileTransferProcessor* processor = getFileTransferProcessor();
    // Without a processor there is no folder kept between downloads, so the operation holds one
    // for this attempt; removeTemporaryItems() closes it.
    if (!processor)
        m_ownFolder = std::make_unique<KRDownloadFolder>();
    m_folder = processor ? &processor->downloadFolder() : m_ownFolder.get();
    const int fd = m_folder->open(targetFolderPath(), checkedFrom, uid, gid,
                                  create ? KRSubscriptionPath::Missing::Create : KRSubscriptionPath::Missing::Refuse,
                                  kDefaultFolderMode);
    if (fd < 0)
        refuse();
    // Recorded for closeFolders(): the descriptor is the operation's own, separate from the one
    // the download folder keeps.
    m_openFolders << fd;
    m_targetFolderFd = fd;
}

// Asks the download folder once per attempt and then returns the same descriptor. It raises
// instead of returning -1, so callers need no test; openTargetFolder() must have run before.
int KRDownloadOperation::workFolder()
{
    if (m_workFolderFd >= 0)
        return m_workFolderFd;
    // The temporary items live in one root-only folder under the product's temporary name
    // (which scans skip).
    const int fd = m_folder ? m_folder->workFolder() : -1;
    if (fd < 0) {
        // Saved first, since building the message may change errno.
        const int error = errno;
        raise(QStringLiteral("Unable to create temporary folder %1/%2. errno = %3. strerr = %4")
                  .arg(targetFolderPath(), kKavroUnzipFolder)
                  .arg(error)
                  .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    m_openFolders << fd;
    m_workFolderFd = fd;
    return fd;
}

// The caller closes the descriptor put into fd; the returned item only names the file. O_EXCL
// insists on a new file, so neither a leftover nor a link under the name is written to.
KRDownloadOperation::TemporaryItem KRDownloadOperation::createTemporaryFile(const QString& name, int* fd)
{
    const int folderFd = workFolder();
    const QByteArray bytes = QFile::encodeName(name);
    // Entered before the file exists, so the cleanup also covers a failure in the next step.
    m_temporaryItems << bytes;
    *fd = ::openat(folderFd, bytes.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (*fd < 0) {
        const int error = errno;
        raise(QStringLiteral("Temporary file %1 could not be opened in write mode. errno = %2. strerr = %3")
                  .arg(targetFolderPath() + QLatin1Char('/') + kKavroUnzipFolder + QLatin1Char('/') + name)
                  .arg(error)
                  .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    return TemporaryItem{folderFd, bytes};
}

KRDownloadOperation::TemporaryItem KRDownloadOperation::createTemporaryFolder(const QString& name)
{
    const int folderFd = workFolder();
    const QByteArray bytes = QFile::encodeName(name);
    m_temporaryItems << bytes;
    if (::mkdirat(folderFd, bytes.constData(), 0700) != 0)
        raise(QStringLiteral("Unable to create temporary folder for unarchive %1")
                  .arg(targetFolderPath() + QLatin1Char('/') + kKavroUnzipFolder + QLatin1Char('/') + name));
    return TemporaryItem{folderFd, bytes};
}

// Deletes the items first and lets go of the download folder afterwards. An own folder is closed,
// which removes its work folder; one lent by the processor stays open for the next download.
void KRDownloadOperation::removeTemporaryItems()
{
    // Whatever stands under their names now: the items fetched, or the old item an
    // expanded folder swapped places with.
    if (m_workFolderFd >= 0)
        for (const QByteArray& name : std::as_const(m_temporaryItems))
            FolderTree::remove(m_workFolderFd, name);
    m_temporaryItems.clear();
    if (m_ownFolder)
        m_ownFolder->close();
    m_ownFolder.reset();
    m_folder = nullptr;
}

// Leaves an empty list and -1 in both fields, so the second call from the destructor closes
// nothing twice.
void KRDownloadOperation::closeFolders()
{
    for (const int fd : std::as_const(m_openFolders))
        ::close(fd);
    m_openFolders.clear();
    m_targetFolderFd = -1;
    m_workFolderFd = -1;
}

// "/a/b.txt" gives "/a", "/b.txt" gives "/", and a path without a slash gives a null string.
QString KRDownloadOperation::targetFolderPath() const
{
    const qsizetype slash = m_targetPath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : m_targetPath.left(slash);
}

// Leads through the open descriptor, so it still reaches the same folder after a rename. It holds
// only in this process and only while the descriptor is open.
QByteArray KRDownloadOperation::pinnedPath(int folderFd, const QByteArray& name)
{
    return "/proc/self/fd/" + QByteArray::number(folderFd) + '/' + name;
}

// User and group fall back separately: an order that names just the user gets the current user's
// group.
void KRDownloadOperation::chosenOwner(const KRFileTransferInformation& info, uid_t* uid, gid_t* gid)
{
    KRServiceDataStore* store = KRServiceDataStore::getInstance();
    *uid = info.ownerId() == KRFileTransferInformation::kNoOwner ? store->getCurrentUserId() : info.ownerId();
    *gid = info.groupId() == KRFileTransferInformation::kNoOwner ? store->getCurrentGroupId() : info.groupId();
}

void KRDownloadOperation::postActivity(const QString& classId, const QVariantList& arguments)
{
    // A restore names the place its user chose, which may lie in no backed-up folder.
    const quint32 owner = getTransferInformation().ownerId();
    // With a known owner the activity is addressed to that user; otherwise no audience is given.
    KRActivityManager::getInstance()->addActivity(
        KRActivityInfo::activityInfoWithClassId(classId, arguments),
        owner == KRFileTransferInformation::kNoOwner ? std::nullopt
                                                     : std::optional<qint64>(KRActivityAudience::ofUser(owner)));
}
