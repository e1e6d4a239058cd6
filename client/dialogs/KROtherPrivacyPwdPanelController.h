#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QDialog;
class QLabel;
class QLineEdit;
class QWidget;

// The sheet that asks for another user's restore password before that user's backup is
// shown. It answers 1 whenever it ends through OK (accepted, refused and given up, or
// failed), 0 only for Cancel. No password is logged.
class KROtherPrivacyPwdPanelController : public QObject {
    Q_OBJECT
public:
    static std::unique_ptr<KROtherPrivacyPwdPanelController> controller();
    KROtherPrivacyPwdPanelController();
    ~KROtherPrivacyPwdPanelController() override;

    int runSheetModalForWindow(QWidget* parent, const QString& userId, const QString& userName,
                               const QString& clientName);
    void onOk();
    void onCancel();
    // The password field is not empty (else its alert): YES.
    bool check();
    // Hands the password to the service: YES when the user chose Retry after a refusal.
    bool execute();

    void setPassword(const QString& password) { m_password = password; }
    QString getPassword() const { return m_password; }

    QDialog* window() const { return m_window.get(); }
    QLineEdit* passwordField() const { return m_passwordField; }
    QLabel* messageField() const { return m_message; }

private:
    QLineEdit* m_passwordField = nullptr;
    std::unique_ptr<QDialog> m_window;
    QLabel* m_message = nullptr;
    QString m_password;
    QString m_userId;
    bool m_runningAsSheet = false;
};
