/*
 * Splits the marked string once, in setStringValue, and keeps the spans for painting. The label
 * itself receives the joined text, so its size hint does not count the marks. Painting bypasses
 * QLabel and draws the spans directly.
 */
#include "client/controls/KRBoldedTextField.h"

#include <QPainter>

KRBoldedTextField::KRBoldedTextField(QWidget* parent) : QLabel(parent) {}

KRBoldedTextField::KRBoldedTextField(const QString& text, QWidget* parent) : QLabel(parent)
{
    setStringValue(text);
}

void KRBoldedTextField::setStringValue(const QString& string)
{
    m_spans = KRTextSpans::split(string, QStringLiteral(":^"));
    setText(KRTextSpans::joined(m_spans));
}

QFont KRBoldedTextField::regularFont() const
{
    // Derived from the label's current font at each call, so a later setFont takes effect at the
    // next paint.
    QFont f = font();
    f.setBold(false);
    return f;
}

QFont KRBoldedTextField::boldFont() const
{
    QFont f = font();
    f.setBold(true);
    return f;
}

void KRBoldedTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawSpans(painter, QPointF(0, 0), palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                       QPalette::WindowText));
}

void KRBoldedTextField::drawSpans(QPainter& painter, const QPointF& offset, const QColor& color)
{
    const QRectF area = QRectF(contentsRect()).translated(offset);
    const QFontMetricsF metrics(boldFont());
    // Vertically as the label would place one line.
    QRectF line = area;
    if (alignment() & Qt::AlignVCenter)
        line.setTop(area.top() + (area.height() - metrics.height()) / 2);
    KRTextSpans::draw(painter, line, m_spans, regularFont(), boldFont(), color);
}
