/*
 * Checks the geometry of the control shapes: rounded rectangles, the tooltip balloon, open and
 * closed borders, corner fills and the title box. The path functions return a KRPathBuilder, whose
 * recorded moves, lines, arcs and closes are compared with worked-out points. Where the covered
 * area matters, the builder is turned into a QPainterPath and probed with single points inside and
 * outside the shape. Coordinates are in the design's upward y unless KRDesignSpace::toWidget() has
 * flipped them.
 */
#include "client/controls/KRDesignSpace.h"
#include "client/controls/NSCatBezierPath.h"
#include "client/controls/RoundedBox.h"

#include <gtest/gtest.h>

using Element = KRPathBuilder::Element;

namespace {

// Keeps the end points of the straight lines in drawing order; moves, arcs and closes are left
// out, so the list shows the corners without the curves between them.
QList<QPointF> linePoints(const KRPathBuilder& p)
{
    QList<QPointF> points;
    for (const Element& e : p.elementsOfKind(Element::Line))
        points.append(e.point);
    return points;
}

// Allows 1e-6 on each axis, because points that come from arcs carry rounding errors and would
// fail an exact comparison.
bool near(QPointF a, QPointF b)
{
    return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6;
}

}

TEST(NSCatBezierPath, RadiusIsCutToHalfTheShorterSide)
{
    struct Case {
        double w, h, radius, expected;
    };
    // The radius is the smaller of the wanted one and half the shorter side: 20 x 10 allows 5, so
    // 8 becomes 5, while 6 fits into 100 x 40 unchanged. A radius of 0 must still give four arcs.
    for (const Case& c : {Case{20, 10, 8, 5}, Case{100, 40, 6, 6}, Case{10, 30, 100, 5}, Case{50, 50, 0, 0}}) {
        const KRPathBuilder p = NSCatBezierPath::bezierPathWithRoundedRect(QRectF(0, 0, c.w, c.h), c.radius);
        const QList<Element> arcs = p.elementsOfKind(Element::Arc);
        ASSERT_EQ(arcs.size(), 4);
        for (const Element& arc : arcs) {
            EXPECT_DOUBLE_EQ(arc.radius, c.expected) << c.w << "x" << c.h << " radius " << c.radius;
            EXPECT_DOUBLE_EQ(arc.sweep, -90) << "every corner turns clockwise a quarter";
        }
    }
}

TEST(NSCatBezierPath, RoundedRectangleCoversItsRectangleWithoutTheCorners)
{
    const QRectF rect(10, 20, 100, 50);
    const KRPathBuilder p = NSCatBezierPath::bezierPathWithRoundedRect(rect, 10);
    EXPECT_EQ(p.elements().first().kind, Element::Move);
    // The path starts on the left edge, one radius along from the corner: y is 20 + 10.
    EXPECT_TRUE(near(p.elements().first().point, QPointF(10, 30)));
    EXPECT_EQ(p.elements().last().kind, Element::Close);
    const QPainterPath path = p.toPainterPath();
    EXPECT_TRUE(near(path.boundingRect().topLeft(), rect.topLeft()));
    EXPECT_TRUE(near(path.boundingRect().bottomRight(), rect.bottomRight()));
    EXPECT_TRUE(path.contains(QPointF(60, 45)));
    EXPECT_TRUE(path.contains(QPointF(11, 45)));
    // Each probe is 1 inside the rectangle's corner on both axes. The arc's centre near (11, 21)
    // is (20, 30), about 12.7 away and so beyond the radius of 10.
    for (QPointF corner : {QPointF(11, 21), QPointF(109, 21), QPointF(11, 69), QPointF(109, 69)})
        EXPECT_FALSE(path.contains(corner)) << corner.x() << "," << corner.y();

    // Radius 0: a plain rectangle.
    const QPainterPath square = NSCatBezierPath::bezierPathWithRoundedRect(rect, 0).toPainterPath();
    EXPECT_TRUE(square.contains(QPointF(10.5, 20.5)));
    EXPECT_EQ(square.boundingRect(), rect);
}

