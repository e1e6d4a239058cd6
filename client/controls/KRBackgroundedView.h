#pragma once

#include <QColor>
#include <QWidget>

// A view that fills itself with a background colour; an invalid colour draws nothing.
class KRBackgroundedView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Does not redisplay.
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }
    QColor getBackgroundColor() const { return m_backgroundColor; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void drawBackground(QPainter& painter);

    QColor m_backgroundColor;
};
