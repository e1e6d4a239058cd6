#include "monitor/core/KRMonitorShutdown.h"

#include "core/util/KRException.h"
#include "core/util/KRLog.h"

#include <QList>
#include <mutex>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

KR_DEFINE_LOGGER("KRMonitorShutdown")

namespace {

volatile sig_atomic_t g_requested = 0;
int g_pipe[2] = {-1, -1};

struct Handler {
    int token;
    QString name;
    std::function<void()> run;
};

std::mutex g_handlersLock;
QList<Handler> g_handlers;
int g_nextToken = 1;

void onSigterm(int)
{
    KRMonitorShutdown::requestFromSignal();
}

}

bool KRMonitorShutdown::installSignalHandler()
{
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onSigterm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0;
}

bool KRMonitorShutdown::isRequested()
{
    return g_requested != 0;
}

int KRMonitorShutdown::wakeDescriptor()
{
    return g_pipe[0];
}

void KRMonitorShutdown::requestFromSignal()
{
    const int savedErrno = errno;
    g_requested = 1;
    if (g_pipe[1] >= 0) {
        const char byte = 1;
        // A full pipe already wakes the reader.
        (void)!write(g_pipe[1], &byte, 1);
    }
    errno = savedErrno;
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
