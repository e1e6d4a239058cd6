#include "installer/ui/KRAlertPanel.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

std::function<int(const KRAlertRequest&)>& handler()
{
    static std::function<int(const KRAlertRequest&)> instance;
    return instance;
}

}

void setAlertPanelHandler(std::function<int(const KRAlertRequest&)> newHandler)
{
    handler() = std::move(newHandler);
}

int RunAlertPanel(const QString& title, const QString& message, const QString& defaultButton,
                  const QString& alternateButton, const QString& otherButton)
{
    const KRAlertRequest request{title, message, defaultButton, alternateButton, otherButton};
    if (handler())
        return handler()(request);
    QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton* defaultPush = box.addButton(defaultButton, QMessageBox::AcceptRole);
    defaultPush->setAccessibleName(defaultButton);
    QPushButton* alternatePush = nullptr;
    QPushButton* otherPush = nullptr;
    if (!alternateButton.isEmpty()) {
        alternatePush = box.addButton(alternateButton, QMessageBox::RejectRole);
        alternatePush->setAccessibleName(alternateButton);
    }
    if (!otherButton.isEmpty()) {
        otherPush = box.addButton(otherButton, QMessageBox::DestructiveRole);
        otherPush->setAccessibleName(otherButton);
    }
    box.setDefaultButton(defaultPush);
    box.exec();
    if (alternatePush && box.clickedButton() == alternatePush)
        return 0;
    if (otherPush && box.clickedButton() == otherPush)
        return -1;
    return 1;
}
