#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <sys/types.h>

// Follows a growing log file from a byte position, as "tail -f -c +N" would: what is there
// is read at once, then every change the file system reports (inotify) reads what was
// added. A file rolled by its appender (renamed away and made anew, or cut shorter) is
// followed again from its first byte. Main thread only.
class KRLogFollower : public QObject {
    Q_OBJECT
public:
    explicit KRLogFollower(QObject* parent = nullptr);
    ~KRLogFollower() override;

    // Starts following path from the 1-based position; false (errno kept) when the file
    // cannot be opened, and nothing is followed.
    bool start(const QString& path, quint64 startOffset);
    void stop();
    bool isFollowing() const { return m_file.isOpen(); }

signals:
    // Bytes read in one go, in file order.
    void dataRead(const QByteArray& data);

private:
    void fileChanged();
    bool reopen();
    void readAvailable();

    QString m_path;
    QFile m_file;
    QFileSystemWatcher* m_watcher = nullptr;
    ino_t m_inode = 0;
    dev_t m_device = 0;
};
