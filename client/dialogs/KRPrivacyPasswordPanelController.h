#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QDialog;
class QLineEdit;
class QWidget;

// The sheet that sets or changes the user's own restore password on the appliance: old
// password, new password and its confirmation. The appliance's refusals are alerts with
// Retry; a transport or HTTP failure keeps the sheet open. No password is logged.
class KRPrivacyPasswordPanelController : public QObject {
    Q_OBJECT
public:
    static std::unique_ptr<KRPrivacyPasswordPanelController> controller();
    KRPrivacyPasswordPanelController();
    ~KRPrivacyPasswordPanelController() override;

    // The Status tab's change-password command: the sheet over that window.
    static void changeRestorePassword(QWidget* window);

    void runSheetModalForWindow(QWidget* parent);
    // 1 when OK ended it, 0 for Cancel or closing the window.
    int runModal();
    void onOk();
    void onCancel();
    // The new password and its confirmation agree, and the service set it (or the user
    // gave up after the appliance's refusal): YES closes the sheet.
    bool check();

    void setNewPassword(const QString& password) { m_newPassword = password; }
    void setConfirmNewPassword(const QString& password) { m_confirmPassword = password; }
    void setOldPassword(const QString& password) { m_oldPassword = password; }
    QString getNewPassword() const { return m_newPassword; }
    QString getConfirmNewPassword() const { return m_confirmPassword; }
    QString getOldPassword() const { return m_oldPassword; }

    QDialog* window() const { return m_window.get(); }
    QLineEdit* oldPasswordField() const { return m_oldPasswordField; }
    QLineEdit* newPasswordField() const { return m_newPasswordField; }
    QLineEdit* confirmNewPasswordField() const { return m_confirmNewPasswordField; }

private:
    void prepare();
    int showAlert(const QString& title, const QString& message, const QString& defaultButton,
                  const QString& alternateButton = QString());

    QLineEdit* m_confirmNewPasswordField = nullptr;
    QLineEdit* m_newPasswordField = nullptr;
    QLineEdit* m_oldPasswordField = nullptr;
    std::unique_ptr<QDialog> m_window;
    QString m_newPassword;
    QString m_oldPassword;
    QString m_confirmPassword;
    bool m_runningAsSheet = false;
};
