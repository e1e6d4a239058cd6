/*
 * Paints through drawBackground, a separate step that subclasses can call from a paintEvent of
 * their own.
 */
#include "client/controls/KRBackgroundedView.h"

#include <QPainter>

void KRBackgroundedView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawBackground(painter);
}

void KRBackgroundedView::drawBackground(QPainter& painter)
{
    if (m_backgroundColor.isValid())
        painter.fillRect(rect(), m_backgroundColor);
}
