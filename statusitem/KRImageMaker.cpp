/*
 * Turns queued image requests into metadata records holding base64 JPEGs, and sends them to the
 * service in batches from a worker thread. Callers append to the queue under m_queueLock;
 * threadProc() takes one request at a time, lets makeMetadataForRequest() try the ways of drawing
 * it, and collects the results until the flush interval has passed. The add methods drop their
 * input while m_isWorking is false, so run() has to come first. stop() clears that flag, joins the
 * worker and discards what is left.
 */
#include "statusitem/KRImageMaker.h"

#include "core/records/ImageInfo.h"
#include "core/util/Base64.h"
#include "core/util/GuidGenerator.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/Clock.h"
#include "platform/ThreadPriority.h"
#include "statusitem/KRServiceProxy.h"
#include "statusitem/KRThumbnailFactory.h"

#include <QElapsedTimer>

KR_DEFINE_LOGGER("KRImageMaker")

namespace {

constexpr int kComposerQuickTime = 0;
constexpr int kComposerEPS = 1;
constexpr int kComposerCoreGraphics = 2;
constexpr int kMetadataThumbnail = 1;
constexpr int kMetadataPreview = 2;

void logCaught(const QPair<QString, QString>& what)
{
    KR_LOG_ERROR(QStringLiteral("Exception caught\nName = %1\nReason = %2").arg(what.first, what.second));
}

// Builds two nested records: the image record, with its own id and the encoded JPEG, is stored as
// a hashtable inside the metadata record. The share id and relative path copied from the request
// tie the result to its file. Sizes lose their fraction, so a width of 133.7 is stored as 133.
MetadataInfo metadataFor(const KRImageRequestInfo& request, int type, const QByteArray& jpeg, const QSizeF& size)
{
    ImageInfo image = ImageInfo::imageInfo();
    image.setId(GuidGenerator::generate());
    image.setAction(0);
    image.setFormat(QStringLiteral("jpg"));
    image.setHeight(QVariant(qint32(size.height())));
    image.setWidth(QVariant(qint32(size.width())));
    image.setImageData(Base64::encode(jpeg));

    MetadataInfo metadata = MetadataInfo::metadataInfo();
    metadata.setId(GuidGenerator::generate());
    metadata.setAction(1);
    metadata.setMetadataType(QVariant(qint32(type)));
    metadata.setShareId(request.getShareId());
    metadata.setRelpath(request.getRelpath());
    metadata.setInfo(image.hashtable());
    return metadata;
}

}

KRImageMaker::KRImageMaker() = default;

KRImageMaker::~KRImageMaker()
{
    // Destroying a std::thread that is still joinable ends the process, so the worker has to be
    // joined before the members go.
    stop();
}

void KRImageMaker::run()
{
    KR_LOG_INFO(QStringLiteral("Image Maker is starting...."));
    // Set before the thread starts: a worker that found the flag false would leave its loop at
    // once.
    m_isWorking = true;
    // Threads of earlier runs have ended or end at their next look at the flag.
    m_threads.emplace_back([this] { threadProc(); });
    KR_LOG_INFO(QStringLiteral("Image Maker is started...."));
}

void KRImageMaker::stop()
{
    KR_LOG_INFO(QStringLiteral("Image Maker is stopping...."));
    {
        // The flag changes under the lock that pause() waits with. Otherwise the worker could test
        // the flag, miss the wake-up that follows and sleep out its whole interval, up to 2
        // seconds.
        std::lock_guard guard(m_pauseLock);
        m_isWorking = false;
    }
    m_pauseWake.notify_all();
    // Joined with no lock held, because the worker needs m_pauseLock to return from its wait and
    // m_queueLock to take a request.
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    {
        std::lock_guard guard(m_queueLock);
        m_workingRequests.clear();
    }
    // Cleared only after the joins, since the worker appends to this list without a lock.
    m_processedMetadata.clear();
    KR_LOG_INFO(QStringLiteral("Image Maker is stopped...."));
}

void KRImageMaker::addImageRequest(const KRImageRequestInfo& request)
{
    if (!m_isWorking)
        return;
    std::lock_guard guard(m_queueLock);
    KR_LOG_INFO(QStringLiteral("Adding a request to the queue"));
    m_workingRequests.append(request);
}

