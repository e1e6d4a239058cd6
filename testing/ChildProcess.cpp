/*
 * Runs a program through fork and execve and follows it by pid until waitpid() collects it.
 * start() prepares everything in the parent, forks, then waits on a close-on-exec status pipe
 * until the child has become the program or reported an errno. From then on pump() moves pipe data
 * into two buffers that the read methods empty, while reap() records the end once; isRunning(),
 * signal() and the waits all go through it. Nothing here locks, so calls on one object must not
 * overlap.
 */
#include "testing/ChildProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

extern char** environ;

namespace {

// An end that was never made stays -1, which closeDescriptor() skips. Nothing is closed on
// destruction: start() either closes the ends or hands them to the members.
struct Pipe {
    int read = -1;
    int write = -1;
    bool make()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        read = ends[0];
        write = ends[1];
        return true;
    }
};

// Resets the caller's variable to -1, so a second call cannot close a number that has meanwhile
// gone to another file.
void closeDescriptor(int& descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

// The pointers reach into the byte arrays, so the vector passed in must outlive the result and
// stay unchanged. The final null marks the end of the list for execve().
std::vector<char*> pointersTo(std::vector<QByteArray>& texts)
{
    std::vector<char*> pointers;
    for (QByteArray& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The test's environment with the options' entries set over it.
std::vector<QByteArray> environmentWith(const QMap<QByteArray, QByteArray>& entries)
{
    std::vector<QByteArray> environment;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        // Every variable named in the entries is left out here, so no name appears twice. With
        // FOO=1 inherited, an entry of "2" leaves only FOO=2, an empty value leaves "FOO=", and a
        // null value leaves nothing.
        if (!entries.contains(text.left(text.indexOf('='))))
            environment.push_back(text);
    }
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (!it.value().isNull())
            environment.push_back(it.key() + '=' + it.value());
    }
    return environment;
}

}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && !m_ended) {
        ::kill(m_pid, SIGKILL);
        reap(true);
    }
    closeStreams();
}

