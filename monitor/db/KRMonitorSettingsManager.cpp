/*
 * Supplies the database write mode from an optional property list. The constructor does the only
 * read, so a changed file is noticed only by a new instance. The mode is worked out from the
 * stored value on each call, with a constant to fall back on.
 */
#include "monitor/db/KRMonitorSettingsManager.h"

#include "core/records/RecordValue.h"
#include "core/util/KRLog.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QFile>
#include <mutex>

KR_DEFINE_LOGGER("KRMonitorSettingsManager")

namespace {

constexpr int kDefaultSynchMode = 2;

}

KRMonitorSettingsManager* KRMonitorSettingsManager::getInstance()
{
    static std::mutex classLock;
    static KRMonitorSettingsManager* instance = nullptr;
    // Held over both the null test and the creation, so two threads arriving together cannot build
    // two instances.
    std::unique_lock locker(classLock);
    if (!instance)
        instance = new KRMonitorSettingsManager(settingsPath());
    return instance;
}

KRMonitorSettingsManager::KRMonitorSettingsManager(const QString& path)
{
    if (!QFile::exists(path))
        return;
    QString error;
    const QVariant settings = PropertyList::readFile(path, &error);
    // An unreadable file, or one whose top level is not a dictionary, is logged and leaves
    // m_hasSettings false.
    if (settings.metaType().id() != QMetaType::QVariantMap) {
        KR_LOG_ERROR(QStringLiteral("Unable to read monitor settings %1: %2").arg(path, error));
        return;
    }
    m_monitorSettings = settings.toMap();
    m_hasSettings = true;
}

QString KRMonitorSettingsManager::settingsPath()
{
    return Paths::location(Paths::HistoryFolder) + QStringLiteral("/MonitorSettings.plist");
}

int KRMonitorSettingsManager::DBSynchronizationMode() const
{
    const QVariant mode = m_monitorSettings.value(QStringLiteral("DBSynchMode"));
    if (!m_hasSettings || !mode.isValid())
        return kDefaultSynchMode;
    if (RecordValue::isNumber(mode))
        return RecordValue::intValue(mode);
    bool ok = false;
    const int value = mode.toString().trimmed().toInt(&ok);
    // Text is accepted too: " 1 " gives 1, while "full" fails to parse and falls through to the
    // warning.
    if (mode.metaType().id() == QMetaType::QString && ok)
        return value;
    KR_LOG_WARN(QStringLiteral("DBSynchMode is not a number; the database is written in full synchronous mode"));
    return kDefaultSynchMode;
}
