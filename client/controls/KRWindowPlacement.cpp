/*
 * Places one window over another, and ties a panel to its window so that the window manager stacks
 * them together. The two functions are independent: one only moves a window, the other changes
 * flags and the transient parent.
 */
#include "client/controls/KRWindowPlacement.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>

void KRWindowPlacement::centerOver(QWidget* window, const QWidget* over)
{
    if (!window || !over)
        return;
    QRect frame(QPoint(), window->size());
    frame.moveCenter(over->geometry().center());
    if (const QScreen* screen = over->screen()) {
        const QRect available = screen->availableGeometry();
        // Right and bottom are limited first, left and top last, so a window larger than the free
        // area keeps its top left corner in view. With a right limit of 1365, a window 400 wide at
        // 1100 moves to 966.
        frame.moveRight(qMin(frame.right(), available.right()));
        frame.moveBottom(qMin(frame.bottom(), available.bottom()));
        frame.moveLeft(qMax(frame.left(), available.left()));
        frame.moveTop(qMax(frame.top(), available.top()));
    }
    window->move(frame.topLeft());
}

void KRWindowPlacement::keepInFrontOf(QWidget* panel, QWidget* window)
{
    if (!panel)
        return;
    const bool windowShows = window && window->isVisible() && window->windowHandle();
    // Only a dialog is made transient on X11: a plain window with a transient parent is not.
    const Qt::WindowType type = windowShows ? Qt::Dialog : Qt::Window;
    // Changing the flags hides a widget that is showing, so they are set only when the type
    // differs.
    if (panel->windowType() != type)
        panel->setWindowFlags((panel->windowFlags() & ~Qt::WindowType_Mask) | type);
    // Forces the native window into being; before that, windowHandle may be null and there would
    // be nothing to set the parent on.
    panel->winId();
    if (QWindow* own = panel->windowHandle())
        own->setTransientParent(windowShows ? window->windowHandle() : nullptr);
}
