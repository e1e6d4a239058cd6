#pragma once

#include <QImage>
#include <QList>

class QDialog;
class QLabel;
class QPushButton;
class QWidget;

// The dialogs' one layout, the alerts' own: the 64-point icon at the left, the caption in
// bold and the other texts beside it, the buttons in a row at the bottom right (a leading
// button at the left). Labels show their text as it is and carry it as accessible name.
class KRDialogLayout {
public:
    static QLabel* caption(const QString& text, const QString& accessibleName);
    static QLabel* text(const QString& text, const QString& accessibleName);
    static QPushButton* button(const QString& title);
    static void layOut(QDialog* window, const QImage& icon, const QList<QWidget*>& texts,
                       const QList<QPushButton*>& buttons, QPushButton* leading = nullptr);
};
