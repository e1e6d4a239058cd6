/*
 * Drives the thumbnail factory with pictures written to disk for each test and checks the sizes,
 * turning, JPEG header, log messages and orientation values that come back. The tests that start
 * from a file go through the two exported C functions, so the wrapper that turns exceptions into
 * false or -1 is exercised too; the tests on EXIF blocks and size boxes call KRCGThumbnailFactory
 * directly. Pictures carry a red quarter at the stored top left, which is followed through
 * decoding to show how the result was turned.
 */
#include "statusitem/exif/KRCGThumbnailFactory.h"
#include "statusitem/exif/KavroEXIFSupport.h"
#include "statusitem/testing/KRTestPictures.h"
#include "statusitem/testing/PictureFolderFixture.h"
#include "testing/LogRecorder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include <sys/stat.h>
#include <unistd.h>

// The support header offers only pointer types and lookup names, so the functions are declared
// here and linked directly. C linkage puts no parameter types into the symbol, so the linker does
// not notice a changed signature: keep these in step with the definitions by hand.
extern "C" bool jpegsUsingCoreGraphicsFunc(const QString&, QByteArray*, QSizeF*, QByteArray*, QSizeF*);
extern "C" int getEXIFOrientationForFile(const char*);

namespace {

// Everything one call hands out. The sizes start as QSizeF(), which is -1 x -1, so the failure
// test can tell that no preview size was reported.
struct Made {
    bool ok = false;
    QByteArray small, large;
    QSizeF smallSize, largeSize;
};

Made make(const QString& path)
{
    Made made;
    made.ok = jpegsUsingCoreGraphicsFunc(path, &made.small, &made.smallSize, &made.large, &made.largeSize);
    return made;
}

using KRCGThumbnailFactoryTest = PictureFolderFixture;

// One stored picture and what must come of it. `size` is as stored, before turning; `preview` and
// `thumbnail` are upright. An orientation of 0 goes with the pictures meant to have none.
struct SizeCase {
    const char* name;
    const char* format;
    QSize size;
    int orientation;
    QSize preview;
    QSize thumbnail;
    int redCorner; // where the stored top-left quarter ends up
};

} // namespace

// The bound limits the longer side (480 for a portrait picture, 640 otherwise, 64 for the
// thumbnail); pictures are never enlarged and come out upright; the sizes reported are those
// of the JPEGs made.
TEST_F(KRCGThumbnailFactoryTest, MakesUprightPreviewAndThumbnailWithinBounds)
{
    using C = KRTestPictures::Corner;
    // The preview bound follows the stored shape, not the upright one: 3000 x 2000 with
    // orientation 6 is landscape as stored, so its longer side gets 640 although the result stands
    // upright. The shorter side is 2000 * 640 / 3000 = 426.67, cut to 426; in the thumbnail 42.67
    // becomes 42. For 1 x 1000 the width would be 0.48 and is held at 1.
    const SizeCase cases[] = {
        {"portrait.jpg", "jpeg", {3000, 4000}, 0, {360, 480}, {48, 64}, C::TopLeft},
        {"landscape.jpg", "jpeg", {4000, 3000}, 1, {640, 480}, {64, 48}, C::TopLeft},
        {"square.png", "png", {2000, 2000}, 0, {640, 640}, {64, 64}, C::TopLeft},
        {"turned6.jpg", "jpeg", {3000, 2000}, 6, {426, 640}, {42, 64}, C::TopRight},
        {"turned8.jpg", "jpeg", {3000, 2000}, 8, {426, 640}, {42, 64}, C::BottomLeft},
        {"turned3.jpg", "jpeg", {3000, 2000}, 3, {640, 426}, {64, 42}, C::BottomRight},
        {"mirrored2.jpg", "jpeg", {300, 200}, 2, {300, 200}, {64, 42}, C::TopRight},
        {"transposed5.jpg", "jpeg", {300, 200}, 5, {200, 300}, {42, 64}, C::TopLeft},
        {"transverse7.jpg", "jpeg", {300, 200}, 7, {200, 300}, {42, 64}, C::BottomRight},
        {"turned6.tiff", "tiff", {3000, 2000}, 6, {426, 640}, {42, 64}, C::TopRight},
        {"small.png", "png", {100, 50}, 0, {100, 50}, {64, 32}, C::TopLeft},
        {"thin.png", "png", {1, 1000}, 0, {1, 480}, {1, 64}, -1},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(KRTestPictures::write(path(c.name), c.size, c.format, c.orientation));
        const Made made = make(path(c.name));
        ASSERT_TRUE(made.ok);
        EXPECT_EQ(made.largeSize, QSizeF(c.preview));
        EXPECT_EQ(made.smallSize, QSizeF(c.thumbnail));
        // Decoded again from the bytes, so that the reported sizes are compared with real pixels.
        const QImage preview = KRTestPictures::decodedJpeg(made.large);
        const QImage thumbnail = KRTestPictures::decodedJpeg(made.small);
        EXPECT_EQ(preview.size(), c.preview);
        EXPECT_EQ(thumbnail.size(), c.thumbnail);
        // A picture one pixel wide has no left and right quarters to tell apart, hence the -1. For
        // the others the corner catches what sizes cannot: orientations 6 and 8 both give 426 x
        // 640.
        if (c.redCorner >= 0) {
            EXPECT_EQ(KRTestPictures::redCorner(preview), c.redCorner);
            EXPECT_EQ(KRTestPictures::redCorner(thumbnail), c.redCorner);
        }
    }
}

