/*
 * Turns the space bar into a call to the delegate, provided a complete row is selected.
 */
#include "client/controls/KRRecommendedTableView.h"

#include <QKeyEvent>

void KRRecommendedTableView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Space) {
        QTableView::keyPressEvent(event);
        return;
    }
    // Accepted before the selection is checked, so an unused space does not travel on to the
    // parent widget.
    event->accept();
    const bool selected = selectionModel() && !selectionModel()->selectedRows().isEmpty();
    if (!selected)
        return;
    if (auto* delegate = dynamic_cast<KRFolderSelectedDelegate*>(m_delegate.data()))
        delegate->folderSelectedAction(this);
}
