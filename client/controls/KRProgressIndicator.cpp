/*
 * Keeps a value and two colours, and repaints from them after each setter. Painting goes from back
 * to front: the outer rounded shape, a second one inset by 1 so that the first shows as a border,
 * the filled part, then the label. The shapes are drawn in design space, the label in widget
 * coordinates.
 */
#include "client/controls/KRProgressIndicator.h"

#include "client/controls/KRDesignSpace.h"
#include "client/controls/KRTextField.h"
#include "client/controls/NSCatBezierPath.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

KRProgressIndicator::KRProgressIndicator(QWidget* parent) : QWidget(parent) {}

void KRProgressIndicator::setDoubleValue(double value)
{
    m_value = value;
    update();
}

void KRProgressIndicator::setProgressLabelColor(const QColor& color)
{
    m_labelColor = color;
    update();
}

void KRProgressIndicator::setProgressFillColor(const QColor& color)
{
    m_progressFillColor = color;
    update();
}

double KRProgressIndicator::barWidth(double width, double value)
{
    // At width 200, 50 gives 100 and 98.9 gives 197.8, while 100 gives 198. The value is not
    // clamped here.
    return value < 99 ? width * value / 100 : (width - 2) * value / 100;
}

QString KRProgressIndicator::labelText(double value)
{
    return QString::asprintf("%.2f %%", value);
}

void KRProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF b(rect());
    const double w = b.width();
    {
        painter.save();
        KRDesignSpace::begin(painter, b.height());
        painter.fillPath(NSCatBezierPath::bezierPathWithRoundedRect(b, 3).toPainterPath(),
                         QColor::fromRgbF(0.98, 0.854, 0.756));
        painter.fillPath(NSCatBezierPath::bezierPathWithRoundedRect(b.adjusted(1, 1, -1, -1), 3).toPainterPath(),
                         QColor::fromRgbF(1.0, 0.58, 0.415));
        const double bar = barWidth(w, m_value);
        // A NaN or infinite value, zero and negative values draw no filled part; the label is
        // still drawn.
        if (std::isfinite(bar) && bar > 0) {
            const QRectF filled(b.x(), b.y() + 1, bar, b.height() - 2);
            painter.fillPath(NSCatBezierPath::bezierPathWithRoundedRect(filled, 3).toPainterPath(),
                             m_progressFillColor);
        }
        // Ends the design space before the text, whose position below is measured from the top of
        // the widget.
        painter.restore();
    }
    const QFont font = KRTextField::helvetica(10, true);
    const QString text = labelText(m_value);
    QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(m_labelColor);
    // At y 0 from the bottom edge.
    painter.drawText(QPointF((w - metrics.horizontalAdvance(text)) / 2, b.height() - metrics.descent()), text);
}