TEST(NSCatBezierPath, BalloonPointerStandsOnTheUpperEdge)
{
    // The pointer takes 15 of the height of 40, which leaves a body of 25. The first line
    // therefore ends at 25 - 6 = 19, and the apex at (21, 40) reaches the full height.
    const KRPathBuilder p = NSCatBezierPath::toolTipForRect(QRectF(0, 0, 100, 40), 6);
    const QList<QPointF> lines = linePoints(p);
    // (0, h'-r), the pointer's three corners, then along the body.
    const QList<QPointF> expected{{0, 19}, {21, 25}, {21, 40}, {36, 25}, {94, 25}, {100, 6}, {6, 0}};
    ASSERT_EQ(lines.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(near(lines[i], expected[i])) << i << ": " << lines[i].x() << "," << lines[i].y();

    // Moved with its rectangle; the body's radius uses the body's height (25 / 2).
    const KRPathBuilder moved = NSCatBezierPath::toolTipForRect(QRectF(5, 7, 100, 40), 30);
    EXPECT_DOUBLE_EQ(moved.elementsOfKind(Element::Arc).first().radius, 12.5);
    EXPECT_TRUE(near(moved.elements().first().point, QPointF(5, 7 + 12.5)));

    // In a widget the pointer is at the top: the apex at y 0.
    const QPainterPath shown = KRDesignSpace::toWidget(p.toPainterPath(), 40);
    // Flipped in a height of 40, widget y 2 is design y 38, where the pointer spans x 21 to 23. So
    // 22 is inside and 60 is outside, while widget y 30 is design y 10, within the body.
    EXPECT_TRUE(shown.contains(QPointF(22, 2)));
    EXPECT_FALSE(shown.contains(QPointF(60, 2)));
    EXPECT_TRUE(shown.contains(QPointF(60, 30)));
}

TEST(NSCatBezierPath, BorderLeavesOutTheEdgeAtZeroUnlessAsked)
{
    const QRectF rect(0, 0, 60, 30);
    const double r = 5;
    const KRPathBuilder open = NSCatBezierPath::borderPath(rect, r, false);
    const KRPathBuilder closed = NSCatBezierPath::borderPath(rect, r, true);
    // Both paths end on the edge at y 0, the open one at its right end, 60 - 5, the closed one
    // after running along it to x 5.
    EXPECT_TRUE(near(open.currentPoint(), QPointF(55, 0)));
    EXPECT_TRUE(near(closed.currentPoint(), QPointF(5, 0)));
    EXPECT_TRUE(open.elementsOfKind(Element::Close).isEmpty());
    // The arc from 360 to 270 is joined by a line back up from (w, 0) to (w, r).
    const QList<QPointF> lines = linePoints(open);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(near(lines[lines.size() - 2], QPointF(60, 0)));
    EXPECT_TRUE(near(lines.last(), QPointF(60, 5)));

    const KRPathBuilder shade = NSCatBezierPath::cornerShadePath(rect, r);
    const QList<Element> arcs = shade.elementsOfKind(Element::Arc);
    ASSERT_EQ(arcs.size(), 1);
    // The shade is a single short piece of the corner's curve, clockwise from 310 to 300 degrees.
    EXPECT_DOUBLE_EQ(arcs[0].startAngle, 310);
    EXPECT_DOUBLE_EQ(arcs[0].sweep, -10);
}

TEST(NSCatBezierPath, CornerFillsLieOutsideTheRoundedRectangle)
{
    const QRectF rect(0, 0, 40, 40);
    const QList<KRPathBuilder> corners = NSCatBezierPath::cornerPaths(rect, 10);
    ASSERT_EQ(corners.size(), 4);
    const QPainterPath rounded = NSCatBezierPath::bezierPathWithRoundedRect(rect, 10).toPainterPath();
    // Listed in the order cornerPaths() returns its pieces, since both are read with the same
    // index: left and right at the high y, then right and left at y 0.
    const QPointF insideCorner[] = {{0.5, 39.5}, {39.5, 39.5}, {39.5, 0.5}, {0.5, 0.5}};
    for (int i = 0; i < 4; ++i) {
        const QPainterPath piece = corners[i].toPainterPath();
        EXPECT_TRUE(piece.contains(insideCorner[i])) << i;
        EXPECT_FALSE(rounded.contains(insideCorner[i])) << i;
        EXPECT_FALSE(piece.contains(QPointF(20, 20))) << i;
    }
}

TEST(RoundedBox, TitleBarIsATabOnlyWhenTheTitleLeavesRoom)
{
    const QRectF inner(4, 4, 200, 100);
    struct Case {
        double titleWidth;
        bool fullRequested;
        bool expectTab;
    };
    // The inner rectangle ends at 4 + 200 = 204. A title of 180 gives a tab ending at 188; one of
    // 195 would end at 203, too close to the edge, so the bar takes the full width. A requested
    // full bar ignores the title's width.
    for (const Case& c : {Case{100, false, true}, Case{195, false, false}, Case{100, true, false}, Case{180, false, true}}) {
        const QRectF title(6, 90, c.titleWidth, 12);
        const KRPathBuilder p = RoundedBox::titlePath(inner, 5, title, c.fullRequested);
        // A full bar reaches the inner rectangle's right edge; a tab stops after the title.
        double right = 0;
        for (const Element& e : p.elements())
            right = std::max(right, e.point.x());
        if (c.expectTab)
            EXPECT_DOUBLE_EQ(right, std::trunc(4 + c.titleWidth + 2 * (6 - 4))) << c.titleWidth;
        else
            EXPECT_DOUBLE_EQ(right, 204) << c.titleWidth;
    }
}

TEST(RoundedBox, OutlineHasWholeNumberEdgesAndRoundCorners)
{
    // Edges are cut down, not rounded: 4.6 becomes 4, and the right edge is 104 although 4.6 +
    // 100.3 is 104.9.
    const QPainterPath outline = RoundedBox::outlinePath(4.6, 4.6, 100.3, 50.2, 5).toPainterPath();
    const QRectF bounds = outline.boundingRect();
    EXPECT_NEAR(bounds.left(), 4, 1e-6);
    EXPECT_NEAR(bounds.right(), 104, 1e-6);
    EXPECT_NEAR(bounds.top(), 4, 1e-6);
    EXPECT_NEAR(bounds.bottom(), 54, 1e-6);
    EXPECT_FALSE(outline.contains(QPointF(4.5, 4.5)));
    EXPECT_TRUE(outline.contains(QPointF(54, 29)));
}
