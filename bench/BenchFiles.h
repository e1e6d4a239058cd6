#pragma once

// The files the benchmarks make: contents that no layer on the way can shortcut, and the
// folder of small files the daemons back up and restore.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cstdlib>

// A number the environment gives under that name, else the fallback.
inline qint64 setting(const char* name, qint64 fallback)
{
    const char* given = std::getenv(name);
    return given && std::atoll(given) > 0 ? std::atoll(given) : fallback;
}

// A file of that size in random blocks, so that nothing can skip zeros or repeats; its
// folder is made first.
inline bool writeRandomFile(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(1234);
    for (qint64 written = 0; written < size;) {
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        const qint64 piece = std::min<qint64>(block.size(), size - written);
        if (file.write(block.constData(), piece) != piece)
            return false;
        written += piece;
    }
    return true;
}

// The size of the i-th of the small files: 1 to 64 KB, spread evenly.
inline qint64 smallFileSize(int i)
{
    return 1024 + qint64(quint64(i) * 7919 % (63 * 1024 + 1));
}

// The folder the daemons back up: that many small files in a hundred folders. Answers
// their paths; empty when one could not be written.
inline QStringList makeSmallFiles(const QString& folder, int files)
{
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        const QString path = folder + QStringLiteral("/folder %1/file %2.txt").arg(i % 100).arg(i);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        const qint64 size = smallFileSize(i);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, char('a' + i % 26))) != size)
            return {};
        paths << path;
    }
    return paths;
}
