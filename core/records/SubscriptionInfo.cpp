/*
 * Describes a subscription's fields and searches arrays of subscriptions by path, share, monitor
 * or id. Most lookups build a Match predicate and pass it to firstSubscription, so the earliest
 * matching element in array order wins; localPathOf and findPath then turn that element into a
 * path or a yes/no answer. The lookups that return an index or several elements go to RecordArray
 * directly. Nothing is cached, so each call searches the array anew.
 */
#include "core/records/SubscriptionInfo.h"

#include "core/util/NSCatString.h"

#include <functional>

KAVRO_REGISTER_CODABLE(SubscriptionInfo)

const RecordTable<SubscriptionInfo>& SubscriptionInfo::table()
{
    using F = RecordField<SubscriptionInfo>;
    static const RecordTable<SubscriptionInfo> fields{
        F::text<&SubscriptionInfo::m_clientId>(SUBSCRIPTIONINFO_CLIENT_ID),
        F::date<&SubscriptionInfo::m_lastSynch>(SUBSCRIPTIONINFO_LAST_SYNCH),
        F::text<&SubscriptionInfo::m_localPath>(SUBSCRIPTIONINFO_LOCAL_PATH),
        F::text<&SubscriptionInfo::m_monitorId>(SUBSCRIPTIONINFO_MONITOR_ID),
        F::text<&SubscriptionInfo::m_shareId>(SUBSCRIPTIONINFO_SHARE_ID),
        F::integer<&SubscriptionInfo::m_type, &SubscriptionInfo::getTypeAsString>(SUBSCRIPTIONINFO_TYPE),
        F::integer<&SubscriptionInfo::m_state, &SubscriptionInfo::getStateAsString>(SUBSCRIPTIONINFO_STATE),
    };
    return fields;
}

QString SubscriptionInfo::getTypeAsString() const
{
    // Types count from 0 by position: 0 gives "Subscription" and 2 gives "DownloadFirst". The type
    // filters in the monitor lookups use the same numbers.
    return RecordValue::displayText(m_type, {"Subscription", "DownloadOnly", "DownloadFirst"});
}

QString SubscriptionInfo::getStateAsString() const
{
    return RecordValue::displayText(m_state, {"Suspended", "Active"});
}

namespace {

using Match = std::function<bool(const SubscriptionInfo&)>;

std::optional<SubscriptionInfo> firstSubscription(const QVariantList& array, const Match& matches)
{
    return RecordArray::first<SubscriptionInfo>(array, matches);
}

QString localPathOf(const std::optional<SubscriptionInfo>& subscription)
{
    // A null text has two meanings here: no subscription matched, or the one that matched has no
    // local path. Callers that must tell them apart need the subscription itself.
    return subscription ? subscription->getLocalPath() : QString();
}

bool findPath(const QVariantList& array, QString* out, const Match& matches)
{
    const std::optional<SubscriptionInfo> found = firstSubscription(array, matches);
    // The out pointer may be null when only the answer matters. It is written after the search has
    // ended, so the predicate never sees a changed path even if the caller passes the same string
    // for both.
    if (found && out)
        *out = found->getLocalPath();
    return found.has_value();
}

Match withShareId(const QString& shareId)
{
    // The id is captured by value because the predicate outlives this function's parameters; a
    // reference capture could dangle once it is returned.
    return [shareId](const SubscriptionInfo& s) { return NSCatString::caseInsensitiveEqual(shareId, s.getShareId()); };
}

Match withMonitorId(const QString& monitorId)
{
    return [monitorId](const SubscriptionInfo& s) {
        return NSCatString::caseInsensitiveEqual(monitorId, s.getMonitorId());
    };
}

Match withMonitorIdAndType(const QString& monitorId, std::initializer_list<qint32> types)
{
    // An initializer_list does not own its elements, so they are copied into a QList that the
    // returned predicate can carry with it.
    const QList<qint32> allowed(types);
    return [monitorId, allowed](const SubscriptionInfo& s) {
        return allowed.contains(s.getType()) && NSCatString::caseInsensitiveEqual(monitorId, s.getMonitorId());
    };
}

}

