#pragma once

#include <QWidget>

// A group of cells that shows a state and ignores clicks: presses pass through it and
// its cells to whatever lies below.
class KRInactiveMatrix : public QWidget {
    Q_OBJECT
public:
    explicit KRInactiveMatrix(QWidget* parent = nullptr);

    bool acceptsFirstMouse() const { return false; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
