#pragma once

// Fixtures of the inter-process tests: the peer process, a raw socket client, a log
// capture and event-loop waits.

#include "platform/ipc/IpcRuntime.h"
#include "platform/ipc/PortMessage.h"
#include "platform/ipc/UnixSocket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QtEndian>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/simplelayout.h>

#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"

#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <functional>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <vector>

#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// A throwaway user id for peers that must not be root.
constexpr uid_t kTestUid = 4242;

// The test root must be reachable by a peer that runs as another user, who also gets
// a runtime folder of its own (as the login manager would make it).
inline void openTestRootTo(uid_t uid)
{
    const QByteArray root = qgetenv("KAVRO_ROOT");
    ::chmod(root.constData(), 0755);
    QDir(QString::fromLocal8Bit(root)).mkpath(QStringLiteral("run/user/%1").arg(uid));
    const QByteArray folder = root + "/run/user/" + QByteArray::number(uid);
    ::chmod(folder.constData(), 0700);
    if (::chown(folder.constData(), uid, uid) != 0)
        ::perror("chown");
    IpcRuntime::ensureFolder(IpcRuntime::rootFolder(), 0755, nullptr);
}

// A socket file at the path that nobody listens on, as a dead process leaves it.
inline bool makeStaleSocket(const QString& path)
{
    QString error;
    const int fd = UnixSocket::listenAt(path, 0666, &error);
    ::close(fd);
    return fd >= 0;
}

inline const char* peerProgram()
{
    return KAVRO_BINARY_DIR "/platform/ipc_test_peer";
}

