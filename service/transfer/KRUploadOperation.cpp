/*
 * Uploads one file in two HTTP PUTs, first a metadata stream and then the contents. Each call of
 * action is one attempt: openItem fills m_item with descriptors and status, installMonitor watches
 * them, and uploadResourceFork and uploadDataFork each set up m_stream and hand it to
 * doCURLUpload. While libcurl runs, it calls back through the extern "C" functions into
 * handleFSRead, handleReadProgress and rewindStream, which share m_stream, m_idleCount and the
 * monitor. Failures travel as exceptions carrying a numeric reason to action, which either leaves
 * the operation ready for needsRetry or calls giveUp. The monitor must be stopped before m_item is
 * closed.
 */
#include "service/transfer/KRUploadOperation.h"

#include "core/records/KRProblemFileInfo.h"
#include "core/records/MetadataInfo.h"
#include "core/util/KRLog.h"
#include "platform/FileCatalog.h"
#include "platform/SystemInfo.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRActivityFormatterBuilder.h"
#include "service/core/KRProblemFilesManager.h"
#include "service/core/KRServiceDataStore.h"
#include "service/protocol/ClientServlet.h"
#include "service/protocol/XmlRpcCommManager.h"
#include "service/transfer/KRAppleDoubleBuilder.h"
#include "service/transfer/KRAppleDoubleStreamIO.h"
#include "service/transfer/KRFileMonitorOperation.h"
#include "service/transfer/KRFileTransferProcessor.h"
#include "service/transfer/KRFolderTransferManager.h"
#include "service/transfer/KRSubscriptionPath.h"
#include "service/transfer/KRTransferCountersLink.h"
#include "service/transfer/KRTransferServiceLink.h"

#include <QFile>
#include <QThread>

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

KR_DEFINE_LOGGER("KRUploadOperation")

