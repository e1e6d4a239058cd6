/*
 * Swaps the sort direction in a copy of the header's option and lets the base style draw the
 * arrow; other elements pass through unchanged.
 */
#include "client/controls/KRSortArrowStyle.h"

#include <QHeaderView>
#include <QStyleOptionHeader>

void KRSortArrowStyle::applyTo(QHeaderView* header)
{
    // QWidget::setStyle() does not take ownership, so the parent set here is what deletes the
    // style with its header.
    auto* style = new KRSortArrowStyle;
    style->setParent(header);
    header->setStyle(style);
}

void KRSortArrowStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
    if (element != PE_IndicatorHeaderArrow || !header || header->sortIndicator == QStyleOptionHeader::None) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The header view gives an ascending order as SortDown, which the styles draw pointing down.
    QStyleOptionHeader flipped(*header);
    // None has already been passed on above, which leaves just two directions to swap.
    flipped.sortIndicator = header->sortIndicator == QStyleOptionHeader::SortDown ? QStyleOptionHeader::SortUp
                                                                                  : QStyleOptionHeader::SortDown;
    QProxyStyle::drawPrimitive(element, &flipped, painter, widget);
}