bool ChildProcess::start(const QString& program, const QStringList& arguments, const Options& options)
{
    m_program = program;
    // Only a name without a slash is searched for in PATH. A path is taken as given, and a missing
    // file then shows up as a failed exec.
    const QString path = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return false;
    std::vector<QByteArray> argumentTexts{QFile::encodeName(path)};
    for (const QString& argument : arguments)
        argumentTexts.push_back(QFile::encodeName(argument));
    std::vector<QByteArray> environmentTexts = environmentWith(options.environment);
    const std::vector<char*> argv = pointersTo(argumentTexts);
    const std::vector<char*> envp = pointersTo(environmentTexts);
    const QByteArray workingFolder = QFile::encodeName(options.workingFolder);

    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    Pipe input;
    Pipe output;
    Pipe errors;
    const bool made = nothing >= 0 && (!options.input || input.make()) &&
                      (options.output != Stream::Read || output.make()) &&
                      (options.errors != Stream::Read || errors.make());
    // Here -1 means Inherit: the child skips the dup2() and keeps the descriptor it got from the
    // test.
    auto childEnd = [&](Stream stream, const Pipe& pipe) {
        return stream == Stream::Read ? pipe.write : stream == Stream::Discard ? nothing : -1;
    };
    const int inputEnd = options.input ? input.read : nothing;
    const int outputEnd = childEnd(options.output, output);
    const int errorEnd = childEnd(options.errors, errors);
    // Closed by a successful exec; a failing child writes its errno there first.
    Pipe execStatus;
    // Everything the child needs is worked out before the fork.
    const bool dropUid = options.dropUid.has_value();
    const uid_t uid = options.dropUid.value_or(0);
    rlimit openFiles {};
    const bool limitFiles = options.openFileLimit.has_value() && ::getrlimit(RLIMIT_NOFILE, &openFiles) == 0;
    // With a hard limit of 4096, a request of 64 gives 64 and a request of 10000 gives 4096.
    if (limitFiles)
        openFiles.rlim_cur = std::min(openFiles.rlim_max, *options.openFileLimit);
    const char* folder = workingFolder.isEmpty() ? nullptr : workingFolder.constData();
    char* const* argumentList = argv.data();
    char* const* environmentList = envp.data();
    const bool killedWithTheTest = options.killedWithTheTest;
    // Taken before the fork for the child's getppid() check: if the test died before prctl() took
    // effect, no death signal would come, and the changed parent is the only sign.
    const pid_t parent = ::getpid();
    const int statusEnd = execStatus.make() ? execStatus.write : -1;
    const pid_t child = made && statusEnd >= 0 ? ::fork() : -1;
    // The first step that fails skips execve(). Groups are dropped before the user, because
    // setresuid() gives up the privilege that setgroups() and setresgid() need.
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (::dup2(inputEnd, STDIN_FILENO) >= 0 && (outputEnd < 0 || ::dup2(outputEnd, STDOUT_FILENO) >= 0) &&
            (errorEnd < 0 || ::dup2(errorEnd, STDERR_FILENO) >= 0) && (!folder || ::chdir(folder) == 0) &&
            (!limitFiles || ::setrlimit(RLIMIT_NOFILE, &openFiles) == 0) &&
            (!killedWithTheTest || (::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent)) &&
            (!dropUid ||
             (::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0)))
            ::execve(argumentList[0], argumentList, environmentList);
        // Reached only on failure, as a successful execve() does not return. _exit() leaves out
        // the exit handlers and the stdio buffers copied from the test.
        const int error = errno;
        [[maybe_unused]] const ssize_t ignored = ::write(statusEnd, &error, sizeof error);
        ::_exit(127);
    }
    // The parent must give up the child's ends: while it held output.write, its reads would never
    // see the end of the output, and with execStatus.write open the read below would never return
    // after a successful exec.
    for (int descriptor : {nothing, input.read, output.write, errors.write, execStatus.write})
        closeDescriptor(descriptor);
    // Like QProcess, answers once the program runs: by then it has its own name.
    int error = 0;
    ssize_t got;
    do {
        got = child > 0 ? ::read(execStatus.read, &error, sizeof error) : 0;
    } while (got < 0 && errno == EINTR);
    closeDescriptor(execStatus.read);
    // Taken over even after a failure, so that closeStreams() can close whatever was opened.
    m_input = input.write;
    m_output = output.read;
    m_errors = errors.read;
    m_outputBuffer.clear();
    m_errorBuffer.clear();
    m_ended = false;
    m_exitCode.reset();
    m_exitSignal = 0;
    if (child < 0) {
        closeStreams();
        return false;
    }
    m_pid = child;
    // Any byte on the status pipe means that the program never started. The child is already on
    // its way to _exit(), so the blocking reap() is short and leaves no zombie.
    if (got > 0) {
        reap(true);
        closeStreams();
        return false;
    }
    return true;
}

bool ChildProcess::start(const QString& program, const QStringList& arguments)
{
    return start(program, arguments, Options());
}

int ChildProcess::run(const QString& program, const QStringList& arguments, int milliseconds, QByteArray* output)
{
    ChildProcess process;
    Options options;
    options.output = output ? Stream::Read : Stream::Inherit;
    if (!process.start(program, arguments, options))
        return -1;
    // On a timeout, the destructor of process kills and collects the program as this returns.
    if (!process.waitForExit(milliseconds))
        return -1;
    if (output)
        *output = process.readAvailable();
    return process.exitCode().value_or(-1);
}

bool ChildProcess::isRunning()
{
    reap(false);
    return m_pid > 0 && !m_ended;
}

void ChildProcess::pump(int milliseconds)
{
    pollfd streams[2];
    nfds_t count = 0;
    for (int descriptor : {m_output, m_errors}) {
        if (descriptor >= 0)
            streams[count++] = {descriptor, POLLIN, 0};
    }
    if (count == 0) {
        // With no stream left to poll, the time is slept away, which keeps the loop in
        // waitForExit() from spinning.
        if (milliseconds > 0)
            ::usleep(useconds_t(milliseconds) * 1000);
        return;
    }
    if (::poll(streams, count, milliseconds) <= 0)
        return;
    for (nfds_t i = 0; i < count; ++i) {
        // A hang-up is reported without being asked for. The reads then take what is left in the
        // pipe and finally get 0, which closes the stream.
        if (!streams[i].revents)
            continue;
        const bool isOutput = streams[i].fd == m_output;
        char chunk[4096];
        const ssize_t n = ::read(streams[i].fd, chunk, sizeof chunk);
        if (n > 0)
            (isOutput ? m_outputBuffer : m_errorBuffer).append(chunk, n);
        else if (n == 0 || errno != EINTR)
            closeDescriptor(isOutput ? m_output : m_errors);
    }
}

