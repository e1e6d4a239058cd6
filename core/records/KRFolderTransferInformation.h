#pragma once

#include "platform/Codable.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

inline const QString FOLDERTRANSFERINFO_LOCALPATH = QStringLiteral("localPath");
inline const QString FOLDERTRANSFERINFO_FOLDERSIZE = QStringLiteral("folderSize");
inline const QString FOLDERTRANSFERINFO_COMPLETEDBYTES = QStringLiteral("completedBytes");
inline const QString FOLDERTRANSFERINFO_CHUNKNR = QStringLiteral("chunkNr");
inline const QString FOLDERTRANSFERINFO_STARTDATE = QStringLiteral("startDate");
inline const QString FOLDERTRANSFERINFO_FINISHDATE = QStringLiteral("finishDate");
inline const QString FOLDERTRANSFERINFO_SUBSCRIPTIONID = QStringLiteral("subscriptionId");
inline const QString FOLDERTRANSFERINFO_USERID = QStringLiteral("userId");
inline const QString FOLDERTRANSFERINFO_SHAREID = QStringLiteral("shareId");
inline const QString FOLDERTRANSFERINFO_MONITORID = QStringLiteral("monitorId");
inline const QString FOLDERTRANSFERINFO_OPERATIONTYPE = QStringLiteral("operationType");
inline const QString FOLDERTRANSFERINFO_TRANSFERREDBYTES = QStringLiteral("lastTransferredBytes");
inline const QString FOLDERTRANSFERINFO_ISFOLDERSIZECALCULATED = QStringLiteral("isFolderSizeCalculated");
inline const QString FOLDERTRANSFERINFO_TRANSFERCOMPLETEDNOTIFICATIONWASSENT =
    QStringLiteral("transferCompletedNotificationWasSent");

// Progress of uploading or downloading one root folder. Every field may be nil; byte
// counts are unsigned 64-bit number objects, and the completed bytes never exceed the
// folder size.
class KRFolderTransferInformation : public Codable {
public:
    // A fresh record: everything nil but the completion flag, which is NO.
    KRFolderTransferInformation() = default;
    static KRFolderTransferInformation folderTransferInformation() { return {}; }
    static KRFolderTransferInformation folderTransferInformationWithDictionary(const QVariantMap& dictionary);

    // Starts from an all-nil record (no default for the completion flag).
    void initWithDictionary(const QVariantMap& dictionary);
    QVariantMap hashtable() const;
    QString description() const;
    // A copy made through the setters, so the completed bytes are clamped to the size.
    KRFolderTransferInformation copy() const;

    QString getLocalPath() const { return m_localPath; }
    void setLocalPath(const QString& localPath) { m_localPath = localPath; }
    QVariant getFolderSize() const { return m_folderSize; }
    // Stores the size, then lowers the completed bytes to it when they exceed it.
    void setFolderSize(const QVariant& folderSize);
    QVariant getCompletedBytes() const { return m_completedBytes; }
    // Stores at most the folder size (a nil size counting as 0).
    void setCompletedBytes(const QVariant& completedBytes);
    QVariant getChunkNr() const { return m_chunkNr; }
    void setChunkNr(const QVariant& chunkNr);
    QDateTime getStartDate() const { return m_startDate; }
    void setStartDate(const QDateTime& startDate);
    QDateTime getFinishDate() const { return m_finishDate; }
    void setFinishDate(const QDateTime& finishDate);
    QString getSubscriptionId() const { return m_subscriptionId; }
    void setSubscriptionId(const QString& subscriptionId) { m_subscriptionId = subscriptionId; }
    QString getUserId() const { return m_userId; }
    void setUserId(const QString& userId) { m_userId = userId; }
    QString getShareId() const { return m_shareId; }
    void setShareId(const QString& shareId) { m_shareId = shareId; }
    QString getMonitorId() const { return m_monitorId; }
    void setMonitorId(const QString& monitorId) { m_monitorId = monitorId; }
    // 0 upload, 1 download.
    QVariant getOperationType() const { return m_operationType; }
    void setOperationType(const QVariant& operationType);
    QVariant getLastTransferredBytes() const { return m_lastTransferredBytes; }
    void setLastTransferredBytes(const QVariant& lastTransferredBytes);
    QVariant getIsFolderSizeCalculated() const { return m_isFolderSizeCalculated; }
    void setIsFolderSizeCalculated(const QVariant& calculated);
    QVariant getTransferCompletedNotificationWasSent() const { return m_transferCompletedNotificationWasSent; }
    void setTransferCompletedNotificationWasSent(const QVariant& sent);

    // Finish date now, completed bytes the folder size.
    void forceComplete();
    // The client's transfer list order: -1 puts this record first, 1 the other. Uploads
    // before downloads, then the larger completed share of the folder first.
    int folderTransferListSorting(const KRFolderTransferInformation& other) const;

    QString className() const override { return QStringLiteral("KRFolderTransferInformation"); }
    void encodeWithCoder(SequentialEncoder& coder) const override;
    void initWithCoder(SequentialDecoder& coder) override;
    CodablePtr clone() const override { return std::make_shared<KRFolderTransferInformation>(*this); }

private:
    QString m_localPath;
    QVariant m_folderSize;
    QVariant m_completedBytes;
    QVariant m_chunkNr;
    QDateTime m_startDate;
    QDateTime m_finishDate;
    QString m_subscriptionId;
    QString m_userId;
    QString m_shareId;
    QString m_monitorId;
    QVariant m_operationType;
    QVariant m_lastTransferredBytes;
    QVariant m_isFolderSizeCalculated;
    QVariant m_transferCompletedNotificationWasSent = false;
};