namespace {

constexpr qint32 kHttpNotFound = 404;
constexpr qint32 kHttpConflict = 409;
constexpr qint32 kHttpServerError = 500;

// The number stored under kFailureReasonKey is what activityFromException later uses as an index
// to choose the activity, so a failure raised without it is reported as the general one.
KRException uploadFailure(const QString& reason, qint32 failureReason)
{
    return KRException(KRTransferOperationException, reason, {{KRUploadOperation::kFailureReasonKey, failureReason}});
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A failure to reach the file, as lstat's: a missing file is reason 4, anything else 0.
[[noreturn]] void raiseStatusFailure(const QString& path, int error)
{
    if (error == ENOENT)
        throw uploadFailure(
            QStringLiteral("File %1 failed to be lstat(). It seems that it doesn't exist on HDD.").arg(path),
            KRUploadOperation::FileNotPresent);
    throw uploadFailure(QStringLiteral("File %1 failed to be lstat(). errno = %2. strerr = %3")
                            .arg(path)
                            .arg(error)
                            .arg(errnoText(error)),
                        KRUploadOperation::GenericFailure);
}

[[noreturn]] void raiseOpenFailure(const QString& path, int error)
{
    throw uploadFailure(QStringLiteral("File %1 failed to be fopen(). errno = %2. strerr = %3")
                            .arg(path)
                            .arg(error)
                            .arg(errnoText(error)),
                        KRUploadOperation::FileCannotBeOpen);
}

// Resetting the number to -1 makes a second call harmless. That matters because closeItem runs at
// the start of openItem, at the end of an attempt and in the destructor.
void closeDescriptor(int* fd)
{
    if (*fd >= 0)
        ::close(*fd);
    *fd = -1;
}

// The cast to a signed 32-bit number shows in the text: a user id of 4294967294 becomes "-2".
// Problem files are stored by giveUp and removed by clearProblemFile under this same text, so both
// have to take it from here.
QString ownerIdText()
{
    // As "%d" of the user id.
    return QString::number(qint32(KRServiceDataStore::getInstance()->getCurrentUserId()));
}

// Any result other than 0 makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
// failureReasonForResult then works out from the operation's state whether that was a stall, a
// changed file or something else.
extern "C" int read_progress_callback(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
{
    auto* operation = static_cast<KRUploadOperation*>(clientp);
    if (!operation)
        return -1;
    try {
        // A negative count is raised to 0 before the conversion, since -1 as an unsigned 64-bit
        // number would look like an enormous amount already sent.
        return operation->handleReadProgress(quint64(uploaded < 0 ? 0 : uploaded));
    } catch (...) {
        return -1; // nothing may pass through libcurl
    }
}

extern "C" size_t fs_read_callback(char* buffer, size_t size, size_t count, void* context)
{
    auto* operation = static_cast<KRUploadOperation*>(context);
    if (!operation)
        return CURL_READFUNC_ABORT;
    return operation->handleFSRead(buffer, size * count);
}

// The one move supported is back to the very start. CANTSEEK tells libcurl that it may look for
// another way, whereas FAIL ends the transfer.
extern "C" int rewind_callback(void* context, curl_off_t offset, int origin)
{
    auto* operation = static_cast<KRUploadOperation*>(context);
    if (!operation || offset != 0 || origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    return operation->rewindStream() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

extern "C" size_t discard_body_callback(char*, size_t size, size_t count, void*)
{
    // libcurl takes any count other than the one it offered as a write error, so the whole block
    // is reported as consumed although it is dropped.
    return size * count;
}

// The header list that leaves out libcurl's "Expect: 100-continue"; never freed, as the
// shared handle may point to it until its next transfer.
curl_slist* withoutContinueHeaders()
{
    // A header name with nothing after the colon makes libcurl drop its own header of that name.
    // The static is initialised once, even if several upload threads get here together.
    static curl_slist* const headers = curl_slist_append(nullptr, "Expect:");
    return headers;
}

} // namespace

KRUploadOperation::KRUploadOperation(const KRFileTransferInformation& transferInformation)
    : KRFileTransferOperation(transferInformation)
{
}

KRUploadOperation::~KRUploadOperation()
{
    // The order matters: the operation's work ends first, then the monitor, then the descriptors.
    // The monitor was given the folder's and the file's descriptors, and a closed number can be
    // reused by the system for an unrelated file.
    join();
    stopMonitor();
    closeItem();
}

std::shared_ptr<KRUploadOperation>
KRUploadOperation::uploadOperation(const KRFileTransferInformation& transferInformation)
{
    return std::make_shared<KRUploadOperation>(transferInformation);
}

bool KRUploadOperation::monitorWasTriggered() const
{
    return m_monitor && m_monitor->wasTriggered();
}

bool KRUploadOperation::needsRetry()
{
    // The count is compared for equality, which holds because handleReadProgress aborts at the
    // limit before setTransferredSize could raise it further. The monitor object outlives its
    // stop, so its flag can still be read here after the attempt.
    return (monitorWasTriggered() || m_idleCount == kIdleLimit || failedOnTheWay()) && !isCancelled() &&
           m_retryCount < kMaximumAttempts;
}

// A connection that broke or an appliance that failed on its side (5xx): the file itself
// is fine, so another attempt may well succeed.
bool KRUploadOperation::failedOnTheWay() const
{
    // This looks at the stored result and not at an argument, so a libcurl error that
    // uploadResourceFork copied from the failed metadata request counts in the same way as a PUT
    // that broke.
    switch (CURLcode()) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return true;
    case CURLE_HTTP_RETURNED_ERROR:
        return httpErrorCode() >= 500;
    default:
        return false;
    }
}

void KRUploadOperation::setTransferredSize(quint64 size)
{
    // The comparison has to come before the base class stores the new size. Reports of 0, 8192,
    // 8192, 8192 and 16384 bytes leave the count at 0, 1, 2 and then 0 after the second to fifth
    // of them; 120 repeats in a row make the next progress report abort the transfer.
    if (size == getTransferredSize())
        ++m_idleCount;
    else
        m_idleCount = 0;
    KRFileTransferOperation::setTransferredSize(size);
}

QString KRUploadOperation::relativePath() const
{
    const KRFileTransferInformation record = getTransferInformation();
    return record.fileGetInfo() ? record.fileGetInfo()->relpath() : QString();
}

QString KRUploadOperation::descriptionForLog() const
{
    KRFileTransferInformation record = getTransferInformation();
    // An empty URL is left as it is, so the log still shows that the order came without one.
    if (auto order = record.fileGetInfo(); order && !order->liaisonUrl().isEmpty()) {
        order->setLiaisonUrl(QStringLiteral("<one-time URL>"));
        record.setFileGetInfo(order);
    }
    return record.description();
}

void KRUploadOperation::stopMonitor()
{
    if (m_monitor)
        m_monitor->stop();
}

void KRUploadOperation::installMonitor()
{
    // The old monitor is stopped before it is replaced, and the new one gets the descriptors and a
    // plain pointer to this operation. It therefore needs an item that openItem has already
    // opened, and must be stopped before either goes away.
    stopMonitor();
    m_monitor = std::make_unique<KRFileMonitorOperation>();
    m_monitor->setTransferProcessor(getFileTransferProcessor());
    m_monitor->setUploadOperation(this);
    m_monitor->monitorFile(m_item.folderFd, m_item.name, m_item.fd, filePath());
}

void KRUploadOperation::action()
{
    const QString path = filePath();
    KRActivityManager* activities = KRActivityManager::getInstance();
    std::optional<KRActivityInfo> largeFileActivity;
    const auto removeLargeFileActivity = [&] {
        if (largeFileActivity)
            activities->removeFileBackingUpActivity(*largeFileActivity);
        largeFileActivity.reset();
    };
    try {
        KR_LOG_INFO(QStringLiteral("Upload is starting for file %1").arg(path));
        m_idleCount = 0;
        // What the attempt's own transfers report, not an earlier attempt's.
        recordTransferResult(CURLE_OK);
        // giveUp, failedOnTheWay and failureReasonForResult read the stored status and result, and
        // an attempt may fail in openItem before any transfer has run. Without these resets a 404
        // or a timeout of the previous attempt would decide how such a failure is treated.
        setHttpErrorCode(200);
        openItem();
        installMonitor();
        // The size comes from the status that openItem has just filled in. A file of exactly
        // 10485760 bytes gets no such activity, one of 10485761 does.
        if (quint64(m_item.status.st_size) > kLargeFileSize)
            largeFileActivity = activities->addActivity(
                KRActivityInfo::activityInfoWithClassId(Activity_FileBackingUp, path, false));
        // The metadata goes first, and a failure in it throws, so the contents are not sent in
        // that attempt.
        uploadResourceFork();
        uploadDataFork();
        setWasTransferOk(true);
        stopMonitor();
        // Sent whole; a change seen after the last progress report still runs it again,
        // and that counts as an attempt so that a file that keeps changing ends.
        if (monitorWasTriggered())
            ++m_retryCount;
        clearProblemFile();
        removeLargeFileActivity();
        KR_LOG_INFO(QStringLiteral("Upload done for file %1").arg(path));
    } catch (const KRException& exception) {
        KR_LOG_ERROR(QStringLiteral("Exception caught\nName = %1\nReason = %2").arg(exception.name(), exception.reason()));
        KR_LOG_ERROR(QStringLiteral("File transfer information used is:\n%1").arg(descriptionForLog()));
        // The monitor is stopped here before the decision below, but its flag remains readable and
        // helps to decide whether to try again.
        setWasTransferOk(false);
        stopMonitor();
        removeLargeFileActivity();
        bool retrying = false;
        // A purge or a stop ends the upload here, so that the file is still counted.
        KRFileTransferProcessor* processor = getFileTransferProcessor();
        const bool ending = isCancelled() || (processor && processor->isAborted());
        if (!ending && (monitorWasTriggered() || m_idleCount == kIdleLimit || failedOnTheWay())) {
            // The first and second failures give 1 and 2 and leave the operation to be run again,
            // which needsRetry confirms. The third gives 3, fails this test and goes to giveUp,
            // and needsRetry then answers false as well.
            const quint32 retry = ++m_retryCount;
            if (retry <= kMaximumAttempts - 1) {
                KR_LOG_WARN(QStringLiteral("Upload retry %1 for file %2").arg(retry).arg(path));
                activities->addActivity(KRActivityInfo::activityInfoWithClassId(Activity_FileBackupRetry, path, false));
                retrying = true;
            }
        }
        if (!retrying)
            giveUp(exception);
    } catch (...) {
        // Exceptions of other types pass on to the caller, with no retry and no giveUp. The same
        // cleanup is repeated here because the rethrow skips the lines after the handlers.
        setWasTransferOk(false);
        stopMonitor();
        removeLargeFileActivity();
        if (isThreadedTransfer())
            XmlRpcCommManager::getInstance()->removeThreadCURLComm(QThread::currentThread());
        closeItem();
        throw;
    }
    if (isThreadedTransfer())
        XmlRpcCommManager::getInstance()->removeThreadCURLComm(QThread::currentThread());
    closeItem();
}

void KRUploadOperation::clearProblemFile()
{
    KRProblemFileInfo problem;
    problem.setFilePath(filePath());
    const QString ownerId = ownerIdText();
    KRProblemFilesManager* problems = KRProblemFilesManager::getInstance();
    // An upload of a file that was not on the problem list ends here, so the client hears of a new
    // number only when an entry was really removed.
    if (!problems->removeProblemFile(problem, ownerId))
        return;
    const QString subscription = subscriptionId();
    // The list covers the owner's files in all subscriptions, but the number sent is for this one.
    // With three entries left, two of them from this subscription, the client is told 2.
    qint32 remaining = 0;
    for (const KRProblemFileInfo& file : problems->getProblemFilesFromOwnerId(ownerId).value_or(QList<KRProblemFileInfo>()))
        if (file.getSubscriptionId() == subscription)
            ++remaining;
    if (const auto service = serviceProxy())
        service->sendProblemFilesNumberToClient(remaining, subscription, ownerId);
}

void KRUploadOperation::giveUp(const KRException& exception)
{
    const QString path = filePath();
    const QString subscription = subscriptionId();
    KRFileTransferProcessor* processor = getFileTransferProcessor();
    const std::shared_ptr<KRTransferServiceLink> service = serviceProxy();
    // An upload that was cancelled or aborted is no fault of the file, so it leaves no activity
    // and no problem entry. It is still reported to the counters below, as every call of this
    // method is.
    if (!(processor && processor->isAborted()) && !isCancelled()) {
        const KRActivityInfo activity = activityFromException(exception);
        KRActivityManager::getInstance()->addActivity(activity);
        KRProblemFileInfo problem;
        problem.setFilePath(path);
        problem.setProblemType(KRProblemFileInfo::BackupFailed);
        problem.setSubscriptionId(subscription);
        problem.setBackupFailedDescription(KRActivityFormatterBuilder::failureText(activity));
        if (service)
            service->updateProblemFiles({problem}, subscription, ownerIdText());
    }
    if (const auto counters = transferManagerProxy())
        counters->updateWithCompletedFile(relativePath());
    else
        KR_LOG_ERROR(QStringLiteral("Unable to obtain TransferManager proxy while uploading file %1").arg(path));
    // The file goes back to the monitor's list of files to back up, so that giving up on
    // this order loses nothing; a broken connection or an appliance fault counts as well.
    if (httpErrorCode() == kHttpNotFound || CURLcode() == CURLE_URL_MALFORMAT || m_idleCount == kIdleLimit ||
        failedOnTheWay()) {
        if (service)
            service->resetFileBackupState(path, subscription);
    }
}

void KRUploadOperation::closeItem()
{
    // The descriptors are closed before m_item is overwritten, since the assignment would merely
    // forget the numbers and leave the files open. m_stream goes too, because it borrows one of
    // these descriptors without owning it.
    closeDescriptor(&m_item.sideFd);
    closeDescriptor(&m_item.fd);
    closeDescriptor(&m_item.folderFd);
    m_item = OpenedItem();
    m_stream = Stream();
}

void KRUploadOperation::openItem()
{
    // If anything below throws, whatever was opened so far stays in m_item, and action closes it
    // once the exception has been handled.
    closeItem();
    const QString path = filePath();
    const KRFileTransferInformation record = getTransferInformation();
    // The record's path is the folder's joined with the order's relative path, one
    // component for each of the order's: the folder is what is left without them.
    const qsizetype depth = record.fileGetInfo() ? record.fileGetInfo()->relpath().split(QLatin1Char('/')).size() : 0;
    qsizetype cut = path.size();
    // For "/Users/a/docs/x.txt" and the relative path "docs/x.txt" the depth is 2: cut goes from
    // 19 to 13 to 8, which gives the root "/Users/a" and the rest "docs/x.txt". A cut of 0 must
    // not be passed on as -1, because lastIndexOf takes that as the last character and would start
    // again from the end.
    for (qsizetype i = 0; i < depth && cut >= 0; ++i)
        cut = cut > 0 ? path.lastIndexOf(QLatin1Char('/'), cut - 1) : -1;
    if (depth == 0 || cut < 0)
        throw uploadFailure(QStringLiteral("File %1 does not lie in the folder of its order").arg(path), GenericFailure);
    const QString root = cut == 0 ? QStringLiteral("/") : path.left(cut);

    // The rights are the folder owner's, from "/" down without a link; a folder without a
    // known owner is its owner's, as it is found on that walk.
    uid_t ownerId = record.ownerId() != KRFileTransferInformation::kNoOwner ? uid_t(record.ownerId()) : uid_t(-1);
    gid_t groupId = record.groupId() != KRFileTransferInformation::kNoOwner ? gid_t(record.groupId()) : gid_t(-1);
    KRFileTransferProcessor* processor = getFileTransferProcessor();
    const int rootFd = processor ? processor->uploadRoot().open(root, &ownerId, &groupId)
                                 : KRSubscriptionPath::openRootAsOwner(root, &ownerId, &groupId);
    m_item.folderFd =
        KRSubscriptionPath::openParentFolderBelowRootAsOwner(rootFd, path.mid(cut + 1), ownerId, groupId, &m_item.name);
    if (m_item.folderFd < 0) {
        // errno is saved at once, as building the message may make system calls that change it.
        const int error = errno;
        if (error == ENOENT)
            raiseStatusFailure(path, error);
        throw uploadFailure(QStringLiteral("File %1 cannot be reached from its folder %2 without a link or a folder "
                                           "its owner may not enter. errno = %3. strerr = %4")
                                .arg(path, root)
                                .arg(error)
                                .arg(errnoText(error)),
                            FileCannotBeOpen);
    }
    if (::fstatat(m_item.folderFd, m_item.name.constData(), &m_item.status, AT_SYMLINK_NOFOLLOW) != 0)
        raiseStatusFailure(path, errno);
    if (S_ISDIR(m_item.status.st_mode))
        throw uploadFailure(QStringLiteral("File %1 is a directory").arg(path), FileNotPresent);
    if (S_ISLNK(m_item.status.st_mode)) {
        // A link has no contents of its own here: its stream is its target text.
        QByteArray target(qsizetype(m_item.status.st_size > 0 ? m_item.status.st_size : 0) + 1, '\0');
        const ssize_t length = ::readlinkat(m_item.folderFd, m_item.name.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size())
            throw uploadFailure(QStringLiteral("Unable to get unresolved sym link ref for file %1").arg(path),
                                FileCannotBeOpen);
        m_item.linkTarget = target.left(length);
    } else {
        // Opened without following a link and checked again on the descriptor, so what is
        // sent is a regular file its owner may read.
        m_item.fd = ::openat(m_item.folderFd, m_item.name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (m_item.fd < 0 || ::fstat(m_item.fd, &m_item.status) != 0)
            raiseOpenFailure(path, errno);
        if (!S_ISREG(m_item.status.st_mode))
            raiseOpenFailure(path, EINVAL); // a device or pipe has no contents to send
        // The process itself may read more than the owner may, so a successful open proves nothing
        // about the owner's rights. They are worked out here from the mode and the ids.
        if (!SystemInfo::userHasAccess(m_item.status, ownerId, groupId, S_IRUSR))
            raiseOpenFailure(path, EACCES);
    }
    // The side file is read for the same owner; one that owner may not read is not there.
    const QByteArray side = "._" + m_item.name;
    // A side file that is missing leaves -1 here and is no error: uploadResourceFork then takes
    // the metadata from elsewhere.
    m_item.sideFd = ::openat(m_item.folderFd, side.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat sideStatus {};
    if (m_item.sideFd >= 0 && (::fstat(m_item.sideFd, &sideStatus) != 0 || !S_ISREG(sideStatus.st_mode) ||
                               !SystemInfo::userHasAccess(sideStatus, ownerId, groupId, S_IRUSR)))
        closeDescriptor(&m_item.sideFd);
}

qint32 KRUploadOperation::failureReasonForResult(int code) const
{
    // A status of 404 gives LocationNotFound, 500 gives ApplianceDiskFull, and 503 gives
    // GenericFailure, although failedOnTheWay has both 500 and 503 tried again. The reason chosen
    // here decides what is reported, not whether there is a retry.
    switch (code) {
    case CURLE_HTTP_RETURNED_ERROR:
        if (httpErrorCode() == kHttpNotFound)
            return LocationNotFound;
        if (httpErrorCode() == kHttpServerError)
            return ApplianceDiskFull;
        return GenericFailure;
    case CURLE_OPERATION_TIMEDOUT:
        return TimedOut;
    case CURLE_ABORTED_BY_CALLBACK:
        // A stall is asked about before a change, so a transfer that reached the idle limit counts
        // as timed out even if the monitor was triggered too.
        if (m_idleCount == kIdleLimit)
            return TimedOut;
        return monitorWasTriggered() ? FileChanged : GenericFailure;
    default:
        return GenericFailure;
    }
}

void KRUploadOperation::uploadResourceFork()
{
    m_uploadingDataFork = false;
    const QString path = filePath();
    // The stream is built in memory up to the resource fork, which is then read in blocks
    // from where it is kept: a fork of any size costs the same memory.
    KRAppleDoubleBuilder::CatalogRecord catalog;
    catalog.info.mode = m_item.status.st_mode;
    FileCatalog::ForkPlace place;
    std::optional<MacMetadata> metadata;
    if (m_item.sideFd >= 0)
        metadata = FileCatalog::decodeAppleDoubleFile(m_item.sideFd, &place);
    if (metadata) {
        // The metadata comes from the first source that applies: a side file that can be decoded,
        // nothing at all for a link or a file without attributes, or else the attributes
        // themselves. If flistxattr fails it returns -1, which is not 0, and the full lookup is
        // made.
        catalog.resourceForkLength = quint64(place.length);
    } else if (S_ISLNK(m_item.status.st_mode) || (m_item.fd >= 0 && ::flistxattr(m_item.fd, nullptr, 0) == 0)) {
        // A link keeps no metadata of its own, nor does a file without extended
        // attributes: asked of the open file, which takes one call instead of a lookup each.
        closeDescriptor(&m_item.sideFd);
        metadata = MacMetadata();
    } else {
        // An open side file is taken further down as the sign that the fork's bytes lie in it. One
        // that could not be decoded has to be closed here, or its bytes would be sent from a place
        // that was never determined.
        closeDescriptor(&m_item.sideFd);
        QString error;
        // A failure here does not end the upload: the builder is given no catalog record, and the
        // stream is sent without that information.
        metadata = FileCatalog::readAttributeMetadata(KRSubscriptionPath::entryPath(m_item.folderFd, m_item.name), &error);
        if (metadata)
            catalog.resourceForkLength = quint64(metadata->resourceFork.size());
        else
            KR_LOG_ERROR(QStringLiteral("Unable to read the catalog information of %1: %2").arg(path, error));
    }
    if (metadata)
        catalog.metadata = *metadata;
    KRAppleDoubleBuilder builder;
    builder.setFilePath(path);
    quint32 forkLength = 0;
    m_stream = Stream();
    m_stream.head = builder.streamUpToResourceFork(metadata ? &catalog : nullptr, &forkLength);
    // The head has been built for a fork of forkLength bytes, so a different number following it
    // would make the stream inconsistent. A fork length of 0 is accepted, and then no fork is
    // sent.
    if (forkLength != catalog.resourceForkLength && forkLength != 0)
        KRAppleDoubleStreamIO::raise(QStringLiteral("Number of bytes expected to be read doesn't match for %1").arg(path));
    if (forkLength != 0 && m_item.sideFd >= 0) {
        m_stream.fd = m_item.sideFd;
        m_stream.offset = place.offset;
        // Stream::size adds this to the head, so a head of 100 bytes and a fork of 5000 are
        // announced as a body of 5100.
        m_stream.remaining = forkLength;
    } else if (forkLength != 0) {
        // A fork read from the attributes is already in memory, so it is joined to the head and no
        // descriptor is needed.
        m_stream.head += catalog.metadata.resourceFork;
    }

    const KRFileTransferInformation record = getTransferInformation();
    MetadataInfo request;
    request.setInfo(QVariantMap{{QStringLiteral("dummy"), QStringLiteral("dummy")}});
    request.setRelpath(relativePath());
    request.setTransaction(record.fileGetInfo() ? record.fileGetInfo()->transaction() : QString());
    request.setShareId(record.shareId());
    request.setMetadataType(kMetadataStreamType);

    const std::shared_ptr<ClientServlet> servlet = clientServlet();
    KRErrorInfo error;
    std::optional<MetadataInfo> answer;
    if (servlet)
        answer = servlet->requestSetMetadataStream(&request, &error);
    if (!answer) {
        // This skips the metadata alone: the method returns normally, and action goes on to
        // uploadDataFork, which replaces the stream left over here.
        if (servlet && error.isError(ErrorXMLRPC) && error.getXMLRPCFaultCode() == 2) {
            KR_LOG_WARN(QStringLiteral("Monitor not found requesting metadata stream for file %1. Skip it.").arg(path));
            return;
        }
        // A call cut off on the way, or failed on the appliance's side, is tried again as a
        // transfer that broke is: the file must not be given up for it.
        if (error.isError(ErrorCURL))
            setCURLcode(error.getCURLErrorCode());
        if (error.isError(ErrorHTTP) && error.getHTTPErrorCode() >= 500)
            setHttpErrorCode(error.getHTTPErrorCode());
        throw uploadFailure(QStringLiteral("Unable to obtain metadata info from Dromo. Aborting upload"),
                            MetadataRequestFailed);
    }
    const int code = doCURLUpload(answer->getLiaisonUrl());
    if (code == CURLE_OK)
        return;
    throw uploadFailure(QStringLiteral("curl_easy_perform() returned an error for the metadata of file %1. %2")
                            .arg(path, CURLStatusMessage(code)),
                        failureReasonForResult(code));
}

void KRUploadOperation::uploadDataFork()
{
    m_uploadingDataFork = true;
    const QString path = filePath();
    const KRFileTransferInformation record = getTransferInformation();
    m_stream = Stream();
    // One of the two parts is always empty. A link has its target text in the head and no
    // descriptor, so the target "../a" makes a body of 4 bytes; a regular file has an empty head
    // and is read from its descriptor.
    m_stream.head = m_item.linkTarget;
    m_stream.fd = m_item.fd;
    // The length is fixed at the size seen when the file was opened. Bytes added later are not
    // sent in this attempt.
    m_stream.remaining = m_item.fd >= 0 ? qint64(m_item.status.st_size) : 0;
    const int code = doCURLUpload(record.fileGetInfo() ? record.fileGetInfo()->liaisonUrl() : QString());
    if (code == CURLE_OK)
        return;
    // A conflict counts as success: returning without an exception lets action mark the transfer
    // as good and clear the problem entry. The service is told of the completed file if the record
    // has a monitor id.
    if (code == CURLE_HTTP_RETURNED_ERROR && httpErrorCode() == kHttpConflict) {
        KR_LOG_WARN(QStringLiteral("CURL code for file %1 is 409. This file is completed.").arg(path));
        if (record.monitorId().isNull()) {
            KR_LOG_WARN(QStringLiteral("File %1 is already backed up, but monitorId is NULL").arg(path));
        } else if (const auto service = serviceProxy()) {
            service->forceSetCompletedFiles({QVariantMap{{QStringLiteral("changeType"), record.fileChangeType()},
                                                         {QStringLiteral("monId"), record.monitorId()},
                                                         {QStringLiteral("relPath"), relativePath()}}});
        } else {
            KR_LOG_WARN(QStringLiteral("Unable to get serviceProxy for file %1.").arg(path));
        }
        return;
    }
    throw uploadFailure(
        QStringLiteral("curl_easy_perform() returned an error for file %1. %2").arg(path, CURLStatusMessage(code)),
        failureReasonForResult(code));
}

int KRUploadOperation::doCURLUpload(const QString& url)
{
    const quint64 size = m_stream.size();
    // rewindStream needs the starting values, and handleFSRead changes offset and remaining as it
    // goes, so they are copied before the transfer begins.
    m_stream.startOffset = m_stream.offset;
    m_stream.length = m_stream.remaining;
    m_progressBytes.reset();
    // The folder's progress counts file contents alone, so the metadata stream is not announced as
    // a new transfer.
    if (m_uploadingDataFork)
        KRFolderTransferManager::getInstance()->newFileTransferForSubscription(subscriptionId());

    CURL* handle = prepareSharedURL();
    if (!handle)
        return CURLE_FAILED_INIT;
    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(handle, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // POST off before PUT on: turning POST off afterwards would make the request a GET.
    curl_easy_setopt(handle, CURLOPT_POST, 0L);
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &read_progress_callback);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kBufferSize);
    // Without this option libcurl returns CURLE_OK for an answer such as 404, 409 or 500, and
    // every check for CURLE_HTTP_RETURNED_ERROR in this class would miss it.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    // Nothing reads the answer's body; it must not go anywhere an earlier transfer set.
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discard_body_callback);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &fs_read_callback);
    curl_easy_setopt(handle, CURLOPT_READDATA, this);
    curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, &rewind_callback);
    curl_easy_setopt(handle, CURLOPT_SEEKDATA, this);
    if (size > kLargest32BitSize)
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
    else
        curl_easy_setopt(handle, CURLOPT_INFILESIZE, long(size));
    if (size <= kLargestBodyWithoutContinue)
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, withoutContinueHeaders());

