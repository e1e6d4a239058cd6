/*
 * Turns each user operation into one XML-RPC call, with the arguments in the order the appliance
 * expects. Most methods only name the remote method, state which arguments are required and give a
 * lambda that builds the list; the ServletMethods helpers check, call and convert the reply.
 * Failures arrive through outError, which is written only on failure, so callers of the methods
 * without a result should pass in a cleared record. The two restore-password methods first encrypt
 * their pair of texts and send nothing if that fails.
 */
#include "service/protocol/UserServlet.h"

#include "core/util/Crypto.h"
#include "core/util/KRLog.h"

KR_DEFINE_LOGGER("UserServlet")

namespace {

// The restore-password cipher takes three DES keys and the vector from these bytes.
constexpr int kRestoreKeyLength = 32;

// An optional relative path or folder id: missing or empty goes as "".
QString orEmpty(const QString& text)
{
    // Turns a null text into an empty one that is not null, so an omitted argument still holds its
    // place in the parameter list.
    return text.isEmpty() ? QStringLiteral("") : text;
}

QVariantList texts(const QStringList& list)
{
    // Wraps each text in a QVariant, keeping order and duplicates; an empty list gives an empty
    // array.
    QVariantList result;
    for (const QString& text : list)
        result.append(text);
    return result;
}

} // namespace

QString UserServlet::restorePasswordCipher(const QString& first, const QString& second, const QByteArray& key,
                                           KRErrorInfo* outError)
{
    // Three DES keys of 8 bytes and a vector of 8 make the 32 bytes. A key of 31 bytes is refused,
    // and of one of 40 only the first 32 are used.
    if (key.size() < kRestoreKeyLength) {
        KR_LOG_ERROR(QStringLiteral("Key length too short"));
        if (outError)
            *outError = KRErrorInfo::errorInfoWithOtherError(-1);
        return QString();
    }
    const QString cipher = Crypto::encryptPair(first, second, key.left(kRestoreKeyLength));
    // A null text is the failure signal for the callers, which test it with isNull; the record is
    // already filled and the error logged by then.
    if (cipher.isNull()) {
        KR_LOG_ERROR(QStringLiteral("Failed to encrypt the password."));
        if (outError)
            *outError = KRErrorInfo::errorInfoWithOtherError(-1);
    }
    return cipher;
}

bool UserServlet::applyRestorePassword(const QString& userId, const QString& password, const QByteArray& key,
                                       KRErrorInfo* outError) const
{
    // The user id is logged, the password is not.
    KR_LOG_INFO(QStringLiteral("Applying the restore password. userId = %1.").arg(userId));
    // The user id is the first of the encrypted pair and the password the second, so the id
    // travels only inside the cipher.
    const QString cipher = restorePasswordCipher(userId, password, key, outError);
    if (cipher.isNull())
        return true;
    // No presence check is needed, as the cipher is known not to be null here.
    const QVariant reply = callForValue(QStringLiteral("user.applyRestorePassword"), {},
                                        [&] { return QVariantList {cipher, QStringLiteral("")}; }, outError);
    return reply.isValid() ? reply.toBool() : true;
}

void UserServlet::setRestorePassword(const QString& newPassword, const QString& oldPassword, const QByteArray& key,
                                     KRErrorInfo* outError) const
{
    KR_LOG_INFO(QStringLiteral("Setting the restore password."));
    // The pair is encrypted with the old password first, the reverse of this method's own
    // parameter order. Swapping them would exchange the two passwords.
    const QString cipher = restorePasswordCipher(oldPassword, newPassword, key, outError);
    // restorePasswordCipher has already logged the failure and filled outError.
    if (cipher.isNull())
        return;
    KRErrorInfo error;
    // The guarded body returns nothing, so its result cannot show a failure. The flag is cleared
    // only once invoke has returned, and an exception skips that line.
    bool failed = true;
    guarded(&error, [&] {
        invoke(QStringLiteral("user.setRestorePassword"), QVariantList {cipher, QStringLiteral("")});
        failed = false;
    });
    if (failed) {
        KR_LOG_ERROR(QStringLiteral("Failed in setting the password."));
        // The local record is copied out only on failure, leaving the caller's untouched after a
        // success.
        if (outError)
            *outError = error;
    }
}

