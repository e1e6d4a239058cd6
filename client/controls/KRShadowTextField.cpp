/*
 * Draws the text's spans twice, the shadow first so that the real text covers it where they
 * overlap.
 */
#include "client/controls/KRShadowTextField.h"

#include <QPainter>

void KRShadowTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawSpans(painter, QPointF(0, 1), QColor::fromRgbF(1, 1, 1, 0.75));
    drawSpans(painter, QPointF(0, 0),
              palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
}
