#pragma once

#include "client/controls/KREmailValidator.h"
#include "core/records/UserInfo.h"

#include <QDialog>
#include <QList>

#include <memory>

class QComboBox;

// The web account sheet: the e-mail address to which the appliance sends the invitation
// that creates the present user's web account. It offers the addresses of the
// appliance's web users and the current one, accepts only a valid address (OK ends with
// 1, Cancel with 0), and links to the privacy page.
class KRWebAccountController : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxEmailLength = 255;

    static std::unique_ptr<KRWebAccountController> controller();

    void setEmail(const QString& email) { m_email = email; }
    QString getEmail() const { return m_email; }
    void setRemoteUsers(const QList<UserInfo>& remoteUsers) { m_remoteUsers = remoteUsers; }

    // Runs the sheet over the window (modally on its own without one); the code it ended with.
    int beginSheetModalForWindow(QWidget* window);
    int runModal();

    void onOk();
    void onCancel();
    void onViewPrivacyPolicy();

    // Fills the address list; checks the typed address (an alert when it is refused).
    void prepare();
    bool check();

    QComboBox* emailAddress() const { return m_emailAddress; }
    const QStringList& offeredEmails() const { return m_emails; }

private:
    KRWebAccountController();

    QComboBox* m_emailAddress;
    QString m_email;
    KREmailValidator m_emailValidator;
    QList<UserInfo> m_remoteUsers;
    QStringList m_emails;
};
