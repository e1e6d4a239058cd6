/*
 * Prompts for another user's password and hands it to the service. A run stores the user id and
 * resets the field; OK then goes through check, which copies the field into m_password, and
 * execute, which sends that copy with the stored id. That order matters, because execute does not
 * read the field itself. The dialog's done code, 1 or 0, becomes the result of the run.
 */
#include "client/dialogs/KROtherPrivacyPwdPanelController.h"

#include "client/controls/KRAlertPanel.h"
#include "client/dialogs/KRDialogLayout.h"
#include "client/controls/KRDialogRun.h"
#include "client/dialogs/KRDialogsImages.h"
#include "client/shell/KRLocalizedFormat.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/ServiceAccessPoint.h"
#include "core/util/KRLog.h"

#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

KR_DEFINE_LOGGER("KROtherPrivacyPwdPanelController")

namespace {

// The answer is the number of the button pressed; execute relies on 1 standing for the default
// button.
int showAlert(const QString& title, const QString& message, const QString& defaultButton,
              const QString& alternateButton = QString())
{
    return RunAlertPanel(title, message, defaultButton, alternateButton, QString(),
                         KRDialogsImages::image(QStringLiteral("FolderPassword_64x64")));
}

}

std::unique_ptr<KROtherPrivacyPwdPanelController> KROtherPrivacyPwdPanelController::controller()
{
    return std::make_unique<KROtherPrivacyPwdPanelController>();
}

KROtherPrivacyPwdPanelController::KROtherPrivacyPwdPanelController()
    : m_window(std::make_unique<QDialog>())
{
    m_window->setObjectName(QStringLiteral("KROtherPrivacyPwdPanel"));
    m_window->setWindowTitle(tr("KROPPPCTitle"));
    m_window->setAccessibleName(tr("KROPPPCTitle"));
    m_window->setWindowOpacity(0.96);
    // Created empty, since the text names the user and the client, which are known once the sheet
    // is run.
    m_message = KRDialogLayout::text(QString(), tr("KROPPPCMessage"));
    m_passwordField = new QLineEdit;
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_passwordField->setAccessibleName(tr("KROPPPCPassword"));
    m_passwordField->setMinimumWidth(220);
    auto* form = new QWidget;
    auto* fields = new QFormLayout(form);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->addRow(tr("KROPPPCPassword"), m_passwordField);
    QPushButton* cancel = KRDialogLayout::button(tr("KRCancel"));
    QPushButton* ok = KRDialogLayout::button(tr("KROk"));
    KRDialogLayout::layOut(m_window.get(), KRDialogsImages::image(QStringLiteral("FolderPassword_64x64")),
                           {KRDialogLayout::caption(tr("KROPPPCCaption"), tr("KROPPPCCaption")), m_message, form},
                           {cancel, ok});
    m_window->setMinimumWidth(420);
    connect(ok, &QPushButton::clicked, this, &KROtherPrivacyPwdPanelController::onOk);
    connect(cancel, &QPushButton::clicked, this, &KROtherPrivacyPwdPanelController::onCancel);
}

KROtherPrivacyPwdPanelController::~KROtherPrivacyPwdPanelController() = default;

int KROtherPrivacyPwdPanelController::runSheetModalForWindow(QWidget* parent, const QString& userId,
                                                             const QString& userName, const QString& clientName)
{
    m_runningAsSheet = true;
    m_userId = userId;
    // The same dialog serves repeated runs, so an entry from an earlier run, perhaps for another
    // user, has to be removed first.
    m_passwordField->clear();
    m_passwordField->setFocus();
    m_message->setText(KRLocalizedFormat::fill(tr("KROPPPCMessageFormat"), {userName, clientName}));
    return KRDialogRun::runSheet(m_window.get(), parent, KRDialogRun::OkOrCancel);
}

void KROtherPrivacyPwdPanelController::onOk()
{
    if (!check())
        return;
    // A true answer from execute means "ask again", so the dialog stays open with the typed text
    // still in the field; false ends the run.
    if (!execute())
        m_window->done(1);
}

void KROtherPrivacyPwdPanelController::onCancel()
{
    m_window->done(0);
}

bool KROtherPrivacyPwdPanelController::check()
{
    // Emptiness is the one thing tested here: a password of a single space passes and is left for
    // the service to judge.
    if (m_passwordField->text().isEmpty()) {
        showAlert(tr("KROPPPCInvalidPassword"), tr("KROPPPCPasswordInvalid"), tr("KROk"));
        return false;
    }
    setPassword(m_passwordField->text());
    return true;
}

bool KROtherPrivacyPwdPanelController::execute()
{
    try {
        // True from the service means the password was accepted, which turns into false here, as
        // there is nothing to retry.
        if (ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::applyRestorePassword, m_userId,
                                                       m_password))
            return false;
        KR_LOG_INFO(QStringLiteral("The appliance refused the restore password of user %1").arg(m_userId));
        // Retry is the default button, so pressing it gives 1 and the comparison yields true;
        // Cancel yields false and the sheet closes.
        return showAlert(tr("KROPPPCInvalidPassword"), tr("KROPPPCPasswordDontMatchUser"), tr("KRRetry"),
                         tr("KRCancel"))
            == 1;
    } catch (const KRException& exception) {
        // A failed call offers no retry: after the alert, false lets onOk close the sheet with 1,
        // the same code as for an accepted password.
        KRServiceFailure::report(exception);
        showAlert(tr("KROPPPCUnexpectedError"), tr("KROPPPCPasswordFailedToBeSet"), tr("KROk"));
        return false;
    }
}
