/*
 * Collects an old password, a new one and its confirmation, and asks the service to make the
 * change. Both ways of running the dialog first go through prepare; OK then calls check, which
 * decides whether the dialog may close. In check, true means "finished", which covers success as
 * well as a user who gives up after a refusal, so a closing code of 1 does not prove that the
 * password was changed.
 */
#include "client/dialogs/KRPrivacyPasswordPanelController.h"

#include "client/controls/KRAlertPanel.h"
#include "client/dialogs/KRDialogLayout.h"
#include "client/controls/KRDialogRun.h"
#include "client/dialogs/KRDialogsImages.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/ServiceAccessPoint.h"
#include "core/records/KRErrorInfo.h"
#include "core/util/KRLog.h"

#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

KR_DEFINE_LOGGER("KRPrivacyPasswordPanelController")

namespace {

// The caller owns the field until a layout takes it in; the accessible name repeats the form
// label, so that a screen reader can tell the three masked fields apart.
QLineEdit* secureField(const QString& accessibleName)
{
    auto* field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    field->setAccessibleName(accessibleName);
    field->setMinimumWidth(220);
    return field;
}

}

std::unique_ptr<KRPrivacyPasswordPanelController> KRPrivacyPasswordPanelController::controller()
{
    return std::make_unique<KRPrivacyPasswordPanelController>();
}

KRPrivacyPasswordPanelController::KRPrivacyPasswordPanelController()
    : m_window(std::make_unique<QDialog>())
{
    m_window->setObjectName(QStringLiteral("KRPrivacyPasswordPanel"));
    m_window->setWindowTitle(tr("KRPPPCTitle"));
    m_window->setAccessibleName(tr("KRPPPCTitle"));
    m_window->setWindowOpacity(0.96);
    m_oldPasswordField = secureField(tr("KRPPPCOldPassword"));
    m_newPasswordField = secureField(tr("KRPPPCNewPassword"));
    m_confirmNewPasswordField = secureField(tr("KRPPPCConfirmPassword"));
    auto* form = new QWidget;
    auto* fields = new QFormLayout(form);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->addRow(tr("KRPPPCOldPassword"), m_oldPasswordField);
    fields->addRow(tr("KRPPPCNewPassword"), m_newPasswordField);
    fields->addRow(tr("KRPPPCConfirmPassword"), m_confirmNewPasswordField);
    QPushButton* cancel = KRDialogLayout::button(tr("KRCancel"));
    QPushButton* ok = KRDialogLayout::button(tr("KROk"));
    KRDialogLayout::layOut(m_window.get(), KRDialogsImages::image(QStringLiteral("FolderPassword_64x64")),
                           {KRDialogLayout::caption(tr("KRPPPCCaption"), tr("KRPPPCCaption")),
                            KRDialogLayout::text(tr("KRPPPCExplanation"), tr("KRPPPCExplanation")), form},
                           {cancel, ok});
    connect(ok, &QPushButton::clicked, this, &KRPrivacyPasswordPanelController::onOk);
    connect(cancel, &QPushButton::clicked, this, &KRPrivacyPasswordPanelController::onCancel);
}

KRPrivacyPasswordPanelController::~KRPrivacyPasswordPanelController() = default;

// The temporary controller, and the dialog it owns, are destroyed as soon as the run returns, so
// no typed password is kept between two calls.
void KRPrivacyPasswordPanelController::changeRestorePassword(QWidget* window)
{
    controller()->runSheetModalForWindow(window);
}

// Clears what an earlier run of the same controller left behind and puts the cursor in the old
// password, the first field to be filled in.
void KRPrivacyPasswordPanelController::prepare()
{
    for (QLineEdit* field : {m_oldPasswordField, m_newPasswordField, m_confirmNewPasswordField})
        field->clear();
    m_oldPasswordField->setFocus();
}