void KRImageMaker::addImageRequests(const QVariantList& requests)
{
    // Converted before the queue lock is taken, to keep it short. Elements for which
    // codableFromVariant() gives null are left out, while the logged counts are those of the list
    // passed in.
    QList<KRImageRequestInfo> records;
    for (const QVariant& value : requests) {
        if (const KRImageRequestInfo* request = codableFromVariant<KRImageRequestInfo>(value))
            records.append(*request);
    }
    if (!m_isWorking) {
        KR_LOG_WARN(QStringLiteral("Skipping %1 image requests cause we're not running").arg(requests.size()));
        return;
    }
    std::lock_guard guard(m_queueLock);
    KR_LOG_INFO(QStringLiteral("Adding %1 requests to the queue").arg(requests.size()));
    m_workingRequests.append(records);
}

void KRImageMaker::purgeImageRequestsWithShareId(const QString& shareId)
{
    // A null id removes nothing. A request the worker has already taken is no longer in the queue,
    // so its results are still delivered.
    if (!m_isWorking || shareId.isNull())
        return;
    std::lock_guard guard(m_queueLock);
    m_workingRequests.removeIf([&](const KRImageRequestInfo& request) {
        return request.getShareId().compare(shareId, Qt::CaseInsensitive) == 0;
    });
}

QList<KRImageRequestInfo> KRImageMaker::queuedRequests() const
{
    std::lock_guard guard(m_queueLock);
    return m_workingRequests;
}

void KRImageMaker::pause(double seconds)
{
    std::unique_lock guard(m_pauseLock);
    // The condition is tested before the first wait and after each wake-up, so a stop that came
    // earlier returns at once and a spurious wake-up does not shorten the pause.
    m_pauseWake.wait_for(guard, std::chrono::duration<double>(seconds), [this] { return !m_isWorking; });
}

void KRImageMaker::threadProc()
{
    // Lets one worker run at a time: a second run() without a stop() in between adds a thread that
    // waits here until the first has ended.
    std::lock_guard threadGuard(m_threadLock);
    quint64 start = Clock::ticks();
    // getInstance() answers per thread, so this is the worker's own link. The null status object
    // and the false flag keep it from registering with the service or touching the status item,
    // also when the instance was left by an earlier thread.
    KRServiceProxy* service = KRServiceProxy::getInstance();
    service->registerStatusbarObject(nullptr);
    service->setIsMainThread(false);
    // This thread never runs its event loop, so its link makes this one attempt only.
    service->timer();
    ThreadPriority::setCurrentThreadPriority(kThreadPriority);

    while (m_isWorking) {
        // Pause before the next round: 0.4 s when the queue was empty or the request threw, 0.1 s
        // after a handled request, 2.0 s after a flush.
        double interval = 0.4;
        try {
            std::optional<KRImageRequestInfo> request;
            {
                // Held only while taking the request, so callers can go on queueing while a
                // picture is drawn.
                std::lock_guard guard(m_queueLock);
                if (!m_workingRequests.isEmpty())
                    request = m_workingRequests.takeFirst();
            }
            if (request) {
                std::optional<MetadataInfo> thumbnail;
                std::optional<MetadataInfo> preview;
                makeMetadataForRequest(*request, &thumbnail, &preview);
                if (thumbnail)
                    m_processedMetadata.append(codableVariant(*thumbnail));
                if (preview)
                    m_processedMetadata.append(codableVariant(*preview));
                interval = 0.1;
            }
        } catch (...) {
            // One failing picture is logged and the loop goes on; an exception that left the
            // thread function would end the process.
            logCaught(describeCurrentException());
        }
        const quint64 now = Clock::ticks();
        // The distance is taken in either direction, because an unsigned subtraction would wrap to
        // a huge value if the clock read lower than before: start 500 and now 200 give 300. An
        // elapsed 1000 does not flush yet, 1001 does.
        const quint64 elapsed = now > start ? now - start : start - now;
        if (elapsed > kFlushTicks) {
            flushAlreadyMadeFiles();
            interval = 2.0;
            // Restarted even when the flush failed, so kept results wait another full interval
            // before the next attempt.
            start = now;
        }
        pause(interval);
    }
    // Each run has a thread of its own: its link goes with it, so that a thread that does not
    // reuse an earlier one's instance leaves no connection to the service behind.
    service->cleanupConnection();
}