    const int code = performSharedURL();
    // The shared handle still points to this operation after the transfer. With an empty stream, a
    // late read would get the end of the data instead of bytes from a descriptor that may be
    // closed by then.
    m_stream = Stream();
    return code;
}

int KRUploadOperation::handleReadProgress(quint64 bytesSent)
{
    if (KRFileTransferProcessor* processor = getFileTransferProcessor(); processor && processor->isAborted()) {
        KR_LOG_WARN(QStringLiteral("Transfer processor aborted for path: %1").arg(filePath()));
        return -1;
    }
    if (isCancelled()) {
        KR_LOG_WARN(QStringLiteral("Upload job cancelled for path: %1").arg(filePath()));
        return -1;
    }
    // The limit is tested before this report is counted, so the report that brings the count to
    // 120 still returns 0 and the next one aborts.
    if (m_idleCount == kIdleLimit) {
        KR_LOG_WARN(QStringLiteral("Upload operation idled for file %1. Aborting the current upload.").arg(filePath()));
        return -1;
    }
    if (m_monitor && m_monitor->wasTriggeredAtProgress(bytesSent)) {
        KR_LOG_ERROR(QStringLiteral("File %1 detected as modified while uploading").arg(filePath()));
        return -1;
    }
    // libcurl reports many times for each buffer while it waits: the folder's progress
    // changes only with the bytes.
    if (m_uploadingDataFork && m_progressBytes != bytesSent) {
        KRFolderTransferManager::getInstance()->updateTransferInformationForSubscription(subscriptionId(), bytesSent);
        m_progressBytes = bytesSent;
    }
    setTransferredSize(bytesSent);
    return 0;
}

