/*
 * Keeps two maps of alerts by fake id, one archived to the current appliance's file and one held
 * in memory only, and passes changes on to the client bridge. A change to the archived map
 * rewrites the whole file at once, under the same lock that guards both maps. The client is told
 * only after that lock has been released, so a slow client does not hold up other threads. Until
 * load() has run there is no archived map: added alerts are announced but not stored. Owner
 * filtering uses the alert's first argument and applies to problem-files alerts alone.
 */
#include "service/core/KRAlertManager.h"

#include "core/util/GuidGenerator.h"
#include "core/util/KRLog.h"
#include "platform/Clock.h"
#include "service/core/KRClientBridge.h"
#include "service/core/KRServiceDataStore.h"
#include "core/util/KRStoreFile.h"

#include <QFile>
#include <mutex>

KR_DEFINE_LOGGER("KRAlertManager")

namespace {

bool isProblemFilesAlert(const AlertInfo& alert)
{
    return alert.getClassId() == kProblemFilesAlertClassId;
}

QString firstArgument(const AlertInfo& alert)
{
    // An alert without arguments gives a null string, which never equals the decimal text made by
    // currentOwnerId().
    const QVariantList arguments = alert.getArguments().toList();
    return arguments.isEmpty() ? QString() : arguments.first().toString();
}

template <typename Call>
void tellClient(Call call)
{
    // Without a bridge the news is dropped, not queued.
    if (const auto bridge = KRClientBridge::clientBridge())
        call(*bridge);
}

} // namespace

KRAlertManager* KRAlertManager::getInstance()
{
    static std::mutex creationLock;
    static KRAlertManager* instance = nullptr;
    std::lock_guard<std::mutex> guard(creationLock);
    // The instance is never deleted, so a pointer handed out stays good for the life of the
    // process.
    if (!instance)
        instance = new KRAlertManager(KRServiceDataStore::getInstance());
    return instance;
}

QDateTime KRAlertManager::timeStampNow()
{
    return Clock::now();
}

KRAlertManager::KRAlertManager(KRServiceDataStore* dataStore) : m_dataStore(dataStore) {}

QString KRAlertManager::currentOwnerId() const
{
    // The id is narrowed to a signed 32-bit number before it is printed: 1000 gives "1000", but
    // 4294967294 gives "-2". The first argument of a problem-files alert must be written the same
    // way to match.
    return QString::number(qint32(m_dataStore->getCurrentUserId()));
}

bool KRAlertManager::isForCurrentUser(const AlertInfo& alert) const
{
    return !isProblemFilesAlert(alert) || firstArgument(alert) == currentOwnerId();
}

void KRAlertManager::load(const QString& path, bool newSession)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    // Has to come before the path changes: the alerts in memory belong to the old path and would
    // otherwise be written into the next appliance's archive.
    saveLocked();
    m_historyPath = path;
    // The empty optional means "nothing read yet", which the checks below tell apart from an
    // archive that was read and holds no alerts.
    m_alerts.reset();

    if (newSession) {
        KR_LOG_INFO(QStringLiteral("AlertManager HAS A NEW session. All archived data at path %1 will be deleted.").arg(path));
        QFile::remove(path);
    } else {
        KR_LOG_INFO(QStringLiteral("AlertManager HAS AN OLDER session. All archived data at path %1 will be kept.").arg(path));
        KRStoreFile::restrictMode(path);
        QVariant root;
        if (KRStoreFile::readSequential(path, &root) == KRStoreFile::ReadResult::Read) {
            if (root.metaType().id() == QMetaType::QVariantMap) {
                QMap<QString, AlertInfo> alerts;
                const QVariantMap stored = root.toMap();
                // One entry that is not an alert rejects the whole archive. The file is then moved
                // aside, so the next save does not overwrite it with a partial copy.
                bool whole = true;
                for (auto it = stored.begin(); it != stored.end() && whole; ++it) {
                    const AlertInfo* alert = codableFromVariant<AlertInfo>(it.value());
                    whole = alert != nullptr;
                    if (alert)
                        alerts.insert(it.key(), *alert);
                }
                if (whole)
                    m_alerts = alerts;
            }
            if (!m_alerts)
                KRStoreFile::moveAside(path, QStringLiteral("not an alert dictionary"));
        }
    }
    // A new session, a failed read and a rejected archive all end here with an empty map, which
    // lets later alerts be stored.
    if (!m_alerts)
        m_alerts.emplace();
}

void KRAlertManager::save()
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    saveLocked();
}

void KRAlertManager::saveLocked()
{
    // True before the first load(), which makes the save at the start of load() do nothing that
    // time.
    if (m_historyPath.isNull() || !m_alerts)
        return;
    QVariantMap dictionary;
    for (auto it = m_alerts->cbegin(); it != m_alerts->cend(); ++it)
        dictionary.insert(it.key(), codableVariant(it.value()));
    // A failed write is only logged. The map in memory stays ahead of the file, and the next
    // change writes all of it again.
    QString error;
    if (!KRStoreFile::writeSequential(m_historyPath, dictionary, &error))
        KR_LOG_ERROR(QStringLiteral("Could not save the alerts to %1: %2").arg(m_historyPath, error));
}

