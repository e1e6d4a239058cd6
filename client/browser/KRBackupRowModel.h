#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// What the row of one backup shows, as its folder controller is told it: name, icon,
// local path, exclusions, size, shared and synchronised states, the backed-up or
// backing-up line and the progress bar. The folders panel draws it. Main thread only.
class KRBackupRowModel {
public:
    void setShareName(const QString& name);
    const QString& shareName() const { return m_shareName; }
    void setShareImage(const QString& imageName) { m_imageName = imageName; }
    const QString& shareImage() const { return m_imageName; }
    // A null path leaves the line as it is.
    void setLocalPathState(const QString& path);
    const QString& localPath() const { return m_localPath; }
    // Exclusion entries; nothing or an empty list hides the line.
    void setExcludingFoldersState(const std::optional<QVariantList>& entries);
    const QString& exclusionsLine() const { return m_exclusions; }
    void setFolderState(qint64 sizeInKilobytes) { m_sizeKilobytes = sizeInKilobytes; }
    qint64 folderSize() const { return m_sizeKilobytes; }
    void setSharedState(bool shared) { m_shared = shared; }
    bool isShared() const { return m_shared; }
    void setSyncState(bool synchronised, const QString& path);
    bool isSynchronised() const { return m_synchronised; }
    const QString& syncPath() const { return m_syncPath; }
    // Above 100 shows 0.
    void setBackUpState(unsigned percentage, const QDateTime& date);
    // A null date leaves the line as it is.
    void setNewBackupState(const QDateTime& startDate);
    // "backedUp", "backingUp" or empty, with the date of that line.
    const QString& stateLine() const { return m_stateLine; }
    const QDateTime& stateDate() const { return m_stateDate; }
    unsigned backedUpPercentage() const { return m_backedUpPercentage; }

    void setProgress(double percentage) { m_progress = percentage; }
    double progress() const { return m_progress; }
    void setIsProgressHidden(bool hidden) { m_progressHidden = hidden; }
    bool isProgressHidden() const { return m_progressHidden; }
    void setIsDoingUpload(bool upload) { m_isDoingUpload = upload; }
    bool isDoingUpload() const { return m_isDoingUpload; }

    // The row's lines for the panel, in the order drawn.
    QStringList displayLines() const;

private:
    QString m_shareName;
    QString m_imageName;
    QString m_localPath;
    QString m_exclusions;
    qint64 m_sizeKilobytes = 0;
    bool m_shared = false;
    bool m_synchronised = false;
    QString m_syncPath;
    QString m_stateLine;
    QDateTime m_stateDate;
    unsigned m_backedUpPercentage = 0;
    double m_progress = 0;
    bool m_progressHidden = true;
    bool m_isDoingUpload = false;
};
