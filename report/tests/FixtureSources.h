#pragma once

// Sources of the system sections that answer from fixtures: files by path, folders by
// path, tool runs by their command line ("program arg arg"), and the user the report is
// for (whoever runs the test unless set).

#include "report/SystemSources.h"

#include <QMap>

#include <unistd.h>

class FixtureSources : public SystemSources {
public:
    std::optional<QByteArray> readFile(const QString& path) const override
    {
        return files.contains(path) ? std::optional<QByteArray>(files.value(path)) : std::nullopt;
    }
    QStringList listFolder(const QString& path) const override { return folders.value(path); }
    std::optional<QByteArray> run(const QString& program, const QStringList& arguments) const override
    {
        const QString command = (QStringList{program} + arguments).join(QLatin1Char(' '));
        return tools.contains(command) ? std::optional<QByteArray>(tools.value(command)) : std::nullopt;
    }
    QMap<QString, QStringList> interfaceAddresses() const override { return addresses; }
    QString userName() const override { return QStringLiteral("ann"); }
    ReportUser reportUser() const override { return user; }

    QMap<QString, QByteArray> files;
    QMap<QString, QStringList> folders;
    QMap<QString, QByteArray> tools;
    QMap<QString, QStringList> addresses;
    ReportUser user{::geteuid(), ::getegid()};
};
