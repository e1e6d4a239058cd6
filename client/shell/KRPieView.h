#pragma once

#include <QColor>
#include <QWidget>

// The pie of the appliance's free and used space: a free sector of the given percentage,
// counter-clockwise from 0 degrees, and the used rest, with a black outline.
class KRPieView : public QWidget {
    Q_OBJECT
public:
    explicit KRPieView(QWidget* parent = nullptr);

    // The free percentage, clamped to 0..100. An empty free sector keeps a sliver (0.01
    // degrees), so 0 shows a full pie in the used colour and 100 one in the free colour.
    void setFillPercent(float percent);
    float getEndAngle() const { return m_endAngle; }
    void setUsedColor(const QColor& color);
    void setFreeColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_endAngle = 0;
    QColor m_usedColor = QColor::fromRgbF(0, 0, 0.5, 1);
    QColor m_freeColor = QColor::fromRgbF(0, 0.7, 0, 0.3);
};
