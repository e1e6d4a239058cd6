#pragma once

#include <QStyledItemDelegate>

// Draws a row of the Backup and Restore tab's folders panel: a heading's "created by"
// line, or a backup's lines with its progress bar while a transfer runs (one delegate for
// all rows instead of a widget per row).
class KRBackupRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kProgressRole = Qt::UserRole + 1; // percentage, or invalid when hidden
    static constexpr int kUploadRole = Qt::UserRole + 2;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
