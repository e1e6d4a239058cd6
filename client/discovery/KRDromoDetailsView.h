#pragma once

#include "client/controls/KRBackgroundedView.h"

// The lower part of an appliance row: its address and serial.
class KRDromoDetailsView : public KRBackgroundedView {
public:
    using KRBackgroundedView::KRBackgroundedView;
};
