#include "report/SystemSources.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// A tool that hangs does not hold the report for ever.
constexpr int kToolMilliseconds = 120000;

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
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted())
        return std::nullopt;
    QByteArray output;
    while (process.state() != QProcess::NotRunning) {
        if (!process.waitForReadyRead(kToolMilliseconds) && process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        output += process.readAllStandardOutput();
    }
    output += process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return output;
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
