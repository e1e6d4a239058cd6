/*
 * Watches its parent through an event filter and places itself anew at each resize of the parent.
 */
#include "client/controls/KRCenteredSegmentedControl.h"

#include <QEvent>

#include <cmath>

KRCenteredSegmentedControl::KRCenteredSegmentedControl(QWidget* parent) : QTabBar(parent)
{
    if (parent)
        parent->installEventFilter(this);
}

bool KRCenteredSegmentedControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        centerAndResize();
    // The event is passed on rather than consumed, so the parent still handles its own resize.
    return QTabBar::eventFilter(watched, event);
}

void KRCenteredSegmentedControl::centerAndResize()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    const int available = std::abs(int(std::trunc(double(parent->width()) - parent->x())));
    const int natural = sizeHint().width();
    // With 500 available and a natural width of 300, x becomes 100; y and height stay as they are.
    if (available > natural)
        setGeometry(int(std::trunc((available - natural) / 2.0)), y(), natural, height());
    parent->update();
}
