/*
 * Checks how a picture file becomes two JPEGs, a preview within 640 x 480 and a thumbnail within
 * 64 x 64, by three separate ways. The size and orientation arithmetic is tested first, without
 * files. The fixture tests then write pictures into a folder and pass their paths to the ways,
 * which answer with a flag, the JPEG bytes and the sizes. What initialize() finds out is kept
 * between calls, so the test that poses as an older system must initialise again before it ends.
 * The last tests use broken files and headers claiming huge pictures, and also bound the growth of
 * the process's peak memory.
 */
#include "statusitem/KRThumbnailFactory.h"
#include "statusitem/testing/KRTestPictures.h"
#include "statusitem/testing/PictureFolderFixture.h"
#include "testing/LogRecorder.h"
#include "testing/ProcessMemory.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <sys/resource.h>

namespace {

// Takes the answer and out-parameters of one call. The flag starts as false and the arrays empty,
// so a way that writes nothing is seen as a failure.
struct Made {
    bool ok = false;
    QByteArray small, large;
    QSizeF smallSize, largeSize;
};

using KRThumbnailFactoryTest = PictureFolderFixture;

} // namespace

// The smaller of the two box ratios scales both sides, is capped at 1, and the results are cut
// down, not rounded: 3000 x 2000 in 640 x 480 scales by 0.2133, so 426.67 becomes 426. No side
// falls below 1: 1 x 1000 in 64 x 64 would be 0.064 wide and gives 1, and an empty 0 x 0 picture
// gives 1 x 1.
TEST(KRThumbnailFactorySizes, CalcNewImageSizeFitsWithoutEnlarging)
{
    const struct {
        double width, height, boxWidth, boxHeight;
        quint32 newWidth, newHeight;
    } cases[] = {
        {4000, 3000, 640, 480, 640, 480}, {3000, 4000, 640, 480, 360, 480}, {100, 50, 64, 64, 64, 32},
        {1, 1000, 64, 64, 1, 64},         {50, 20, 64, 64, 50, 20},         {3000, 2000, 640, 480, 640, 426},
        {3000, 2000, 64, 64, 64, 42},     {0, 0, 64, 64, 1, 1},
    };
    for (const auto& c : cases) {
        // Every expected side is at least 1, so a size left unwritten shows up as 0 and fails.
        quint32 width = 0, height = 0;
        KRThumbnailFactory::calcNewImageSize(c.width, c.height, c.boxWidth, c.boxHeight, &width, &height);
        EXPECT_EQ(width, c.newWidth) << c.width << "x" << c.height;
        EXPECT_EQ(height, c.newHeight) << c.width << "x" << c.height;
    }
    EXPECT_EQ(KRThumbnailFactory::sizeForThumbnailType(0), QSizeF(64, 64));
    EXPECT_EQ(KRThumbnailFactory::sizeForThumbnailType(1), QSizeF(640, 480));
    EXPECT_EQ(KRThumbnailFactory::sizeForThumbnailType(-1), QSizeF(0, 0));
}

// The quarter turns exchange the sizes; mirrors and unknown orientations keep them.
TEST(KRThumbnailFactorySizes, OrientationMatrixExchangesSizesOfQuarterTurns)
{
    // EXIF defines 1 to 8; -1, 0 and 9 lie outside on either side and must behave like 1, the
    // upright picture.
    for (int orientation : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        // Both sizes are changed in place through their pointers, so each orientation needs fresh
        // ones. The half in 426.5 shows that the exchange itself does not round.
        QSizeF preview(640, 426.5);
        QSizeF thumbnail(64, 42);
        const QTransform matrix = KRThumbnailFactory::buildEXIFTransformationMatrix(orientation, &preview, &thumbnail);
        const bool quarter = orientation >= 5 && orientation <= 8;
        EXPECT_EQ(preview, quarter ? QSizeF(426.5, 640) : QSizeF(640, 426.5)) << orientation;
        EXPECT_EQ(thumbnail, quarter ? QSizeF(42, 64) : QSizeF(64, 42)) << orientation;
        EXPECT_EQ(matrix.isIdentity(), orientation < 2 || orientation > 8) << orientation;
    }
}

