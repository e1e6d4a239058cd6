#pragma once

#include <QTabBar>

// The main window's tab selector, centred in its parent at its natural width, again
// whenever the parent changes size.
class KRCenteredSegmentedControl : public QTabBar {
    Q_OBJECT
public:
    explicit KRCenteredSegmentedControl(QWidget* parent = nullptr);

    // Called after the segments change; a parent narrower than the segments leaves the
    // frame as it is.
    void centerAndResize();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
