/*
 * Records the calls made to the client bridge as strings and gives the tests short helpers for
 * files and folders. InstalledRecordingBridge puts a recorder in place as the process-wide bridge,
 * the code under test calls it, and the test compares events() with the strings it expects.
 * Recording, reading and clearing share one lock, so events may come from another thread than the
 * one that checks them.
 */
#pragma once

// Fixtures of the store tests: a client bridge that records what it is told, and small
// file helpers.

#include "core/records/AlertInfo.h"
#include "core/records/KRActivityInfo.h"
#include "core/records/KRWebUserInfo.h"
#include "service/core/KRClientBridge.h"
#include "testing/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <QStringList>

#include <sys/stat.h>

// Every event as "<selector> <main argument>".
class RecordingClientBridge : public KRClientBridge {
public:
    void webUserCreated(const KRWebUserInfo& webUser) override
    {
        record(QStringLiteral("webUserCreated: %1 %2").arg(webUser.getEmail()).arg(webUser.getWebUserStatus()));
    }
    void newAlertAvailable(const AlertInfo& alert) override { record(QStringLiteral("newAlertAvailable: ") + alert.getFakeId()); }
    void alertChanged(const AlertInfo& alert) override { record(QStringLiteral("alertChanged: ") + alert.getFakeId()); }
    void alertDeleted(const AlertInfo& alert) override { record(QStringLiteral("alertDeleted: ") + alert.getFakeId()); }
    void allAlertsDeleted() override { record(QStringLiteral("allAlertsDeleted")); }
    void newActivityAvailable(const KRActivityInfo& activity) override
    {
        // New activities are recorded by class id, removed ones by their own id.
        record(QStringLiteral("newActivityAvailable: ") + activity.getClassId());
    }
    void newActivitiesAvailable(const QList<KRActivityInfo>& activities) override
    {
        // Keeps the number of activities only, so a test cannot tell from this event which ones
        // came.
        record(QStringLiteral("newActivitiesAvailable: %1").arg(activities.size()));
    }
    void removeFileBackingUpActivity(const KRActivityInfo& activity) override
    {
        record(QStringLiteral("removeFileBackingUpActivity: ") + activity.getId());
    }
    void allActivitiesDeleted() override { record(QStringLiteral("allActivitiesDeleted")); }
    void lastCompletedDateChanged(const QDateTime& date) override
    {
        record(QStringLiteral("lastCompletedDateChanged: ") + date.toString(Qt::ISODate));
    }
    void enableWebAccessForNewBackupsChanged(bool enabled) override
    {
        record(QStringLiteral("enableWebAccessForNewBackupsChanged: %1").arg(enabled ? 1 : 0));
    }

    // Returns a copy taken under the lock, so later events do not change a list already being
    // compared.
    QStringList events() const
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    void clear()
    {
        std::lock_guard guard(m_lock);
        m_events.clear();
    }

private:
    void record(const QString& event)
    {
        std::lock_guard guard(m_lock);
        m_events.append(event);
    }
    // Mutable because events() is const and still has to take the lock.
    mutable std::mutex m_lock;
    QStringList m_events;
};

// Installs a recording bridge for the test's length.
class InstalledRecordingBridge {
public:
    // The recorder stays reachable through the bridge member, which is how a test reads the
    // events. The destructor sets no bridge at all instead of bringing back an earlier one, so two
    // of these should not overlap.
    InstalledRecordingBridge() : bridge(std::make_shared<RecordingClientBridge>()) { KRClientBridge::setClientBridge(bridge); }
    ~InstalledRecordingBridge() { KRClientBridge::setClientBridge(nullptr); }
    std::shared_ptr<RecordingClientBridge> bridge;
};

// A fresh folder inside the test's temporary root.
inline QString freshFolder(const QString& name)
{
    // KAVRO_ROOT must be set to the test's root. What an earlier call left under the same name is
    // deleted first, so the folder starts out empty.
    const QString path = QDir(QString::fromLocal8Bit(qgetenv("KAVRO_ROOT"))).filePath(name);
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

inline QByteArray fileBytes(const QString& path)
{
    // A file that cannot be opened and an empty file both give an empty array; a test that must
    // tell them apart has to check existence itself.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    // Replaces the old content. If the file cannot be opened, nothing is written and the caller
    // gets no sign of it.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: a regular file
// with st_mode 0100600 gives 0600. A failed stat gives 0.
inline unsigned fileMode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// The files of the folder whose names begin with the prefix.
inline QStringList filesStartingWith(const QString& folder, const QString& prefix)
{
    // The prefix becomes part of a wildcard filter, so it should hold no wildcard characters of
    // its own. Results are sorted by name, which lets tests compare whole lists.
    return QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files, QDir::Name);
}