TEST_F(KRThumbnailFactoryTest, CoreGraphicsWayGoesThroughTheLibrary)
{
    // Without the library the checks below would fail for a reason that has nothing to do with the
    // picture, so the test stops here and prints where the library was looked for.
    ASSERT_TRUE(KRThumbnailFactory::hasCoreGraphicsFunction()) << KRThumbnailFactory::libraryPath().toStdString();
    const QString path = picture(QStringLiteral("turned.jpg"), {3000, 2000}, "jpeg", 6);
    EXPECT_EQ(KRThumbnailFactory::getEXIFOrientationForImagePath(path), 6);
    Made made;
    made.ok = KRThumbnailFactory::jpegsUsingCoreGraphics(path, &made.small, &made.smallSize, &made.large,
                                                         &made.largeSize);
    EXPECT_TRUE(made.ok);
    // The fit comes before the turn: 3000 x 2000 becomes 640 x 426 and is then exchanged to 426 x
    // 640. Turning first would fit 2000 x 3000 into the box and give 320 x 480. Only the preview
    // tells the two orders apart, since the square thumbnail box gives 42 x 64 either way.
    EXPECT_EQ(made.largeSize, QSizeF(426, 640));
    EXPECT_EQ(made.smallSize, QSizeF(42, 64));
}

// Before 10.4 the library is not used: no CoreGraphics way and no orientation.
TEST_F(KRThumbnailFactoryTest, OlderSystemsDoNotUseTheLibrary)
{
    const QString path = picture(QStringLiteral("turned.jpg"), {300, 200}, "jpeg", 6);
    // The variable has to be set before initialize(), which takes the version from it. It can be
    // removed right afterwards because the calls below go by what initialize() kept.
    qputenv("KAVRO_OS_VERSION", "10.3.9");
    KRThumbnailFactory::initialize();
    qunsetenv("KAVRO_OS_VERSION");
    QByteArray small;
    EXPECT_FALSE(KRThumbnailFactory::jpegsUsingCoreGraphics(path, &small, nullptr, nullptr, nullptr));
    EXPECT_TRUE(small.isEmpty());
    EXPECT_EQ(KRThumbnailFactory::getEXIFOrientationForImagePath(path), -1);
    // Brings back the real system's state for the tests that follow in this process. The checks
    // above are EXPECT, not ASSERT, so that a failure there still reaches this line.
    KRThumbnailFactory::initialize();
    EXPECT_EQ(KRThumbnailFactory::getEXIFOrientationForImagePath(path), 6);
}

// The fit into 640 x 480 and 64 x 64, turned upright with the sizes exchanged for quarter turns.
TEST_F(KRThumbnailFactoryTest, QuickTimeWayFitsIntoTheBoxesUpright)
{
    using C = KRTestPictures::Corner;
    // The sizes alone cannot tell orientation 6 from 8, as both give 426 x 640. The red corner
    // can: it is top left in an upright picture, goes to top right with the clockwise turn of 6
    // and to bottom left with the opposite turn of 8.
    const struct {
        const char* name;
        const char* format;
        QSize size;
        int orientation;
        QSize preview, thumbnail;
        int redCorner;
    } cases[] = {
        {"o6.jpg", "jpeg", {3000, 2000}, 6, {426, 640}, {42, 64}, C::TopRight},
        {"o1.jpg", "jpeg", {3000, 2000}, 1, {640, 426}, {64, 42}, C::TopLeft},
        {"o8.tiff", "tiff", {3000, 2000}, 8, {426, 640}, {42, 64}, C::BottomLeft},
        {"portrait.png", "png", {3000, 4000}, 0, {360, 480}, {48, 64}, C::TopLeft},
        {"square.png", "png", {2000, 2000}, 0, {480, 480}, {64, 64}, C::TopLeft},
        {"small.png", "png", {60, 40}, 0, {60, 40}, {60, 40}, C::TopLeft},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = picture(QString::fromLatin1(c.name), c.size, c.format, c.orientation);
        Made made;
        made.ok = KRThumbnailFactory::jpegsUsingQuickTime(path, &made.small, &made.smallSize, &made.large,
                                                          &made.largeSize);
        ASSERT_TRUE(made.ok);
        EXPECT_EQ(made.largeSize, QSizeF(c.preview));
        EXPECT_EQ(made.smallSize, QSizeF(c.thumbnail));
        // The reported size and the pixels really encoded are separate results, so both are
        // compared with the same expectation.
        EXPECT_EQ(KRTestPictures::decodedJpeg(made.large).size(), c.preview);
        EXPECT_EQ(KRTestPictures::decodedJpeg(made.small).size(), c.thumbnail);
        EXPECT_EQ(KRTestPictures::redCorner(KRTestPictures::decodedJpeg(made.large)), c.redCorner);
    }
}

