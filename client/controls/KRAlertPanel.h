#pragma once

#include <QImage>
#include <QString>

class QWidget;

// Modal alerts: the title, the message shown as it is (never read as a format or as
// markup), and up to three buttons (a null title: no such button). The result is 1 for
// the default button, 0 for the alternate and -1 for the other.
int RunAlertPanel(const QString& title, const QString& message, const QString& defaultButton,
                  const QString& alternateButton, const QString& otherButton, const QImage& icon);
// The same over a parent window, which comes back to the front afterwards.
int RunAlertPanelWithParentWindow(const QString& title, const QString& message, const QString& defaultButton,
                                  const QString& alternateButton, const QString& otherButton, const QImage& icon,
                                  QWidget* parentWindow);
