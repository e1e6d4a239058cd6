/*
 * Draws an enabled button as a bare text link and leaves a disabled one to QPushButton. Enter and
 * leave events keep m_inBounds, which the paint step reads to add the underline. updateTracking
 * brings the cursor and that flag in line with the enabled state after construction, enabling,
 * disabling and resizing.
 */
#include "client/controls/KRHighlightButton.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

KRHighlightButton::KRHighlightButton(QWidget* parent) : KRHighlightButton(QString(), parent) {}

KRHighlightButton::KRHighlightButton(const QString& title, QWidget* parent) : QPushButton(title, parent)
{
    // Drops the raised frame, which matters when QPushButton paints the disabled state.
    setFlat(true);
    updateTracking();
}

QLineF KRHighlightButton::underline(const QRectF& bounds, QSizeF textSize)
{
    // Text of 50 by 14 in bounds at (0, 0) gives a line from (0, 14) to (50, 14).
    const double y = bounds.y() + textSize.height();
    return QLineF(bounds.x(), y, bounds.x() + textSize.width(), y);
}

void KRHighlightButton::updateTracking()
{
    // Only an enabled button tracks the pointer and shows the hand.
    if (isEnabled()) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
        m_inBounds = false;
    }
    update();
}

void KRHighlightButton::paintEvent(QPaintEvent* event)
{
    if (!isEnabled()) {
        // Runs before the painter below exists, as a widget takes only one active painter at a
        // time.
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(Qt::blue);
    const QFontMetricsF metrics(font());
    const QRectF bounds(rect());
    painter.drawText(bounds, Qt::AlignLeft | Qt::AlignTop, text());
    if (m_inBounds) {
        const QSizeF textSize(metrics.horizontalAdvance(text()), metrics.height());
        painter.drawLine(underline(bounds, textSize));
    }
}

void KRHighlightButton::enterEvent(QEnterEvent* event)
{
    if (isEnabled()) {
        m_inBounds = true;
        update();
    }
    QPushButton::enterEvent(event);
}

void KRHighlightButton::leaveEvent(QEvent* event)
{
    m_inBounds = false;
    update();
    QPushButton::leaveEvent(event);
}

void KRHighlightButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        updateTracking();
    QPushButton::changeEvent(event);
}

void KRHighlightButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    updateTracking();
}
