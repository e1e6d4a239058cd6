#pragma once

// Log files as the appenders write them, for the log viewer's tests.

#include "client/shell/KRViewLogController.h"
#include "core/util/KRLoggerCfg.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextEdit>
#include <QWidget>

namespace logfiles {

inline const char* const kLevels[] = {"DEBUG", " INFO", " WARN", "ERROR", "FATAL"};

// A log of `entries` entries as the appenders write them; every third entry runs on over
// continuation lines, some with non-ASCII text. Answers the 1-based position where the
// n-th entry from the end begins, for each n asked.
struct LogFile {
    QByteArray content;
    QList<qint64> entryStarts;

    explicit LogFile(int entries, int padding = 0)
    {
        for (int i = 0; i < entries; ++i) {
            entryStarts << content.size();
            content += QByteArray(kLevels[i % 5]) + " - 2026-12-15 06:00:00 KRServiceManager entry " +
                       QByteArray::number(i) + ' ' + QByteArray(padding, 'x') + '\n';
            if (i % 3 == 0)
                content += "  continued: caf\xc3\xa9 ERROR - not at a line start\n\tat frame " +
                           QByteArray::number(i) + "\n";
        }
    }
    quint64 startOfEntryFromTheEnd(int n) const { return quint64(entryStarts.at(entryStarts.size() - n)) + 1; }
    void write(const QString& path) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
};

inline void append(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

inline QString clientLog()
{
    return KRLoggerCfg::loggingFolderFor(QStringLiteral("Kavro")) + QStringLiteral("/Kavro.log");
}

// The daemons' logs, there but empty: a missing log is waited for at the viewer's start.
inline void makeDaemonLogs()
{
    for (const char* name : {"KavroService.log", "KavroMonitor.log"})
        append(Paths::location(Paths::DaemonLogFolder) + QLatin1Char('/') + QLatin1String(name), QByteArray());
}

inline QTextEdit* textView(const KRViewLogController& viewer)
{
    return viewer.window()->findChild<QTextEdit*>();
}

} // namespace logfiles
