#pragma once

#include <QStyledItemDelegate>

class KRContainerOutlineView;

// The single cell of a view-based outline: a row's size is its row view's (the widget's
// frame, or the painter's height for the width); painted rows are drawn here, widget rows
// are only placed over their cell. The cell never paints a selection of its own.
class KRContainerViewCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit KRContainerViewCell(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The row view inside a cell frame, moved right by its own indentation and narrowed
    // by it on both sides.
    static QRect targetFrame(const QWidget* view, const QRect& cellFrame);
    // Puts the view over its cell: moved only when its frame differs, adopted by the
    // outline when it is not yet there, and given the row's highlight state.
    static void placeView(QWidget* view, const QRect& cellFrame, QWidget* outline, int highlighted);

private:
    static const KRContainerOutlineView* outlineOf(const QStyleOptionViewItem& option);
};