std::optional<ShareInfo> UserServlet::createMonitor(const MonitorInfo* monitorInfo, KRErrorInfo* outError) const
{
    // The pointer is dereferenced inside the lambda, which runs only after the presence check.
    // Building the list outside it would dereference a null monitorInfo before the check could
    // refuse it.
    return callForRecord<ShareInfo>(QStringLiteral("user.createMonitor"), {monitorInfo != nullptr},
                                    [&] { return QVariantList {monitorInfo->hashtable()}; }, outError);
}

std::optional<ShareInfo> UserServlet::createShare(const ShareInfo* shareInfo, const QString& fromShareId,
                                                  KRErrorInfo* outError) const
{
    // The source share goes first on the wire, although it comes second in this signature.
    return callForRecord<ShareInfo>(QStringLiteral("user.createShare"), {shareInfo != nullptr, !fromShareId.isNull()},
                                    [&] { return QVariantList {fromShareId, shareInfo->hashtable()}; }, outError);
}

void UserServlet::deleteMonitor(const QString& monitorId, KRErrorInfo* outError) const
{
    // The reply is ignored, so outError is the only sign of a failure. The check refuses a null id
    // but lets an empty one through.
    callDroppingReply(QStringLiteral("user.deleteMonitor"), {!monitorId.isNull()},
                      [&] { return QVariantList {monitorId}; }, outError);
}

void UserServlet::deleteShare(const QString& shareId, KRErrorInfo* outError) const
{
    callDroppingReply(QStringLiteral("user.deleteShare"), {!shareId.isNull()},
                      [&] { return QVariantList {shareId}; }, outError);
}

void UserServlet::getFiles(const QString& shareId, const QString& localPath, const QString& relpath,
                           const QString& transaction, KRErrorInfo* outError) const
{
    callDroppingReply(QStringLiteral("user.getFiles"), {!shareId.isNull(), !localPath.isNull()}, [&] {
        QVariantList params {shareId, localPath, orEmpty(relpath)};
        // A null transaction is left out, giving three parameters; any other, even an empty one,
        // is sent as a fourth. The relative path before it always keeps its place.
        if (!transaction.isNull())
            params.append(transaction);
        return params;
    }, outError);
}

std::optional<QList<VersionInfo>> UserServlet::getFileVersions(const QString& shareId, const QString& versionId,
                                                               KRErrorInfo* outError) const
{
    // One element that is not a struct fails the whole call. An empty array is a success with an
    // empty list, unlike the missing result of a failure.
    return callForRecords<VersionInfo>(QStringLiteral("user.getFileVersions"), {!shareId.isNull(), !versionId.isNull()},
                                       [&] { return QVariantList {shareId, versionId}; }, outError);
}

std::optional<FFolderInfo> UserServlet::getFolderInfo(const QString& shareId, const QString& relpath,
                                                      KRErrorInfo* outError) const
{
    // A missing relpath is not an error here and goes as an empty text.
    return callForRecord<FFolderInfo>(QStringLiteral("user.getFolderInfo"), {!shareId.isNull()},
                                      [&] { return QVariantList {shareId, orEmpty(relpath)}; }, outError);
}

std::optional<QList<ShareInfo>> UserServlet::listShares(KRErrorInfo* outError) const
{
    // With no parameters, noParams gives a null QVariant rather than an empty list.
    return callForRecords<ShareInfo>(QStringLiteral("user.listShares"), {}, noParams, outError);
}

std::optional<ShareInfo> UserServlet::mapRemoteShare(const QString& shareId, KRErrorInfo* outError) const
{
    return callForRecord<ShareInfo>(QStringLiteral("user.mapRemoteShare"), {!shareId.isNull()},
                                    [&] { return QVariantList {shareId}; }, outError);
}

