/*
 * Fills a rounded box with the background colour, then lets QTabWidget paint over it.
 */
#include "client/controls/KRBackgroundTabView.h"

#include "client/controls/KRDesignSpace.h"
#include "client/controls/RoundedBox.h"

#include <QPainter>

KRBackgroundTabView::KRBackgroundTabView(QWidget* parent) : QTabWidget(parent)
{
    setDocumentMode(true);
}

void KRBackgroundTabView::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    update();
}

void KRBackgroundTabView::paintEvent(QPaintEvent* event)
{
    {
        // This painter must be gone before the base class paints, as a widget takes one active
        // painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF b(rect());
        // Computed with y pointing up, so after the flip the offset of 3 lies at the bottom edge.
        const QPainterPath outline = RoundedBox::outlinePath(b.x() + 4, b.y() + 3, b.width() - 7, b.height() - 7, 5)
                                         .toPainterPath();
        painter.fillPath(KRDesignSpace::toWidget(outline, b.height()), m_backgroundColor);
    }
    QTabWidget::paintEvent(event);
}
