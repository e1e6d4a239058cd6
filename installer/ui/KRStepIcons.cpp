/*
 * Draws both step marks in code on transparent pixmaps of 14 by 14, so a title does not shift when
 * its empty mark becomes a check mark.
 */
#include "installer/ui/KRStepIcons.h"

#include <QPainter>
#include <QPixmap>

namespace KRStepIcons {

QIcon checkmark()
{
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x2e, 0x8b, 0x57), 2.5));
    painter.drawPolyline(QPolygonF({QPointF(2, 7.5), QPointF(5.5, 11), QPointF(12, 3)}));
    return QIcon(pixmap);
}

QIcon empty()
{
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}

}
