#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <sys/types.h>

#include <memory>

// Running single tools as root. A process's first privileged run starts the root runner
// (Paths::RootRunnerFile) through pkexec, or directly when the process is root; the runner
// then serves every later run, so an administrator authenticates at most once per process.
// "Authorised" means "the runner is alive". Tests put a recording runner in its place.
class Authorization {
public:
    enum Result {
        Authorized,
        CancelledByUser,      // pkexec ended with 126: the dialog was dismissed
        AuthenticationFailed, // anything else before the runner was ready
        LauncherMissing,      // the launcher (pkexec) is not there to ask anybody
        AuthorityUnreachable, // the launcher could not reach the authorisation service (polkit)
    };

    // The outcome of one tool run.
    struct RunStatus {
        enum Kind {
            Exited,        // code: the tool's exit status
            Signaled,      // code: the signal that ended the tool
            Refused,       // the runner refused the request (detail says why)
            NotStarted,    // the runner could not start the tool (detail says why)
            NotAuthorized, // no runner
            RunnerLost,    // the runner ended while the request was under way
        };
        Kind kind = NotAuthorized;
        int code = 0;
        // Why, for a refusal or a failed start; what the tool said on its error stream, for
        // a status or a signal.
        QByteArray detail;

        bool succeeded() const { return kind == Exited && code == 0; }
        QString description() const;
        bool operator==(const RunStatus&) const = default;
    };

    // One way of running tools as root.
    class Runner {
    public:
        virtual ~Runner() = default;
        virtual Result start() = 0;
        virtual bool isAlive() const = 0;
        virtual RunStatus run(const QByteArray& tool, const QList<QByteArray>& arguments) = 0;
        virtual void stop() = 0;
    };

    // The root runner program, started through a launcher (pkexec) or directly (an empty
    // launcher), and spoken to over a socket pair as its standard input and output.
    class ProcessRunner : public Runner {
    public:
        ProcessRunner(QByteArray runnerPath, QByteArray launcherPath);
        ~ProcessRunner() override;
        Result start() override;
        bool isAlive() const override;
        RunStatus run(const QByteArray& tool, const QList<QByteArray>& arguments) override;
        void stop() override;
        pid_t pid() const { return m_pid; }

    private:
        bool readLine(QByteArray* line);
        void reap();

        QByteArray m_runnerPath;
        QByteArray m_launcherPath;
        int m_socket = -1;
        pid_t m_pid = -1;
        QByteArray m_pending;
    };

    static constexpr const char* kLauncher = "/usr/bin/pkexec";
    // The launcher as this machine has it (under KAVRO_ROOT in tests).
    static QByteArray launcherPath();
    // pkexec's status when the user dismissed its dialog.
    static constexpr int kLauncherCancelledStatus = 126;

    static Authorization* getInstance();

    // Starts the runner when none is alive: the one place where a password is asked for.
    Result authorize();
    bool isAuthorized() const;
    // Runs the tool when authorised (NotAuthorized otherwise; nothing is asked for here).
    RunStatus run(const QByteArray& tool, const QList<QByteArray>& arguments);
    // Ends the runner; the next authorize asks again.
    void deauthorize();

    // Replaces the runner (tests give a recording one); null restores the default.
    void setRunner(std::unique_ptr<Runner> runner);

    // Debian's tools that the runner starts; the product's own executables come on top.
    static bool isAllowedTool(const QByteArray& path);
    // The launcher's exit status, with what it wrote on its error stream: pkexec ends with
    // 127 both when the administrator was refused and when it could not ask polkit at all,
    // which only its message tells apart.
    static Result resultOfLauncherStatus(int exitStatus, const QByteArray& errors = {});

private:
    Authorization() = default;
    Runner& runner();

    mutable QMutex m_mutex;
    std::unique_ptr<Runner> m_runner;
};
