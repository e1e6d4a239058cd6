#pragma once

#include "report/ReportUser.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Where the report's system sections read from: files of /proc and /sys, and the
// system's tools. Tests put fixtures in their place.
class SystemSources {
public:
    virtual ~SystemSources() = default;

    // The file's bytes; none when it is missing or cannot be read.
    virtual std::optional<QByteArray> readFile(const QString& path) const;
    // The names in a folder, sorted; empty when it cannot be listed.
    virtual QStringList listFolder(const QString& path) const;
    // What the tool printed on its standard output when it ran and ended with status 0;
    // none otherwise. Run without a shell, found through PATH.
    virtual std::optional<QByteArray> run(const QString& program, const QStringList& arguments) const;
    // The IPv4 addresses of each interface.
    virtual QMap<QString, QStringList> interfaceAddresses() const;
    // Who runs the report: the account's name, else the user id as text.
    virtual QString userName() const;
    // Whom the report is made for (ReportUser::forThisRun).
    virtual ReportUser reportUser() const;
};
