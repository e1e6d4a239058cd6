#pragma once

class QDialog;
class QWidget;

// How the dialogs run their windows: modally on their own, centred on the screen, or as a
// sheet over a parent window (window-modal, above it, for the run only). Each answers the
// code the window ended with; closing the window ends it with 0. A panel that ends only with
// OK or Cancel answers 1 or 0 whatever else its window was ended with.
class KRDialogRun {
public:
    enum EndCodes { AnyCode, OkOrCancel };

    static int runModal(QDialog* window, EndCodes codes = AnyCode);
    // Without a parent, runs the window modally.
    static int runSheet(QDialog* window, QWidget* parent, EndCodes codes = AnyCode);
};
