#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>

// A program a test runs as its child, never through a shell. Started with fork and exec
// rather than QProcess: Qt runs a new child in the parent's memory until it executes the
// program, which the thread sanitizer cannot follow (the starting thread's later locking
// goes unseen and its hand-offs show as races). Waits take plain milliseconds; callers
// widen them with testBudget where a slow build needs it.
class ChildProcess {
public:
    // Whether a program at this path can be executed by a dropped user: every folder above it
    // must be searchable by others (a build in a private 0700 folder is not).
    static bool reachableByOtherUsers(const QString& path)
    {
        QByteArray folder = path.toLocal8Bit();
        while (folder.lastIndexOf('/') > 0) {
            folder.truncate(folder.lastIndexOf('/'));
            struct stat info {};
            if (::stat(folder.constData(), &info) != 0 || !(info.st_mode & S_IXOTH))
                return false;
        }
        return true;
    }

    enum class Stream {
        Read,    // through a pipe the test reads
        Inherit, // the test's own
        Discard, // /dev/null
    };
    struct Options {
        // Set on top of the test's own environment at the start; a null value removes the
        // variable.
        QMap<QByteArray, QByteArray> environment;
        // Where it starts; the test's own folder when empty.
        QString workingFolder;
        // The child drops to this user (and group) before it executes the program.
        std::optional<uid_t> dropUid;
        // The child's soft limit of open files, when given (never above the hard one).
        std::optional<rlim_t> openFileLimit;
        Stream output = Stream::Read;
        Stream errors = Stream::Inherit;
        // A pipe to its standard input, open until closeInput() or the end, as QProcess gives
        // one: programs that serve until their input closes rely on it. Else /dev/null.
        bool input = true;
        // Killed when the test process ends, even by a crash or a sanitizer's halt: a daemon
        // left behind would hold the test's output open and ctest would wait for its timeout.
        // The thread that starts it must outlive it (the kernel watches the forking thread).
        bool killedWithTheTest = false;
    };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Answers once the program runs; false when it cannot be found, executed or set up.
    bool start(const QString& program, const QStringList& arguments, const Options& options);
    bool start(const QString& program, const QStringList& arguments = {});
    // Runs the program to its end and answers its exit status (-1 when it did not end in
    // time, was killed by a signal or did not start); its output into *output when given.
    static int run(const QString& program, const QStringList& arguments, int milliseconds,
                   QByteArray* output = nullptr);

    QString program() const { return m_program; }
    qint64 pid() const { return m_pid; }
    bool isRunning();

    // The next line of its standard output without the line end; a null array once the
    // output has ended or the time is up.
    QByteArray readLine(int milliseconds);
    // What it wrote to its standard output so far, without waiting.
    QByteArray readAvailable();
    // Its standard error read so far (Stream::Read), without waiting.
    QByteArray readErrors();
    // Writes to its standard input; false when it cannot take it all.
    bool write(const QByteArray& data);
    void closeInput();

    // Sends the signal while it runs.
    bool signal(int signalNumber);
    // Waits for its end, reading its output meanwhile; true once it has ended.
    bool waitForExit(int milliseconds);
    // SIGTERM, then SIGKILL when it has not ended within the time.
    void terminate(int milliseconds = 5000);
    // Its exit status once it has ended by itself; nullopt when a signal ended it.
    std::optional<int> exitCode() const { return m_exitCode; }
    // The signal that ended it, else 0.
    int exitSignal() const { return m_exitSignal; }

private:
    // Reads what is there on the output and error pipes, waiting up to the time for any.
    void pump(int milliseconds);
    void reap(bool wait);
    void closeStreams();

    QString m_program;
    pid_t m_pid = -1;
    bool m_ended = false;
    std::optional<int> m_exitCode;
    int m_exitSignal = 0;
    int m_input = -1;
    int m_output = -1;
    int m_errors = -1;
    QByteArray m_outputBuffer;
    QByteArray m_errorBuffer;
};