// The plain way applies no orientation; EPS has no reader here and always fails.
TEST_F(KRThumbnailFactoryTest, NSFoundationWayIgnoresOrientationAndFailsOnEPS)
{
    const QString path = picture(QStringLiteral("o6.jpg"), {3000, 2000}, "jpeg", 6);
    Made made;
    made.ok = KRThumbnailFactory::jpegsUsingNSFoundation(path, &made.small, &made.smallSize, &made.large,
                                                         &made.largeSize, false);
    ASSERT_TRUE(made.ok);
    EXPECT_EQ(made.largeSize, QSizeF(640, 426));
    EXPECT_EQ(made.smallSize, QSizeF(64, 42));
    EXPECT_EQ(KRTestPictures::redCorner(KRTestPictures::decodedJpeg(made.large)), KRTestPictures::TopLeft);
    // Without the small out-parameter the answer is NO, though the preview is made.
    QByteArray large;
    EXPECT_FALSE(KRThumbnailFactory::jpegsUsingNSFoundation(path, nullptr, nullptr, &large, nullptr, false));
    EXPECT_FALSE(large.isEmpty());

    QFile eps(m_dir.filePath(QStringLiteral("drawing.eps")));
    ASSERT_TRUE(eps.open(QIODevice::WriteOnly));
    eps.write("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nshowpage\n");
    eps.close();
    const QString missing = m_dir.filePath(QStringLiteral("missing.eps"));
    // A file that exists but has no reader fails in one step. A missing file logs two messages,
    // because the way goes on to the second step after the loading failed.
    const struct {
        QString path;
        QStringList messages;
    } cases[] = {
        {eps.fileName(),
         {QStringLiteral("Unable to obtain rep for file %1. This might not be a valid image").arg(eps.fileName())}},
        {missing,
         {QStringLiteral("Unable to load data from file %1").arg(missing),
          QStringLiteral("Unable to obtain rep for file %1. This might not be a valid image").arg(missing)}},
    };
    for (const auto& c : cases) {
        // Has to exist before the call whose messages it collects.
        LogRecorder log;
        Made failed;
        EXPECT_FALSE(KRThumbnailFactory::jpegsUsingNSFoundation(c.path, &failed.small, &failed.smallSize,
                                                                &failed.large, &failed.largeSize, true));
        EXPECT_TRUE(failed.small.isEmpty());
        EXPECT_TRUE(failed.large.isEmpty());
        for (const QString& message : c.messages)
            EXPECT_TRUE(log.hasMessage(message)) << message.toStdString();
    }
}

