/*
 * Shows an alert and returns which button was chosen as a number. RunAlertPanel() packs its
 * arguments into a request, logs it, and then asks either the installed handler or a modal box
 * from makeAlertBox(). The box's buttons carry their answers as a property, which is read back
 * after the click.
 */
#include "installer/ui/KRAlertPanel.h"

#include "core/util/KRLog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

KR_DEFINE_LOGGER("RunAlertPanel")

namespace {

const char* const kAnswerProperty = "alertAnswer";

// A static inside the function is built on first use, so the handler can be set during start-up in
// any order.
std::function<int(const KRAlertRequest&)>& handler()
{
    static std::function<int(const KRAlertRequest&)> instance;
    return instance;
}

}

void setAlertPanelHandler(std::function<int(const KRAlertRequest&)> newHandler)
{
    // An empty function brings the modal box back.
    handler() = std::move(newHandler);
}

std::unique_ptr<QMessageBox> makeAlertBox(const KRAlertRequest& request, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, request.title, request.message,
                                             QMessageBox::NoButton, parent);
    // Each button carries the answer it gives.
    const auto add = [&box](const QString& title, QMessageBox::ButtonRole role, int answer) {
        QPushButton* push = box->addButton(title, role);
        push->setAccessibleName(title);
        push->setProperty(kAnswerProperty, answer);
        return push;
    };
    box->setDefaultButton(add(request.defaultButton, QMessageBox::AcceptRole, 1));
    // An empty title means that the button is left out.
    if (!request.alternateButton.isEmpty())
        add(request.alternateButton, QMessageBox::RejectRole, 0);
    if (!request.otherButton.isEmpty())
        add(request.otherButton, QMessageBox::DestructiveRole, -1);
    return box;
}

int RunAlertPanel(const QString& title, const QString& message, const QString& defaultButton,
                  const QString& alternateButton, const QString& otherButton)
{
    const KRAlertRequest request{title, message, defaultButton, alternateButton, otherButton};
    // What the user was told stays in the log, for support.
    KR_LOG_WARN(QStringLiteral("Alert: %1 | %2").arg(title, message));
    if (handler())
        return handler()(request);
    const std::unique_ptr<QMessageBox> box = makeAlertBox(request, QApplication::activeWindow());
    box->exec();
    const QAbstractButton* clicked = box->clickedButton();
    // Without a clicked button the answer is 1, as for the default.
    return clicked ? clicked->property(kAnswerProperty).toInt() : 1;
}
