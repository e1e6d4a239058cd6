#pragma once

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

// The installer's and the uninstaller's one alert: a modal message box with up to three
// buttons. Answers 1 for the default button, 0 for the alternate, -1 for the other.
struct KRAlertRequest {
    QString title;
    QString message;
    QString defaultButton;
    QString alternateButton;
    QString otherButton;
};

int RunAlertPanel(const QString& title, const QString& message, const QString& defaultButton,
                  const QString& alternateButton = {}, const QString& otherButton = {});

// The box RunAlertPanel shows for a request (tests show it themselves for a screenshot).
std::unique_ptr<QMessageBox> makeAlertBox(const KRAlertRequest& request, QWidget* parent = nullptr);

// Tests answer the alerts themselves (and see them) instead of a modal box.
void setAlertPanelHandler(std::function<int(const KRAlertRequest&)> handler);
