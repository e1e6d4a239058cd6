#pragma once

// What the confirmation panel's tests make: files of a size, and the folder the add-folder
// panel proposes for a path.

#include "core/records/KRMonitoredFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

inline void makeFile(const QString& path, int size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

inline KRMonitoredFolder proposed(const QString& path)
{
    KRMonitoredFolder folder;
    folder.setPath(path);
    folder.setName(QFileInfo(path).fileName());
    folder.setOriginalPriority(1);
    folder.setScanTime(0);
    return folder;
}
