#include "client/controls/KRWindowPlacement.h"

#include <QScreen>
#include <QWidget>

void KRWindowPlacement::centerOver(QWidget* window, const QWidget* over)
{
    if (!window || !over)
        return;
    QRect frame(QPoint(), window->size());
    frame.moveCenter(over->geometry().center());
    if (const QScreen* screen = over->screen()) {
        const QRect available = screen->availableGeometry();
        frame.moveRight(qMin(frame.right(), available.right()));
        frame.moveBottom(qMin(frame.bottom(), available.bottom()));
        frame.moveLeft(qMax(frame.left(), available.left()));
        frame.moveTop(qMax(frame.top(), available.top()));
    }
    window->move(frame.topLeft());
}
