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

QByteArray LaunchControl::unitText(const QString& label, const QString& programPath, int nice)
{
    const QString text = QStringLiteral("[Unit]\n"
                                        "Description=%1\n"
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
                                        "\n"
                                        "[Install]\n"
                                        "WantedBy=multi-user.target\n")
                             .arg(label, quotedForExec(programPath))
                             .arg(qBound(-20, nice, 19));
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
