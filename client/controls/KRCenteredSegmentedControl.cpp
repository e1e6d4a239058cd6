#include "client/controls/KRCenteredSegmentedControl.h"

#include <cmath>

void KRCenteredSegmentedControl::centerAndResize()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    const int available = std::abs(int(std::trunc(double(parent->width()) - parent->x())));
    const int natural = sizeHint().width();
    if (available > natural)
        setGeometry(int(std::trunc((available - natural) / 2.0)), y(), natural, height());
    parent->update();
}
