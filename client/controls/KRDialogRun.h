#pragma once

class QDialog;
class QWidget;

// How the dialogs run their windows: modally on their own, centred on the screen, or as a
// sheet over a parent window (window-modal, above it, for the run only). Each answers the
// code the window ended with; closing the window ends it with 0.
class KRDialogRun {
public:
    static int runModal(QDialog* window);
    static int runSheet(QDialog* window, QWidget* parent);
};
