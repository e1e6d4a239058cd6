#pragma once

#include "core/records/FileDeleteInfo.h"
#include "core/records/FileGetInfo.h"
#include "core/records/FilePutInfo.h"
#include "platform/Codable.h"

#include <QDateTime>
#include <QString>

#include <optional>

// One file waiting to be transferred: the appliance's order behind it, the kind of
// transfer, the local file and the facts about its share the transfer engine needs.
class KRFileTransferInformation : public Codable {
public:
    enum TransferOperation { Upload = 0, Download = 1, LocalDelete = 2, NoOperation = 3 };
    static constexpr quint32 kNoOwner = 0xFFFFFFFFu;

    KRFileTransferInformation() = default;
    static KRFileTransferInformation fileTransferInformation() { return {}; }

    const std::optional<FileGetInfo>& fileGetInfo() const { return m_fileGetInfo; }
    void setFileGetInfo(const std::optional<FileGetInfo>& order) { m_fileGetInfo = order; }
    const std::optional<FilePutInfo>& filePutInfo() const { return m_filePutInfo; }
    void setFilePutInfo(const std::optional<FilePutInfo>& order) { m_filePutInfo = order; }
    const std::optional<FileDeleteInfo>& fileDeleteInfo() const { return m_fileDeleteInfo; }
    void setFileDeleteInfo(const std::optional<FileDeleteInfo>& order) { m_fileDeleteInfo = order; }
    qint32 transferOperation() const { return m_transferOperation; }
    void setTransferOperation(qint32 operation) { m_transferOperation = operation; }
    QString filePath() const { return m_filePath; }
    void setFilePath(const QString& filePath) { m_filePath = filePath; }
    QDateTime addedDate() const { return m_addedDate; }
    void setAddedDate(const QDateTime& date);
    qint32 fileChangeType() const { return m_fileChangeType; }
    void setFileChangeType(qint32 changeType) { m_fileChangeType = changeType; }
    qint32 subscriptionType() const { return m_subscriptionType; }
    void setSubscriptionType(qint32 type) { m_subscriptionType = type; }
    qint32 sharePermissions() const { return m_sharePermissions; }
    void setSharePermissions(qint32 permissions) { m_sharePermissions = permissions; }
    qint32 shareType() const { return m_shareType; }
    void setShareType(qint32 type) { m_shareType = type; }
    quint32 ownerId() const { return m_ownerId; }
    void setOwnerId(quint32 ownerId) { m_ownerId = ownerId; }
    quint32 groupId() const { return m_groupId; }
    void setGroupId(quint32 groupId) { m_groupId = groupId; }
    QString mountName() const { return m_mountName; }
    void setMountName(const QString& mountName) { m_mountName = mountName; }
    QString shareId() const { return m_shareId; }
    void setShareId(const QString& shareId) { m_shareId = shareId; }
    QString monitorId() const { return m_monitorId; }
    void setMonitorId(const QString& monitorId) { m_monitorId = monitorId; }

    // The subscription id of the order the operation names; null for any other
    // operation or when that order is missing.
    QString subscriptionId() const;
    // Where a download goes: the save-as share and path of a save-as put order,
    // otherwise the record's share id and the put order's relative path.
    QString workerShareId() const;
    QString workerRelPath() const;

    // Same file: both paths set and equal.
    bool isEqual(const KRFileTransferInformation& other) const;
    bool isEqual(const QString& filePath) const;

    QString description() const;

    QString className() const override { return QStringLiteral("KRFileTransferInformation"); }
    void encodeWithCoder(SequentialEncoder& coder) const override;
    void initWithCoder(SequentialDecoder& coder) override;
    CodablePtr clone() const override { return std::make_shared<KRFileTransferInformation>(*this); }

private:
    std::optional<FileGetInfo> m_fileGetInfo;
    std::optional<FilePutInfo> m_filePutInfo;
    std::optional<FileDeleteInfo> m_fileDeleteInfo;
    qint32 m_transferOperation = NoOperation;
    QString m_filePath;
    QDateTime m_addedDate;
    qint32 m_fileChangeType = 1;
    qint32 m_subscriptionType = -1;
    qint32 m_sharePermissions = 0;
    qint32 m_shareType = 4;
    quint32 m_ownerId = kNoOwner;
    quint32 m_groupId = kNoOwner;
    QString m_mountName;
    QString m_shareId;
    QString m_monitorId;
};
