/*
 * Cuts a text into alternating regular and bold pieces, measures them and paints them on one
 * baseline. The list made by split is what joined, width and draw take; draw calls width first to
 * learn whether the tail has to be cut. Nothing is kept between calls, so measuring and drawing
 * agree only when given the same two fonts.
 */
#include "client/controls/KRTextSpans.h"

#include <QFontMetricsF>
#include <QPainter>

QList<KRTextSpans::Span> KRTextSpans::split(const QString& text, const QString& delimiter)
{
    QList<Span> spans;
    const QStringList pieces = delimiter.isEmpty() ? QStringList{text} : text.split(delimiter);
    // With ":^", "a:^b:^c" gives a regular, b bold, c regular. Empty pieces are kept, so a text
    // that starts with the mark has an empty piece 0 and its bold piece still has an odd index.
    for (qsizetype i = 0; i < pieces.size(); ++i)
        spans.append({pieces[i], i % 2 == 1});
    return spans;
}

// The marks are not put back: "a:^b:^c" comes out as "abc".
QString KRTextSpans::joined(const QList<Span>& spans)
{
    QString result;
    for (const Span& s : spans)
        result += s.text;
    return result;
}

qreal KRTextSpans::width(const QList<Span>& spans, const QFont& regular, const QFont& bold)
{
    qreal total = 0;
    for (const Span& s : spans)
        total += QFontMetricsF(s.bold ? bold : regular).horizontalAdvance(s.text);
    return total;
}

void KRTextSpans::draw(QPainter& painter, const QRectF& rect, const QList<Span>& spans, const QFont& regular,
                       const QFont& bold, const QColor& color, bool truncateTail)
{
    painter.save();
    painter.setPen(color);
    painter.setClipRect(rect, Qt::IntersectClip);
    // The larger of the two ascents keeps both fonts on one baseline, with neither rising above
    // the rectangle.
    const qreal ascent = std::max(QFontMetricsF(regular).ascent(), QFontMetricsF(bold).ascent());
    const qreal baseline = rect.top() + ascent;
    qreal x = rect.left();
    const bool fits = !truncateTail || width(spans, regular, bold) <= rect.width();
    for (const Span& s : spans) {
        const QFont& font = s.bold ? bold : regular;
        QFontMetricsF metrics(font);
        painter.setFont(font);
        const qreal w = metrics.horizontalAdvance(s.text);
        // A piece is drawn whole only if an ellipsis would still fit after it, so the piece that
        // follows has room for at least that.
        if (!fits && x + w > rect.right() - metrics.horizontalAdvance(QChar(0x2026))) {
            // The tail goes: this piece is cut and ends with an ellipsis.
            const QString cut = metrics.elidedText(s.text + QChar(0x2026), Qt::ElideRight, rect.right() - x);
            painter.drawText(QPointF(x, baseline), cut.isEmpty() ? QString(QChar(0x2026)) : cut);
            break;
        }
        painter.drawText(QPointF(x, baseline), s.text);
        x += w;
    }
    painter.restore();
}
