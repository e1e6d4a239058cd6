/*
 * Checks the pie widget by its end angle and by pixels of its rendered picture. A fill percentage
 * becomes an angle, the free sector is painted from the right up to it and the used colour fills
 * the rest, so sampling points by angle shows where each sector lies.
 */
#include "client/shell/KRPieView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <cmath>

namespace {

// The pixel at a distance from the centre, at an angle counted counter-clockwise on screen.
QRgb pixelAt(const QImage& image, double degrees, double distance)
{
    const double radians = degrees * M_PI / 180.0;
    const double cx = image.width() / 2.0, cy = image.height() / 2.0;
    // Image rows count downwards, so the sine is subtracted to make angles run counter-clockwise.
    // The distance must keep the point within the image.
    return image.pixel(int(cx + distance * std::cos(radians)), int(cy - distance * std::sin(radians)));
}

} // namespace

// One percent is 3.6 degrees, so 25 gives 90. Values below 0 count as 0 and values above 100 as
// 100, and 0 itself gives 0.01 degrees.
TEST(KRPieView, FillPercentIsClampedAndNeverLeavesAnEmptyAngle)
{
    const struct {
        float percent;
        float angle;
    } cases[] = {{-5, 0.01f}, {0, 0.01f}, {25, 90}, {50, 180}, {100, 360}, {150, 360}};
    KRPieView pie;
    EXPECT_EQ(pie.getEndAngle(), 0);
    for (const auto& c : cases) {
        pie.setFillPercent(c.percent);
        EXPECT_FLOAT_EQ(pie.getEndAngle(), c.angle) << c.percent;
    }
}

TEST(KRPieView, DrawsTheFreeSectorCounterClockwiseFromTheRightAndTheUsedRest)
{
    KRPieView pie;
    pie.resize(100, 100);
    pie.setStyleSheet(QStringLiteral("background: white"));
    pie.setAutoFillBackground(true);
    pie.setFillPercent(25);
    const QImage quarter = pie.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QDir().mkpath(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro"));
    quarter.save(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro/KRPieView-25.png"));

    const QRgb used = qRgb(0, 0, 128);
    // The free colour, green at alpha 0.3, over white.
    const QRgb free = qRgb(178, 232, 178);
    // Allows 2 steps per channel, which absorbs rounding when the translucent colour is blended.
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
               std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    const double inside = 30;
    // At 25 percent the free sector ends at 90 degrees; the samples keep clear of both edges,
    // where the outline is drawn.
    for (double degrees : {20.0, 45.0, 70.0})
        EXPECT_TRUE(near(pixelAt(quarter, degrees, inside), free)) << degrees << " " << std::hex << pixelAt(quarter, degrees, inside);
    for (double degrees : {110.0, 180.0, 270.0, 340.0})
        EXPECT_TRUE(near(pixelAt(quarter, degrees, inside), used)) << degrees << " " << std::hex << pixelAt(quarter, degrees, inside);
    // Outside the circle (radius 48) the background stays.
    EXPECT_EQ(quarter.pixel(1, 1), qRgb(255, 255, 255));
    // The outline: the circle at its radius and the line out to 0 degrees.
    EXPECT_LT(qGray(pixelAt(quarter, 180, 48)), 160);
    // The point 25 pixels right of the centre lies on the line at 0 degrees.
    EXPECT_LT(qGray(quarter.pixel(75, 50)), 160);

    // At the extremes one colour fills the circle; the 0.01 degree sliver at 0 percent is far from
    // the sampled angles.
    for (const auto& [percent, colour] : {std::pair{0.0f, used}, std::pair{100.0f, free}}) {
        pie.setFillPercent(percent);
        const QImage whole = pie.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (double degrees : {45.0, 135.0, 225.0, 315.0})
            EXPECT_TRUE(near(pixelAt(whole, degrees, inside), colour)) << percent << " at " << degrees;
    }
}
