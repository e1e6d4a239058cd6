/*
 * Checks how KRSupportedImages decides whether a file is a supported image and which composer
 * handles it. The first test goes by extension alone, with paths that need not exist. The second
 * gives a real file without an extension a file type in its Finder info attribute and expects that
 * type to decide.
 */
#include <gtest/gtest.h>

#include "core/util/KRSupportedImages.h"

#include <QDir>
#include <QFile>

#include <sys/xattr.h>

namespace {

TEST(SupportedImagesTest, ChoosesMakerByExtension)
{
    const KRSupportedImages* images = KRSupportedImages::getInstance();
    // Case is ignored, and only an extension of the last path component counts: a dot in a folder
    // name or a bare "png" does not.
    const struct {
        const char* path;
        bool supported;
        int composer;
    } cases[] = {
        {"photo.JPG", true, KRSupportedImages::ComposerCoreGraphics},
        {"/Users/ann/scan.tif", true, KRSupportedImages::ComposerCoreGraphics},
        {"scan.png", true, KRSupportedImages::ComposerQuickTime},
        {"/a.b/anim.gif", true, KRSupportedImages::ComposerQuickTime},
        {"drawing.eps", true, KRSupportedImages::ComposerImageEPS},
        {"page.PS", true, KRSupportedImages::ComposerImageEPS},
        {"notes.txt", false, KRSupportedImages::ComposerNone},
        {"/photos.jpg/readme", false, KRSupportedImages::ComposerNone},
        {"png", false, KRSupportedImages::ComposerNone},
    };
    for (const auto& c : cases) {
        // Starts at a value no row expects, so the check proves that the call writes the composer
        // even when it refuses the file.
        int composer = 99;
        EXPECT_EQ(images->isFileSupported(QString::fromUtf8(c.path), &composer), c.supported) << c.path;
        EXPECT_EQ(composer, c.composer) << c.path;
    }
    int composer = 99;
    EXPECT_FALSE(images->isFileSupported(QString(), &composer));
    EXPECT_EQ(composer, KRSupportedImages::ComposerNone);
    EXPECT_TRUE(images->isFileSupported(QStringLiteral("a.jpeg")));

    EXPECT_TRUE(images->doesImageSupportEXIFData(QStringLiteral("a.tif")));
    EXPECT_FALSE(images->doesImageSupportEXIFData(QStringLiteral("a.png")));
    // The type code is enough by itself; the path is null here.
    EXPECT_TRUE(images->isImageSupportedByQuickTime(QString(), KRSupportedImages::fourCharCode("PNG ")));
    EXPECT_EQ(images->getQuickTimeFileTypes().size(), 18);
}

TEST(SupportedImagesTest, ChoosesMakerByFileType)
{
    const QString path = QDir::homePath() + QStringLiteral("/picture");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The first four bytes hold the file type; the four letters after it must not affect the
    // result.
    unsigned char finderInfo[32] = {'P', 'I', 'C', 'T', 'a', 'b', 'c', 'd'};
    if (::setxattr(QFile::encodeName(path).constData(), "user.com.apple.FinderInfo", finderInfo,
                   sizeof finderInfo, 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system";

    EXPECT_EQ(KRSupportedImages::hfsFileType(path), KRSupportedImages::fourCharCode("PICT"));
    int composer = 99;
    EXPECT_TRUE(KRSupportedImages::getInstance()->isFileSupported(path, &composer));
    EXPECT_EQ(composer, KRSupportedImages::ComposerQuickTime);

    // Changing the type on the same path must change the composer, so an answer remembered per
    // path would fail here.
    finderInfo[0] = 'J', finderInfo[1] = 'P', finderInfo[2] = 'E', finderInfo[3] = 'G';
    ASSERT_EQ(::setxattr(QFile::encodeName(path).constData(), "user.com.apple.FinderInfo", finderInfo,
                         sizeof finderInfo, 0),
              0);
    EXPECT_TRUE(KRSupportedImages::getInstance()->isFileSupported(path, &composer));
    EXPECT_EQ(composer, KRSupportedImages::ComposerCoreGraphics);
    EXPECT_TRUE(KRSupportedImages::getInstance()->doesImageSupportEXIFData(path));
    // A file that does not exist has type 0.
    EXPECT_EQ(KRSupportedImages::hfsFileType(path + QStringLiteral("-missing")), 0u);
}

} // namespace
