/*
 * Keeps a label's whole text in a dynamic property and shows only what fits. setStringValue stores
 * text and mode, then refresh cuts the text to the label's present width. One event filter, shared
 * by all fields, repeats the cut from the stored text, so a field that grows gets its letters
 * back.
 */
#include "client/controls/NSCatTextField.h"

#include <QEvent>
#include <QLabel>

namespace {

Qt::TextElideMode elideMode(int lineBreakMode)
{
    switch (lineBreakMode) {
    case 3:
        return Qt::ElideLeft;
    case 4:
        return Qt::ElideRight;
    case 5:
        return Qt::ElideMiddle;
    default:
        return Qt::ElideNone;
    }
}

void refresh(QLabel* field)
{
    const QString full = field->property("kavroFullText").toString();
    const int mode = field->property("kavroLineBreakMode").toInt();
    const Qt::TextElideMode elide = elideMode(mode);
    const int width = field->contentsRect().width();
    field->setText(elide == Qt::ElideNone ? full : field->fontMetrics().elidedText(full, elide, width));
}

class Refresher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange || event->type() == QEvent::Show) {
            if (auto* label = qobject_cast<QLabel*>(watched))
                refresh(label);
        }
        // Not consumed, so the label still handles the event itself.
        return false;
    }
};

}

void NSCatTextField::setStringValue(QLabel* field, const QString& string, int lineBreakMode)
{
    static Refresher* refresher = new Refresher;
    // An unset property marks a field seen for the first time, so this test must come before the
    // property is set below.
    if (!field->property("kavroFullText").isValid())
        field->installEventFilter(refresher);
    field->setTextFormat(Qt::PlainText);
    field->setWordWrap(false);
    field->setProperty("kavroFullText", string);
    field->setProperty("kavroLineBreakMode", lineBreakMode);
    refresh(field);
}

QString NSCatTextField::fullStringValue(const QLabel* field)
{
    return field->property("kavroFullText").toString();
}
