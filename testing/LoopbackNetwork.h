#pragma once

#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"

#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The calling thread in a network namespace of its own (needs root): the loopback
// interface carries multicast, and a veth pair without a peer gives it a primary address,
// so the programs it starts see a network that is up, discover each other there and reach
// nothing else. The thread returns to its namespace at the end.
class LoopbackNetwork {
public:
    bool enter(QString* reason)
    {
        m_original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_original < 0 || ::unshare(CLONE_NEWNET) != 0) {
            *reason = QStringLiteral("no network namespace: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        return configure(reason);
    }

    // The same set-up of the namespace the thread is in, where that namespace is already the
    // test's own (a container with a private network).
    static bool configure(QString* reason)
    {
        for (const QStringList& arguments :
             {QStringList{"link", "set", "lo", "up", "multicast", "on"},
              QStringList{"route", "add", "224.0.0.0/4", "dev", "lo"},
              // A primary address, so that the network counts as up.
              QStringList{"link", "add", "kavro0", "type", "veth", "peer", "name", "kavro1"},
              QStringList{"addr", "add", "10.99.0.1/24", "dev", "kavro0"},
              QStringList{"link", "set", "kavro0", "up"},
              QStringList{"link", "set", "kavro1", "up"}}) {
            if (ChildProcess::run(QStringLiteral("ip"), arguments, testBudget(10000)) != 0) {
                *reason = QStringLiteral("ip %1 failed").arg(arguments.join(QLatin1Char(' ')));
                return false;
            }
        }
        return true;
    }
    ~LoopbackNetwork()
    {
        if (m_original >= 0) {
            ::setns(m_original, CLONE_NEWNET);
            ::close(m_original);
        }
    }

private:
    int m_original = -1;
};
