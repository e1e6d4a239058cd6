#pragma once

#include <QTextEdit>

// A text view that passes Return on to its window after handling it, so that the
// window's default button reacts too.
class KRTextView : public QTextEdit {
    Q_OBJECT
public:
    using QTextEdit::QTextEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