void KRImageMaker::makeMetadataForRequest(const KRImageRequestInfo& request,
                                          std::optional<MetadataInfo>* metadataThumbnail,
                                          std::optional<MetadataInfo>* metadataPreview)
{
    const QString path = request.getFilePath();
    QElapsedTimer took;
    took.start();
    KR_LOG_INFO(QStringLiteral("Making thumbnail and preview for file %1").arg(path));

    QByteArray small;
    QByteArray large;
    QSizeF smallSize;
    QSizeF largeSize;
    const auto coreGraphics = [&] {
        return KRThumbnailFactory::jpegsUsingCoreGraphics(path, &small, &smallSize, &large, &largeSize);
    };
    const auto quickTime = [&] {
        return KRThumbnailFactory::jpegsUsingQuickTime(path, &small, &smallSize, &large, &largeSize);
    };
    const auto foundation = [&](bool eps) {
        return KRThumbnailFactory::jpegsUsingNSFoundation(path, &small, &smallSize, &large, &largeSize, eps);
    };
    // Each composer starts at its own point of one chain, CoreGraphics, QuickTime, NSFoundation,
    // and stops at the first way that succeeds. The ways share the same buffers, so a later one
    // writes over what an earlier one left. EPS has no fallback.
    switch (request.getThumbnailComposer()) {
    case kComposerCoreGraphics:
        if (coreGraphics())
            break;
        KR_LOG_WARN(QStringLiteral("Failed thumbnail&preview generation for file %1 using CoreGraphics. Falling to QuickTime.")
                        .arg(path));
        if (quickTime())
            break;
        KR_LOG_WARN(QStringLiteral("Failed thumbnail&preview generation for file %1 using QuickTime. Falling to NSFoundation.")
                        .arg(path));
        if (foundation(false))
            break;
        KR_LOG_ERROR(QStringLiteral("Failed thumbnail&preview generation for file %1 using CoreGraphics, QuickTime and NSFoundation")
                         .arg(path));
        break;
    case kComposerQuickTime:
        if (quickTime())
            break;
        KR_LOG_WARN(QStringLiteral("Failed thumbnail&preview generation for file %1 using QuickTime. Falling to NSFoundation.")
                        .arg(path));
        if (foundation(false))
            break;
        KR_LOG_ERROR(
            QStringLiteral("Failed thumbnail&preview generation for file %1 using QuickTime and NSFoundation").arg(path));
        break;
    case kComposerEPS:
        if (!foundation(true))
            KR_LOG_ERROR(QStringLiteral("Failed thumbnail&preview generation for file %1 using NSFoundation").arg(path));
        break;
    // An unknown composer draws nothing, so both results stay unset.
    default:
        break;
    }
    KR_LOG_DEBUG(QStringLiteral("Images for file %1 took %2 seconds").arg(path).arg(took.nsecsElapsed() / 1e9, 0, 'f', 4));

    // Whatever JPEG a way left behind becomes a result, also after a failure; an empty one is
    // no image and is never sent.
    if (!small.isEmpty() && metadataThumbnail)
        *metadataThumbnail = metadataFor(request, kMetadataThumbnail, small, smallSize);
    if (!large.isEmpty() && metadataPreview)
        *metadataPreview = metadataFor(request, kMetadataPreview, large, largeSize);
}

void KRImageMaker::flushAlreadyMadeFiles()
{
    if (!m_isWorking) {
        KR_LOG_WARN(QStringLiteral("The session is stopping."));
        return;
    }
    if (m_processedMetadata.isEmpty())
        return;
    try {
        KR_LOG_INFO(QStringLiteral("Posting %1 metadata to Kavro Service").arg(m_processedMetadata.size()));
        // The list is cleared only after the call has returned: if it throws, the results stay and
        // go out with the next flush.
        KRServiceProxy::getInstance()->metadataReady(m_processedMetadata);
        m_processedMetadata.clear();
    } catch (...) {
        logCaught(describeCurrentException());
    }
}
