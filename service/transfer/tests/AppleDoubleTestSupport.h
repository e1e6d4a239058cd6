#pragma once

// Small fixtures of the AppleDouble tests: files with Mac metadata under the test's own
// root, streams written by hand, and a check of the codec's failure texts.

#include "core/util/KRException.h"
#include "platform/FileCatalog.h"
#include "service/transfer/KRAppleDoubleTypes.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <functional>

inline QString testFolder(const QString& name)
{
    const QString path = qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/appledouble/") + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

inline void makeFile(const QString& path, const QByteArray& content = "data")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline MacMetadata metadataOf(const QString& path)
{
    return FileCatalog::readMetadata(QFile::encodeName(path)).value_or(MacMetadata());
}

inline void setMetadata(const QString& path, const MacMetadata& metadata)
{
    QString error;
    ASSERT_TRUE(FileCatalog::writeMetadata(QFile::encodeName(path), metadata, &error)) << error.toStdString();
}

inline QByteArray fromHex(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

inline QByteArray be32(quint32 value)
{
    char b[4];
    qToBigEndian(value, b);
    return QByteArray(b, 4);
}

inline QByteArray be16(quint16 value)
{
    char b[2];
    qToBigEndian(value, b);
    return QByteArray(b, 2);
}

// A stream header of the given magic, version and entry count.
inline QByteArray streamHeader(quint16 count, quint32 magic = kAppleDoubleMagicNumber,
                               quint32 version = kAppleDoubleVersionNumber)
{
    return be32(magic) + be32(version) + QByteArray(16, '\0') + be16(count);
}

inline QByteArray descriptor(quint32 id, quint32 offset, quint32 length)
{
    return be32(id) + be32(offset) + be32(length);
}

// The reason of the "AppleDouble Exception" the call raises; "" when it raises none.
inline QString appleDoubleFailure(const std::function<void()>& call)
{
    try {
        call();
    } catch (const KRException& e) {
        EXPECT_EQ(e.name(), QStringLiteral("AppleDouble Exception"));
        return e.reason();
    }
    return QString(QLatin1String(""));
}
