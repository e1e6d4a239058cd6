#pragma once

#include "client/controls/KRBoldedTextField.h"

// A bolded label with a light shadow (white, a point below the text).
class KRShadowTextField : public KRBoldedTextField {
    Q_OBJECT
public:
    using KRBoldedTextField::KRBoldedTextField;

protected:
    void paintEvent(QPaintEvent* event) override;
};
