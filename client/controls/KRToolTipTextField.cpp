/*
 * Shows the balloon's text as a centred label whose colour carries the fade. Unlike the balloon's
 * view, it applies a new step at once, through its palette.
 */
#include "client/controls/KRToolTipTextField.h"

#include "client/controls/KRTextField.h"

KRToolTipTextField::KRToolTipTextField(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setFont(KRTextField::helvetica(11, false));
    setAutoFillBackground(false);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // Presses pass through the label to the widgets below it, so a click on the text counts as a
    // click in the balloon.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAlphaCounter(0);
}

// With 0.9 and 10, step 5 gives 0.9 - 0.09 x 5 = 0.45. A count of 0 gives the maximum and avoids
// the division.
double KRToolTipTextField::alpha() const
{
    return m_alphaCountMax == 0 ? m_alphaMax : m_alphaMax - m_alphaMax / m_alphaCountMax * m_counter;
}

void KRToolTipTextField::setAlphaCounter(int value)
{
    m_counter = value;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor::fromRgbF(0, 0, 0, float(std::clamp(alpha(), 0.0, 1.0))));
    setPalette(p);
}
