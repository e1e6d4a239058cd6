#pragma once

class QWidget;

// Where a window of the program comes up: over the window it belongs to, rather than where
// the window manager would put a new window (often the screen's corner).
class KRWindowPlacement {
public:
    KRWindowPlacement() = delete;

    // Centres the window on the other one, kept inside that window's screen; nothing when
    // there is no other window.
    static void centerOver(QWidget* window, const QWidget* over);
};
