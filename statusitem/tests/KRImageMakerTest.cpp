/*
 * Tests the image maker at three levels: the static call that turns one request into a thumbnail
 * and a preview record, the request queue and result list driven by hand, and the worker running
 * against a served FakeService. Requests travel in variants and results come back the same way, so
 * the tests wrap and unwrap them with the codable helpers. Delivery crosses threads and is
 * therefore awaited, while queue and result checks after runWithoutWorker() are made directly.
 */
#include "statusitem/KRImageMaker.h"
#include "statusitem/KRServiceProxy.h"
#include "statusitem/tests/FakeService.h"
#include "statusitem/testing/KRTestPictures.h"
#include "statusitem/testing/PictureFolderFixture.h"

#include "core/util/Base64.h"
#include "platform/Clock.h"
#include "testing/LogRecorder.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

KRImageRequestInfo request(const QString& path, int composer, const QString& shareId = QStringLiteral("SH1"))
{
    KRImageRequestInfo info;
    info.setFilePath(path);
    info.setShareId(shareId);
    // The relative path keeps only the file name: a path ending in "/x/a.jpg" becomes
    // "Pictures/a.jpg".
    info.setRelpath(QStringLiteral("Pictures/") + path.section(QLatin1Char('/'), -1));
    info.setThumbnailComposer(composer);
    return info;
}

// An empty optional means that no record was made, which is how a failed picture shows.
struct Made {
    std::optional<MetadataInfo> thumbnail;
    std::optional<MetadataInfo> preview;
};

Made make(const KRImageRequestInfo& info)
{
    Made made;
    KRImageMaker::makeMetadataForRequest(info, &made.thumbnail, &made.preview);
    return made;
}

// Checks both layers of a record: the metadata around it, then the image info unpacked from its
// dictionary. The ASSERT leaves only this helper, so a caller goes on after a failure.
void expectImage(const MetadataInfo& metadata, int type, const KRImageRequestInfo& info, const QSize& size)
{
    EXPECT_FALSE(metadata.getId().isEmpty());
    EXPECT_EQ(metadata.getAction(), 1);
    EXPECT_EQ(metadata.getMetadataType(), QVariant(qint32(type)));
    EXPECT_EQ(metadata.getShareId(), info.getShareId());
    EXPECT_EQ(metadata.getRelpath(), info.getRelpath());
    const std::optional<ImageInfo> image =
        MetadataInfo::infoObjectFromDictionary(metadata.getInfo().toMap(), type);
    ASSERT_TRUE(image.has_value());
    EXPECT_FALSE(image->getId().isEmpty());
    EXPECT_NE(image->getId(), metadata.getId());
    EXPECT_EQ(image->getAction(), 0);
    EXPECT_EQ(image->getFormat(), QStringLiteral("jpg"));
    EXPECT_EQ(image->getWidth().toInt(), size.width());
    EXPECT_EQ(image->getHeight().toInt(), size.height());
    // The JPEG itself is decoded too, since the width and height fields could be right while the
    // image data has another size.
    const QImage decoded = QImage::fromData(Base64::decode(image->getImageData()), "JPEG");
    EXPECT_EQ(decoded.size(), size);
}

using KRImageMakerTest = PictureFolderFixture;

} // namespace

TEST_F(KRImageMakerTest, MakesThumbnailAndPreviewRecords)
{
    // Orientation 6 swaps the sides, so 3000 x 2000 counts as 2000 x 3000. Bounding the longer
    // side to 640 gives 2000 * 640 / 3000 = 426.67, cut to 426; for 64 it is 42.67, cut to 42.
    const KRImageRequestInfo info = request(picture(QStringLiteral("turned.jpg"), {3000, 2000}, "jpeg", 6), 2);
    const Made made = make(info);
    ASSERT_TRUE(made.thumbnail && made.preview);
    expectImage(*made.thumbnail, 1, info, {42, 64});
    expectImage(*made.preview, 2, info, {426, 640});
}

// The composer picks the chain; what no way can read gives no record and the chain's message.
TEST_F(KRImageMakerTest, ComposerChoosesTheChain)
{
    const QString jpeg = picture(QStringLiteral("a.jpg"), {800, 600}, "jpeg");
    const QString png = picture(QStringLiteral("b.png"), {800, 600}, "png");
    const QString missing = path(QStringLiteral("gone.jpg"));
    // An empty message on a failing case means that no failure may be logged at all, as for the
    // composers 7 and -1; on a successful case the log is not checked.
    const struct {
        QString path;
        int composer;
        bool made;
        QString message;
    } cases[] = {
        {png, 0, true, {}},
        {jpeg, 2, true, {}},
        {missing, 2, false,
         QStringLiteral("Failed thumbnail&preview generation for file %1 using CoreGraphics, QuickTime and NSFoundation")},
        {missing, 0, false, QStringLiteral("Failed thumbnail&preview generation for file %1 using QuickTime and NSFoundation")},
        // EPS has no reader here, whatever the file holds.
        {jpeg, 1, false, QStringLiteral("Failed thumbnail&preview generation for file %1 using NSFoundation")},
        {jpeg, 7, false, {}},
        {jpeg, -1, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.composer);
        // A new recorder for each case, so a message from an earlier one cannot satisfy this
        // check.
        LogRecorder log;
        const Made made = make(request(c.path, c.composer));
        EXPECT_EQ(made.thumbnail.has_value(), c.made);
        EXPECT_EQ(made.preview.has_value(), c.made);
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(log.hasMessage(c.message.arg(c.path)));
        }
        if (!c.made && c.message.isEmpty()) {
            EXPECT_FALSE(log.holds(QStringLiteral("Failed thumbnail&preview")));
        }
    }
}