void KRPrivacyPasswordPanelController::runSheetModalForWindow(QWidget* parent)
{
    m_runningAsSheet = true;
    prepare();
    KRDialogRun::runSheet(m_window.get(), parent);
}

int KRPrivacyPasswordPanelController::runModal()
{
    m_runningAsSheet = false;
    prepare();
    return KRDialogRun::runModal(m_window.get(), KRDialogRun::OkOrCancel);
}

// When check answers false the dialog simply stays open, with the fields as the user left them.
void KRPrivacyPasswordPanelController::onOk()
{
    if (check())
        m_window->done(1);
}

void KRPrivacyPasswordPanelController::onCancel()
{
    m_window->done(0);
}

int KRPrivacyPasswordPanelController::showAlert(const QString& title, const QString& message,
                                                const QString& defaultButton, const QString& alternateButton)
{
    return RunAlertPanel(title, message, defaultButton, alternateButton, QString(),
                         KRDialogsImages::image(QStringLiteral("FolderPassword_64x64")));
}

bool KRPrivacyPasswordPanelController::check()
{
    // All three fields are copied on every attempt, so a retry sends what the fields hold now and
    // not the values of the refused attempt.
    setOldPassword(m_oldPasswordField->text());
    setNewPassword(m_newPasswordField->text());
    setConfirmNewPassword(m_confirmNewPasswordField->text());
    // The comparison is exact, including case, and comes before the service call, so a typing slip
    // costs no request. Equality is all that is tested: two empty entries match and go on to the
    // service.
    if (m_newPassword != m_confirmPassword) {
        showAlert(tr("KRPPPCPasswordMismatch"), tr("KRPPPCPasswordsNotMatch"), tr("KROk"));
        return false;
    }
    // The service reports through this record rather than a return value, so it must be examined
    // after the call even when nothing was thrown.
    KRErrorInfo error;
    try {
        ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::setRestorePassword, m_newPassword,
                                                   m_oldPassword, &error);
        if (error.getWhatErrors() == 0)
            return true;
        // Separates a request that did not get through properly from one the appliance answered
        // with a refusal. With transport error 0 and HTTP status 503, for instance, this throws;
        // with 0, 200 and no other error, control goes on to the fault code below. Throwing to the
        // catch just below gives these failures the same report and alert as an exception from the
        // service, and false keeps the dialog open.
        if (error.getCURLErrorCode() != 0 || error.getHTTPErrorCode() != 200 || error.getOtherError() != 0)
            throw KRException(QStringLiteral("PrivacyPasswordPanelController Exception"),
                              QStringLiteral("Setting the restore password failed: transport error %1, HTTP status %2, "
                                             "error %3")
                                  .arg(error.getCURLErrorCode())
                                  .arg(error.getHTTPErrorCode())
                                  .arg(error.getOtherError()));
    } catch (const KRException& exception) {
        KRServiceFailure::report(exception);
        showAlert(tr("KRKavroClient"), tr("KRPPPCUnableToSetPassword"), tr("KROk"));
        return false;
    }
    // Reached when an error is set although transport, HTTP status and the other error are all in
    // order. Fault 0 therefore does not mean success here; it has a message of its own.
    const qint32 fault = error.getXMLRPCFaultCode();
    const QString message = fault == 0   ? tr("KRPPPCPasswordDecryptionFailed")
                            : fault == 8 ? tr("KRPPPCPreviousPasswordMismatch")
                                         : tr("KRPPPCUnableToSetPassword");
    KR_LOG_INFO(QStringLiteral("The appliance refused the restore password with fault %1").arg(fault));
    // Anything but Retry counts as giving up, and true lets onOk close the dialog.
    if (showAlert(tr("KRKavroHomeBox"), message, tr("KRRetry"), tr("KRCancel")) != 1)
        return true;
    // Fault 8 concerns the old password, so the cursor goes there; after other faults the focus is
    // not moved.
    if (fault == 8)
        m_oldPasswordField->setFocus();
    return false;
}
