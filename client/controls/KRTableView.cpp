/*
 * Offers Return and Enter to the delegate first; without a usable delegate they reach QTableView
 * like other keys.
 */
#include "client/controls/KRTableView.h"

#include <QKeyEvent>

void KRTableView::keyPressEvent(QKeyEvent* event)
{
    const bool enterKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    auto* delegate = dynamic_cast<KREnterKeyDelegate*>(m_enterDelegate.data());
    if (enterKey && delegate) {
        event->accept();
        delegate->onEnterKey(this);
        return;
    }
    QTableView::keyPressEvent(event);
}
