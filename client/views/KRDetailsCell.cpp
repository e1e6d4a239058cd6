/*
 * Paints live and deleted rows through the same base cell, lowering the painter's origin for
 * deleted ones.
 */
#include "client/views/KRDetailsCell.h"

#include "client/views/KRDetailsModel.h"

#include <QPainter>

void KRDetailsCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.data(KRDetailsModel::DeletedRole).toBool()) {
        KRImageTextCell::paint(painter, option, index);
        return;
    }
    // Without the restore, cells painted next with this painter would be lowered too.
    painter->save();
    painter->translate(0, kDeletedBaselineOffset);
    KRImageTextCell::paint(painter, option, index);
    painter->restore();
}
