/*
 * Sets up a translucent, frameless window that shows without becoming active, and turns a mouse
 * press in it into a notification.
 */
#include "client/controls/KRTransparentWindow.h"

#include "platform/NotificationCenter.h"

KRTransparentWindow::KRTransparentWindow(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
}

// Passing the window as sender lets an observer tell the presses of several such windows apart.
void KRTransparentWindow::mousePressEvent(QMouseEvent*)
{
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("ToolTipMouseDown"), this);
}
