/*
 * Stacks the row widgets of a node's children and turns mouse, key and focus events into a single
 * selected row. reloadData() copies the children into m_rows, and row numbers index that copy, so
 * a change in the tree shows only after the next reload. Mouse events come in through event
 * filters on the row widgets, keys through the list's own focus; both end in selectRow(), which
 * updates the highlights before it emits the signal.
 */
#include "client/discovery/KRDromoListView.h"

#include "client/discovery/KRDromoView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

KRDromoListView::KRDromoListView(QWidget* parent) : QScrollArea(parent)
{
    setAccessibleName(QStringLiteral("Appliances"));
    setFocusPolicy(Qt::StrongFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setAutoFillBackground(true);
    m_content->setBackgroundRole(QPalette::Base);
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The stretch stays last and takes the spare height, so a few rows sit at the top instead of
    // spreading out; reloadData() inserts the rows before it.
    m_layout->addStretch(1);
    setWidget(m_content);
}

void KRDromoListView::reloadData()
{
    // The views stay their nodes': they are taken out of the list, not deleted.
    for (const KRDromoNodePtr& row : std::as_const(m_rows)) {
        if (QWidget* view = row->getView()) {
            m_layout->removeWidget(view);
            view->removeEventFilter(this);
        }
    }
    m_rows.clear();
    const int count = m_root ? m_root->childrenCount() : 0;
    for (int i = 0; i < count; ++i) {
        KRDromoNodePtr child = std::static_pointer_cast<KRDromoNode>(m_root->childAtIndex(i));
        m_rows.append(child);
        if (QWidget* view = child->getView()) {
            m_layout->insertWidget(i, view);
            view->installEventFilter(this);
            // An event filter sees only the events of its own object, not those of its children,
            // so each label or button inside the row needs one too.
            for (QWidget* inner : view->findChildren<QWidget*>())
                inner->installEventFilter(this);
            view->show();
        }
    }
    updateHighlights();
    // The index is kept, not the appliance: after a reload in another order the same row number
    // stays selected without a signal. With row 4 selected and 3 rows left, the selection is
    // cleared and announced.
    if (m_selectedRow >= m_rows.size())
        selectRow(-1);
}

KRDromoNodePtr KRDromoListView::itemAtRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

int KRDromoListView::rowForItem(const KRDromoNodePtr& item) const
{
    return item ? int(m_rows.indexOf(item)) : -1;
}

void KRDromoListView::selectRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        row = -1;
    if (row == m_selectedRow)
        return;
    m_selectedRow = row;
    updateHighlights();
    emit selectionDidChange();
}

void KRDromoListView::scrollRowToVisible(int row)
{
    if (const KRDromoNodePtr item = itemAtRow(row))
        if (QWidget* view = item->getView())
            ensureWidgetVisible(view, 0, 0);
}

void KRDromoListView::recalculateGrid()
{
    m_layout->invalidate();
    m_layout->activate();
}

void KRDromoListView::sizeToFit()
{
    m_content->adjustSize();
}

void KRDromoListView::updateHighlights()
{
    for (int row = 0; row < m_rows.size(); ++row) {
        auto* view = qobject_cast<KROutlineView*>(m_rows.at(row)->getView());
        if (!view)
            continue;
        // 0 is an unselected row, 1 the selected row while the list has the focus, 2 the selected
        // row without it.
        const int state = row != m_selectedRow ? 0 : hasFocus() ? 1 : 2;
        if (view->getHighlighted() != state) {
            view->setHighlighted(state);
            view->update();
        }
    }
}

int KRDromoListView::rowOfView(QObject* view) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        QWidget* rowView = m_rows.at(row)->getView();
        // Climbs from the clicked widget through its parents, so a press on a label finds the row
        // that holds it.
        for (QObject* o = view; o; o = o->parent())
            if (o == rowView)
                return row;
    }
    return -1;
}

bool KRDromoListView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        const int row = rowOfView(watched);
        if (row >= 0) {
            // Set before selectRow(), so that a slot on the selection signal already reads the new
            // clicked row.
            m_clickedRow = row;
            setFocus(Qt::MouseFocusReason);
            selectRow(row);
            if (event->type() == QEvent::MouseButtonDblClick && m_doubleAction)
                m_doubleAction();
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void KRDromoListView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_onEnterKey)
            m_onEnterKey();
        return;
    case Qt::Key_Up:
        if (m_selectedRow > 0)
            selectRow(m_selectedRow - 1);
        scrollRowToVisible(m_selectedRow);
        return;
    case Qt::Key_Down:
        // With nothing selected (-1) Down selects row 0. On the last row the selection stays and
        // the row is only scrolled back into view.
        if (m_selectedRow + 1 < m_rows.size())
            selectRow(m_selectedRow + 1);
        scrollRowToVisible(m_selectedRow);
        return;
    default:
        QScrollArea::keyPressEvent(event);
    }
}

void KRDromoListView::focusInEvent(QFocusEvent* event)
{
    QScrollArea::focusInEvent(event);
    updateHighlights();
}

void KRDromoListView::focusOutEvent(QFocusEvent* event)
{
    QScrollArea::focusOutEvent(event);
    updateHighlights();
}
