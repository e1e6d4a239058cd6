#pragma once

#include <QWidget>

// The yellow balloon, its pointer on the upper edge; its opacity falls with the fade step:
// a = max - max / count x step.
class KRToolTipView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    void setMaxAlphaValue(double value) { m_alphaMax = value; }
    void setMaxAlphaCount(int value) { m_alphaCountMax = value; }
    void setAlphaCounter(int value) { m_counter = value; }
    double getMaxAlphaValue() const { return m_alphaMax; }
    int getMaxAlphaCount() const { return m_alphaCountMax; }
    int getAlphaCounter() const { return m_counter; }
    double alpha() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_alphaMax = 0.9;
    int m_alphaCountMax = 10;
    int m_counter = 0;
};
