#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>

// A path in the design's coordinates (y pointing up) recorded as the design builds it:
// moves, lines, clockwise arcs about a centre and arcs through a corner. Arcs join the
// current point with a straight line first, as the design's path class does. The record
// can be checked point by point and turned into a QPainterPath; widgets flip it into
// their own coordinates through KRDesignSpace.
class KRPathBuilder {
public:
    struct Element {
        enum Kind { Move, Line, Arc, Close };
        Kind kind;
        QPointF point;       // Move, Line: the point; Arc: the end point
        QPointF center;      // Arc
        double radius = 0;   // Arc
        double startAngle = 0; // Arc, degrees, counter-clockwise from the x axis
        double sweep = 0;      // Arc, degrees, negative clockwise
        bool operator==(const Element& other) const = default;
    };

    void moveTo(QPointF point);
    void lineTo(QPointF point);
    // Clockwise arc from startAngle down to endAngle (degrees).
    void arcClockwise(QPointF center, double radius, double startAngle, double endAngle);
    // Arc of the radius tangent to the lines current point -> corner and corner -> toward.
    void arcThrough(QPointF corner, QPointF toward, double radius);
    void close();
    void translate(double dx, double dy);

    bool isEmpty() const { return m_elements.isEmpty(); }
    QPointF currentPoint() const { return m_current; }
    const QList<Element>& elements() const { return m_elements; }
    QList<Element> elementsOfKind(Element::Kind kind) const;

    QPainterPath toPainterPath() const;

private:
    void joinTo(QPointF point);
    void appendArc(QPointF center, double radius, double startAngle, double sweep);

    QList<Element> m_elements;
    QPointF m_current;
    QPointF m_subpathStart;
};
