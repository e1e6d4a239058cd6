#pragma once

// What a part of the report writes, read back from a fresh report file in a folder of its own.

#include "report/CatCommand.h"
#include "report/UserFolder.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <unistd.h>

inline QString writtenReport(const std::function<void(CatCommand&)>& write)
{
    QTemporaryDir folder;
    const QString name = QStringLiteral("KavroReport.txt");
    {
        const UserFolder open = UserFolder::open(folder.path(), ReportUser{::geteuid(), ::getegid()}, false);
        CatCommand cat(open, name);
        write(cat);
        cat.close();
    }
    QFile file(folder.filePath(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<no report>");
}
