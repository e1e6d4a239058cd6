/*
 * Reads a log file on from a given offset and emits what it finds as raw chunks. Both watcher
 * signals lead to fileChanged, which compares the file now at the path with the open one by inode
 * and device, reopens or rewinds if needed, and then reads to the end.
 */
#include "client/shell/KRLogFollower.h"

#include <QFileInfo>

#include <sys/stat.h>

KRLogFollower::KRLogFollower(QObject* parent) : QObject(parent) {}

KRLogFollower::~KRLogFollower()
{
    stop();
}

bool KRLogFollower::start(const QString& path, quint64 startOffset)
{
    stop();
    m_path = path;
    if (!reopen())
        return false;
    // Position 101 skips 100 bytes; 0 and 1 both mean the first byte. The qMin below stops at the
    // end of a shorter file.
    const qint64 from = startOffset > 0 ? qint64(startOffset - 1) : 0;
    m_file.seek(qMin(from, m_file.size()));
    m_watcher = new QFileSystemWatcher(this);
    // The folder too: the appender rolls the file by renaming it and making a new one.
    m_watcher->addPath(m_path);
    m_watcher->addPath(QFileInfo(m_path).absolutePath());
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &KRLogFollower::fileChanged);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &KRLogFollower::fileChanged);
    readAvailable();
    return true;
}

void KRLogFollower::stop()
{
    // Deleting the watcher also ends its connections, so no change is reported after this.
    delete m_watcher;
    m_watcher = nullptr;
    m_file.close();
}

bool KRLogFollower::reopen()
{
    m_file.close();
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    struct stat info {};
    if (::fstat(m_file.handle(), &info) == 0) {
        m_inode = info.st_ino;
        m_device = info.st_dev;
    }
    return true;
}

void KRLogFollower::fileChanged()
{
    if (!m_file.isOpen())
        return;
    struct stat info {};
    const bool present = ::stat(QFile::encodeName(m_path).constData(), &info) == 0;
    if (present && (info.st_ino != m_inode || info.st_dev != m_device)) {
        // Rolled: what was still written to the old file first, then the new file whole.
        readAvailable();
        if (!reopen())
            return;
        // QFileSystemWatcher drops a file that was renamed or removed, so the new one has to be
        // added again.
        if (!m_watcher->files().contains(m_path))
            m_watcher->addPath(m_path);
    } else if (present && qint64(info.st_size) < m_file.pos()) {
        // Cut shorter in place: the old position lies past the end, where nothing could be read.
        m_file.seek(0);
    }
    readAvailable();
}

void KRLogFollower::readAvailable()
{
    for (;;) {
        const QByteArray data = m_file.read(1 << 16);
        if (data.isEmpty())
            return;
        emit dataRead(data);
    }
}
