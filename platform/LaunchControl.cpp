#include "platform/LaunchControl.h"

QString LaunchControl::unitName(const QString& label)
{
    return label + QStringLiteral(".service");
}

namespace {

// One word of an ExecStart line: quoted, with the characters systemd would expand escaped.
QString quotedForExec(const QString& word)
{
    QString quoted;
    for (const QChar c : word) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%') || c == QLatin1Char('$'))
            quoted += c;
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}

QByteArray LaunchControl::unitText(const QString& description, const QString& programPath, int nice, bool usesNetwork)
{
    // The daemons run as root because their job is every user's files: they read and restore
    // them anywhere, give them their owners, modes and attributes, serve a socket in /run and
    // talk on the LAN. What that job does not need is taken away: every other capability,
    // new privileges, devices, kernel settings, modules and logs, control groups, the clock,
    // namespaces, real-time scheduling, set-user-ID files (never restored), the host name,
    // other address families and system calls outside a service's usual set (refused with an
    // error rather than a kill).
    const QString network = usesNetwork ? QStringLiteral("Wants=network-online.target\n"
                                                         "After=network-online.target\n")
                                        : QString();
    const QString text = QStringLiteral("[Unit]\n"
                                        "Description=%1\n"
                                        "%4"
                                        "StartLimitIntervalSec=0\n"
                                        "\n"
                                        "[Service]\n"
                                        "Type=simple\n"
                                        "ExecStart=%2\n"
                                        "Restart=always\n"
                                        "RestartSec=1\n"
                                        "Nice=%3\n"
                                        "User=root\n"
                                        "Group=root\n"
                                        "CapabilityBoundingSet=CAP_CHOWN CAP_DAC_OVERRIDE CAP_DAC_READ_SEARCH CAP_FOWNER "
                                        "CAP_FSETID CAP_NET_RAW CAP_SYS_NICE\n"
                                        "NoNewPrivileges=yes\n"
                                        "DevicePolicy=closed\n"
                                        "PrivateMounts=yes\n"
                                        "ProtectClock=yes\n"
                                        "ProtectControlGroups=yes\n"
                                        "ProtectKernelLogs=yes\n"
                                        "ProtectKernelModules=yes\n"
                                        "ProtectKernelTunables=yes\n"
                                        "RestrictNamespaces=yes\n"
                                        "RestrictRealtime=yes\n"
                                        "RestrictSUIDSGID=yes\n"
                                        "ProtectHostname=yes\n"
                                        "LockPersonality=yes\n"
                                        "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
                                        "SystemCallArchitectures=native\n"
                                        "SystemCallFilter=@system-service\n"
                                        "SystemCallErrorNumber=EPERM\n"
                                        "\n"
                                        "[Install]\n"
                                        "WantedBy=multi-user.target\n")
                             // One pass: a "%" of a path or description is never taken for a marker.
                             .arg(QString(description).replace(QLatin1Char('%'), QStringLiteral("%%")),
                                  quotedForExec(programPath), QString::number(qBound(-20, nice, 19)), network);
    return text.toUtf8();
}

QList<QByteArray> LaunchControl::arguments(Action action, const QStringList& units)
{
    QList<QByteArray> args;
    switch (action) {
    case Start:
        args << "start";
        break;
    case Stop:
        args << "stop";
        break;
    case Enable:
        args << "enable" << "--now";
        break;
    case Disable:
        args << "disable" << "--now";
        break;
    case DaemonReload:
        return {"daemon-reload"};
    case ResetFailed:
        args << "reset-failed";
        break;
    case IsFailed:
        args << "is-failed" << "--quiet";
        break;
    }
    args << "--";
    for (const QString& unit : units)
        args << unit.toUtf8();
    return args;
}

Authorization::RunStatus LaunchControl::perform(Action action, const QStringList& units)
{
    Authorization* authorization = Authorization::getInstance();
    if (authorization->authorize() != Authorization::Authorized)
        return {};
    return authorization->run(kSystemctl, arguments(action, units));
}

bool LaunchControl::start(const QStringList& units)
{
    return perform(Start, units).succeeded();
}

bool LaunchControl::stop(const QStringList& units)
{
    return perform(Stop, units).succeeded();
}

bool LaunchControl::load(const QString& unit)
{
    return perform(DaemonReload).succeeded() && perform(Enable, {unit}).succeeded();
}

bool LaunchControl::unload(const QString& unit)
{
    return perform(Disable, {unit}).succeeded();
}

bool LaunchControl::resetFailed(const QStringList& units)
{
    // One unit a question: systemctl answers 0 when any of those it is given has failed.
    QStringList failed;
    for (const QString& unit : units) {
        if (perform(IsFailed, {unit}).succeeded())
            failed.append(unit);
    }
    return failed.isEmpty() || perform(ResetFailed, failed).succeeded();
}
