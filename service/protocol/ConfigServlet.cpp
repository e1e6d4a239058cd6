/*
 * Turns typed configuration calls into remote calls, handing a shared helper the remote name, the
 * presence flags, a parameter builder and outError. Replies with a known shape become records or
 * lists of records, and two are returned as a plain QVariant. The methods keep no state between
 * calls and need no order among themselves as far as this class goes.
 */
#include "service/protocol/ConfigServlet.h"

void ConfigServlet::clientCreate(const QString& clientId, const ClientInfo* clientInfo, KRErrorInfo* outError) const
{
    // Both flags must hold before the lambda runs, since it dereferences clientInfo. The id goes
    // first and the record's dictionary second, matching the flags.
    callDroppingReply(QStringLiteral("config.clientCreate"), {!clientId.isNull(), clientInfo != nullptr},
                      [&] { return QVariantList {clientId, clientInfo->hashtable()}; }, outError);
}

std::optional<ApplianceInfo> ConfigServlet::getApplianceInfo(KRErrorInfo* outError) const
{
    return callForRecord<ApplianceInfo>(QStringLiteral("config.getApplianceInfo"), {}, noParams, outError);
}

std::optional<ClientInfo> ConfigServlet::getClientInfo(const QString& clientId, KRErrorInfo* outError) const
{
    return callForRecord<ClientInfo>(QStringLiteral("config.getClientInfo"), {!clientId.isNull()},
                                     [&] { return QVariantList {clientId}; }, outError);
}

QVariant ConfigServlet::getSession(KRErrorInfo* outError) const
{
    // The one call here whose remote name starts with "login." instead of "config."; the prefix is
    // part of the name sent, so it must not be brought into line with the others.
    return callForValue(QStringLiteral("login.getSession"), {}, noParams, outError);
}

std::optional<UserInfo> ConfigServlet::getUserInfo(const QString& userId, KRErrorInfo* outError) const
{
    return callForRecord<UserInfo>(QStringLiteral("config.getUserInfo"), {!userId.isNull()},
                                   [&] { return QVariantList {userId}; }, outError);
}

std::optional<QList<ClientInfo>> ConfigServlet::listClients(KRErrorInfo* outError) const
{
    return callForRecords<ClientInfo>(QStringLiteral("config.listClients"), {}, noParams, outError);
}

std::optional<QList<UserInfo>> ConfigServlet::listLocalUsers(KRErrorInfo* outError) const
{
    return callForRecords<UserInfo>(QStringLiteral("config.listLocalUsers"), {}, noParams, outError);
}

QVariant ConfigServlet::listProtocolVersions(KRErrorInfo* outError) const
{
    return callForValue(QStringLiteral("config.listProtocolVersions"), {}, noParams, outError);
}

std::optional<QList<UserInfo>> ConfigServlet::listRemoteUsers(KRErrorInfo* outError) const
{
    return callForRecords<UserInfo>(QStringLiteral("config.listRemoteUsers"), {}, noParams, outError);
}
