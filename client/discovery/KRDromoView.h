#pragma once

#include "client/controls/KROutlineView.h"

// The row view of one appliance: no fill of its own, the selection drawn by the base.
class KRDromoView : public KROutlineView {
public:
    explicit KRDromoView(QWidget* parent = nullptr) : KROutlineView(parent) { setBackgroundColor(QColor()); }
};
