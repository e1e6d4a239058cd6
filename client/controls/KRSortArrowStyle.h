#pragma once

#include <QProxyStyle>

class QHeaderView;

// A table header's style whose sort arrow points up for an ascending order and down for a
// descending one, as the design draws them; Qt's own styles draw each the other way round.
class KRSortArrowStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The header draws its arrow so from now on; the style belongs to the header.
    static void applyTo(QHeaderView* header);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    KRSortArrowStyle() = default;
};
