/*
 * Records path steps as elements and later replays them into a QPainterPath. Both public arc calls
 * end in appendArc(), which first joins the current point to the arc's start. Each drawing step
 * leaves m_current at its end point, because the next join and arcThrough() measure from there;
 * m_subpathStart is where close() returns to.
 */
#include "client/controls/KRPathBuilder.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

QPointF pointOnCircle(QPointF center, double radius, double degrees)
{
    const double a = degrees * kPi / 180.0;
    return {center.x() + radius * std::cos(a), center.y() + radius * std::sin(a)};
}

bool samePoint(QPointF a, QPointF b)
{
    // Points computed through sine and cosine rarely match exactly; without the tolerance joinTo()
    // would add tiny stray lines.
    return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9;
}

}

void KRPathBuilder::moveTo(QPointF point)
{
    m_elements.append({Element::Move, point, {}, 0, 0, 0});
    m_current = m_subpathStart = point;
}

void KRPathBuilder::lineTo(QPointF point)
{
    // A first line has nowhere to start from, so its point opens the path instead.
    if (m_elements.isEmpty()) {
        moveTo(point);
        return;
    }
    m_elements.append({Element::Line, point, {}, 0, 0, 0});
    m_current = point;
}

void KRPathBuilder::joinTo(QPointF point)
{
    if (m_elements.isEmpty())
        moveTo(point);
    else if (!samePoint(m_current, point))
        lineTo(point);
}

void KRPathBuilder::appendArc(QPointF center, double radius, double startAngle, double sweep)
{
    const QPointF start = pointOnCircle(center, radius, startAngle);
    joinTo(start);
    Element arc{Element::Arc, pointOnCircle(center, radius, startAngle + sweep), center, radius, startAngle, sweep};
    m_elements.append(arc);
    m_current = arc.point;
}

void KRPathBuilder::arcClockwise(QPointF center, double radius, double startAngle, double endAngle)
{
    // From 90 to 0 the sweep is 90 clockwise; from 0 to 90, fmod gives -90, corrected to 270.
    // Equal angles, or angles 360 apart, give a sweep of 0, not a full circle.
    double sweep = std::fmod(startAngle - endAngle, 360.0);
    if (sweep < 0)
        sweep += 360.0;
    appendArc(center, radius, startAngle, -sweep);
}

void KRPathBuilder::arcThrough(QPointF corner, QPointF toward, double radius)
{
    const QPointF from = m_current;
    const QPointF d1 = from - corner;
    const QPointF d2 = toward - corner;
    const double l1 = std::hypot(d1.x(), d1.y());
    const double l2 = std::hypot(d2.x(), d2.y());
    if (m_elements.isEmpty() || radius <= 0 || l1 == 0 || l2 == 0) {
        lineTo(corner);
        return;
    }
    const QPointF u1 = d1 / l1;
    const QPointF u2 = d2 / l2;
    // Rounding can push the product just past 1, where acos() would return NaN.
    const double cosine = std::clamp(u1.x() * u2.x() + u1.y() * u2.y(), -1.0, 1.0);
    const double half = std::acos(cosine) / 2.0;
    if (std::abs(std::sin(half)) < 1e-12 || std::abs(std::tan(half)) < 1e-12) {
        lineTo(corner); // the three points lie on one line: no arc fits
        return;
    }
    // Current point (0, 0), corner (10, 0), toward (10, 10) and radius 5 give half an angle of 45
    // degrees, tangent points (5, 0) and (10, 5), and centre (5, 5).
    const double distance = radius / std::tan(half);
    const QPointF t1 = corner + u1 * distance;
    const QPointF t2 = corner + u2 * distance;
    QPointF bisector = u1 + u2;
    bisector /= std::hypot(bisector.x(), bisector.y());
    const QPointF center = corner + bisector * (radius / std::sin(half));
    const double a1 = std::atan2(t1.y() - center.y(), t1.x() - center.x()) * 180.0 / kPi;
    const double a2 = std::atan2(t2.y() - center.y(), t2.x() - center.x()) * 180.0 / kPi;
    // The tangent arc takes the short way round: from 170 to -170 the difference of -340 becomes
    // 20.
    double sweep = std::fmod(a2 - a1, 360.0);
    if (sweep > 180)
        sweep -= 360;
    if (sweep <= -180)
        sweep += 360;
    // appendArc() joins to this same point again, which samePoint() then drops.
    joinTo(t1);
    appendArc(center, radius, a1, sweep);
}

void KRPathBuilder::close()
{
    m_elements.append({Element::Close, m_subpathStart, {}, 0, 0, 0});
    m_current = m_subpathStart;
}

void KRPathBuilder::translate(double dx, double dy)
{
    const QPointF d(dx, dy);
    for (Element& e : m_elements) {
        e.point += d;
        e.center += d;
    }
    m_current += d;
    m_subpathStart += d;
}

QList<KRPathBuilder::Element> KRPathBuilder::elementsOfKind(Element::Kind kind) const
{
    QList<Element> result;
    for (const Element& e : m_elements) {
        if (e.kind == kind)
            result.append(e);
    }
    return result;
}

QPainterPath KRPathBuilder::toPainterPath() const
{
    QPainterPath path;
    for (const Element& e : m_elements) {
        switch (e.kind) {
        case Element::Move:
            path.moveTo(e.point);
            break;
        case Element::Line:
            path.lineTo(e.point);
            break;
        case Element::Arc:
            // An arc without a radius has no box to draw in, so it shrinks to a line to its end
            // point.
            if (e.radius <= 0) {
                path.lineTo(e.point);
            } else {
                // QPainterPath measures angles on a y-down screen; these points are y-up.
                const QRectF box(e.center.x() - e.radius, e.center.y() - e.radius, 2 * e.radius, 2 * e.radius);
                path.arcTo(box, -e.startAngle, -e.sweep);
            }
            break;
        case Element::Close:
            path.closeSubpath();
            break;
        }
    }
    return path;
}
