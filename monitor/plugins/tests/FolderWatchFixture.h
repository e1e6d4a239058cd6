#pragma once

// Shared by the tests of the two loadable monitors: installs a built module in the test
// root's plug-ins folder, loads it through the front-end by system version, and makes
// folder trees in a temporary directory.

#include <gtest/gtest.h>

#include "monitor/events/KRFSEventsMonitorManager.h"
#include "platform/Clock.h"
#include "platform/FolderEvents.h"
#include "platform/Paths.h"
#include "testing/QtPrinters.h"
#include "testing/TemporaryFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Copies the module into the plug-ins folder as the loader wants it: the test root's
// owner's, writable by nobody else.
inline QString installFolderWatch(const char* builtPath, const QString& name)
{
    const QString folder = Paths::location(Paths::PluginsFolder);
    QDir().mkpath(folder);
    const QString installed = folder + QLatin1Char('/') + name;
    QFile::remove(installed);
    if (!QFile::copy(QString::fromUtf8(builtPath), installed))
        return {};
    ::chmod(QFile::encodeName(installed).constData(), 0755);
    return installed;
}

class FolderWatchFixture : public ::testing::Test {
protected:
    // Loads the module for that system version through the front-end.
    void load(const char* builtPath, const QString& name, const char* osVersion, int expectedVersion)
    {
        ASSERT_FALSE(installFolderWatch(builtPath, name).isEmpty());
        qputenv("KAVRO_OS_VERSION", osVersion);
        ASSERT_TRUE(manager.init());
        ASSERT_EQ(manager.getVersion(), expectedVersion);
        ASSERT_FALSE(manager.implementsKQueue());
    }

    void TearDown() override
    {
        manager.destroy();
        FolderEvents::setWatchLimitForTesting(-1);
        Clock::useSystemClock();
        qunsetenv("KAVRO_OS_VERSION");
    }

    QString path(const QString& relative) const { return dir.path() + QLatin1Char('/') + relative; }
    void mkdir(const QString& relative) { ASSERT_TRUE(QDir().mkpath(path(relative))) << relative.toStdString(); }
    void write(const QString& relative, const QByteArray& data = "x")
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append)) << relative.toStdString();
        file.write(data);
    }
    // A file whose name is bytes that are not UTF-8.
    void touchRaw(const QByteArray& relative)
    {
        const QByteArray native = QFile::encodeName(dir.path()) + '/' + relative;
        const int fd = ::open(native.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << native.constData();
        ::close(fd);
    }
    void rename(const QString& from, const QString& to)
    {
        ASSERT_EQ(::rename(QFile::encodeName(path(from)).constData(), QFile::encodeName(path(to)).constData()), 0);
    }
    void remove(const QString& relative)
    {
        ASSERT_EQ(::remove(QFile::encodeName(path(relative)).constData()), 0) << relative.toStdString();
    }

    // One change as "<root name>:<relative path>:<merged subfolders>".
    QString text(const KRFSChangeInfo& change) const
    {
        const QString root = change.rootFolderPath();
        return QStringLiteral("%1:%2:%3")
            .arg(root.mid(root.lastIndexOf(QLatin1Char('/')) + 1), change.relPath())
            .arg(change.nrOfChangedSubfolders());
    }

    // Whatever is pending now, oldest first.
    QStringList pollAll()
    {
        QStringList changes;
        while (const std::optional<KRFSChangeInfo> change = manager.pollForChanges()) {
            if (!change->userData())
                break;
            changes << text(*change);
        }
        return changes;
    }

    TemporaryFolder dir;
    KRFSEventsMonitorManager manager;
};
