#pragma once

#include "client/controls/KRImageTextCell.h"

// The details panel's cell: the icon-and-text cell, with the rows of deleted entries
// struck through and one point lower.
class KRDetailsCell : public KRImageTextCell {
    Q_OBJECT
public:
    using KRImageTextCell::KRImageTextCell;

    static constexpr double kDeletedBaselineOffset = 1;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
