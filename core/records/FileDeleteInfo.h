/*
 * Declares the delete order: which subscription and relative path it concerns, plus a timestamp
 * and a cookie.
 */
#pragma once

#include "core/records/RecordBase.h"

inline const QString FILEDELETEINFO_SUBSCRIPTION_ID = QStringLiteral("subscriptionId");
// The capital P matters because QVariantMap lookup is case-sensitive: FileConfirmInfo uses
// "relpath", which would not find this key.
inline const QString FILEDELETEINFO_RELPATH = QStringLiteral("relPath");
inline const QString FILEDELETEINFO_TIMESTAMP = QStringLiteral("timestamp");
inline const QString FILEDELETEINFO_CONFIRMATION_COOKIE = QStringLiteral("confirmationCookie");

// The appliance's order to delete a local file.
class FileDeleteInfo : public RecordBase<FileDeleteInfo> {
    KAVRO_RECORD(FileDeleteInfo, fileDeleteInfo)

    KAVRO_VALUE_ACCESSORS(QString, subscriptionId, setSubscriptionId, m_subscriptionId)
    KAVRO_VALUE_ACCESSORS(QString, relpath, setRelpath, m_relpath)
    KAVRO_VALUE_ACCESSORS(QVariant, timestamp, setTimestamp, m_timestamp)
    KAVRO_VALUE_ACCESSORS(QVariant, confirmationCookie, setConfirmationCookie, m_confirmationCookie)

private:
    QString m_subscriptionId;
    QString m_relpath;
    // A default QVariant is invalid, so an order without a timestamp differs from one whose
    // timestamp is 0.
    QVariant m_timestamp; // number object
    QVariant m_confirmationCookie; // dictionary, handed back unchanged
};
