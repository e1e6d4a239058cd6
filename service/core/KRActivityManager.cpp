#include "service/core/KRActivityManager.h"

#include "core/util/GuidGenerator.h"
#include "core/util/KRLog.h"
#include "service/core/KRClientBridge.h"
#include "core/util/KRStoreFile.h"
#include "platform/Clock.h"

#include <QFile>

#include <mutex>

KR_DEFINE_LOGGER("KRActivityManager")

namespace {

const QString kFileBackingUpClassId = QStringLiteral("Activity.FileBackingUp");

template <typename Call>
void tellClient(Call call)
{
    if (const auto bridge = KRClientBridge::clientBridge())
        call(*bridge);
}

} // namespace

KRActivityManager* KRActivityManager::getInstance()
{
    static std::mutex creationLock;
    static KRActivityManager* instance = nullptr;
    std::lock_guard<std::mutex> guard(creationLock);
    if (!instance)
        instance = new KRActivityManager();
    return instance;
}

KRActivityManager::~KRActivityManager()
{
    std::unique_lock<std::recursive_mutex> guard(m_activityLock);
    if (m_unsaved)
        saveLocked();
}

void KRActivityManager::load(const QString& path, bool newSession)
{
    std::unique_lock<std::recursive_mutex> guard(m_activityLock);
    saveLocked();
    m_activityPath = path;
    m_activities.reset();

    if (newSession) {
        KR_LOG_INFO(QStringLiteral("ActivityManager HAS A NEW session. All archived data at path %1 will be deleted.").arg(path));
        QFile::remove(path);
    } else {
        KR_LOG_INFO(QStringLiteral("ActivityManager HAS AN OLDER session. All archived data at path %1 will be kept").arg(path));
        KRStoreFile::restrictMode(path);
        QVariant root;
        if (KRStoreFile::readSequential(path, &root) == KRStoreFile::ReadResult::Read) {
            QList<KRActivityInfo> activities;
            bool whole = root.metaType().id() == QMetaType::QVariantList;
            for (const QVariant& element : root.toList()) {
                const KRActivityInfo* activity = codableFromVariant<KRActivityInfo>(element);
                if (!activity) {
                    whole = false;
                    break;
                }
                activities.append(*activity);
            }
            if (whole) {
                for (qsizetype i = activities.size() - 1; i >= 0; --i)
                    if (activities.at(i).getClassId() == kFileBackingUpClassId)
                        activities.removeAt(i);
                m_activities = activities;
                saveLocked();
            } else {
                KRStoreFile::moveAside(path, QStringLiteral("not an activity list"));
            }
        }
    }
    if (!m_activities)
        m_activities.emplace();
}

void KRActivityManager::save()
{
    std::unique_lock<std::recursive_mutex> guard(m_activityLock);
    saveLocked();
}

void KRActivityManager::saveLocked()
{
    m_unsaved = false;
    m_lastSave = Clock::monotonicSeconds();
    if (m_activityPath.isNull() || !m_activities)
        return;
    QVariantList list;
    for (const KRActivityInfo& activity : std::as_const(*m_activities))
        list.append(codableVariant(activity));
    QString error;
    if (!KRStoreFile::writeSequential(m_activityPath, list, &error))
        KR_LOG_ERROR(QStringLiteral("Could not save the activities to %1: %2").arg(m_activityPath, error));
}

void KRActivityManager::saveSoonLocked()
{
    // No thread of its own writes what waits: one would race the process's exit.
    if (m_lastSave < 0 || Clock::monotonicSeconds() - m_lastSave >= kSaveSeconds)
        saveLocked();
    else
        m_unsaved = true;
}

bool KRActivityManager::appendLocked(KRActivityInfo& activity)
{
    activity.setId(GuidGenerator::generate());
    if (!m_activities)
        return false;
    m_activities->append(activity);
    if (m_activities->size() > kMaximumActivities)
        m_activities->removeFirst();
    return true;
}

KRActivityInfo KRActivityManager::addActivity(const KRActivityInfo& given)
{
    KRActivityInfo activity = given;
    {
        std::unique_lock<std::recursive_mutex> guard(m_activityLock);
        if (appendLocked(activity))
            saveSoonLocked();
    }
    tellClient([&](KRClientBridge& client) { client.newActivityAvailable(activity); });
    return activity;
}

void KRActivityManager::addActivities(const QList<KRActivityInfo>& given)
{
    QList<KRActivityInfo> activities = given;
    {
        std::unique_lock<std::recursive_mutex> guard(m_activityLock);
        bool kept = false;
        for (KRActivityInfo& activity : activities)
            kept = appendLocked(activity) || kept;
        if (kept)
            saveSoonLocked();
    }
    tellClient([&](KRClientBridge& client) { client.newActivitiesAvailable(activities); });
}

QList<KRActivityInfo> KRActivityManager::getAllActivities() const
{
    std::unique_lock<std::recursive_mutex> guard(m_activityLock);
    return m_activities ? *m_activities : QList<KRActivityInfo>();
}

void KRActivityManager::removeAllActivities()
{
    {
        std::unique_lock<std::recursive_mutex> guard(m_activityLock);
        if (m_activities)
            m_activities->clear();
        saveSoonLocked();
    }
    tellClient([](KRClientBridge& client) { client.allActivitiesDeleted(); });
}

void KRActivityManager::removeActivity(const KRActivityInfo& activity)
{
    std::unique_lock<std::recursive_mutex> guard(m_activityLock);
    if (!m_activities)
        return;
    for (qsizetype i = 0; i < m_activities->size(); ++i) {
        if (m_activities->at(i).getId() == activity.getId()) {
            m_activities->removeAt(i);
            break;
        }
    }
    saveSoonLocked();
}

void KRActivityManager::removeFileBackingUpActivity(const KRActivityInfo& activity)
{
    {
        std::unique_lock<std::recursive_mutex> guard(m_activityLock);
        if (m_activities)
            m_activities->removeIf([&](const KRActivityInfo& entry) { return entry.isEqual(activity); });
    }
    tellClient([&](KRClientBridge& client) { client.removeFileBackingUpActivity(activity); });
}
