// The facts of the support report that only root may read: the appliances of every local
// user with a fingerprint of each stored key (never the key), the known appliances, the
// web users and activities of each appliance's history, and the monitor daemon's folders.
//
// Root sees every local user's part; another caller (the console user) only its own
// appliances, its own web account, the folders it owns and the activities it may see.
//
// The answer's keys:
//   "dromos"           list of {"serial", "keyFingerprint"} in Config.plist's order of users
//                      and records; "keyFingerprint" is absent for a record without a key
//   "knownDromos"      list of {"serial", "softwareVersion", "humanName", "uniqueId"}
//   "webUsers"         serial -> {"state": "missing" | "unreadable" | "read", "users": [KRWebUserInfo]}
//   "activities"       serial -> {"state": ..., "lines": ["summary | date | message"]}
//   "monitoredFolders" {"state": "noMonitor" | "notConnected" | "read", "folders": [KRMonitoredFolder]}
#include "service/core/KRServiceManager.h"

#include "core/records/KRActivityInfo.h"
#include "core/records/KRUsedDromos.h"
#include "core/records/KRWebUserInfo.h"
#include "core/util/HexUtil.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/SequentialCoder.h"
#include "platform/SystemInfo.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/IpcRuntime.h"
#include "service/core/KRActivityAudience.h"
#include "service/core/KRActivityFormatterBuilder.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRApplianceSessions.h"
#include "service/core/ServiceConfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

KR_DEFINE_LOGGER("KRServiceManager")

namespace {

// Enough of the key's SHA-256 for support to tell keys apart without holding one.
QString keyFingerprint(const QByteArray& key)
{
    return HexUtil::dataToHex(QCryptographicHash::hash(key, QCryptographicHash::Sha256)).left(16);
}

// A history file read for the report only: a damaged file is reported, never moved aside
// (that is the session's own decision when it opens the file).
QString readHistory(const QString& path, QVariant* root)
{
    QFile file(path);
    if (!file.exists())
        return QStringLiteral("missing");
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    try {
        *root = SequentialArchive::unarchiveObjectWithData(file.readAll());
        return QStringLiteral("read");
    } catch (const ArchiveError&) {
        return QStringLiteral("unreadable");
    }
}

QVariantMap webUsersOf(const QString& path, const std::optional<QString>& onlyUserId)
{
    QVariant root;
    QString state = readHistory(path, &root);
    QVariantList users;
    if (state == QLatin1String("read")) {
        if (root.metaType().id() != QMetaType::QVariantMap)
            state = QStringLiteral("unreadable");
        const QVariantMap stored = root.toMap();
        for (auto it = stored.begin(); state == QLatin1String("read") && it != stored.end(); ++it) {
            if (!codableFromVariant<KRWebUserInfo>(it.value()))
                state = QStringLiteral("unreadable");
            // The archive holds each local user's account under the user's id.
            if (!onlyUserId || it.key() == *onlyUserId)
                users.append(it.value());
        }
    }
    if (state != QLatin1String("read"))
        users.clear();
    return {{QStringLiteral("state"), state}, {QStringLiteral("users"), users}};
}

QVariantMap activitiesOf(const QString& path, const std::optional<uid_t>& caller)
{
    QVariant root;
    QString state = readHistory(path, &root);
    const QHash<QString, qint64> audiences = caller ? KRActivityManager::readAudiences(path) : QHash<QString, qint64>();
    QStringList lines;
    if (state == QLatin1String("read") && root.metaType().id() != QMetaType::QVariantList)
        state = QStringLiteral("unreadable");
    for (const QVariant& element : root.toList()) {
        if (state != QLatin1String("read"))
            break;
        const KRActivityInfo* activity = codableFromVariant<KRActivityInfo>(element);
        if (!activity) {
            state = QStringLiteral("unreadable");
            break;
        }
        if (caller
            && !KRActivityAudience::isSeenBy(audiences.value(activity->getId(), KRActivityAudience::kRootOnly), *caller))
            continue;
        const std::optional<ActivityFormatter> shown =
            KRActivityFormatterBuilder::getInstance()->activityFormatterForActivity(*activity);
        lines << (shown ? QStringLiteral("%1 | %2 | %3").arg(shown->getSummary(), shown->getDate(), shown->getMessage())
                        : QStringLiteral("%1 | | ").arg(activity->getClassId()));
    }
    if (state != QLatin1String("read"))
        lines.clear();
    return {{QStringLiteral("state"), state}, {QStringLiteral("lines"), lines}};
}

} // namespace