// Whether a process of that user can run the peer program (a build tree below a
// private folder cannot be reached by other users).
inline bool peerProgramRunsAs(uid_t uid)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(2);
        ::_exit(::access(peerProgram(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The peer program as a child process.
class PeerProcess {
public:
    // Starts the peer with the arguments, as the given user when dropUid is set, and
    // waits for its "ready" line.
    explicit PeerProcess(const QStringList& arguments, std::optional<uid_t> dropUid = std::nullopt)
    {
        ChildProcess::Options options;
        options.dropUid = dropUid;
        // Taken while waiting for its lines, so that a talkative peer never blocks on it.
        options.errors = ChildProcess::Stream::Read;
        if (m_process.start(QFile::decodeName(peerProgram()), arguments, options))
            m_firstLine = readLine();
        m_ready = m_firstLine == QLatin1String("ready");
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool isReady() const { return m_ready; }
    // What the peer said first ("ready", or why it is not).
    QString firstLine() const { return m_firstLine; }
    qint64 pid() const { return std::max<qint64>(m_process.pid(), 0); }
    // The next line the peer wrote to its standard output, trimmed; empty at its end or
    // when the time is up.
    QString readLine(int milliseconds = 5000)
    {
        return QString::fromUtf8(m_process.readLine(testBudget(milliseconds))).trimmed();
    }
    // What the peer wrote to its standard error so far.
    QByteArray standardError() { return m_process.readErrors(); }
    // The peer's exit code once it has exited normally within the time; nullopt when it was
    // killed by a signal or is still running.
    std::optional<int> waitForExit(int milliseconds = 5000)
    {
        if (!m_process.waitForExit(testBudget(milliseconds)))
            return std::nullopt;
        return m_process.exitCode();
    }
    void kill()
    {
        if (m_process.signal(SIGKILL))
            m_process.waitForExit(testBudget(5000));
    }

private:
    ChildProcess m_process;
    QString m_firstLine;
    bool m_ready = false;
};

// One byte with room for one descriptor beside it, as a message sent or received on a
// Unix socket; built in place, so the child of a fork may use it too.
struct DescriptorMessage {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    DescriptorMessage()
    {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
};

// Sockets made by a child process running as the user, makeOne(i) for each i below count
// (a descriptor, or -1 when it could not be made), handed back to this process; fewer when
// one could not be made. makeOne runs in the child of a threaded process: only
// async-signal-safe calls.
template <typename MakeOne>
std::vector<int> socketsMadeAs(uid_t uid, int count, const MakeOne& makeOne)
{
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(3);
        for (int i = 0; i < count; ++i) {
            const int fd = makeOne(i);
            if (fd < 0)
                ::_exit(4);
            DescriptorMessage sent;
            cmsghdr* header = CMSG_FIRSTHDR(&sent.message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
            if (::sendmsg(channel[1], &sent.message, MSG_NOSIGNAL) != 1)
                ::_exit(5);
            ::close(fd);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::vector<int> sockets;
    while (child > 0 && int(sockets.size()) < count) {
        DescriptorMessage received;
        if (::recvmsg(channel[0], &received.message, MSG_CMSG_CLOEXEC) != 1)
            break;
        const cmsghdr* header = CMSG_FIRSTHDR(&received.message);
        if (!header || header->cmsg_type != SCM_RIGHTS)
            break;
        int fd;
        std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
        sockets.push_back(fd);
    }
    ::close(channel[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return sockets;
}

// Sockets connected to the path by a child process running as the user, handed back to
// this process (the server sees that user as their peer); fewer when connecting failed.
inline std::vector<int> socketsConnectedAs(uid_t uid, const QString& path, int count)
{
    sockaddr_un address;
    if (!UnixSocket::address(path, &address))
        return {};
    return socketsMadeAs(uid, count, [&](int) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
    });
}

// Sockets listening at the paths, made by a child process running as the user (the
// files and the listeners are that user's), handed back to this process; never accepted
// from unless the test does. Fewer when one could not be made.
inline std::vector<int> socketsListeningAs(uid_t uid, const QStringList& paths)
{
    std::vector<sockaddr_un> addresses(size_t(paths.size()));
    for (int i = 0; i < paths.size(); ++i) {
        if (!UnixSocket::address(paths[i], &addresses[size_t(i)]))
            return {};
    }
    return socketsMadeAs(uid, int(addresses.size()), [&](int i) {
        const sockaddr_un& address = addresses[size_t(i)];
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                       ::listen(fd, 16) == 0
                   ? fd
                   : -1;
    });
}

// A socket of root's at the path, listening and never accepting, in a folder that no other
// user can reach; -1 when it could not be made, with the reason in error.
inline int listenerOnlyRootReaches(const QString& path, QString* error)
{
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
        *error = QStringLiteral("cannot make ") + folder;
        return -1;
    }
    return UnixSocket::listenAt(path, 0600, error);
}

// Symbolic links at the paths to the target, made by a child process running as the
// user; whether every one was made.
inline bool linksMadeAs(uid_t uid, const QString& target, const QStringList& paths)
{
    const QByteArray native = QFile::encodeName(target);
    std::vector<QByteArray> links;
    for (const QString& path : paths)
        links.push_back(QFile::encodeName(path));
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(3);
        for (const QByteArray& link : links) {
            if (::symlink(native.constData(), link.constData()) != 0)
                ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// How many descriptors this process has open.
inline int openDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// What the connections waiting on the listening socket carry, each taken, read to its
// end or to what it holds so far, and closed: how many there were and their bytes.
struct Received {
    int connections = 0;
    qint64 bytes = 0;
};
inline Received receivedOn(int listening)
{
    Received received;
    ::fcntl(listening, F_SETFL, ::fcntl(listening, F_GETFL) | O_NONBLOCK);
    for (int fd; (fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
        ++received.connections;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            received.bytes += n;
        ::close(fd);
    }
    return received;
}

// How many of the sockets the server has closed (refused) so far.
inline int socketsClosedByPeer(const std::vector<int>& sockets)
{
    int closed = 0;
    for (int fd : sockets) {
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            ++closed;
    }
    return closed;
}

// A client that speaks raw frames to a served name.
class RawClient {
public:
    explicit RawClient(const QString& name)
        : RawClient(UnixSocket::connectTo(IpcRuntime::folderForName(name) + QLatin1Char('/') + name, false))
    {
    }
    // Takes over a connected socket.
    explicit RawClient(int fd) : m_fd(fd)
    {
        timeval timeout{testBudget(5000) / 1000, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isConnected() const { return m_fd >= 0; }
    void write(const QByteArray& bytes) { (void)::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL); }
    // The next message, or nullopt at the end of the stream or after the time-out.
    std::optional<PortMessage> readMessage(int milliseconds = 5000)
    {
        const int budget = testBudget(milliseconds);
        timeval timeout{budget / 1000, (budget % 1000) * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        QByteArray length = readExactly(4);
        if (length.size() != 4)
            return std::nullopt;
        const quint32 n = qFromBigEndian<quint32>(length.constData());
        const QByteArray payload = readExactly(n);
        if (payload.size() != qsizetype(n))
            return std::nullopt;
        return PortMessage::fromPayload(payload);
    }
    // True when the server closed the stream.
    bool isClosedByPeer()
    {
        char byte;
        return ::recv(m_fd, &byte, 1, 0) == 0;
    }

private:
    QByteArray readExactly(quint32 n)
    {
        QByteArray out;
        while (quint32(out.size()) < n) {
            char buffer[4096];
            const ssize_t r = ::recv(m_fd, buffer, std::min<size_t>(sizeof buffer, n - quint32(out.size())), 0);
            if (r <= 0)
                break;
            out.append(buffer, r);
        }
        return out;
    }
    int m_fd = -1;
};

// Everything logged while it lives, as text.
class LogCapture {
public:
    LogCapture() : m_path(QString::fromLocal8Bit(qgetenv("KAVRO_ROOT")) + QStringLiteral("/capture.log"))
    {
        m_appender = std::make_shared<log4cxx::FileAppender>(std::make_shared<log4cxx::SimpleLayout>(),
                                                             m_path.toStdString(), false);
        m_appender->setImmediateFlush(true);
        log4cxx::Logger::getRootLogger()->addAppender(m_appender);
    }
    ~LogCapture() { log4cxx::Logger::getRootLogger()->removeAppender(m_appender); }
    QString text() const
    {
        QFile file(m_path);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

private:
    QString m_path;
    std::shared_ptr<log4cxx::FileAppender> m_appender;
};
