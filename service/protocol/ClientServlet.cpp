/*
 * Turns typed calls into remote calls under "client." names. A method hands a shared helper the
 * remote name, one presence flag for each argument it takes, a lambda that builds the parameter
 * list, and outError. The helper chosen decides what becomes of the reply: dropped, read into one
 * record, or read into a list of records. The lambdas capture by reference and dereference pointer
 * arguments, so they may run only during the call and only once the flags have been found true.
 * getWork with a sink takes a longer path of its own, and putWork and setThumbnailInfo have empty
 * bodies.
 */
#include "service/protocol/ClientServlet.h"

void ClientServlet::confirmFileOp(const QVariant& cookie, KRErrorInfo* outError) const
{
    // A QVariant can carry a type and still be null, so being valid is not enough for the cookie
    // to count as present. It is the single parameter and is put in the list unchanged.
    callDroppingReply(QStringLiteral("client.confirmFileOp"), {cookie.isValid() && !cookie.isNull()},
                      [&] { return QVariantList {cookie}; }, outError);
}

std::optional<MetadataInfo> ClientServlet::getMetadata(const MetadataInfo* metadataInfo, KRErrorInfo* outError) const
{
    // hashtable() is called inside the lambda, not while the arguments are gathered: with a null
    // metadataInfo the flag is false, and building the list early would dereference the null
    // pointer.
    return callForRecord<MetadataInfo>(QStringLiteral("client.getMetadata"), {metadataInfo != nullptr},
                                       [&] { return QVariantList {metadataInfo->hashtable()}; }, outError);
}

std::optional<MonitorInfo> ClientServlet::getMonitorInfo(const QString& monitorId, KRErrorInfo* outError) const
{
    return callForRecord<MonitorInfo>(QStringLiteral("client.getMonitorInfo"), {!monitorId.isNull()},
                                      [&] { return QVariantList {monitorId}; }, outError);
}

std::optional<ShareInfo> ClientServlet::getShareInfo(const QString& shareId, KRErrorInfo* outError) const
{
    // The test is isNull, not isEmpty: a QString() is a missing argument, while an empty but
    // non-null text counts as present and goes out as the id.
    return callForRecord<ShareInfo>(QStringLiteral("client.getShareInfo"), {!shareId.isNull()},
                                    [&] { return QVariantList {shareId}; }, outError);
}

std::optional<ClientWorkInfo> ClientServlet::getWork(KRErrorInfo* outError, KRXRListSink* argumentSink) const
{
    // Without a sink this is an ordinary call for one record. The empty flag list goes with
    // noParams, as there is no argument that could be missing.
    if (!argumentSink)
        return callForRecord<ClientWorkInfo>(QStringLiteral("client.getWork"), {}, noParams, outError);
    // The sink has to reach invoke itself, because the elements are handed over while the reply is
    // still arriving; callForRecord is given no sink here. So the steps are spelled out: invoke,
    // then recordFromReply, both inside guarded, which is given outError. Wrapping the record in
    // std::optional gives the lambda the type that getWork returns.
    return guarded(outError, [&] {
        return std::optional(recordFromReply<ClientWorkInfo>(invoke(QStringLiteral("client.getWork"), noParams(), argumentSink)));
    });
}

std::optional<QList<SubscriptionInfo>> ClientServlet::listClientSubscriptions(const QString& clientId,
                                                                              KRErrorInfo* outError) const
{
    // The optional and the list say different things: no value means the call failed, while a
    // value holding an empty list is a successful answer without subscriptions. Callers must test
    // the optional before reading the list.
    return callForRecords<SubscriptionInfo>(QStringLiteral("client.listClientSubscriptions"), {!clientId.isNull()},
                                            [&] { return QVariantList {clientId}; }, outError);
}

std::optional<QList<SubscriptionInfo>> ClientServlet::listMonitorSubscriptions(const QString& monitorId,
                                                                               KRErrorInfo* outError) const
{
    return callForRecords<SubscriptionInfo>(QStringLiteral("client.listMonitorSubscriptions"), {!monitorId.isNull()},
                                            [&] { return QVariantList {monitorId}; }, outError);
}

