#pragma once

#include "client/controls/KRGlowView.h"

// The top of an appliance row (picture and name), with a pale blue glow.
class KRDromoHeaderView : public KRGlowView {
public:
    explicit KRDromoHeaderView(QWidget* parent = nullptr) : KRGlowView(parent)
    {
        setGlowColor(QColor::fromRgbF(0.713f, 0.811f, 0.835f, 1.0f));
    }
};
