/*
 * Runs a tool with root rights and records how it went: first the answer from RootAuthorization,
 * then the status of the run. execute calls the overridable hooks in a fixed order and turns a
 * failure into an exception, while unexecute works through the list from unexecuteRuns and reports
 * failure as false. Both go through executeCommand, which writes m_authentificationResult and
 * m_lastRunStatus; raiseFailure and toolFailure build their messages from what it left there.
 */
#include "privileged/RootCommand.h"

#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/SystemLog.h"
#include "privileged/RootAuthorization.h"

#include <QCoreApplication>
#include <QFile>

#include <syslog.h>

KR_DEFINE_LOGGER("RootCommand")

QString RootCommand::localizedText(const char* key, const QStringList& arguments)
{
    const QString text = QCoreApplication::translate("Kavro", key);
    // One pass over the text, so that an argument holding "%2" is never filled in itself;
    // an untranslated key has no placeholders at all.
    QString filled;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = at + 1;
        // Only a percent sign takes the digits after it along; other characters are copied one at
        // a time. With two arguments "%2" becomes the second one, while "%12" is out of range and
        // is copied whole.
        while (text.at(at) == QLatin1Char('%') && end < text.size() && text.at(end).isDigit())
            ++end;
        const int number = end > at + 1 ? QStringView(text).mid(at + 1, end - at - 1).toInt() : 0;
        if (number >= 1 && number <= arguments.size())
            filled += arguments.at(number - 1);
        else
            filled += QStringView(text).mid(at, end - at);
        at = end;
    }
    return filled;
}

QByteArray RootCommand::encodedPath(const QString& path)
{
    return QFile::encodeName(path);
}

bool RootCommand::setExecuteCommandPath(const QString& path)
{
    if (!RootAuthorization::getInstance()->supportsCommand(path))
        return false;
    m_executeCommandPath = path;
    return true;
}

bool RootCommand::setUnexecuteCommandPath(const QString& path)
{
    // Only a null string means that there is no undo tool; an empty but non-null one goes on to
    // the support check.
    if (path.isNull())
        return true;
    if (!RootAuthorization::getInstance()->supportsCommand(path))
        return false;
    m_unexecuteCommandPath = path;
    return true;
}

void RootCommand::fillExecuteCommandArguments(QList<QByteArray>&) {}
void RootCommand::fillUnexecuteCommandArguments(QList<QByteArray>&) {}
bool RootCommand::canExecute()
{
    return true;
}
bool RootCommand::canUnexecute()
{
    return m_wasCommandExecuted;
}
void RootCommand::performAfterExecutionActions() {}
void RootCommand::fillErrorMessage() {}

QList<QByteArray> RootCommand::executeArguments()
{
    QList<QByteArray> arguments;
    fillExecuteCommandArguments(arguments);
    return arguments;
}

QList<QByteArray> RootCommand::unexecuteArguments()
{
    QList<QByteArray> arguments;
    fillUnexecuteCommandArguments(arguments);
    return arguments;
}

QList<RootCommand::ToolRun> RootCommand::unexecuteRuns()
{
    return {{m_unexecuteCommandPath, unexecuteArguments()}};
}

bool RootCommand::executeCommand(const QString& toolPath, const QList<QByteArray>& arguments)
{
    m_authentificationResult = RootAuthorization::getInstance()->authenticate();
    if (m_authentificationResult != RootAuthorization::errAuthorizationSuccess) {
        // No tool ran this time, so the status of an earlier run is cleared and cannot turn up in
        // a later message.
        m_lastRunStatus = {};
        return false;
    }
    m_lastRunStatus = Authorization::getInstance()->run(encodedPath(toolPath), arguments);
    if (!m_lastRunStatus.succeeded()) {
        KR_LOG_ERROR(QStringLiteral("%1 %2").arg(toolPath, m_lastRunStatus.description()));
        return false;
    }
    return true;
}

bool RootCommand::executeRuns(const QList<ToolRun>& runs)
{
    for (const ToolRun& run : runs) {
        if (!executeCommand(run.tool, run.arguments))
            return false;
    }
    return true;
}

bool RootCommand::execute()
{
    if (!canExecute())
        return true;
    // The arguments are collected before prepareExecution, so a change that hook makes to the
    // command's state does not reach this run.
    const QList<QByteArray> arguments = executeArguments();
    // An override that returns false must clean up after itself, because recoverFailedExecution is
    // not called on this path.
    if (!prepareExecution())
        raiseFailure();
    if (!executeCommand(m_executeCommandPath, arguments)) {
        // Recovery may run tools through executeCommand, which overwrites both fields. They are
        // kept here and put back so that raiseFailure reports the original failure.
        const int authentication = m_authentificationResult;
        const Authorization::RunStatus status = m_lastRunStatus;
        if (authentication == RootAuthorization::errAuthorizationSuccess)
            recoverFailedExecution();
        m_authentificationResult = authentication;
        m_lastRunStatus = status;
        raiseFailure();
    }
    performAfterExecutionActions();
    m_wasCommandExecuted = true;
    return true;
}

bool RootCommand::unexecute()
{
    // The undo path is tested before unexecuteRuns is asked, so an override of that method takes
    // effect only when an undo path is set.
    if (!canUnexecute() || m_unexecuteCommandPath.isEmpty())
        return true;
    // A failed run leaves m_wasCommandExecuted set, so another call starts again from the first
    // run.
    if (!executeRuns(unexecuteRuns()))
        return false;
    m_wasCommandExecuted = false;
    performAfterUnexecutionActions();
    return true;
}

void RootCommand::raise(const QString& reason)
{
    throw KRException(QStringLiteral("Exception"), reason);
}

void RootCommand::raiseFailure()
{
    if (RootAuthorization::getInstance()->getForm() == RootAuthorization::ClientForm) {
        if (getAuthentificationFailed())
            raise(localizedText("KRAuthentificationFailed"));
        fillErrorMessage();
        raise(m_errorMessage);
    }
    SystemLog::write(LOG_ERR, QStringLiteral("m_authentificationResult=%1").arg(m_authentificationResult));
    // The cases need no break, since raise does not return.
    switch (m_authentificationResult) {
    case RootAuthorization::errAuthorizationCanceled:
        raise(localizedText("KRInstallationCancelledByUser"));
    case RootAuthorization::errAuthorizationDenied:
    case RootAuthorization::errAuthorizationInteractionNotAllowed:
        raise(localizedText("KRAuthentificationFailed"));
    case RootAuthorization::errAuthorizationToolExecuteFailure:
        raise(localizedText("KRAuthorizationLauncherMissingFormat", {QFile::decodeName(Authorization::launcherPath())}));
    case RootAuthorization::errAuthorizationInternal:
        raise(localizedText("KRAuthorizationServiceUnreachable"));
    default:
        fillErrorMessage();
        raise(m_errorMessage.isEmpty() ? toolFailure() : m_errorMessage);
    }
}

QString RootCommand::toolFailure() const
{
    // A failure is never silent: commands without a message of their own say which tool
    // failed and how.
    return localizedText("KRFailedToRunToolFormat", {m_executeCommandPath, m_lastRunStatus.description()});
}
