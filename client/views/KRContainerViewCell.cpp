/*
 * Answers the outline's questions about a row by asking its controller: first for a widget, then
 * for a painter, and with neither it falls back on the stock delegate. Size and painting follow
 * the same order, so a row is measured by the thing that shows it. Widgets are not drawn here but
 * placed over their cells by a separate static step, which also passes on the highlight state.
 */
#include "client/views/KRContainerViewCell.h"

#include "client/controls/KROutlineView.h"
#include "client/views/KRContainerControllerDelegate.h"
#include "client/views/KRContainerOutlineView.h"
#include "client/views/KRRowPainter.h"

#include <QPainter>

// Null when the option carries no widget or one of another class; the callers then treat the row
// as having no controller.
const KRContainerOutlineView* KRContainerViewCell::outlineOf(const QStyleOptionViewItem& option)
{
    return qobject_cast<const KRContainerOutlineView*>(option.widget);
}

QSize KRContainerViewCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const KRContainerOutlineView* outline = outlineOf(option);
    KRContainerControllerDelegate* controller = outline ? outline->controller() : nullptr;
    auto* mutableOutline = const_cast<KRContainerOutlineView*>(outline);
    if (controller) {
        if (QWidget* view = controller->viewForItem(mutableOutline, index))
            return view->size();
        if (KRRowPainter* rowPainter = controller->painterForItem(mutableOutline, index)) {
            // A painter's height depends on the width it gets, so the option's rectangle must
            // already have the row's width when the size is asked for.
            const double width = option.rect.width();
            return QSize(int(width), int(rowPainter->rowHeight(width)));
        }
    }
    return QStyledItemDelegate::sizeHint(option, index);
}

void KRContainerViewCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const KRContainerOutlineView* outline = outlineOf(option);
    KRContainerControllerDelegate* controller = outline ? outline->controller() : nullptr;
    auto* mutableOutline = const_cast<KRContainerOutlineView*>(outline);
    if (controller) {
        // A widget row paints itself as a child of the outline, so drawing here would only put a
        // second picture beneath it.
        if (controller->viewForItem(mutableOutline, index))
            return;
        if (KRRowPainter* rowPainter = controller->painterForItem(mutableOutline, index)) {
            rowPainter->paintRow(*painter, QRectF(option.rect), outline->highlightStateForRow(outline->rowForItem(index)));
            return;
        }
    }
    QStyleOptionViewItem plain = option;
    plain.state &= ~QStyle::State_Selected;
    QStyledItemDelegate::paint(painter, plain, index);
}

QRect KRContainerViewCell::targetFrame(const QWidget* view, const QRect& cellFrame)
{
    const auto* rowView = qobject_cast<const KROutlineView*>(view);
    const int indentation = rowView ? int(rowView->getIndentation()) : 0;
    // With an indentation of 16, a cell at x 0 and 300 wide gives a view at x 16 and 268 wide,
    // leaving 16 free on each side. A view that is not a KROutlineView fills the cell.
    return QRect(cellFrame.x() + indentation, cellFrame.y(), cellFrame.width() - 2 * indentation, cellFrame.height());
}

void KRContainerViewCell::placeView(QWidget* view, const QRect& cellFrame, QWidget* outline, int highlighted)
{
    const QRect target = targetFrame(view, cellFrame);
    // Changing a widget's parent hides it, hence the show() after the geometry is set; a view
    // already in the outline keeps its visibility.
    if (view->parentWidget() != outline) {
        view->setParent(outline);
        view->setGeometry(target);
        view->show();
    } else if (view->geometry() != target) {
        view->setGeometry(target);
    }
    if (auto* rowView = qobject_cast<KROutlineView*>(view); rowView && rowView->getHighlighted() != highlighted) {
        rowView->setHighlighted(highlighted);
        rowView->update();
    }
}
