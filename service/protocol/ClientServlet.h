#pragma once

#include "core/records/ClientHealthInfo.h"
#include "core/records/ClientInfo.h"
#include "core/records/ClientWorkInfo.h"
#include "core/records/FileChangeInfo.h"
#include "core/records/FileThumbnailInfo.h"
#include "core/records/MetadataInfo.h"
#include "core/records/MonitorInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "core/records/UserInfo.h"
#include "service/protocol/ServletMethods.h"

#include <QList>

#include <optional>

class KRXRListSink;

inline const QString KRClientServletException = QStringLiteral("ClientServlet Exception");

// The calls this computer makes as a client of the appliance, signed as the client id
// under the client session key. Each method is one call; a failure gives no result and
// its error record in outError (when given), which is written only then. A record or
// list argument passed as null is missing.
class ClientServlet : public ServletMethods {
public:
    ClientServlet() : ServletMethods(KRClientServletException) {}

    // The confirmation cookie of a delete order, as received.
    void confirmFileOp(const QVariant& cookie, KRErrorInfo* outError) const;
    std::optional<MetadataInfo> getMetadata(const MetadataInfo* metadataInfo, KRErrorInfo* outError) const;
    std::optional<MonitorInfo> getMonitorInfo(const QString& monitorId, KRErrorInfo* outError) const;
    std::optional<ShareInfo> getShareInfo(const QString& shareId, KRErrorInfo* outError) const;
    // With a sink, the elements of the item's first argument, when a list, go to it as
    // they arrive (the list in the record is then empty).
    std::optional<ClientWorkInfo> getWork(KRErrorInfo* outError, KRXRListSink* argumentSink = nullptr) const;
    std::optional<QList<SubscriptionInfo>> listClientSubscriptions(const QString& clientId,
                                                                   KRErrorInfo* outError) const;
    std::optional<QList<SubscriptionInfo>> listMonitorSubscriptions(const QString& monitorId,
                                                                    KRErrorInfo* outError) const;
    std::optional<QList<MonitorInfo>> listMonitors(KRErrorInfo* outError) const;
    // Sends nothing and never fails.
    void putWork(const ClientWorkInfo* work, KRErrorInfo* outError) const;
    void reportChanges(const QString& subscriptionId, const QList<FileChangeInfo>* changes,
                       KRErrorInfo* outError) const;
    // The reply's liaison URL is where the file's Mac metadata can be read.
    std::optional<MetadataInfo> requestGetMetadataStream(const MetadataInfo* metadataInfo, KRErrorInfo* outError) const;
    // The reply's liaison URL is where the file's Mac metadata is to be written.
    std::optional<MetadataInfo> requestSetMetadataStream(const MetadataInfo* metadataInfo, KRErrorInfo* outError) const;
    void requestSynchronization(KRErrorInfo* outError) const;
    void setClientInfo(const ClientInfo* clientInfo, KRErrorInfo* outError) const;
    void setMetadata(const MetadataInfo* metadataInfo, KRErrorInfo* outError) const;
    void setSubscriptionInfo(const SubscriptionInfo* subscriptionInfo, KRErrorInfo* outError) const;
    // Sends nothing and never fails.
    void setThumbnailInfo(const FileThumbnailInfo* thumbnailInfo, const QByteArray& thumbnail,
                          KRErrorInfo* outError) const;
    void submitHealthReport(const ClientHealthInfo* healthInfo, KRErrorInfo* outError) const;
    void unsubscribe(const QString& subscriptionId, KRErrorInfo* outError) const;
    void userCreateLocal(const UserInfo* userInfo, KRErrorInfo* outError) const;

    QString computePasswordUsingData(const QByteArray& data) const override { return signRequest(data); }

};
