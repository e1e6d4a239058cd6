/*
 * Paints a list cell from the model's data: selection fill, icon, shortened text and an optional
 * strike line, in that order. The static helpers work out the geometry that paint uses, so the
 * text and its strike line start at the same point. Selection colours depend on whether the
 * surrounding view was reported active.
 */
#include "client/controls/KRImageTextCell.h"

#include "client/controls/SelectionHighlight.h"

#include <QApplication>
#include <QPainter>

QRectF KRImageTextCell::contentBand(const QRectF& frame, bool hasImage)
{
    // Measured from the bottom the band without an image sits one point lower; from the
    // top that is one point further down.
    if (hasImage)
        return QRectF(frame.x() + 4, frame.y() + (frame.height() - 16) / 2, frame.width() - 4, 16);
    // In a frame 20 high at y 0 this band starts at 3, the one with an image at 2.
    return QRectF(frame.x(), frame.y() + (frame.height() - 16) / 2 + 1, frame.width(), 16);
}

QLineF KRImageTextCell::strikeLine(const QRectF& band, bool hasImage, double textWidth)
{
    const double start = band.x() + textOffset(hasImage);
    const double y = band.y() + band.height() / 2;
    // Cut at the band's right edge: a band 100 wide with an image leaves 84, so a text of 200 gets
    // 84 and one of 50 gets 50.
    return QLineF(start, y, start + std::min(band.width() - textOffset(hasImage), textWidth), y);
}

void KRImageTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QIcon image = opt.icon.isNull() ? m_image : opt.icon;
    const bool hasImage = !image.isNull();
    const QRectF band = contentBand(QRectF(option.rect), hasImage);
    const bool selected = option.state & QStyle::State_Selected;

    // The view passes the same painter to other cells, so changes to it must be undone.
    painter->save();
    if (selected)
        painter->fillRect(option.rect, selectionHighlight(option.palette, m_superviewIsActive));
    if (hasImage)
        image.paint(painter, QRect(int(band.x()), int(band.y()), 16, 16));
    const QString title = opt.text;
    const QRectF textRect = band.adjusted(textOffset(hasImage), 0, 0, 0);
    painter->setFont(opt.font);
    // Dark text on the light unfocused selection, as the strike line below.
    painter->setPen(option.palette.color((selected && m_superviewIsActive) ? QPalette::HighlightedText : QPalette::Text));
    const QString shown = opt.fontMetrics.elidedText(title, opt.textElideMode, int(textRect.width()));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);

    const QVariant strikeRole = index.data(StrikeLineRole);
    // A role set to false therefore switches off a strike the cell itself would show.
    const bool strike = strikeRole.isValid() ? strikeRole.toBool() : m_showStrikeLine;
    if (strike && !title.isEmpty()) {
        // Measured on the full title; strikeLine limits it when the shown text is cut.
        const double width = QFontMetricsF(opt.font).horizontalAdvance(title);
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen((selected && m_superviewIsActive) ? Qt::white : Qt::black);
        painter->drawLine(strikeLine(band, hasImage, width));
    }
    painter->restore();
}
