/*
 * Tests the caches behind images, file icons, fonts and file kinds. For icons and kinds a counting
 * source stands in for the system's, so the tests see how often the cache had to ask: once for a
 * hit, again after each miss. The factories are singletons that outlive a test, so each replaced
 * source is put back before the test ends.
 */
#include "client/controls/ImageFactory.h"
#include "client/controls/KRFileKindFactory.h"
#include "client/controls/KRFontWell.h"

#include <gtest/gtest.h>

TEST(ImageFactory, ImagesAreLoadedOnceAndMissesAreNotKept)
{
    ImageFactory* images = ImageFactory::getInstance();
    const QImage genie = images->genieImage();
    ASSERT_FALSE(genie.isNull());
    // The plain file name must lead to the same cached image as the named getter, shown by the
    // equal cache key.
    EXPECT_EQ(images->imageFromBundle(QStringLiteral("Genie.icns")).cacheKey(), genie.cacheKey());
    EXPECT_FALSE(images->globeImage().isNull());
    // The first eight are the pieces PolishedWindow composes its background from.
    for (const char* name : {"flat_top_left", "flat_top_middle", "flat_top_right", "flat_bottom_left",
                             "flat_bottom_middle", "flat_bottom_right", "middle_left", "middle_right",
                             "FinderActionButton.tif", "FinderActionSelected.tif", "FinderActionSelectedGray.tif",
                             "NSAscendingSortIndicator", "NSDescendingSortIndicator"})
        EXPECT_FALSE(images->imageFromBundle(QString::fromLatin1(name)).isNull()) << name;
    EXPECT_TRUE(images->imageFromBundle(QStringLiteral("NoSuchImage")).isNull());
    EXPECT_TRUE(images->imageFromBundle(QString()).isNull());
}

TEST(ImageFactory, FileIconsAreAskedOncePerExtension)
{
    ImageFactory* images = ImageFactory::getInstance();
    QStringList asked;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    // The source refers to local variables, so it must be removed before they go out of scope.
    images->setIconSource([&](const QString& fileName) {
        asked.append(fileName);
        return fileName == QStringLiteral("file.none") ? QIcon() : QIcon(pixmap);
    });
    const QIcon empty = images->imageForFileType(QStringLiteral(""));
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(images->imageForFileType(QStringLiteral("")).cacheKey(), empty.cacheKey());
    images->imageForFileType(QStringLiteral("png"));
    images->imageForFileType(QStringLiteral("png"));
    images->imageForFileType(QStringLiteral("none"));
    images->imageForFileType(QStringLiteral("none"));
    // A null extension gives a null icon without asking, while the empty one above is a file
    // without extension and asks for "file".
    EXPECT_TRUE(images->imageForFileType(QString()).isNull());
    // Seven requests, four questions: "file" and "file.png" once each although requested twice,
    // "file.none" both times, and nothing for null.
    EXPECT_EQ(asked, (QStringList{"file", "file.png", "file.none", "file.none"})) << "a miss is asked again";
    images->setIconSource(nullptr);
    EXPECT_FALSE(images->imageForFileType(QStringLiteral("txt")).isNull()) << "the system's icons";
}

TEST(KRFontWell, SizesAgreeToFourDecimals)
{
    KRFontWell* fonts = KRFontWell::getInstance();
    EXPECT_EQ(KRFontWell::keyFor(QStringLiteral("Helvetica"), 12), QStringLiteral("Helvetica12.0000"));
    // Rounded to four decimals, 12.00001 becomes 12.0000 and shares the key of 12, while 12.5
    // gives 12.5000 and a key of its own.
    EXPECT_EQ(KRFontWell::keyFor(QStringLiteral("Helvetica"), 12.00001), KRFontWell::keyFor("Helvetica", 12));
    EXPECT_NE(KRFontWell::keyFor(QStringLiteral("Helvetica"), 12.5), KRFontWell::keyFor("Helvetica", 12));
    const std::optional<QFont> regular = fonts->fontWithName(QStringLiteral("Helvetica"), 12);
    // Stops the test here, since reading an empty optional below would be undefined.
    ASSERT_TRUE(regular.has_value());
    EXPECT_FALSE(regular->bold());
    // The weight is part of the face name and must come back as the font's bold flag.
    const std::optional<QFont> bold = fonts->fontWithName(QStringLiteral("Helvetica Bold"), 10);
    ASSERT_TRUE(bold.has_value());
    EXPECT_TRUE(bold->bold());
    EXPECT_EQ(bold->pixelSize(), 10);
    EXPECT_FALSE(fonts->fontWithName(QStringLiteral("No Such Face Anywhere"), 12).has_value());
    EXPECT_FALSE(fonts->fontWithName(QString(), 12).has_value());
}

TEST(KRFileKindFactory, KindsByExtension)
{
    KRFileKindFactory* kinds = KRFileKindFactory::getInstance();
    int asked = 0;
    kinds->setKindSource([&](const QString& extension) {
        ++asked;
        // A null string is the source's way of saying that it knows no kind.
        return extension == QStringLiteral("tiff") ? QStringLiteral("TIFF image") : QString();
    });
    EXPECT_EQ(kinds->getDescriptionFromExtension(QString()), QStringLiteral(""));
    // QString compares null and empty as equal, so only isNull can show that the answer is empty
    // rather than null.
    EXPECT_FALSE(kinds->getDescriptionFromExtension(QString()).isNull());
    EXPECT_EQ(kinds->getDescriptionFromExtension(QStringLiteral("")), QStringLiteral(""));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(kinds->getDescriptionFromExtension(QStringLiteral("tiff")), QStringLiteral("TIFF image"));
    EXPECT_EQ(kinds->getDescriptionFromExtension(QStringLiteral("tiff")), QStringLiteral("TIFF image"));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(kinds->getDescriptionFromExtension(QStringLiteral("zzz")).isNull());
    EXPECT_TRUE(kinds->getDescriptionFromExtension(QStringLiteral("zzz")).isNull());
    // One question for "tiff", whose second request came from the cache, and two for "zzz".
    EXPECT_EQ(asked, 3) << "a failed lookup is tried again";
    kinds->setKindSource(nullptr);
    // The wording depends on the system, so only its presence is checked.
    EXPECT_FALSE(kinds->getDescriptionFromExtension(QStringLiteral("png")).isEmpty());
    EXPECT_TRUE(kinds->getDescriptionFromExtension(QStringLiteral("no-such-kind-ext")).isNull());
}
