/*
 * Holds what is known of one file's backup problem: its path, its subscription, a numeric cause
 * and a free text. The fields are plain values set one by one and not checked against each other,
 * and they travel through the sequential or the keyed coder as a unit.
 */
#pragma once

#include "platform/Codable.h"

#include <QString>

// One file that could not be backed up, and why.
class KRProblemFileInfo : public Codable {
public:
    // The coders store these numbers as they are, so an existing number must keep its meaning; new
    // causes need new numbers.
    enum ProblemType {
        ProblemNone = 0,
        FileNameTooLong = 1,
        FileConvertedTooLong = 2,
        FolderNameTooLong = 3,
        FolderConvertedTooLong = 4,
        PathTooLong = 5,
        UnsupportedCharacters = 6,
        NoReadPermissionsOnFile = 7,
        NoReadPermissionsOnFolder = 8,
        BackupFailed = 9,
        UnsupportedCharactersComposition = 10,
    };

    KRProblemFileInfo() = default;
    static KRProblemFileInfo problemFileInfo() { return {}; }

    QString getSubscriptionId() const { return m_subscriptionId; }
    void setSubscriptionId(const QString& subscriptionId) { m_subscriptionId = subscriptionId; }
    QString getFilePath() const { return m_filePath; }
    void setFilePath(const QString& filePath) { m_filePath = filePath; }
    // A plain integer rather than ProblemType: neither the setter nor the decoders check the
    // range, so a number outside the enum is kept.
    qint32 getProblemType() const { return m_problemType; }
    void setProblemType(qint32 problemType) { m_problemType = problemType; }
    QString getBackupFailedDescription() const { return m_backupFailedDescription; }
    void setBackupFailedDescription(const QString& text) { m_backupFailedDescription = text; }

    QString description() const;

    QString className() const override { return QStringLiteral("KRProblemFileInfo"); }
    void encodeWithCoder(SequentialEncoder& coder) const override;
    // Replaces all four fields, or throws ArchiveError and changes none when a text field holds
    // another kind.
    void initWithCoder(SequentialDecoder& coder) override;
    // The keyed form is what the problem-files archive holds.
    void encodeWithKeyedCoder(KeyedEncoder& coder) const override;
    void initWithKeyedCoder(KeyedDecoder& coder) override;
    CodablePtr clone() const override { return std::make_shared<KRProblemFileInfo>(*this); }

private:
    QString m_subscriptionId;
    QString m_filePath;
    qint32 m_problemType = ProblemNone;
    QString m_backupFailedDescription;
};