QVariantMap KRServiceManager::getSupportReportInformation()
{
    const Connection* connection = Connection::currentConnection();
    if (!connection || connection->peerUid() == IpcRuntime::rootUid())
        return getSupportReportInformationFor(std::nullopt);
    const uid_t uid = connection->peerUid();
    return getSupportReportInformationFor(SupportReportCaller{SystemInfo::userWithId(uid).name, uid});
}

QVariantMap KRServiceManager::getSupportReportInformationFor(const std::optional<SupportReportCaller>& caller)
{
    const QDir history(m_historyPath);
    QVariantMap answer;

    QVariantList dromos;
    QStringList serials;
    ServiceConfig* config = m_sessions ? m_sessions->getServiceConfig() : ServiceConfig::getInstance();
    std::optional<QString> callerUserId;
    if (caller)
        callerUserId = QString(QLatin1String(""));
    for (const User& user : config->getUsers()) {
        if (caller && user.getUserName() != caller->userName)
            continue;
        if (caller)
            callerUserId = user.getUserId();
        for (const Dromo& dromo : user.getDromos()) {
            QVariantMap entry{{QStringLiteral("serial"), dromo.getDromo()}};
            if (!dromo.getPrivateKey().isEmpty())
                entry.insert(QStringLiteral("keyFingerprint"), keyFingerprint(dromo.getPrivateKey()));
            dromos.append(entry);
            if (!serials.contains(dromo.getDromo()))
                serials << dromo.getDromo();
        }
    }
    answer.insert(QStringLiteral("dromos"), dromos);

    QVariantList known;
    for (const KRKavroConfiguration& device : KRUsedDromos::getInstance()->getUsedDromos()) {
        known.append(QVariantMap{{QStringLiteral("serial"), device.getSerial()},
                                 {QStringLiteral("softwareVersion"), device.getSoftwareVersion()},
                                 {QStringLiteral("humanName"), device.getHumanName()},
                                 {QStringLiteral("uniqueId"), device.getUniqueId()}});
        if (!serials.contains(device.getSerial()))
            serials << device.getSerial();
    }
    answer.insert(QStringLiteral("knownDromos"), known);

    // Each history file is named after the appliance's serial, as the session writes them.
    QVariantMap webUsers;
    QVariantMap activities;
    for (const QString& serial : serials) {
        if (serial.isEmpty() || serial.contains(QLatin1Char('/')))
            continue;
        webUsers.insert(serial, webUsersOf(history.filePath(QStringLiteral("WebUsers%1.data").arg(serial)), callerUserId));
        activities.insert(serial, activitiesOf(history.filePath(QStringLiteral("Activities%1.data").arg(serial)),
                                               caller ? std::optional<uid_t>(caller->uid) : std::nullopt));
    }
    answer.insert(QStringLiteral("webUsers"), webUsers);
    answer.insert(QStringLiteral("activities"), activities);

    QVariantMap folders{{QStringLiteral("state"), QStringLiteral("noMonitor")}};
    if (const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_fileMonitor) {
        try {
            const QVariant list = monitor->getFolders();
            if (list.isNull()) {
                folders.insert(QStringLiteral("state"), QStringLiteral("notConnected"));
            } else {
                QVariantList shown;
                for (const QVariant& value : list.toList()) {
                    const KRMonitoredFolder* folder = codableFromVariant<KRMonitoredFolder>(value);
                    if (folder && (!caller || (folder->getOwnerId().isValid() && folder->getOwnerId().toLongLong() == qint64(caller->uid))))
                        shown.append(value);
                }
                folders.insert(QStringLiteral("state"), QStringLiteral("read"));
                folders.insert(QStringLiteral("folders"), shown);
            }
        } catch (const KRException& e) {
            KR_LOG_ERROR(QStringLiteral("The monitor did not give its folders: %1 %2").arg(e.name(), e.reason()));
        }
    }
    answer.insert(QStringLiteral("monitoredFolders"), folders);
    return answer;
}