std::optional<QList<MonitorInfo>> ClientServlet::listMonitors(KRErrorInfo* outError) const
{
    return callForRecords<MonitorInfo>(QStringLiteral("client.listMonitors"), {}, noParams, outError);
}

void ClientServlet::putWork(const ClientWorkInfo*, KRErrorInfo*) const {}

void ClientServlet::reportChanges(const QString& subscriptionId, const QList<FileChangeInfo>* changes,
                                  KRErrorInfo* outError) const
{
    // The flags stand in the order of the parameters. A null changes gives {true, false} for a
    // valid id, so that argument is missing; a pointer to an empty list gives {true, true} and
    // sends an empty list. dictionaryForms converts the records, and it dereferences changes only
    // when the lambda runs.
    callDroppingReply(QStringLiteral("client.reportChanges"), {!subscriptionId.isNull(), changes != nullptr},
                      [&] { return QVariantList {subscriptionId, dictionaryForms(*changes)}; }, outError);
}

std::optional<MetadataInfo> ClientServlet::requestGetMetadataStream(const MetadataInfo* metadataInfo,
                                                                    KRErrorInfo* outError) const
{
    return callForRecord<MetadataInfo>(QStringLiteral("client.requestGetMetadataStream"), {metadataInfo != nullptr},
                                       [&] { return QVariantList {metadataInfo->hashtable()}; }, outError);
}

std::optional<MetadataInfo> ClientServlet::requestSetMetadataStream(const MetadataInfo* metadataInfo,
                                                                    KRErrorInfo* outError) const
{
    // Sends the same kind of record as requestGetMetadataStream and reads the same kind back, so
    // the remote name alone tells the appliance which direction is wanted. Mixing up the two names
    // would still compile.
    return callForRecord<MetadataInfo>(QStringLiteral("client.requestSetMetadataStream"), {metadataInfo != nullptr},
                                       [&] { return QVariantList {metadataInfo->hashtable()}; }, outError);
}

void ClientServlet::requestSynchronization(KRErrorInfo* outError) const
{
    callDroppingReply(QStringLiteral("client.requestSynchronization"), {}, noParams, outError);
}

void ClientServlet::setClientInfo(const ClientInfo* clientInfo, KRErrorInfo* outError) const
{
    callDroppingReply(QStringLiteral("client.setClientInfo"), {clientInfo != nullptr},
                      [&] { return QVariantList {clientInfo->hashtable()}; }, outError);
}

void ClientServlet::setMetadata(const MetadataInfo* metadataInfo, KRErrorInfo* outError) const
{
    // Takes the same record as getMetadata but drops the reply, so a caller learns of a failure
    // only through outError and should pass one if it matters.
    callDroppingReply(QStringLiteral("client.setMetadata"), {metadataInfo != nullptr},
                      [&] { return QVariantList {metadataInfo->hashtable()}; }, outError);
}

void ClientServlet::setSubscriptionInfo(const SubscriptionInfo* subscriptionInfo, KRErrorInfo* outError) const
{
    callDroppingReply(QStringLiteral("client.setSubscriptionInfo"), {subscriptionInfo != nullptr},
                      [&] { return QVariantList {subscriptionInfo->hashtable()}; }, outError);
}

void ClientServlet::setThumbnailInfo(const FileThumbnailInfo*, const QByteArray&, KRErrorInfo*) const {}

void ClientServlet::submitHealthReport(const ClientHealthInfo* healthInfo, KRErrorInfo* outError) const
{
    callDroppingReply(QStringLiteral("client.submitHealthReport"), {healthInfo != nullptr},
                      [&] { return QVariantList {healthInfo->hashtable()}; }, outError);
}

void ClientServlet::unsubscribe(const QString& subscriptionId, KRErrorInfo* outError) const
{
    callDroppingReply(QStringLiteral("client.unsubscribe"), {!subscriptionId.isNull()},
                      [&] { return QVariantList {subscriptionId}; }, outError);
}

void ClientServlet::userCreateLocal(const UserInfo* userInfo, KRErrorInfo* outError) const
{
    callDroppingReply(QStringLiteral("client.userCreateLocal"), {userInfo != nullptr},
                      [&] { return QVariantList {userInfo->hashtable()}; }, outError);
}