bool SubscriptionInfoArrayAdditions::areParentsOrChildrenOfPath(const QVariantList& array, const QString& path,
                                                                QString* firstParentOrChild)
{
    return findPath(array, firstParentOrChild, [&](const SubscriptionInfo& s) {
        // Subscriptions without a local path are passed over before the path comparison, so a null
        // path is never reported as a relative of the given one.
        return !s.getLocalPath().isNull() && NSCatString::isChildOrParent(s.getLocalPath(), path);
    });
}

bool SubscriptionInfoArrayAdditions::areParentsOfPath(const QVariantList& array, const QString& path,
                                                      QString* firstParent)
{
    return findPath(array, firstParent, [&](const SubscriptionInfo& s) {
        return !s.getLocalPath().isNull() && NSCatString::isParentFolder(s.getLocalPath(), path);
    });
}

bool SubscriptionInfoArrayAdditions::areChildrenOfPath(const QVariantList& array, const QString& path,
                                                       QString* firstChild)
{
    return areParentsOfPath(array, path, firstChild);
}

QString SubscriptionInfoArrayAdditions::getLocalPathForShareId(const QVariantList& array, const QString& shareId)
{
    return localPathOf(firstSubscription(array, withShareId(shareId)));
}

QString SubscriptionInfoArrayAdditions::getLocalPathForMonitorId(const QVariantList& array, const QString& monitorId)
{
    // The type is part of the match, not a check made afterwards: if a type 1 subscription of this
    // monitor comes first and a type 0 one second, the second one's path is returned.
    return localPathOf(firstSubscription(array, withMonitorIdAndType(monitorId, {0})));
}

QString SubscriptionInfoArrayAdditions::getLocalPathForMonitorIdentifier(const QVariantList& array,
                                                                         const QString& monitorId)
{
    // The order {0, 2} expresses no preference. If a type 2 subscription of the monitor stands
    // before a type 0 one, the type 2 path is returned.
    return localPathOf(firstSubscription(array, withMonitorIdAndType(monitorId, {0, 2})));
}

std::optional<SubscriptionInfo> SubscriptionInfoArrayAdditions::getSubscriptionForShareId(const QVariantList& array,
                                                                                          const QString& shareId)
{
    return firstSubscription(array, withShareId(shareId));
}

QString SubscriptionInfoArrayAdditions::getSubscriptionIdForShareId(const QVariantList& array, const QString& shareId)
{
    const std::optional<SubscriptionInfo> found = firstSubscription(array, withShareId(shareId));
    // A null text tells the caller that no subscription has this share id.
    return found ? found->getId() : QString();
}

qint32 SubscriptionInfoArrayAdditions::getIndexOfSubscriptionId(const QVariantList& array,
                                                                const QString& subscriptionId)
{
    return RecordArray::indexOf<SubscriptionInfo>(
        array, [&](const SubscriptionInfo& s) { return s.caseInsensitiveEqualsId(subscriptionId); });
}

QStringList SubscriptionInfoArrayAdditions::getLocalPathsFromSubscriptions(const QVariantList& array)
{
    QStringList paths;
    for (const QVariant& element : RecordArray::all<SubscriptionInfo>(array, [](const SubscriptionInfo& s) {
             // Only a null path is left out; an empty one that is not null stays in the result.
             return !s.getLocalPath().isNull();
         }))
        paths.append(codableFromVariant<SubscriptionInfo>(element)->getLocalPath());
    // The result can be shorter than the array, so its positions do not line up with those of the
    // subscriptions.
    return paths;
}

std::optional<SubscriptionInfo> SubscriptionInfoArrayAdditions::getSubscriptionInfoForMonitorId(
    const QVariantList& array, const QString& monitorId)
{
    // Any type matches here, so this can find a type 1 subscription for a monitor for which
    // getLocalPathForMonitorId gives a null text.
    return firstSubscription(array, withMonitorId(monitorId));
}

QVariantList SubscriptionInfoArrayAdditions::getSubscriptionsForMonitorId(const QVariantList& array,
                                                                          const QString& monitorId)
{
    return RecordArray::all<SubscriptionInfo>(array, withMonitorId(monitorId));
}
