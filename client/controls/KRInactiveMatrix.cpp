/*
 * Takes the widget and its children out of mouse handling and refuses focus; a press that still
 * arrives is passed on.
 */
#include "client/controls/KRInactiveMatrix.h"

#include <QMouseEvent>

KRInactiveMatrix::KRInactiveMatrix(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void KRInactiveMatrix::mousePressEvent(QMouseEvent* event)
{
    event->ignore();
}
