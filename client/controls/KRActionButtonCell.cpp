/*
 * Paints a tool button wholly as one bundle image, without the style's own frame, arrow or text.
 * The image name is worked out afresh at each paint, so the picture follows the pressed state.
 */
#include "client/controls/KRActionButtonCell.h"

#include "client/controls/ImageFactory.h"

#include <QPainter>

KRActionButtonCell::KRActionButtonCell(QWidget* parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
}

QString KRActionButtonCell::imageName() const
{
    if (!isDown())
        return QStringLiteral("FinderActionButton.tif");
    // The blue tint unless the desktop's highlight has no colour to speak of.
    const bool blueTint = palette().color(QPalette::Active, QPalette::Highlight).hslSaturationF() >= 0.2f;
    return blueTint ? QStringLiteral("FinderActionSelected.tif") : QStringLiteral("FinderActionSelectedGray.tif");
}

void KRActionButtonCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(QPointF(1, 0), ImageFactory::getInstance()->imageFromBundle(imageName()));
}

QSize KRActionButtonCell::sizeHint() const
{
    // Measured from the unpressed image, so pressing never changes the size. The 2 extra pixels
    // leave one on each side, as painting starts at x = 1.
    const QImage image = ImageFactory::getInstance()->imageFromBundle(QStringLiteral("FinderActionButton.tif"));
    return image.isNull() ? QToolButton::sizeHint() : image.size() + QSize(2, 0);
}