TEST_F(KRImageMakerTest, QueueTakesRequestsOnlyWhileWorking)
{
    // Not running yet: both ways of adding must drop their requests, and the list form logs how
    // many it skipped.
    KRImageMaker maker;
    {
        LogRecorder log;
        maker.addImageRequest(request(QStringLiteral("/a.jpg"), 2));
        maker.addImageRequests({codableVariant(request(QStringLiteral("/b.jpg"), 2)),
                                codableVariant(request(QStringLiteral("/c.jpg"), 2))});
        EXPECT_TRUE(maker.queuedRequests().isEmpty());
        EXPECT_TRUE(log.hasMessage(QStringLiteral("Skipping 2 image requests cause we're not running")));
    }
    // Accepts requests without a worker to take them out, so the queue's content can be checked
    // without a race.
    maker.runWithoutWorker();
    maker.addImageRequest(request(QStringLiteral("/a.jpg"), 2, QStringLiteral("ShareA")));
    maker.addImageRequests({codableVariant(request(QStringLiteral("/b.jpg"), 2, QStringLiteral("shareb"))),
                            codableVariant(request(QStringLiteral("/c.jpg"), 2, QStringLiteral("SHAREA")))});
    // Share ids are matched without regard to case: "ShareA" and "SHAREA" both go, and only the
    // request of "shareb" is left.
    maker.purgeImageRequestsWithShareId(QStringLiteral("sharea"));
    const QList<KRImageRequestInfo> left = maker.queuedRequests();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().getFilePath(), QStringLiteral("/b.jpg"));
    maker.stop();
    EXPECT_TRUE(maker.queuedRequests().isEmpty());
}

// The results go to the service in one call; while stopping they stay for stop() to drop.
TEST_F(KRImageMakerTest, HandsResultsToTheService)
{
    const auto service = FakeService::make();
    // The name has to be served before the proxy tries to connect to it.
    ASSERT_TRUE(service->serve());
    ASSERT_TRUE(KRServiceProxy::getInstance()->tryConnectToServer());
    const KRImageRequestInfo info = request(picture(QStringLiteral("a.png"), {100, 50}, "png"), 0);
    const Made made = make(info);
    ASSERT_TRUE(made.thumbnail && made.preview);

    KRImageMaker maker;
    // Appending works even when the maker is not running; it is the flush that refuses, and the
    // record must still be there afterwards.
    maker.appendProcessedMetadata(codableVariant(*made.thumbnail));
    {
        LogRecorder log;
        maker.flushAlreadyMadeFiles();
        EXPECT_TRUE(log.hasMessage(QStringLiteral("The session is stopping.")));
        EXPECT_EQ(maker.processedMetadata().size(), 1);
    }
    maker.runWithoutWorker();
    maker.appendProcessedMetadata(codableVariant(*made.preview));
    maker.flushAlreadyMadeFiles();
    EXPECT_TRUE(maker.processedMetadata().isEmpty());
    // The list is already empty here, but the call arrives on the service's thread, so the test
    // waits for it.
    ASSERT_TRUE(waitFor([&] { return service->metadata().size() == 1; }));
    const QVariantList delivered = service->metadata().first();
    // The thumbnail kept back by the refused flush goes out together with the preview, in the
    // order they were appended.
    ASSERT_EQ(delivered.size(), 2);
    EXPECT_EQ(codableFromVariant<MetadataInfo>(delivered.at(0))->getMetadataType(), QVariant(1));
    EXPECT_EQ(codableFromVariant<MetadataInfo>(delivered.at(1))->getMetadataType(), QVariant(2));
    maker.stop();
    service->end();
}

// The worker makes what is queued and hands it over once more than 1000 ticks have passed.
TEST_F(KRImageMakerTest, WorkerMakesQueuedPicturesAndHandsThemOverPeriodically)
{
    // Set before the worker starts, so that time moves only when the test advances it and no
    // handover comes early.
    Clock::useTestClock();
    const auto service = FakeService::make();
    ASSERT_TRUE(service->serve());
    const QString good = picture(QStringLiteral("portrait.jpg"), {300, 400}, "jpeg");
    const QString bad = path(QStringLiteral("missing.jpg"));
    KRImageMaker maker;
    maker.run();
    // The missing picture is queued first, so the good one also shows that a failure does not stop
    // the worker.
    maker.addImageRequests({codableVariant(request(bad, 2)), codableVariant(request(good, 2))});
    ASSERT_TRUE(waitFor([&] { return maker.queuedRequests().isEmpty(); }));
    EXPECT_TRUE(service->metadata().isEmpty());
    // At 60 ticks a second, 1001 / 60 + 1 is about 17.7 seconds or 1,061 ticks, clearly past the
    // limit of 1000.
    Clock::advance(1001.0 / 60.0 + 1);
    ASSERT_TRUE(waitFor([&] { return service->metadata().size() == 1; }, 10000));
    const QVariantList delivered = service->metadata().first();
    ASSERT_EQ(delivered.size(), 2); // the unreadable picture gave nothing
    for (const QVariant& value : delivered)
        EXPECT_EQ(codableFromVariant<MetadataInfo>(value)->getRelpath(), QStringLiteral("Pictures/portrait.jpg"));
    maker.stop();
    service->end();
    // The clock is switched through static calls, so the system clock is put back for the tests
    // that follow.
    Clock::useSystemClock();
}

