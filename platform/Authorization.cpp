/*
 * Runs tools as root through one long-lived child process. Authorization takes its mutex around
 * each use of its Runner and builds a ProcessRunner when none is set; authorize starts it, while
 * run only uses one that is already alive. ProcessRunner gives the child one end of a socket pair
 * as standard input and output, waits for its ready line, then sends one encoded request per run
 * and reads one answer line. Its m_socket and m_pid are both -1 whenever no child is held.
 */
#include "platform/Authorization.h"

#include "platform/AuthorizationProtocol.h"
#include "platform/ChildSpawn.h"
#include "platform/Paths.h"

#include <QFile>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace proto = AuthorizationProtocol;

// The detail goes in with the last arg(), so a "%1" in a tool's own words is not replaced. Code 1
// with detail "no file" gives "exited with status 1: no file".
QString Authorization::RunStatus::description() const
{
    switch (kind) {
    case Exited:
        return detail.isEmpty() ? QStringLiteral("exited with status %1").arg(code)
                                : QStringLiteral("exited with status %1: %2").arg(code).arg(QString::fromUtf8(detail));
    case Signaled:
        return detail.isEmpty() ? QStringLiteral("ended by signal %1").arg(code)
                                : QStringLiteral("ended by signal %1: %2").arg(code).arg(QString::fromUtf8(detail));
    case Refused:
        return QStringLiteral("refused: %1").arg(QString::fromUtf8(detail));
    case NotStarted:
        return QStringLiteral("not started: %1").arg(QString::fromUtf8(detail));
    case NotAuthorized:
        return QStringLiteral("not authorised");
    case RunnerLost:
        return QStringLiteral("the root runner ended");
    }
    return {};
}

Authorization::ProcessRunner::ProcessRunner(QByteArray runnerPath, QByteArray launcherPath)
    : m_runnerPath(std::move(runnerPath)), m_launcherPath(std::move(launcherPath))
{
}

Authorization::ProcessRunner::~ProcessRunner()
{
    stop();
}

Authorization::Result Authorization::ProcessRunner::start()
{
    // Ends an earlier child first; overwriting m_pid would leave that process unreaped.
    stop();
    // A launcher that is not there asks nobody: that is no failed authentication.
    if (!m_launcherPath.isEmpty() && ::access(m_launcherPath.constData(), X_OK) != 0)
        return LauncherMissing;
    int pair[2];
    // Both ends are close-on-exec, so the child gets only the copies made for descriptors 0 and 1.
    // With a copy of the parent's end it would never see end of file when the parent closes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return AuthenticationFailed;

    std::vector<char*> argv;
    if (!m_launcherPath.isEmpty())
        argv.push_back(m_launcherPath.data());
    argv.push_back(m_runnerPath.data());
    argv.push_back(nullptr);
    // The launcher's error stream is kept to tell why it failed. A file in memory rather than
    // a pipe: the runner inherits it, and must never block on it or die by it once nobody reads.
    const int errors = m_launcherPath.isEmpty() ? -1 : ::memfd_create("kavro-launcher-errors", MFD_CLOEXEC);
    pid_t pid = -1;
    // argv[0] is the launcher, or the runner itself without one. The parent must close pair[1]
    // straight after this: while it held that end, readLine would wait forever on a child that
    // died.
    const int error = ChildSpawn::start(&pid, argv.data(), environ, {{0, pair[1]}, {1, pair[1]}, {2, errors >= 0 ? errors : 2}});
    ::close(pair[1]);
    if (error != 0) {
        ::close(pair[0]);
        if (errors >= 0)
            ::close(errors);
        return AuthenticationFailed;
    }
    m_socket = pair[0];
    m_pid = pid;
    // Bytes left from an earlier child would be taken for the start of this one's first line.
    m_pending.clear();

    // Until the runner says it is ready, the launcher's status decides.
    QByteArray line;
    // Blocks while the launcher is still asking; end of file, an error or another first line
    // counts as not ready.
    if (readLine(&line) && line == QByteArray(proto::kReady.data(), qsizetype(proto::kReady.size()))) {
        if (errors >= 0)
            ::close(errors);
        return Authorized;
    }
    ::close(m_socket);
    m_socket = -1;
    int status = 0;
    // The socket is closed before this wait, so a child still reading its input sees end of file
    // instead of both sides waiting on each other.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    QByteArray said;
    if (errors >= 0) {
        said.resize(4096);
        // The child shares this file's offset and has moved it past what it wrote, hence the
        // explicit offset 0. Only the first 4096 bytes are kept.
        const ssize_t n = ::pread(errors, said.data(), size_t(said.size()), 0);
        said.resize(n > 0 ? n : 0);
        ::close(errors);
        // Still said where it would have gone without the file.
        if (!said.isEmpty() && ::write(2, said.constData(), size_t(said.size())) < 0) {
        }
    }
    return WIFEXITED(status) ? resultOfLauncherStatus(WEXITSTATUS(status), said) : AuthenticationFailed;
}

