/*
 * Keeps a mutex-guarded list of named clean-up callbacks and runs it backwards when the daemon
 * ends, while the signal side is passed straight on to TerminationSignal. Adding a callback hands
 * out a token, and removing it needs that token.
 */
#include "monitor/core/KRMonitorShutdown.h"

#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/TerminationSignal.h"

#include <QList>
#include <mutex>

KR_DEFINE_LOGGER("KRMonitorShutdown")

namespace {

struct Handler {
    int token;
    QString name;
    std::function<void()> run;
};

std::mutex g_handlersLock;
QList<Handler> g_handlers;
int g_nextToken = 1;

} // namespace

bool KRMonitorShutdown::installSignalHandler()
{
    return TerminationSignal::install();
}

bool KRMonitorShutdown::isRequested()
{
    return TerminationSignal::isRequested();
}

int KRMonitorShutdown::wakeDescriptor()
{
    return TerminationSignal::wakeDescriptor();
}

void KRMonitorShutdown::requestFromSignal()
{
    TerminationSignal::request();
}

int KRMonitorShutdown::addHandler(const QString& name, std::function<void()> handler)
{
    std::unique_lock locker(g_handlersLock);
    const int token = g_nextToken++;
    g_handlers.append(Handler{token, name, std::move(handler)});
    return token;
}

void KRMonitorShutdown::removeHandler(int token)
{
    std::unique_lock locker(g_handlersLock);
    g_handlers.removeIf([token](const Handler& h) { return h.token == token; });
}

void KRMonitorShutdown::runHandlers()
{
    QList<Handler> handlers;
    {
        // The list is moved out under the lock and run without it, so a handler may call
        // addHandler or removeHandler without deadlocking. Removing a token after the swap no
        // longer stops its handler.
        std::unique_lock locker(g_handlersLock);
        handlers.swap(g_handlers);
    }
    for (auto it = handlers.crbegin(); it != handlers.crend(); ++it) {
        KR_LOG_INFO(QStringLiteral("Shutting down: %1").arg(it->name));
        try {
            it->run();
        } catch (const KRException& e) {
            KR_LOG_EXCEPTION(e);
        }
    }
}