void UserServlet::postShare(const QString& shareId, const ShareInfo* shareInfo, KRErrorInfo* outError) const
{
    // Both the id and the record are required, and the record goes as its dictionary form.
    callDroppingReply(QStringLiteral("user.postShare"), {!shareId.isNull(), shareInfo != nullptr},
                      [&] { return QVariantList {shareId, shareInfo->hashtable()}; }, outError);
}

void UserServlet::purgeDeleted(const QString& shareId, const QStringList* folderList, KRErrorInfo* outError) const
{
    // A null list pointer is refused, while an empty list is sent as an empty array. The pointer
    // is followed only in the lambda, after that check.
    callDroppingReply(QStringLiteral("user.purgeDeleted"), {!shareId.isNull(), folderList != nullptr},
                      [&] { return QVariantList {shareId, texts(*folderList)}; }, outError);
}

void UserServlet::purgeVersions(const QString& shareId, const QStringList* itemList, KRErrorInfo* outError) const
{
    // Takes the same list rules as purgeDeleted, with items in place of folders.
    callDroppingReply(QStringLiteral("user.purgeVersions"), {!shareId.isNull(), itemList != nullptr},
                      [&] { return QVariantList {shareId, texts(*itemList)}; }, outError);
}

void UserServlet::requestFileList(const QString& shareId, const QString& folderId, KRErrorInfo* outError) const
{
    // Only asks for the list: whatever the call itself answers is dropped. A missing folderId goes
    // as an empty text.
    callDroppingReply(QStringLiteral("user.requestFileList"), {!shareId.isNull()},
                      [&] { return QVariantList {shareId, orEmpty(folderId)}; }, outError);
}

void UserServlet::revertFile(const QString& shareId, const QString& relpath, const QString& versionId,
                             KRErrorInfo* outError) const
{
    // The version is required but the path is not, and an omitted path still goes as the second of
    // three parameters, so the version stays third.
    callDroppingReply(QStringLiteral("user.revertFile"), {!shareId.isNull(), !versionId.isNull()},
                      [&] { return QVariantList {shareId, orEmpty(relpath), versionId}; }, outError);
}

void UserServlet::setMonitorInfo(const QString& monitorId, const MonitorInfo* monitorInfo, KRErrorInfo* outError) const
{
    callDroppingReply(QStringLiteral("user.setMonitorInfo"), {!monitorId.isNull(), monitorInfo != nullptr},
                      [&] { return QVariantList {monitorId, monitorInfo->hashtable()}; }, outError);
}

void UserServlet::setUserInfo(const UserInfo* userInfo, KRErrorInfo* outError) const
{
    callDroppingReply(QStringLiteral("user.setUserInfo"), {userInfo != nullptr},
                      [&] { return QVariantList {userInfo->hashtable()}; }, outError);
}

std::optional<SubscriptionInfo> UserServlet::subscribe(const SubscriptionInfo* subscriptionInfo,
                                                       KRErrorInfo* outError) const
{
    // The reply is read into a new record of the same type; the one passed in is not changed.
    return callForRecord<SubscriptionInfo>(QStringLiteral("user.subscribe"), {subscriptionInfo != nullptr},
                                           [&] { return QVariantList {subscriptionInfo->hashtable()}; }, outError);
}

void UserServlet::undelete(const QString& shareId, const QString& relPath, KRErrorInfo* outError) const
{
    // Only the share is required; a null relPath goes as an empty text.
    callDroppingReply(QStringLiteral("user.undelete"), {!shareId.isNull()},
                      [&] { return QVariantList {shareId, orEmpty(relPath)}; }, outError);
}

void UserServlet::unmapRemoteShare(const QString& shareId, KRErrorInfo* outError) const
{
    callDroppingReply(QStringLiteral("user.unmapRemoteShare"), {!shareId.isNull()},
                      [&] { return QVariantList {shareId}; }, outError);
}

void UserServlet::userCreateRemote(const UserInfo* userInfo, KRErrorInfo* outError) const
{
    callDroppingReply(QStringLiteral("user.userCreateRemote"), {userInfo != nullptr},
                      [&] { return QVariantList {userInfo->hashtable()}; }, outError);
}
