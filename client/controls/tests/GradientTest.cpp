/*
 * Checks the gradient builders pixel by pixel against a separately computed formula, then the
 * colour helpers, the rectangle a gradient row fills and the reuse of its images. The built images
 * are one pixel wide, so a row number alone picks a colour. Comparisons are exact and depend on
 * the order of rounding: sums in float, scaling in double, then truncation. The image count is
 * shared by all gradient views and expected to be 3 after the first grab, so no such view may have
 * been painted earlier in the same process.
 */
#include "client/controls/KRColorInterpolation.h"
#include "client/controls/KRColorPair.h"
#include "client/controls/KRColorWell.h"
#include "client/controls/KRGradientView.h"
#include "client/controls/RoundedBox.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The formula, computed on its own: components in float slots as the builders keep them.
int expected(float c, float dif0, float dif1, double t)
{
    // The sums are rounded to float before the interpolation goes on in double. Adding in double
    // could move a value across a whole number and change the truncated result by one.
    const float a = c + dif0, b = c + dif1;
    const double v = (a + (b - a) * t) * 255.0;
    return int(std::trunc(std::clamp(v, 0.0, 255.0)));
}

}

TEST(KRColorInterpolation, GradientRowsFollowTheFormula)
{
    const QColor base = QColor::fromRgbF(0.8f, 0.6f, 0.3f);
    const float lower = 0.08f, middle = 0.0f, upper = 0.15f;
    const QImage image = KRColorInterpolation::buildGradient(base, lower, middle, upper);
    ASSERT_EQ(image.size(), QSize(1, 128));
    // QColor keeps its components as 16-bit integers, so they are read back from base instead of
    // reusing the literals.
    const float comps[3] = {float(base.redF()), float(base.greenF()), float(base.blueF())};
    for (int row : {0, 1, 31, 62, 63, 64, 65, 100, 126, 127}) {
        // Rows 127 up to 64 run from lower to middle, rows 63 up to 0 from middle to upper.
        const bool lowerHalf = row >= 64;
        // t runs from 0 at row 127 to 1 at row 64, then again from 0 at row 63 to 1 at row 0. Row
        // 100 gives 27 / 63, and its red is (0.88 - 0.08 * 27 / 63) * 255 = 215.66, cut to 215.
        const double t = lowerHalf ? (127 - row) / 63.0 : (63 - row) / 63.0;
        const QRgb pixel = image.pixel(0, row);
        const int got[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
        for (int i = 0; i < 3; ++i) {
            const int want = lowerHalf ? expected(comps[i], lower, middle, t) : expected(comps[i], middle, upper, t);
            EXPECT_EQ(got[i], want) << "row " << row << " component " << i;
        }
    }
    // Top lighter than bottom, middle darkest.
    EXPECT_GT(qRed(image.pixel(0, 0)), qRed(image.pixel(0, 127)));
    EXPECT_GT(qRed(image.pixel(0, 127)), qRed(image.pixel(0, 64)));
}

TEST(KRColorInterpolation, SumsAboveOneAreClampedTo255)
{
    const QImage image = KRColorInterpolation::buildGradient(QColor::fromRgbF(0.95f, 0.95f, 0.95f), 0.08f, 0, 0.15f);
    // Row 0 sums to 0.95 + 0.15 = 1.10 and row 127 to 0.95 + 0.08 = 1.03, both above one. Row 64
    // adds nothing and stays at 242.
    EXPECT_EQ(qRed(image.pixel(0, 0)), 255);
    EXPECT_EQ(qRed(image.pixel(0, 127)), 255);
    EXPECT_EQ(qRed(image.pixel(0, 64)), int(0.95f * 255.0));
}

TEST(KRColorInterpolation, BoxGradientIgnoresAlphaAndHeaderRunsFromMinToMax)
{
    const QImage opaque = KRColorInterpolation::buildBoxGradient(QColor::fromRgbF(0.92f, 0.5f, 0.2f),
                                                                 QColor::fromRgbF(0.82f, 0.82f, 0.82f));
    const QImage faint = KRColorInterpolation::buildBoxGradient(QColor::fromRgbF(0.92f, 0.5f, 0.2f, 0.2f),
                                                                QColor::fromRgbF(0.82f, 0.82f, 0.82f));
    ASSERT_EQ(opaque.size(), QSize(1, 64));
    EXPECT_EQ(opaque, faint);
    EXPECT_EQ(qRed(opaque.pixel(0, 0)), int(0.92f * 255.0));
    EXPECT_EQ(qBlue(opaque.pixel(0, 63)), int(0.82f * 255.0));

    const QImage header = KRColorInterpolation::buildHeaderGradient(QColor::fromRgbF(0.93f, 0.93f, 0.93f),
                                                                    QColor::fromRgbF(0.549f, 0.549f, 0.549f));
    ASSERT_EQ(header.size(), QSize(1, 32));
    EXPECT_EQ(qRed(header.pixel(0, 0)), int(0.93f * 255.0));
    // 0.549 * 255 is about 139.995, so truncation gives 139 where rounding would give 140.
    EXPECT_EQ(qRed(header.pixel(0, 31)), int(std::trunc(double(0.549f) * 255.0)));
}

TEST(KRColorWell, ComponentsAndNamedColours)
{
    const QColor white = KRColorWell::colorWithRed(255, 255, 255);
    EXPECT_EQ(white.redF(), 1.0f);
    EXPECT_EQ(white.greenF(), 1.0f);
    EXPECT_EQ(white.blueF(), 1.0f);
    EXPECT_EQ(white.alphaF(), 1.0f);
    EXPECT_EQ(KRColorWell::darkSeaGreen().red(), 43);
    EXPECT_EQ(KRColorWell::darkSeaGreen().green(), 188);
    EXPECT_EQ(KRColorWell::darkKhaki(), QColor(189, 183, 107));
    EXPECT_EQ(KRColorWell::rosyBrown(), QColor(188, 143, 143));

    const KRColorPair pair(Qt::red, Qt::blue);
    KRColorPair copy = pair;
    EXPECT_EQ(copy, KRColorPair::colorPairWithMinColor(Qt::red, Qt::blue));
    // Changing the copy must leave pair as it was; if both shared their colours, they would still
    // be equal.
    copy.setMaxColor(Qt::green);
    EXPECT_NE(copy, pair);
}

TEST(KRGradientView, TargetIsOddHighAndAboveTheBottomOffset)
{
    struct Case {
        QRectF rect;
        double offset, bottom;
        QRectF target;
    };
    // The offset is taken off all four sides, an even height loses 1, and then the bottom offset
    // moves y up and shortens the height. The order matters: cutting first would turn 20 into 20 -
    // 9 = 11, which is odd already, instead of 10.
    const Case cases[] = {
        {QRectF(0, 0, 100, 20), 0, 9, QRectF(0, 9, 100, 10)},  // 20 is even: 19 - 9
        {QRectF(0, 0, 100, 21), 0, 9, QRectF(0, 9, 100, 12)},
        {QRectF(10, 5, 100, 40), 3, 0, QRectF(13, 8, 94, 33)}, // 34 even: 33
    };
    for (const Case& c : cases)
        EXPECT_EQ(KRGradientView::targetRect(c.rect, c.offset, c.bottom), c.target);
}

TEST(KRGradientView, SharedImagesAreRebuiltOnlyWhenTheirColourChanges)
{
    KRGradientView grey, blue;
    grey.resize(200, 40);
    blue.resize(200, 40);
    blue.setGradientColor(QColor::fromRgbF(0.3f, 0.4f, 0.9f));
    EXPECT_EQ(grey.getIndentation(), 7);
    EXPECT_EQ(grey.getBottomOffset(), 9);
    EXPECT_FALSE(grey.getDrawsHighlight());

    grey.grab();
    const int first = KRGradientView::buildCount();
    EXPECT_EQ(first, 3) << "normal, selected and alternate images";
    grey.grab();
    EXPECT_EQ(KRGradientView::buildCount(), first) << "nothing changed";
    blue.grab();
    grey.grab();
    // One normal image is kept for all views, with the colour it was built for. Painting blue
    // replaces it and painting grey replaces it again.
    EXPECT_EQ(KRGradientView::buildCount(), first + 2) << "the normal image at each change of colour";

    QPalette palette = grey.palette();
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(200, 30, 30));
    grey.setPalette(palette);
    grey.setHighlighted(1);
    grey.grab();
    grey.grab();
    // The unfocused selection follows too: it was a tint of the old highlight and is now the
    // palette's own inactive one.
    EXPECT_EQ(KRGradientView::buildCount(), first + 4) << "both selection images once";
    const QImage shot = grey.grab().toImage();
    // The selected gradient shows the new highlight (reddish) in the middle of the row.
    const QColor middle = shot.pixelColor(100, shot.height() / 2 - 4);
    // The sampled row is 40 / 2 - 4 = 16, near the middle of the 30 rows the gradient covers.
    EXPECT_GT(middle.red(), middle.blue());
}