TEST_F(KRCGThumbnailFactoryTest, WritesJPEGAtSeventyTwoDotsPerInch)
{
    ASSERT_TRUE(KRTestPictures::write(path("a.png"), {800, 600}, "png"));
    const Made made = make(path("a.png"));
    ASSERT_TRUE(made.ok);
    for (const QByteArray& jpeg : {made.small, made.large}) {
        // JFIF APP0: density unit 1 (dots per inch), then 72 x 72.
        ASSERT_TRUE(jpeg.startsWith(QByteArray("\xFF\xD8\xFF\xE0", 4)));
        EXPECT_EQ(jpeg.mid(6, 5), QByteArray("JFIF\0", 5));
        // Byte 13 follows the identifier and two version bytes. Each density is a big-endian pair,
        // 0x0048 = 72. The explicit length is needed because the bytes contain zeros.
        EXPECT_EQ(jpeg.mid(13, 5), QByteArray("\x01\x00\x48\x00\x48", 5));
    }
}

// What is not a readable regular picture fails with the step's message and hands out nothing.
TEST_F(KRCGThumbnailFactoryTest, UnreadablePicturesFail)
{
    // Starts with a JPEG signature, so it passes as an image source and fails only at the decoding
    // step, unlike the plain text below.
    QFile garbage(path("garbage.jpg"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("\xFF\xD8\xFF\xE0 this is not a picture");
    garbage.close();
    QFile text(path("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("plain words");
    text.close();
    // A good picture as the link's target, so link.jpg can fail only for being a link.
    ASSERT_TRUE(KRTestPictures::write(path("real.jpg"), {64, 64}, "jpeg"));
    ASSERT_EQ(::symlink(QFile::encodeName(path("real.jpg")).constData(),
                        QFile::encodeName(path("link.jpg")).constData()),
              0);
    // A pipe named like a picture would block a reader that opened it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.jpg")).constData(), 0600), 0);

    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"garbage.jpg", "Error at CGImageSourceCreateThumbnailAtIndex(for BMP intermediate image) for file '%1'"},
        {"notes.txt", "Error at CGImageSourceCreateWithURL for file '%1'"},
        {"link.jpg", "Error at CGImageSourceCreateWithURL for file '%1'"},
        {"pipe.jpg", "Error at CGImageSourceCreateWithURL for file '%1'"},
        {"missing.jpg", "Error at CGImageSourceCreateWithURL for file '%1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        const Made made = make(path(c.name));
        EXPECT_FALSE(made.ok);
        EXPECT_TRUE(made.small.isEmpty());
        EXPECT_TRUE(made.large.isEmpty());
        EXPECT_EQ(made.largeSize, QSizeF());
        EXPECT_TRUE(log.hasMessage(QString::fromLatin1(c.message).arg(path(c.name))))
            << log.lines().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(KRCGThumbnailFactoryTest, ReadsTheStoredOrientation)
{
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QString file = path(QStringLiteral("o%1.jpg").arg(orientation));
        ASSERT_TRUE(KRTestPictures::write(file, {40, 30}, "jpeg", orientation));
        EXPECT_EQ(getEXIFOrientationForFile(QFile::encodeName(file).constData()), orientation);
    }
    ASSERT_TRUE(KRTestPictures::write(path("o6.tiff"), {40, 30}, "tiff", 6));
    EXPECT_EQ(getEXIFOrientationForFile(QFile::encodeName(path("o6.tiff")).constData()), 6);
    // None stored, no EXIF at all, not a picture, no file, no path.
    ASSERT_TRUE(KRTestPictures::write(path("plain.jpg"), {40, 30}, "jpeg"));
    ASSERT_TRUE(KRTestPictures::write(path("plain.png"), {40, 30}, "png"));
    for (const char* name : {"plain.jpg", "plain.png", "missing.jpg"})
        EXPECT_EQ(getEXIFOrientationForFile(QFile::encodeName(path(QString::fromLatin1(name))).constData()), -1)
            << name;
    EXPECT_EQ(getEXIFOrientationForFile(nullptr), -1);
}

TEST_F(KRCGThumbnailFactoryTest, ReadsOrientationFromEXIFBlocks)
{
    // The block opens with the six-byte Exif identifier, which mid(6) below strips to leave the
    // TIFF header.
    const QByteArray block = KRTestPictures::exifBlock(8);
    EXPECT_EQ(KRCGThumbnailFactory::getEXIFOrientationForBlock(block), 8);
    // A bare TIFF structure, as a TIFF file starts.
    EXPECT_EQ(KRCGThumbnailFactory::getEXIFOrientationForBlock(block.mid(6)), 8);
    // Cut short, empty, or an entry of the wrong type.
    EXPECT_EQ(KRCGThumbnailFactory::getEXIFOrientationForBlock(block.left(20)), -1);
    EXPECT_EQ(KRCGThumbnailFactory::getEXIFOrientationForBlock(QByteArray()), -1);
    QByteArray wrongType = block;
    // The orientation entry in little-endian order: tag 0x0112, then type 3 (SHORT).
    const int entry = int(wrongType.indexOf(QByteArray("\x12\x01\x03\x00", 4)));
    // indexOf gives -1 when the entry is absent, and the write below would then hit the wrong
    // byte.
    ASSERT_GT(entry, 0);
    // Low byte of the type field. The stored value stays 8, so the -1 comes from the type check
    // alone.
    wrongType[entry + 2] = 2; // ASCII
    EXPECT_EQ(KRCGThumbnailFactory::getEXIFOrientationForBlock(wrongType), -1);
}

// An unknown type and a null source both give a zero size, not an invalid one.
TEST(KRCGThumbnailFactorySizes, SizeForThumbnailType)
{
    EXPECT_EQ(KRCGThumbnailFactory::sizeForThumbnailType(0), QSizeF(64, 64));
    EXPECT_EQ(KRCGThumbnailFactory::sizeForThumbnailType(1), QSizeF(640, 480));
    EXPECT_EQ(KRCGThumbnailFactory::sizeForThumbnailType(2), QSizeF(0, 0));
    EXPECT_EQ(KRCGThumbnailFactory::sizeForImageSource(nullptr), QSize(0, 0));
}