size_t KRUploadOperation::handleFSRead(char* buffer, size_t size)
{
    // One call returns either head bytes or file bytes, not both; libcurl accepts a short block.
    // With a head of 100 bytes and room for 8192, the first call returns 100 and the second starts
    // on the file.
    if (m_stream.headSent < m_stream.head.size()) {
        const size_t count = std::min(size, size_t(m_stream.head.size() - m_stream.headSent));
        std::memcpy(buffer, m_stream.head.constData() + m_stream.headSent, count);
        m_stream.headSent += qsizetype(count);
        return count;
    }
    while (m_stream.remaining > 0 && m_stream.fd >= 0) {
        // pread takes its position from m_stream.offset and leaves the descriptor's own position
        // alone, so other users of that descriptor are not disturbed and a rewind needs no seek.
        // The loop repeats only after an interrupted call; a result of 0, as from a file that
        // became shorter, is passed on as the end of the data.
        const ssize_t got = ::pread(m_stream.fd, buffer, std::min(size, size_t(m_stream.remaining)), off_t(m_stream.offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return CURL_READFUNC_ABORT;
        m_stream.offset += got;
        m_stream.remaining -= got;
        return size_t(got);
    }
    return 0;
}

bool KRUploadOperation::rewindStream()
{
    // A stream that lies wholly in memory can be rewound without a descriptor; one with file bytes
    // cannot. If 2000 of 5000 bytes from offset 300 were sent, offset and remaining go from 2300
    // and 3000 back to 300 and 5000.
    if (m_stream.fd < 0 && m_stream.length > 0)
        return false;
    m_stream.headSent = 0;
    m_stream.offset = m_stream.startOffset;
    m_stream.remaining = m_stream.length;
    return true;
}

KRActivityInfo KRUploadOperation::activityFromException(const KRException& exception) const
{
    // The position in this array is the value of FailureReason, so the two have to be changed
    // together, and LocationNotFound must remain the last value for the bounds check below to fit.
    static const QString classes[] = {
        Activity_FileBackedUpFailed,                   // 0
        Activity_FileBackedUpFailedOfNetworkError,     // 1
        Activity_FileBackedUpFailedKavroDiskFull,      // 2
        Activity_FileBackedUpFailedKavroCommError,     // 3
        Activity_FileBackedUpFailedFileNotPresent,     // 4
        Activity_FileBackedUpFailedOperationTimedOut,  // 5
        Activity_FileBackedUpFailedFileCannotBeOpen,   // 6
        Activity_FileBackedUpFailedFileChanged,        // 7
        Activity_FileBackedUpFailedKavroLocNotFound,   // 8
    };
    const QVariant reason = exception.userInfo().value(kFailureReasonKey);
    // An exception without the key yields an invalid QVariant, whose conversion clears isNumber.
    // It gets the general failure activity, as does a number outside 0 to 8.
    bool isNumber = false;
    const qint64 index = reason.toLongLong(&isNumber);
    const QString classId = isNumber && index >= 0 && index <= LocationNotFound ? classes[index] : Activity_FileBackedUpFailed;
    return KRActivityInfo::activityInfoWithClassId(classId, filePath(), false);
}
