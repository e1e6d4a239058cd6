#include "service/core/KRRequestGate.h"

#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/SystemInfo.h"
#include "service/transfer/KRSubscriptionPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

KR_DEFINE_LOGGER("KRServiceManager")

namespace {

bool sameId(const QString& a, const QString& b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// A local path as the backups' folders are compared: cleaned and composed; the appliance
// tells files apart without regard to case, and so does this.
QString comparable(const QString& path)
{
    return QDir::cleanPath(path).normalized(QString::NormalizationForm_C);
}

bool holds(const QString& folder, const QString& place)
{
    const QString outer = comparable(folder);
    const QString inner = comparable(place);
    if (outer == QLatin1String("/"))
        return true;
    return inner.compare(outer, Qt::CaseInsensitive) == 0
           || inner.startsWith(outer + QLatin1Char('/'), Qt::CaseInsensitive);
}

bool isPlainAbsolute(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) && !path.contains(QChar(0));
}

// The folder, reached from "/" without a link: one the user may write to or, unless
// missing says otherwise, one the user may make in the nearest folder that is there.
bool userMayFill(const QString& path, const KRRequestGate::Caller& caller, KRSubscriptionPath::Missing missing)
{
    if (!isPlainAbsolute(path))
        return false;
    const int folder = KRSubscriptionPath::openFolderAsUser(path, QStringLiteral("/"), caller.uid, caller.gid, missing);
    if (folder < 0)
        return false;
    struct stat st {};
    const bool writable = ::fstat(folder, &st) == 0 && SystemInfo::userHasAccess(st, caller.uid, caller.gid, S_IWUSR | S_IXUSR);
    ::close(folder);
    return writable;
}

// A file put at the path: its folder is there and the user's to write to; a file already
// there is one the user may write to, and no link or folder is written over.
bool userMayPutFile(const QString& path, const KRRequestGate::Caller& caller)
{
    if (!isPlainAbsolute(path))
        return false;
    const QString destination = QDir::cleanPath(path);
    if (!userMayFill(QFileInfo(destination).path(), caller, KRSubscriptionPath::Missing::Refuse))
        return false;
    struct stat st {};
    if (::lstat(QFile::encodeName(destination).constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode) && SystemInfo::userHasAccess(st, caller.uid, caller.gid, S_IWUSR);
}

// Search on every folder above the path and read and search on the folder itself.
bool userMayRead(const QString& path, const KRRequestGate::Caller& caller)
{
    if (!isPlainAbsolute(path) || !QFileInfo(path).isDir())
        return false;
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString walked;
    for (qsizetype i = 0; i <= parts.size(); ++i) {
        const QString current = walked.isEmpty() ? QStringLiteral("/") : walked;
        struct stat st {};
        if (::stat(QFile::encodeName(current).constData(), &st) != 0)
            return false;
        const bool last = i == parts.size();
        if (!SystemInfo::userHasAccess(st, caller.uid, caller.gid, last ? mode_t(S_IRUSR | S_IXUSR) : mode_t(S_IXUSR)))
            return false;
        if (!last)
            walked += QLatin1Char('/') + parts.at(i);
    }
    return true;
}

// Where a file of a backup lands below its folder; a path that would lead out of the
// folder stands for the folder itself (the transfer never writes outside it).
QString placeInBackup(const QString& folder, const QString& relativePath)
{
    const QString base = QDir::cleanPath(folder);
    const QString place = QDir::cleanPath(base + QLatin1Char('/') + relativePath);
    return holds(base, place) ? place : base;
}

} // namespace

KRRequestGate::KRRequestGate(Facts facts, uid_t rootUid) : m_facts(std::move(facts)), m_rootUid(rootUid) {}

bool KRRequestGate::isThisComputers(const SubscriptionInfo& subscription) const
{
    return sameId(subscription.getClientId(), m_facts.clientId) && isPlainAbsolute(subscription.getLocalPath());
}

KRRequestGate::Backup KRRequestGate::backupOf(const SubscriptionInfo& subscription) const
{
    const std::optional<uid_t> owner = m_facts.recordedOwner ? m_facts.recordedOwner(subscription.getId()) : std::nullopt;
    return Backup{subscription, owner.value_or(m_rootUid)};
}

std::optional<ShareInfo> KRRequestGate::share(const QString& shareId) const
{
    for (const ShareInfo& share : m_facts.shares)
        if (sameId(share.getId(), shareId))
            return share;
    return std::nullopt;
}

std::optional<SubscriptionInfo> KRRequestGate::subscription(const QString& subscriptionId) const
{
    for (const SubscriptionInfo& subscription : m_facts.subscriptions)
        if (sameId(subscription.getId(), subscriptionId))
            return subscription;
    return std::nullopt;
}

bool KRRequestGate::isKnownMonitor(const QString& monitorId) const
{
    for (const MonitorInfo& monitor : m_facts.monitors)
        if (sameId(monitor.getId(), monitorId))
            return true;
    for (const ShareInfo& share : m_facts.shares)
        if (sameId(share.getMonitorId(), monitorId))
            return true;
    for (const SubscriptionInfo& subscription : m_facts.subscriptions)
        if (sameId(subscription.getMonitorId(), monitorId))
            return true;
    return false;
}

QList<KRRequestGate::Backup> KRRequestGate::backups() const
{
    QList<Backup> found;
    for (const SubscriptionInfo& subscription : m_facts.subscriptions)
        if (isThisComputers(subscription))
            found.append(backupOf(subscription));
    return found;
}

QList<KRRequestGate::Backup> KRRequestGate::backupsOfShare(const ShareInfo& share) const
{
    QList<Backup> found;
    for (const Backup& backup : backups())
        if (sameId(backup.subscription.getShareId(), share.getId())
            || sameId(backup.subscription.getMonitorId(), share.getMonitorId()))
            found.append(backup);
    return found;
}

QList<KRRequestGate::Backup> KRRequestGate::backupsOfMonitor(const QString& monitorId) const
{
    QList<Backup> found;
    for (const Backup& backup : backups())
        if (sameId(backup.subscription.getMonitorId(), monitorId))
            found.append(backup);
    return found;
}

QList<KRRequestGate::Backup> KRRequestGate::innermostBackupsHolding(const QString& place) const
{
    QList<Backup> innermost;
    qsizetype depth = -1;
    for (const Backup& backup : backups()) {
        const QString folder = comparable(backup.subscription.getLocalPath());
        if (!holds(folder, place))
            continue;
        if (folder.size() > depth) {
            innermost.clear();
            depth = folder.size();
        }
        if (folder.size() == depth)
            innermost.append(backup);
    }
    return innermost;
}

bool KRRequestGate::isGivenTo(const ShareInfo& share, const Caller& caller)
{
    // A share the caller's own appliance user created was given by nobody: a backup's share
    // lists its creator, the console user's appliance user, whichever user here made it.
    if (caller.applianceUserId.isEmpty() || sameId(share.getLocalCreatorId(), caller.applianceUserId))
        return false;
    for (const QVariant& user : share.getLocalUsers().toList())
        if (sameId(user.toString(), caller.applianceUserId))
            return true;
    return false;
}

std::optional<QString> KRRequestGate::refusal(const Caller& caller, const Request& request) const
{
    if (caller.uid == m_rootUid)
        return std::nullopt;
    const QString refusing = QStringLiteral("Refusing %1 for user %2: ").arg(request.command).arg(caller.uid);
    const auto unknown = [&](const QString& id) {
        return refusing + QStringLiteral("%1 names nothing the service has been told of.").arg(id);
    };
    const auto notOwned = [&](const QList<Backup>& touched) -> std::optional<QString> {
        for (const Backup& backup : touched)
            if (backup.owner != caller.uid)
                return refusing + QStringLiteral("%1 is another user's folder.").arg(backup.subscription.getLocalPath());
        return std::nullopt;
    };

    for (const QString& shareId : request.shareIds) {
        const std::optional<ShareInfo> named = share(shareId);
        if (!named)
            return unknown(shareId);
        // A share given to the caller is the caller's to use: the appliance guards what it
        // allows, and local writes are judged below.
        if (isGivenTo(*named, caller))
            continue;
        if (const auto refused = notOwned(backupsOfShare(*named)))
            return refused;
    }
    for (const QString& monitorId : request.monitorIds) {
        if (!isKnownMonitor(monitorId))
            return unknown(monitorId);
        if (const auto refused = notOwned(backupsOfMonitor(monitorId)))
            return refused;
    }
    for (const QString& subscriptionId : request.subscriptionIds) {
        const std::optional<SubscriptionInfo> named = subscription(subscriptionId);
        if (!named)
            return unknown(subscriptionId);
        if (isThisComputers(*named))
            if (const auto refused = notOwned({backupOf(*named)}))
                return refused;
    }

    const auto notWritable = [&](const QString& place) {
        return refusing + QStringLiteral("%1 is not a place user %2 may write to.").arg(place).arg(caller.uid);
    };
    for (const auto& [place, write] : request.placesWritten) {
        if (const auto refused = notOwned(innermostBackupsHolding(place)))
            return refused;
        const bool may = write == Write::File ? userMayPutFile(place, caller)
                                              : userMayFill(place, caller, KRSubscriptionPath::Missing::Check);
        if (!may)
            return notWritable(place);
    }
    for (const auto& [shareId, relativePath] : request.filesPutBack) {
        const std::optional<ShareInfo> named = share(shareId);
        if (!named)
            return unknown(shareId);
        for (const Backup& backup : backupsOfShare(*named)) {
            // The file is the innermost backup's that holds it; the folder it lands in is
            // written to.
            const QString folder = QDir::cleanPath(backup.subscription.getLocalPath());
            const QString place = placeInBackup(folder, relativePath);
            if (const auto refused = notOwned(innermostBackupsHolding(place)))
                return refused;
            const QString receiving = place == folder ? folder : QFileInfo(place).path();
            if (!userMayFill(receiving, caller, KRSubscriptionPath::Missing::Check))
                return notWritable(receiving);
        }
    }
    for (const QString& folder : request.foldersRead)
        if (!userMayRead(folder, caller))
            return refusing + QStringLiteral("%1 is not a folder user %2 may read.").arg(folder).arg(caller.uid);
    return std::nullopt;
}

void KRRequestGate::check(const Caller& caller, const Request& request) const
{
    if (const std::optional<QString> reason = refusal(caller, request)) {
        KR_LOG_ERROR(*reason);
        throw KRException(QStringLiteral("ServiceException"), *reason);
    }
}
