#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

// The process's one authorisation: the tools that commands may run and the check that
// every command makes before it runs one. An administrator authenticates at most once per
// process; after that "authorised" holds as long as the root runner lives.
//
// The installer and the uninstaller use the full form; the client the reduced one
// (setForm at start), which has a fixed list of tools and takes no executables at run time.
class RootAuthorization {
public:
    enum Form { InstallerForm, ClientForm };

    // Statuses of the checks: 0 is authorised.
    static constexpr int errAuthorizationSuccess = 0;
    static constexpr int errAuthorizationDenied = -60005;
    static constexpr int errAuthorizationCanceled = -60006;
    static constexpr int errAuthorizationInteractionNotAllowed = -60007;
    // Nobody could be asked: the authorisation service (polkit) could not be reached.
    static constexpr int errAuthorizationInternal = -60008;
    // Nobody could be asked: the launcher that asks for the password is missing.
    static constexpr int errAuthorizationToolExecuteFailure = -60031;

    static constexpr int kMaxSupportedCommands = 128;

    static RootAuthorization* getInstance();

    // Resets the supported tools to those of the form.
    void setForm(Form form);
    Form getForm() const;

    bool supportsCommand(const QString& path) const;
    // Installer form only: adds an executable of the product (inside the programs folder),
    // unless it is listed already. False when the path may not be added.
    bool addSupportedCommand(const QString& path);
    QStringList getSupportedCommands() const;

    // The check without asking anybody: 0 while the runner lives.
    int isAuthenticated();
    // The check that asks for an administrator's password (starts the runner).
    int fetchPassword();
    // What commands use: the quiet check, and the asking one when that fails.
    int authenticate();
    // Ends the runner.
    void deauthenticate();

private:
    RootAuthorization();

    mutable QMutex m_mutex;
    Form m_form = InstallerForm;
    QStringList m_supportedCommands;
};
