#pragma once

#include <QWidget>

// A borderless see-through window above the others that never takes the keyboard; a
// mouse press in it posts "ToolTipMouseDown" with the window as sender.
class KRTransparentWindow : public QWidget {
    Q_OBJECT
public:
    explicit KRTransparentWindow(QWidget* parent = nullptr);

    bool canBecomeKeyWindow() const { return false; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
