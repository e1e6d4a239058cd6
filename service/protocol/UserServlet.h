#pragma once

#include "core/records/FFolderInfo.h"
#include "core/records/MonitorInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "core/records/UserInfo.h"
#include "core/records/VersionInfo.h"
#include "service/protocol/ServletMethods.h"

#include <QList>
#include <QStringList>

#include <optional>

inline const QString KRUserServletException = QStringLiteral("UserServlet Exception");

// The calls made for the console user, signed as the user id under the user session key.
// Each method is one call; a failure gives no result and its error record in outError
// (when given), which is written only then. A record or list argument passed as null is
// missing; an optional relative path or folder id that is missing or empty goes as "".
// The restore-password calls send their texts enciphered under the first 32 bytes of
// the given key; no password or key is ever logged.
class UserServlet : public ServletMethods {
public:
    UserServlet() : ServletMethods(KRUserServletException) {}

    // NO only when the appliance answers false; every failure answers YES and is told
    // through outError alone.
    bool applyRestorePassword(const QString& userId, const QString& password, const QByteArray& key,
                              KRErrorInfo* outError) const;
    std::optional<ShareInfo> createMonitor(const MonitorInfo* monitorInfo, KRErrorInfo* outError) const;
    std::optional<ShareInfo> createShare(const ShareInfo* shareInfo, const QString& fromShareId,
                                         KRErrorInfo* outError) const;
    void deleteMonitor(const QString& monitorId, KRErrorInfo* outError) const;
    void deleteShare(const QString& shareId, KRErrorInfo* outError) const;
    // Three parameters without a transaction, four with one.
    void getFiles(const QString& shareId, const QString& localPath, const QString& relpath,
                  const QString& transaction, KRErrorInfo* outError) const;
    std::optional<QList<VersionInfo>> getFileVersions(const QString& shareId, const QString& versionId,
                                                      KRErrorInfo* outError) const;
    std::optional<FFolderInfo> getFolderInfo(const QString& shareId, const QString& relpath,
                                             KRErrorInfo* outError) const;
    std::optional<QList<ShareInfo>> listShares(KRErrorInfo* outError) const;
    std::optional<ShareInfo> mapRemoteShare(const QString& shareId, KRErrorInfo* outError) const;
    // Drops the reply.
    void postShare(const QString& shareId, const ShareInfo* shareInfo, KRErrorInfo* outError) const;
    void purgeDeleted(const QString& shareId, const QStringList* folderList, KRErrorInfo* outError) const;
    void purgeVersions(const QString& shareId, const QStringList* itemList, KRErrorInfo* outError) const;
    void requestFileList(const QString& shareId, const QString& folderId, KRErrorInfo* outError) const;
    void revertFile(const QString& shareId, const QString& relpath, const QString& versionId,
                    KRErrorInfo* outError) const;
    void setMonitorInfo(const QString& monitorId, const MonitorInfo* monitorInfo, KRErrorInfo* outError) const;
    void setRestorePassword(const QString& newPassword, const QString& oldPassword, const QByteArray& key,
                            KRErrorInfo* outError) const;
    void setUserInfo(const UserInfo* userInfo, KRErrorInfo* outError) const;
    std::optional<SubscriptionInfo> subscribe(const SubscriptionInfo* subscriptionInfo, KRErrorInfo* outError) const;
    void undelete(const QString& shareId, const QString& relPath, KRErrorInfo* outError) const;
    void unmapRemoteShare(const QString& shareId, KRErrorInfo* outError) const;
    void userCreateRemote(const UserInfo* userInfo, KRErrorInfo* outError) const;

    QString computePasswordUsingData(const QByteArray& data) const override { return signRequest(data); }

private:
    // The enciphered pair, or null after storing other error -1 (and logging why).
    static QString restorePasswordCipher(const QString& first, const QString& second, const QByteArray& key,
                                         KRErrorInfo* outError);
};
