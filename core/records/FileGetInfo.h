/*
 * Declares the fetch order as four texts: subscription, relative path, URL and transaction.
 */
#pragma once

#include "core/records/RecordBase.h"

inline const QString FILEGETINFO_SUBSCRIPTION_ID = QStringLiteral("subscriptionId");
// Spelled with a capital P as in the delete and put orders; the thumbnail record's key is
// "relpath", a different key to a QVariantMap.
inline const QString FILEGETINFO_RELPATH = QStringLiteral("relPath");
inline const QString FILEGETINFO_LIAISON_URL = QStringLiteral("liaisonUrl");
inline const QString FILEGETINFO_TRANSACTION = QStringLiteral("transaction");

// The appliance's order to fetch a local file, that is to upload it to a one-time URL.
class FileGetInfo : public RecordBase<FileGetInfo> {
    KAVRO_RECORD(FileGetInfo, fileGetInfo)

    KAVRO_VALUE_ACCESSORS(QString, subscriptionId, setSubscriptionId, m_subscriptionId)
    KAVRO_VALUE_ACCESSORS(QString, relpath, setRelpath, m_relpath)
    KAVRO_VALUE_ACCESSORS(QString, liaisonUrl, setLiaisonUrl, m_liaisonUrl)
    KAVRO_VALUE_ACCESSORS(QString, transaction, setTransaction, m_transaction)

private:
    // These texts start out null, which QString keeps distinct from an empty text.
    QString m_subscriptionId;
    QString m_relpath;
    QString m_liaisonUrl;
    QString m_transaction;
};
