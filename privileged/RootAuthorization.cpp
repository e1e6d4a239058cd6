/*
 * Keeps the list of tools that may run as root and translates the platform's authorisation results
 * into numeric statuses. The mutex guards only the form and the list; the authorisation itself is
 * held by Authorization, so those checks run without the lock. setForm belongs at start, since it
 * replaces the list and drops tools added before.
 */
#include "privileged/RootAuthorization.h"

#include "core/util/KRLog.h"
#include "platform/Authorization.h"
#include "platform/Paths.h"

#include <QDir>

KR_DEFINE_LOGGER("RootAuthorization")

namespace {

// Debian's tools in place of the design's; the shell and the Mac start-up items have no
// counterpart, and systemctl takes launchctl's place.
const QStringList& installerTools()
{
    static const QStringList tools = {
        QStringLiteral("/usr/bin/systemctl"), QStringLiteral("/usr/bin/chmod"), QStringLiteral("/usr/bin/rm"),
        QStringLiteral("/usr/bin/chown"),     QStringLiteral("/usr/bin/cp"),    QStringLiteral("/usr/bin/mkdir"),
        QStringLiteral("/usr/bin/kill"),      QStringLiteral("/usr/bin/killall"),
    };
    return tools;
}

const QStringList& clientTools()
{
    static const QStringList tools = {
        QStringLiteral("/usr/bin/chmod"), QStringLiteral("/usr/bin/rm"),      QStringLiteral("/usr/bin/chown"),
        QStringLiteral("/usr/bin/cp"),    QStringLiteral("/usr/bin/mkdir"),   QStringLiteral("/usr/bin/kill"),
        QStringLiteral("/usr/bin/killall"), QStringLiteral("/usr/bin/systemctl"),
    };
    return tools;
}

}

RootAuthorization::RootAuthorization() : m_supportedCommands(installerTools()) {}

RootAuthorization* RootAuthorization::getInstance()
{
    // Created on first use and not destroyed at exit, so code that runs during shutdown can still
    // reach it.
    static RootAuthorization* const instance = new RootAuthorization();
    return instance;
}

void RootAuthorization::setForm(Form form)
{
    QMutexLocker locker(&m_mutex);
    m_form = form;
    m_supportedCommands = form == ClientForm ? clientTools() : installerTools();
}

RootAuthorization::Form RootAuthorization::getForm() const
{
    QMutexLocker locker(&m_mutex);
    return m_form;
}

bool RootAuthorization::supportsCommand(const QString& path) const
{
    QMutexLocker locker(&m_mutex);
    // Compares the exact text, so a tool named through a link or with ".." in its path does not
    // match.
    return m_supportedCommands.contains(path, Qt::CaseSensitive);
}

bool RootAuthorization::addSupportedCommand(const QString& path)
{
    QMutexLocker locker(&m_mutex);
    if (m_form == ClientForm)
        return false;
    // A listed path succeeds even when the list is full, so repeated calls add no duplicates.
    if (m_supportedCommands.contains(path, Qt::CaseSensitive))
        return true;
    // Only the product's own executables; the runner checks again that only root can change them.
    const QString folder = Paths::location(Paths::ProgramsFolder) + QLatin1Char('/');
    // The slash at the end of folder keeps a sibling such as /opt/app-old from matching /opt/app.
    // A path that cleanPath would alter is refused, so /opt/app/../tool cannot leave the folder.
    // With eight tools at the start, 120 more fit.
    if (!path.startsWith(folder) || QDir::cleanPath(path) != path || m_supportedCommands.size() >= kMaxSupportedCommands) {
        KR_LOG_ERROR(QStringLiteral("Refused to run %1 as root").arg(path));
        return false;
    }
    m_supportedCommands.append(path);
    return true;
}

QStringList RootAuthorization::getSupportedCommands() const
{
    QMutexLocker locker(&m_mutex);
    return m_supportedCommands;
}

int RootAuthorization::isAuthenticated()
{
    return Authorization::getInstance()->isAuthorized() ? errAuthorizationSuccess
                                                         : errAuthorizationInteractionNotAllowed;
}

int RootAuthorization::fetchPassword()
{
    // There is no default case, so the compiler can warn when a new result is not handled; such a
    // value would end as denied.
    switch (Authorization::getInstance()->authorize()) {
    case Authorization::Authorized:
        return errAuthorizationSuccess;
    case Authorization::CancelledByUser:
        return errAuthorizationCanceled;
    case Authorization::LauncherMissing:
        return errAuthorizationToolExecuteFailure;
    case Authorization::AuthorityUnreachable:
        return errAuthorizationInternal;
    case Authorization::AuthenticationFailed:
        break;
    }
    return errAuthorizationDenied;
}

int RootAuthorization::authenticate()
{
    // Keeps an already authorised process from asking for the password again.
    if (isAuthenticated() == errAuthorizationSuccess)
        return errAuthorizationSuccess;
    // The asking check's own failure is kept, so that a dismissed dialog reads as cancelled.
    const int status = fetchPassword();
    if (status != errAuthorizationSuccess)
        return status;
    // Asks once more because the runner may have ended after the password was accepted; success
    // means that it is alive now.
    return isAuthenticated();
}

void RootAuthorization::deauthenticate()
{
    Authorization::getInstance()->deauthorize();
}
