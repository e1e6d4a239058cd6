/*
 * Lets the text edit handle each key press first, then sends a copy of a Return press to the
 * window.
 */
#include "client/controls/KRTextView.h"

#include <QCoreApplication>
#include <QKeyEvent>

void KRTextView::keyPressEvent(QKeyEvent* event)
{
    QTextEdit::keyPressEvent(event);
    // A view that is its own window would otherwise send the event to itself without end.
    if (event->key() == Qt::Key_Return && window() != this) {
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                       ushort(event->count()));
        QCoreApplication::sendEvent(window(), &copy);
    }
}