// Polls without blocking. Although const, it reaps a child that has ended and clears both fields,
// since a pid already waited for may later belong to another process.
bool Authorization::ProcessRunner::isAlive() const
{
    if (m_socket < 0)
        return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        auto* self = const_cast<ProcessRunner*>(this);
        ::close(self->m_socket);
        self->m_socket = -1;
        self->m_pid = -1;
        return false;
    }
    return true;
}

// Hands out one line without its newline and keeps what follows for the next call: "ready\nexi"
// gives "ready" and leaves "exi" in m_pending. False on end of file, a receive error or an
// overlong line.
bool Authorization::ProcessRunner::readLine(QByteArray* line)
{
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n');
        if (end >= 0) {
            *line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            return true;
        }
        // Checked only while no newline is buffered, so m_pending holds at most 1024 + 256 = 1280
        // bytes.
        if (m_pending.size() > qsizetype(proto::kMaxAnswerBytes))
            return false;
        char buffer[256];
        const ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        m_pending.append(buffer, n);
    }
}

// Sends one request and blocks until its answer line arrives. Callers must not overlap, as answers
// carry nothing that ties them to a request.
Authorization::RunStatus Authorization::ProcessRunner::run(const QByteArray& tool, const QList<QByteArray>& arguments)
{
    RunStatus result;
    if (!isAlive())
        return result;
    std::vector<std::string> fields;
    fields.emplace_back(tool.constData(), size_t(tool.size()));
    for (const QByteArray& argument : arguments)
        fields.emplace_back(argument.constData(), size_t(argument.size()));
    // For "/usr/bin/rm" with the argument "a" the body is 4 + (4 + 11) + (4 + 1) = 24 bytes, and
    // the request 28 with its length prefix.
    const std::string request = proto::encodeRequest(fields);
    size_t sent = 0;
    while (sent < request.size()) {
        // A send may take only part of the request, so the loop goes on from sent. MSG_NOSIGNAL
        // turns a vanished runner into an error instead of a SIGPIPE that could end this process.
        const ssize_t n = ::send(m_socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    QByteArray line;
    if (sent < request.size() || !readLine(&line)) {
        // After a partial request or a missing answer the stream is out of step, and a late answer
        // could pass for the next request's.
        stop();
        result.kind = RunStatus::RunnerLost;
        return result;
    }
    // "exited 1 no such file" splits into kind "exited", code 1 and said "no such file". An
    // "exited" without a number falls through to the last branch.
    const qsizetype space = line.indexOf(' ');
    const QByteArray kind = space < 0 ? line : line.left(space);
    const QByteArray detail = space < 0 ? QByteArray() : line.mid(space + 1);
    const auto is = [&kind](std::string_view word) {
        return kind == QByteArray(word.data(), qsizetype(word.size()));
    };
    // A status or signal number, then what the tool said, if anything.
    const qsizetype numberEnd = detail.indexOf(' ');
    bool numeric = false;
    const int code = (numberEnd < 0 ? detail : detail.left(numberEnd)).toInt(&numeric);
    const QByteArray said = numberEnd < 0 ? QByteArray() : detail.mid(numberEnd + 1);
    if (is(proto::kExited) && numeric) {
        result.kind = RunStatus::Exited;
        result.code = code;
        result.detail = said;
    } else if (is(proto::kSignaled) && numeric) {
        result.kind = RunStatus::Signaled;
        result.code = code;
        result.detail = said;
    } else if (is(proto::kRefused)) {
        result.kind = RunStatus::Refused;
        result.detail = detail;
    } else if (is(proto::kFailed)) {
        result.kind = RunStatus::NotStarted;
        result.detail = detail;
    } else {
        // Not the runner speaking: stop listening to it.
        stop();
        result.kind = RunStatus::RunnerLost;
    }
    return result;
}

// Closes the socket before reaping, so the child sees end of file, then blocks until it has ended.
// Calling it again does nothing.
void Authorization::ProcessRunner::stop()
{
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    reap();
}

void Authorization::ProcessRunner::reap()
{
    if (m_pid > 0) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
}

Authorization* Authorization::getInstance()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static Authorization* const instance = new Authorization();
    return instance;
}

// The caller must hold m_mutex, since this may create m_runner. A process with effective uid 0
// gets an empty launcher path and so starts the runner directly.
Authorization::Runner& Authorization::runner()
{
    if (!m_runner) {
        m_runner = std::make_unique<ProcessRunner>(QFile::encodeName(Paths::location(Paths::RootRunnerFile)),
                                                   ::geteuid() == 0 ? QByteArray() : launcherPath());
    }
    return *m_runner;
}

Authorization::Result Authorization::authorize()
{
    // Held through the whole start, so a second thread calling meanwhile waits, then finds the
    // runner alive instead of starting another. The other methods that lock wait as well.
    QMutexLocker locker(&m_mutex);
    if (runner().isAlive())
        return Authorized;
    return runner().start();
}

bool Authorization::isAuthorized() const
{
    QMutexLocker locker(&m_mutex);
    // Reads m_runner itself, so that asking does not create a runner.
    return m_runner && m_runner->isAlive();
}

Authorization::RunStatus Authorization::run(const QByteArray& tool, const QList<QByteArray>& arguments)
{
    // Keeps one request and its answer together when several threads run tools.
    QMutexLocker locker(&m_mutex);
    if (!runner().isAlive())
        return {};
    return runner().run(tool, arguments);
}

void Authorization::deauthorize()
{
    QMutexLocker locker(&m_mutex);
    // The stopped Runner object is kept, and the next authorize starts it again.
    if (m_runner)
        m_runner->stop();
}

void Authorization::setRunner(std::unique_ptr<Runner> runner)
{
    QMutexLocker locker(&m_mutex);
    if (m_runner)
        m_runner->stop();
    // Takes ownership; after null, runner() builds the default on its next call.
    m_runner = std::move(runner);
}

QByteArray Authorization::launcherPath()
{
    return QFile::encodeName(Paths::machinePath(QString::fromLatin1(kLauncher)));
}

bool Authorization::isAllowedTool(const QByteArray& path)
{
    return proto::isAllowedTool(std::string_view(path.constData(), size_t(path.size())));
}

// Status 126 wins whatever was written. Status 127 with "Error getting authority" gives
// AuthorityUnreachable, and 127 with no text AuthenticationFailed.
Authorization::Result Authorization::resultOfLauncherStatus(int exitStatus, const QByteArray& errors)
{
    if (exitStatus == kLauncherCancelledStatus)
        return CancelledByUser;
    // pkexec's words when it has no system bus or polkit does not answer on it.
    if (errors.contains("Error getting authority") || errors.contains("Error checking for authorization"))
        return AuthorityUnreachable;
    return AuthenticationFailed;
}