std::optional<AlertInfo> KRAlertManager::getAlert(const QString& fakeId) const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    if (m_serviceAlerts.contains(fakeId))
        return m_serviceAlerts.value(fakeId);
    if (!m_alerts || !m_alerts->contains(fakeId))
        return std::nullopt;
    return m_alerts->value(fakeId);
}

QList<AlertInfo> KRAlertManager::getAllAlerts() const
{
    return getAllAlertsForOwnerId(currentOwnerId());
}

QList<AlertInfo> KRAlertManager::getAllAlertsForOwnerId(const QString& ownerId) const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    // Alerts about this computer come first and are not filtered, whichever owner is asked for.
    QList<AlertInfo> alerts = m_serviceAlerts.values();
    if (!m_alerts)
        return alerts;
    for (const AlertInfo& alert : *m_alerts)
        if (!isProblemFilesAlert(alert) || firstArgument(alert) == ownerId)
            alerts.append(alert);
    return alerts;
}

QList<AlertInfo> KRAlertManager::getAllAlertsForAllUsers() const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    return m_serviceAlerts.values() + (m_alerts ? m_alerts->values() : QList<AlertInfo>());
}

void KRAlertManager::addAlert(const AlertInfo& given)
{
    AlertInfo alert = given;
    // The caller's own id is replaced in the copy, so adding one record twice gives two alerts.
    alert.setFakeId(GuidGenerator::generate());
    {
        std::unique_lock<std::recursive_mutex> guard(m_lock);
        if (m_alerts) {
            if (m_alerts->contains(alert.getFakeId()))
                return;
            m_alerts->insert(alert.getFakeId(), alert);
            saveLocked();
        }
    }
    if (isForCurrentUser(alert))
        tellClient([&](KRClientBridge& client) { client.newAlertAvailable(alert); });
}

void KRAlertManager::addServiceAlert(const AlertInfo& given)
{
    AlertInfo alert = given;
    alert.setFakeId(GuidGenerator::generate());
    {
        std::unique_lock<std::recursive_mutex> guard(m_lock);
        m_serviceAlerts.insert(alert.getFakeId(), alert);
    }
    tellClient([&](KRClientBridge& client) { client.newAlertAvailable(alert); });
}

void KRAlertManager::modifyAlert(const AlertInfo& alert)
{
    {
        std::unique_lock<std::recursive_mutex> guard(m_lock);
        if (m_serviceAlerts.contains(alert.getFakeId())) {
            m_serviceAlerts.insert(alert.getFakeId(), alert);
        } else {
            // An unknown id changes nothing and is not announced.
            if (!m_alerts || !m_alerts->contains(alert.getFakeId()))
                return;
            m_alerts->insert(alert.getFakeId(), alert);
            saveLocked();
        }
    }
    if (isForCurrentUser(alert))
        tellClient([&](KRClientBridge& client) { client.alertChanged(alert); });
}

void KRAlertManager::removeAlert(const AlertInfo& alert)
{
    {
        std::unique_lock<std::recursive_mutex> guard(m_lock);
        m_serviceAlerts.remove(alert.getFakeId());
        if (m_alerts)
            m_alerts->remove(alert.getFakeId());
        saveLocked();
    }
    if (isForCurrentUser(alert))
        tellClient([&](KRClientBridge& client) { client.alertDeleted(alert); });
}

void KRAlertManager::removeAllAlerts()
{
    QList<AlertInfo> kept;
    const QString owner = currentOwnerId();
    {
        std::unique_lock<std::recursive_mutex> guard(m_lock);
        m_serviceAlerts.clear();
        if (m_alerts) {
            // Problem-files alerts of all owners are kept. With one each for owners "501" and
            // "502" and three other alerts, five become two, and user 501 is told of one.
            for (const AlertInfo& alert : std::as_const(*m_alerts))
                if (isProblemFilesAlert(alert))
                    kept.append(alert);
            m_alerts->clear();
            for (const AlertInfo& alert : std::as_const(kept))
                m_alerts->insert(alert.getFakeId(), alert);
        }
        saveLocked();
    }
    tellClient([&](KRClientBridge& client) {
        // The deletion must be told first, or the client would drop the alerts announced again
        // after it.
        client.allAlertsDeleted();
        for (const AlertInfo& alert : std::as_const(kept))
            if (firstArgument(alert) == owner)
                client.newAlertAvailable(alert);
    });
}

std::optional<AlertInfo> KRAlertManager::getProblemFilesAlertForOwnerId(const QString& ownerId) const
{
    // The owner is tested again because the alerts held in memory come through the list
    // unfiltered.
    for (const AlertInfo& alert : getAllAlertsForOwnerId(ownerId))
        if (isProblemFilesAlert(alert) && firstArgument(alert) == ownerId)
            return alert;
    return std::nullopt;
}

void KRAlertManager::removeProblemFilesAlertForOwnerId(const QString& ownerId)
{
    if (const auto alert = getProblemFilesAlertForOwnerId(ownerId))
        removeAlert(*alert);
}
