/*
 * Paints a row through the standard delegate and, while the row's index carries a progress value,
 * a rounded bar beneath its text. The validity of that value decides in both methods, so the extra
 * height and the bar come and go together.
 */
#include "client/browser/KRBackupRowDelegate.h"

#include <QApplication>
#include <QPainter>

namespace {
constexpr int kBarHeight = 12;
}

void KRBackupRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant progress = index.data(kProgressRole);
    if (!progress.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem text = option;
    // The text gives up the lowest 16 pixels to the bar, which ends 1.5 above the row's bottom;
    // sizeHint() adds 18 to make up for them.
    text.rect.setBottom(option.rect.bottom() - kBarHeight - 4);
    QStyledItemDelegate::paint(painter, text, index);
    const QRectF bar(option.rect.left() + 24.5, option.rect.bottom() - kBarHeight - 1.5, option.rect.width() - 32, kBarHeight);
    // The clamp keeps the fill inside the frame: 150 gives 1.0, -5 gives 0.0.
    const double fraction = qBound(0.0, progress.toDouble() / 100.0, 1.0);
    // Backups fill in the row's blue, restores in the highlight colour.
    const QColor fill = index.data(kUploadRole).toBool() ? QColor(89, 73, 245) : option.palette.color(QPalette::Highlight);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->setBrush(option.palette.color(QPalette::Base));
    painter->drawRoundedRect(bar, 3, 3);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * fraction, bar.height()), 3, 3);
    painter->restore();
}

QSize KRBackupRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.data(kProgressRole).isValid())
        size.rheight() += kBarHeight + 6;
    return size;
}
