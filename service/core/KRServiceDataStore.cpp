/*
 * Keeps a small keyed map in memory and mirrors it to ServiceDataStore.data, writing the whole map
 * after each setter call. setPath loads the map and has to run first: until then there is no path,
 * so nothing reaches the disk. One recursive lock guards the path and the map, while the current
 * user's id, which selects the per-user entry, is an atomic outside it. Two of the setters also
 * pass the new value to the client bridge once they have let go of the lock.
 */
#include "service/core/KRServiceDataStore.h"

#include "core/util/KRLog.h"
#include "service/core/KRClientBridge.h"
#include "core/util/KRStoreFile.h"

#include <mutex>

KR_DEFINE_LOGGER("KRServiceDataStore")

namespace {

const QString kLastCompletedDate = QStringLiteral("lastCompletedDate");
const QString kWebAccessForNewBackups = QStringLiteral("webAccessForNewBackups");
const QString kBootVolumeCreationDate = QStringLiteral("kBootVolumeCreationDate");

// The serial is part of the key, so each appliance has its own entry: serial "A1" gives
// "DromoDiskSpaceLow_A1". Changing the format would orphan the flags already on disk.
QString diskSpaceLowKey(const QString& serial)
{
    return QStringLiteral("DromoDiskSpaceLow_%1").arg(serial);
}

QString diskFullKey(const QString& serial)
{
    return QStringLiteral("DromoDiskFull_%1").arg(serial);
}

// Does nothing when there is no bridge; the value is already stored by then and can be read later.
template <typename Call>
void tellClient(Call call)
{
    if (const auto bridge = KRClientBridge::clientBridge())
        call(*bridge);
}

} // namespace

KRServiceDataStore* KRServiceDataStore::getInstance()
{
    static std::mutex creationLock;
    static KRServiceDataStore* instance = nullptr;
    // Taken on every call, so two threads asking first at the same time cannot create two stores
    // over one file.
    std::lock_guard<std::mutex> guard(creationLock);
    if (!instance)
        instance = new KRServiceDataStore();
    return instance;
}

void KRServiceDataStore::setPath(const QString& folderPath)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    const QString folder = folderPath.endsWith(QLatin1Char('/')) ? folderPath : folderPath + QLatin1Char('/');
    m_path = folder + QStringLiteral("ServiceDataStore.data");
    KRStoreFile::restrictMode(m_path);
    QVariant root;
    const KRStoreFile::ReadResult result = KRStoreFile::readSequential(m_path, &root);
    if (result == KRStoreFile::ReadResult::Unreadable)
        KR_LOG_ERROR(QStringLiteral("Failed to unarchive service data store from file %1").arg(m_path));
    // Only a file that was read but holds something other than a map is moved aside here.
    // Resetting root makes the toMap below yield an empty map.
    if (result == KRStoreFile::ReadResult::Read && root.metaType().id() != QMetaType::QVariantMap) {
        KRStoreFile::moveAside(m_path, QStringLiteral("not a dictionary"));
        KR_LOG_ERROR(QStringLiteral("Failed to unarchive service data store from file %1").arg(m_path));
        root = QVariant();
    }
    // An unreadable file is kept aside and the store goes on empty, so that later
    // changes are kept.
    m_data = root.toMap();
}

QString KRServiceDataStore::getPath() const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    return m_path;
}

void KRServiceDataStore::clear()
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    m_data = QVariantMap();
}

// Takes no lock itself: callers hold m_lock across the change and the write, so files are written
// in the order of the changes. A failed write is only logged; the map stays in memory and the next
// setter writes it whole again.
void KRServiceDataStore::save()
{
    if (m_path.isNull() || !m_data)
        return;
    QString error;
    if (!KRStoreFile::writeSequential(m_path, *m_data, &error))
        KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2.")
                         .arg(QStringLiteral("NSGenericException"), error));
}

QVariantMap KRServiceDataStore::getData() const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    return m_data.value_or(QVariantMap());
}

void KRServiceDataStore::setLastCompletedDate(const QDateTime& date)
{
    {
        std::unique_lock<std::recursive_mutex> guard(m_lock);
        if (m_data)
            m_data->insert(kLastCompletedDate, date.toUTC());
        save();
    }
    // Runs after the inner block has released m_lock, so a slow client call does not hold up other
    // threads using the store.
    tellClient([&](KRClientBridge& client) { client.lastCompletedDateChanged(date); });
}

QDateTime KRServiceDataStore::getLastCompletedDate() const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    return m_data ? m_data->value(kLastCompletedDate).toDateTime() : QDateTime();
}

// The id is written as a signed number: 1000 gives "1000", while kNoId (0xFFFFFFFF) gives "-1", so
// a choice made with no user known gets an entry of its own.
QString KRServiceDataStore::currentUserKey() const
{
    return QString::number(qint32(getCurrentUserId()));
}

void KRServiceDataStore::setEnableWebAccessForNewBackups(bool enabled)
{
    {
        std::unique_lock<std::recursive_mutex> guard(m_lock);
        if (m_data) {
            const QVariant stored = m_data->value(kWebAccessForNewBackups);
            // The nested map is a value, so it is copied out, changed and inserted again; other
            // users' entries survive. A stored value of another type is replaced by a fresh map.
            QVariantMap perUser = stored.metaType().id() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
            perUser.insert(currentUserKey(), enabled);
            m_data->insert(kWebAccessForNewBackups, perUser);
        }
        save();
    }
    tellClient([&](KRClientBridge& client) { client.enableWebAccessForNewBackupsChanged(enabled); });
}

bool KRServiceDataStore::getEnableWebAccessForNewBackups() const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    if (!m_data)
        return true;
    const QVariantMap perUser = m_data->value(kWebAccessForNewBackups).toMap();
    const QString key = currentUserKey();
    // The contains test keeps the default at true: value() on a missing key would turn into false.
    return perUser.contains(key) ? perUser.value(key).toBool() : true;
}

// A flag is raised by its key being there and lowered by removing it; the getters test presence,
// not the stored value. Repeating a state leaves the map as it is, yet still saves.
void KRServiceDataStore::setFlag(const QString& key, bool flag)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    if (m_data) {
        if (flag && !m_data->contains(key))
            m_data->insert(key, true);
        else if (!flag && m_data->contains(key))
            m_data->remove(key);
    }
    save();
}

void KRServiceDataStore::setDiskSpaceLow(bool low, const QString& serial)
{
    setFlag(diskSpaceLowKey(serial), low);
}

bool KRServiceDataStore::getDiskSpaceLowForDromo(const QString& serial) const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    return m_data && m_data->contains(diskSpaceLowKey(serial));
}

void KRServiceDataStore::setDiskFull(bool full, const QString& serial)
{
    setFlag(diskFullKey(serial), full);
}

bool KRServiceDataStore::getDiskFullForDromo(const QString& serial) const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    return m_data && m_data->contains(diskFullKey(serial));
}

void KRServiceDataStore::setBootVolumeCreationDate(const QDateTime& date)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    if (m_data)
        m_data->insert(kBootVolumeCreationDate, date.toUTC());
    save();
}

QDateTime KRServiceDataStore::getBootVolumeCreationDate() const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    // Without a loaded map or a stored date the result is an invalid QDateTime, so callers can
    // tell "never recorded" by isValid().
    return m_data ? m_data->value(kBootVolumeCreationDate).toDateTime() : QDateTime();
}
