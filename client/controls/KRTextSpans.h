#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

class QPainter;
class QRectF;

// Text whose pieces between delimiter marks alternate regular and bold: with ":^" a span
// enclosed by one pair of marks is bold. Drawn on one line, cut at the tail with an
// ellipsis when it does not fit.
class KRTextSpans {
public:
    struct Span {
        QString text;
        bool bold;
        bool operator==(const Span&) const = default;
    };

    // The pieces in order; odd pieces are bold. An empty delimiter gives one piece.
    static QList<Span> split(const QString& text, const QString& delimiter);
    static QString joined(const QList<Span>& spans);
    static qreal width(const QList<Span>& spans, const QFont& regular, const QFont& bold);
    // Draws from the left of the rectangle, the first line's top at its top; without
    // truncation what does not fit is clipped.
    static void draw(QPainter& painter, const QRectF& rect, const QList<Span>& spans, const QFont& regular,
                     const QFont& bold, const QColor& color, bool truncateTail = true);
};
