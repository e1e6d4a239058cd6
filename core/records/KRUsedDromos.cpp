/*
 * Keeps one map from appliance serial to description dictionary in step with a property-list file.
 * setPath loads the map and has to come before the first save; addUsedDromo changes the map and
 * writes it out at once, and getUsedDromos builds descriptions from it. One recursive lock guards
 * both the path and the map.
 */
#include "core/records/KRUsedDromos.h"

#include "core/util/KRLog.h"
#include "core/util/KRStoreFile.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <sys/stat.h>

KR_DEFINE_LOGGER("KRUsedDromos")

namespace {

// The list holds appliance descriptions, no keys: readable by all, never executable.
constexpr mode_t kUsedDevicesMode = 0644;

void logFailure(const QString& name, const QString& reason)
{
    KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2.").arg(name, reason));
}

}

KRUsedDromos* KRUsedDromos::getInstance()
{
    // Initialised once even when threads race for it, and not deleted, so it stays usable while
    // other statics are destroyed at exit.
    static KRUsedDromos* const instance = new KRUsedDromos();
    return instance;
}

void KRUsedDromos::setPath(const QString& folder)
{
    QMutexLocker locker(&m_lock);
    m_usedDromosPath = QDir(folder).filePath(kUsedDevicesFileName);
    // Cleared before the early returns, so entries from a former folder can neither show up nor be
    // saved under the new path.
    m_usedDromos.clear();
    if (!QFile::exists(m_usedDromosPath))
        return;
    // A failure here is only logged; reading is still tried.
    if (::chmod(QFile::encodeName(m_usedDromosPath).constData(), kUsedDevicesMode) != 0)
        KR_LOG_WARN(QStringLiteral("Could not set the mode of %1").arg(m_usedDromosPath));
    QString error;
    const QVariant root = PropertyList::readFile(m_usedDromosPath, &error);
    // Covers two cases: an invalid root means the read failed and error says why, while a valid
    // one of another kind parsed but is no dictionary.
    if (root.metaType().id() != QMetaType::QVariantMap) {
        const QString reason = root.isValid() ? QStringLiteral("not a dictionary") : error;
        KR_LOG_ERROR(QStringLiteral("Failed to load used Dromos from file %1: %2").arg(m_usedDromosPath, reason));
        // Kept aside like every other store, so that the next save cannot lose what it held.
        KRStoreFile::moveAside(m_usedDromosPath, reason);
        return;
    }
    m_usedDromos = root.toMap();
}

QString KRUsedDromos::getUsedDromosPath() const
{
    QMutexLocker locker(&m_lock);
    return m_usedDromosPath;
}

bool KRUsedDromos::addUsedDromo(const KRKavroConfiguration& configuration)
{
    const QString serial = configuration.getSerial();
    // The serial is the map key, so a description without one is turned away before the map is
    // touched.
    if (serial.isEmpty()) {
        logFailure(QStringLiteral("NSInvalidArgumentException"),
                   QStringLiteral("the appliance description has no serial"));
        return false;
    }
    QMutexLocker locker(&m_lock);
    // Stored under its serial, so adding the same appliance again replaces the older description.
    m_usedDromos.insert(serial, configuration.hashtable());
    return saveUsedDromos();
}

QList<KRKavroConfiguration> KRUsedDromos::getUsedDromos() const
{
    QMutexLocker locker(&m_lock);
    QList<KRKavroConfiguration> list;
    for (auto it = m_usedDromos.constBegin(); it != m_usedDromos.constEnd(); ++it) {
        // A bad entry is left out of the result only; it stays in the map and is written back by
        // the next save.
        if (it.value().metaType().id() != QMetaType::QVariantMap) {
            KR_LOG_ERROR(QStringLiteral("Entry %1 of %2 is not an appliance description; skipped")
                             .arg(it.key(), m_usedDromosPath));
            continue;
        }
        list.append(KRKavroConfiguration::kavroConfigurationWithDictionary(it.value().toMap()));
    }
    return list;
}

bool KRUsedDromos::saveUsedDromos()
{
    // addUsedDromo calls in here with the lock already held, which works only because the mutex is
    // recursive.
    QMutexLocker locker(&m_lock);
    // The path is empty until setPath has run; the map is kept, but nothing is written.
    if (m_usedDromosPath.isEmpty()) {
        logFailure(QStringLiteral("NSInternalInconsistencyException"),
                   QStringLiteral("the place of %1 was never set").arg(kUsedDevicesFileName));
        return false;
    }
    QString error;
    if (!PropertyList::writeFile(m_usedDromosPath, m_usedDromos, kUsedDevicesMode, &error)) {
        KR_LOG_ERROR(QStringLiteral("Failed to save used Dromos to file %1: %2").arg(m_usedDromosPath, error));
        return false;
    }
    return true;
}