TEST_F(KRThumbnailFactoryTest, UnreadablePicturesFailInEveryWay)
{
    QFile garbage(path(QStringLiteral("garbage.png")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // The PNG signature is right and what follows is not, so the file can be recognised as PNG and
    // still fails to decode.
    garbage.write("\x89PNG\r\n\x1a\n broken");
    garbage.close();
    // The list is evaluated before the loop variable comes into scope, so path(...) in it is still
    // the fixture's function; in the body the same name is the string.
    for (const QString& path : {garbage.fileName(), path(QStringLiteral("missing.jpg"))}) {
        // Shared by the three calls, so the arrays are empty at the end only if no way left
        // anything behind.
        Made made;
        EXPECT_FALSE(KRThumbnailFactory::jpegsUsingCoreGraphics(path, &made.small, &made.smallSize, &made.large,
                                                                &made.largeSize));
        EXPECT_FALSE(KRThumbnailFactory::jpegsUsingQuickTime(path, &made.small, &made.smallSize, &made.large,
                                                             &made.largeSize));
        EXPECT_FALSE(KRThumbnailFactory::jpegsUsingNSFoundation(path, &made.small, &made.smallSize, &made.large,
                                                                &made.largeSize, false));
        EXPECT_TRUE(made.small.isEmpty());
        EXPECT_TRUE(made.large.isEmpty());
    }
}

// A header that claims more pixels, or more decoder memory, than the decode budget fails in
// every way before a decoder sets up for them: a progressive JPEG of a few hundred bytes would
// otherwise take gigabytes, or 400 MB within the pixel bound; a TIFF of a few hundred
// kilobytes with a hundred samples a pixel in one strip, gigabytes for its strip.
TEST_F(KRThumbnailFactoryTest, PicturesClaimingTooManyPixelsFailInEveryWay)
{
    // A header claiming the size, its pixels missing; or a whole picture ("-whole" formats)
    // small on disk.
    const auto pictureFor = [](const char* format, const QSize& size) {
        if (qstrcmp(format, "png-bilevel-whole") == 0)
            return KRTestPictures::bilevelPng(size);
        if (qstrcmp(format, "tiff-extra-samples-whole") == 0)
            return KRTestPictures::tiffWithExtraSamples(size, 125);
        return KRTestPictures::claimingSize(format, size);
    };
    // The pixel bound admits 8192 x 8192, as the baseline case shows. Progressive JPEGs also cost
    // memory, because all coefficients are held at two bytes each: three full components of 8192 x
    // 8192 take about 403 MB and are refused, while 3000 x 3000 takes 54 MB and passes. The TIFF's
    // 128 MB strip comes to 128 bytes a pixel, so its 256 x 256 version needs only 8 MB.
    const struct {
        const char* name;
        const char* format;
        QSize claimed;
        // The answer expected from all three ways alike.
        bool made;
    } cases[] = {
        {"progressive.jpg", "jpeg-progressive", {30000, 30000}, false},
        {"progressive-just-over.jpg", "jpeg-progressive", {8192, 8193}, false},
        {"baseline.jpg", "jpeg", {65000, 65000}, false},
        {"wide.png", "png", {65000, 65000}, false},
        {"big.tiff", "tiff", {65000, 65000}, false},
        // Within the pixel bound, beyond the memory budget: every coefficient kept.
        {"progressive-444.jpg", "jpeg-progressive-444", {8192, 8192}, false},
        {"progressive-420.jpg", "jpeg-progressive-420", {8192, 8192}, false},
        {"progressive-grey.jpg", "jpeg-progressive", {8192, 8192}, false},
        // Whole pictures the image reader's own limit lets through: decoded, a 1-bit PNG of
        // 28 million pixels takes 110 MB in colour, the TIFF 128 MB for its one strip.
        {"whole.png", "png-bilevel-whole", {5600, 5000}, false},
        {"extra-samples.tiff", "tiff-extra-samples-whole", {1024, 1024}, false},
        // Within both a picture is still decoded (its missing pixels read as grey).
        {"baseline-at-budget.jpg", "jpeg", {8192, 8192}, true},
        {"progressive-444-within.jpg", "jpeg-progressive-444", {3000, 3000}, true},
        {"progressive-420-within.jpg", "jpeg-progressive-420", {4096, 4096}, true},
        {"extra-samples-within.tiff", "tiff-extra-samples-whole", {256, 256}, true},
    };
    // ru_maxrss is the highest mark of the whole process and never falls, so one reading before
    // the loop and one after cover every case, and only growth past the earlier peak counts.
    rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = pictureFor(c.format, c.claimed);
        ASSERT_FALSE(bytes.isEmpty());
        // Keeps the files small, so that a refusal can only come from what the picture claims or
        // unpacks to, not from its size on disk.
        ASSERT_LT(bytes.size(), QByteArray(c.format).endsWith("-whole") ? 256 * 1024 : 1024);
        QFile file(path(QString::fromLatin1(c.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const QString picture = file.fileName();
        // One result for each way, so that output left by one cannot be taken for another's.
        Made ways[3];
        ways[0].ok = KRThumbnailFactory::jpegsUsingCoreGraphics(picture, &ways[0].small, &ways[0].smallSize,
                                                                &ways[0].large, &ways[0].largeSize);
        ways[1].ok = KRThumbnailFactory::jpegsUsingQuickTime(picture, &ways[1].small, &ways[1].smallSize,
                                                             &ways[1].large, &ways[1].largeSize);
        ways[2].ok = KRThumbnailFactory::jpegsUsingNSFoundation(picture, &ways[2].small, &ways[2].smallSize,
                                                                &ways[2].large, &ways[2].largeSize, false);
        for (const Made& made : ways) {
            EXPECT_EQ(made.ok, c.made);
            EXPECT_EQ(made.small.isEmpty(), !c.made);
            EXPECT_EQ(made.large.isEmpty(), !c.made);
        }
    }
    rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    // Linux counts ru_maxrss in KiB, so the limit is 100 MiB, less than the 128 MB that the single
    // TIFF strip would take if it were decoded.
    if constexpr (kPeakMemoryIsMeasurable)
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024)
            << "peak grew by " << (after.ru_maxrss - before.ru_maxrss) << " KiB";
}
