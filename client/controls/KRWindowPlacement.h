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

    // Before a panel is shown: while the window it belongs to shows, the panel is a dialog
    // transient for that window, which the window manager keeps in front of it, so a click on
    // the window never leaves the panel behind. Without that window (none, or hidden) the
    // panel is a window of its own. The panel's other window flags are kept.
    static void keepInFrontOf(QWidget* panel, QWidget* window);
};
