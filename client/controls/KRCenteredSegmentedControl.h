#pragma once

#include <QTabBar>

// The main window's tab selector, centred in its parent at its natural width.
class KRCenteredSegmentedControl : public QTabBar {
    Q_OBJECT
public:
    using QTabBar::QTabBar;

    // Called after the segments change; a parent narrower than the segments leaves the
    // frame as it is.
    void centerAndResize();
};
