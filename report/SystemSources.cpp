#include "report/SystemSources.h"

#include "platform/ChildSpawn.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// A tool that hangs does not hold the report for ever.
constexpr int kToolMilliseconds = 120000;

// This process's environment, or with the given home in place of the home and of the XDG
// folders under it.
QList<QByteArray> toolEnvironment(const QString& home)
{
    QList<QByteArray> variables;
    for (char** variable = environ; *variable; ++variable) {
        const QByteArray text(*variable);
        if (home.isNull() || !(text.startsWith("HOME=") || (text.startsWith("XDG_") && text.contains("_HOME="))))
            variables << text;
    }
    if (!home.isNull())
        variables << "HOME=" + QFile::encodeName(home);
    return variables;
}

} // namespace

std::optional<QByteArray> SystemSources::readFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QStringList SystemSources::listFolder(const QString& path) const
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name);
}

std::optional<QByteArray> SystemSources::run(const QString& program, const QStringList& arguments) const
{
    // Spawned by the C library rather than QProcess: QProcess runs the new child in this
    // process's memory until it executes the tool, which the thread sanitizer cannot follow
    // from the report's thread.
    QList<QByteArray> words{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        words << argument.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Run by root for a user, a tool must not read that user's settings or make folders in that
    // user's home (top does both): it gets an empty home of its own.
    std::optional<QTemporaryDir> toolHome;
    if (::geteuid() != reportUser().uid) {
        toolHome.emplace();
        if (!toolHome->isValid())
            return std::nullopt;
    }
    QList<QByteArray> variables = toolEnvironment(toolHome ? toolHome->path() : QString());
    std::vector<char*> environment;
    for (QByteArray& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return std::nullopt;
    pid_t pid = -1;
    const int error = ChildSpawn::start(&pid, argv.data(), environment.data(),
                                        {{0, ChildSpawn::kNull}, {1, output[1]}, {2, ChildSpawn::kNull}},
                                        ChildSpawn::Lookup::SearchPath);
    ::close(output[1]);
    if (error != 0) {
        ::close(output[0]);
        return std::nullopt;
    }
    QByteArray text;
    bool hung = false;
    char buffer[65536];
    for (;;) {
        pollfd readable{output[0], POLLIN, 0};
        const int polled = ::poll(&readable, 1, kToolMilliseconds);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0) {
            hung = true;
            break;
        }
        const ssize_t got = ::read(output[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, got);
    }
    ::close(output[0]);
    if (hung)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (hung || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

QMap<QString, QStringList> SystemSources::interfaceAddresses() const
{
    QMap<QString, QStringList> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (ifaddrs* item = list; item; item = item->ifa_next) {
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            addresses[QString::fromUtf8(item->ifa_name)] << QString::fromLatin1(text);
    }
    freeifaddrs(list);
    return addresses;
}

QString SystemSources::userName() const
{
    const passwd* account = getpwuid(geteuid());
    return account ? QString::fromUtf8(account->pw_name) : QString::number(geteuid());
}

ReportUser SystemSources::reportUser() const
{
    return ReportUser::forThisRun();
}
