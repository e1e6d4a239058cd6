#include "client/shell/KRClientInstance.h"

#include "client/shell/KavroMainController.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/RunLoop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <memory>
#include <optional>
#include <unistd.h>

KR_DEFINE_LOGGER("KRClientInstance")

namespace {
// How long a start waits for a running client: one that holds the name but has not yet
// bound its socket, or is busy (the setup wizard's start blocks it for 2 s).
constexpr int kHandOverMilliseconds = 15000;
constexpr int kRetryMilliseconds = 50;

bool isOption(const QString& argument)
{
    return argument.isEmpty() || argument.startsWith(QLatin1Char('-'));
}

// The running client may not share this start's folder: a path goes over whole.
QString absoluteArgument(const QString& argument)
{
    return isOption(argument) ? argument : QDir::current().absoluteFilePath(argument);
}
}

QString KRClientInstance::connectionName()
{
    return kKavroClientConnectionName + QString::number(::getuid());
}

QStringList KRClientInstance::foldersIn(const QStringList& arguments)
{
    QStringList folders;
    for (const QString& argument : arguments)
        if (!isOption(argument))
            folders.append(absoluteArgument(argument));
    return folders;
}

KRClientInstance::Start KRClientInstance::claim(const QStringList& arguments)
{
    const QString name = connectionName();
    QStringList handed;
    for (const QString& argument : arguments)
        handed.append(absoluteArgument(argument));
    QDeadlineTimer deadline(kHandOverMilliseconds);
    for (;;) {
        QString error;
        bool taken = false;
        if (const std::shared_ptr<Connection> connection =
                Connection::registerName(name, Connection::Scope::Socket, &error, &taken)) {
            connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
            // Requests are served on the main thread, once its event loop runs; both live as
            // long as the process.
            static std::shared_ptr<Connection> served;
            served = connection;
            connection->setRootObject<KRClientLaunchProtocol>(std::make_shared<KRClientInstance>());
            return Start::First;
        }
        if (!taken) {
            KR_LOG_ERROR(QStringLiteral("Cannot serve %1 (%2): a later start of Kavro opens another window.")
                             .arg(name, error));
            return Start::First;
        }
        if (const std::optional<bool> handedOver = handOver(handed))
            return *handedOver ? Start::HandedOver : Start::Failed;
        if (deadline.hasExpired()) {
            KR_LOG_ERROR(QStringLiteral("Kavro runs for this user but cannot be reached on %1.").arg(name));
            return Start::Failed;
        }
        QThread::msleep(kRetryMilliseconds);
    }
}

std::optional<bool> KRClientInstance::handOver(const QStringList& arguments)
{
    const std::shared_ptr<Connection> connection = Connection::connectionWithRegisteredName(connectionName());
    if (!connection)
        return std::nullopt;
    connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    connection->setRequestTimeout(kHandOverMilliseconds / 1000.0);
    connection->setReplyTimeout(kHandOverMilliseconds / 1000.0);
    try {
        connection->rootProxy<KRClientLaunchProtocol>()->openWithArguments(arguments);
    } catch (const KRException& exception) {
        // A client that ended meanwhile leaves the name to this start.
        if (exception.name() == QLatin1String("NSObjectInaccessibleException"))
            return std::nullopt;
        KR_LOG_ERROR(QStringLiteral("The running Kavro did not take this start's arguments: %1: %2")
                         .arg(exception.name(), exception.reason()));
        return false;
    }
    KR_LOG_INFO(QStringLiteral("Kavro already runs for this user: handed it the arguments %1.")
                    .arg(arguments.join(QLatin1Char(' '))));
    connection->invalidate();
    return true;
}

void KRClientInstance::openWithArguments(const QStringList& arguments)
{
    // Answered at once; the client acts from its event loop, so that a panel it opens does
    // not keep the other start waiting. The other start made its folders absolute: one that
    // is not would be taken against this client's folder, and is left out.
    QStringList folders;
    for (const QString& argument : arguments) {
        if (isOption(argument))
            continue;
        if (QDir::isAbsolutePath(argument))
            folders.append(QDir::cleanPath(argument));
        else
            KR_LOG_ERROR(QStringLiteral("A later start of Kavro handed a folder that is not absolute: %1").arg(argument));
    }
    KavroMainController* controller = KavroMainController::getInstance();
    RunLoop::perform(controller, [controller, folders] { controller->applicationLaunchedAgain(folders); });
}