QByteArray ChildProcess::readLine(int milliseconds)
{
    // A time of -1 never expires; remainingTime() is then -1 as well, which poll() takes as no
    // limit.
    QDeadlineTimer deadline(milliseconds);
    for (;;) {
        // The buffer comes before the clock, so a line already received is returned even with a
        // time of 0. From "a\nb" this takes "a" and keeps "b", which stays for readAvailable() if
        // no line end follows.
        const qsizetype end = m_outputBuffer.indexOf('\n');
        if (end >= 0) {
            QByteArray line = m_outputBuffer.left(end);
            m_outputBuffer.remove(0, end + 1);
            return line;
        }
        if (m_output < 0 || deadline.hasExpired())
            return {};
        pump(int(deadline.remainingTime()));
    }
}

QByteArray ChildProcess::readAvailable()
{
    // Repeats until a round adds nothing, as pump() reads at most 4096 bytes per stream. The -1
    // equals no size, so at least one round runs.
    for (qsizetype before = -1; m_output >= 0 && before != m_outputBuffer.size();) {
        before = m_outputBuffer.size();
        pump(0);
    }
    return std::exchange(m_outputBuffer, {});
}

QByteArray ChildProcess::readErrors()
{
    // pump() serves both pipes, so standard output arriving meanwhile lands in its own buffer and
    // is not lost.
    for (qsizetype before = -1; m_errors >= 0 && before != m_errorBuffer.size();) {
        before = m_errorBuffer.size();
        pump(0);
    }
    return std::exchange(m_errorBuffer, {});
}

bool ChildProcess::write(const QByteArray& data)
{
    // A program that has already ended (one that refuses to start) leaves a closed pipe: the
    // write fails with EPIPE, and the signal it raises is taken here rather than ending the test.
    sigset_t pipeSignal;
    sigset_t before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // Blocked for this thread alone: the kernel directs SIGPIPE at the writing thread, where it
    // stays pending until sigtimedwait() takes it.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    bool written = true;
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = m_input < 0 ? -1 : ::write(m_input, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            break;
        }
        // A pipe may take only part of the data: if 60 of 100 bytes went, the next round offers
        // the 40 from offset 60.
        done += n;
    }
    if (!written && errno == EPIPE) {
        // A zero time only checks for a pending signal. It must be taken before the old mask
        // returns, which would deliver it.
        const timespec none{};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return written;
}

void ChildProcess::closeInput()
{
    closeDescriptor(m_input);
}

bool ChildProcess::signal(int signalNumber)
{
    // Never once it has been reaped: its number may belong to another process by then.
    return isRunning() && ::kill(m_pid, signalNumber) == 0;
}

bool ChildProcess::waitForExit(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (isRunning()) {
        if (deadline.hasExpired())
            return false;
        // Its output is taken meanwhile, so that it never blocks on a full pipe.
        pump(int(std::min<qint64>(deadline.remainingTime(), 10)));
    }
    // Without a started program the loop ends at once, and m_pid, still -1, makes the answer
    // false.
    return m_pid > 0;
}

void ChildProcess::terminate(int milliseconds)
{
    // signal() is false for a program already gone, which ends the chain. The time is granted
    // twice, so the default can take up to 10 seconds in all.
    if (signal(SIGTERM) && !waitForExit(milliseconds) && signal(SIGKILL))
        waitForExit(milliseconds);
}

void ChildProcess::reap(bool wait)
{
    if (m_pid <= 0 || m_ended)
        return;
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(m_pid, &status, wait ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    // Only WNOHANG gives 0, and it means that the child still runs.
    if (done == 0)
        return;
    // Also set when waitpid() fails, for example because the child was collected elsewhere: the
    // result stays unknown, but no caller waits for it forever.
    m_ended = true;
    if (done == m_pid && WIFEXITED(status))
        m_exitCode = WEXITSTATUS(status);
    else if (done == m_pid && WIFSIGNALED(status))
        m_exitSignal = WTERMSIG(status);
}

void ChildProcess::closeStreams()
{
    closeDescriptor(m_input);
    closeDescriptor(m_output);
    closeDescriptor(m_errors);
}
