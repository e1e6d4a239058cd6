#pragma once

#include <QLabel>

// The balloon's text: black at the opacity of the fade step, like the balloon.
class KRToolTipTextField : public QLabel {
    Q_OBJECT
public:
    explicit KRToolTipTextField(QWidget* parent = nullptr);

    void setMaxAlphaValue(double value) { m_alphaMax = value; }
    void setMaxAlphaCount(int value) { m_alphaCountMax = value; }
    // Also sets the text colour to black at the new opacity.
    void setAlphaCounter(int value);
    double getMaxAlphaValue() const { return m_alphaMax; }
    int getMaxAlphaCount() const { return m_alphaCountMax; }
    int getAlphaCounter() const { return m_counter; }
    double alpha() const;

private:
    double m_alphaMax = 0.9;
    int m_alphaCountMax = 10;
    int m_counter = 0;
};
