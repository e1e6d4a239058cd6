#pragma once

#include "platform/Authorization.h"

#include <functional>
#include <ostream>

// A runner for tests: records every run instead of running anything as root. Its start
// answers a chosen result; each run answers what the test's handler says (success when
// there is none). Give it to Authorization::setRunner and keep a pointer to read it back.
class AuthorizationRecordingRunner : public Authorization::Runner {
public:
    struct Run {
        QByteArray tool;
        QList<QByteArray> arguments;
        bool operator==(const Run&) const = default;
    };
    using Handler = std::function<Authorization::RunStatus(const Run&)>;

    Authorization::Result start() override
    {
        ++m_starts;
        m_alive = m_startResult == Authorization::Authorized;
        return m_startResult;
    }
    bool isAlive() const override { return m_alive; }
    Authorization::RunStatus run(const QByteArray& tool, const QList<QByteArray>& arguments) override
    {
        const Run run{tool, arguments};
        m_runs.append(run);
        if (m_handler)
            return m_handler(run);
        return exited(0);
    }
    void stop() override { m_alive = false; }

    void setStartResult(Authorization::Result result) { m_startResult = result; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    int starts() const { return m_starts; }
    const QList<Run>& runs() const { return m_runs; }
    void clearRuns() { m_runs.clear(); }

    static Authorization::RunStatus exited(int code)
    {
        Authorization::RunStatus status;
        status.kind = Authorization::RunStatus::Exited;
        status.code = code;
        return status;
    }

private:
    Authorization::Result m_startResult = Authorization::Authorized;
    Handler m_handler;
    bool m_alive = false;
    int m_starts = 0;
    QList<Run> m_runs;
};

// Readable run statuses in test failures.
inline void PrintTo(const Authorization::RunStatus& status, std::ostream* os)
{
    *os << status.description().toStdString();
}
