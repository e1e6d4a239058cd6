#pragma once

#include "client/views/KRCommonShareDetailsView.h"

#include <QDateTime>
#include <QVariantList>

class KRTextField;

// The status lines of a backup row, each shown once it is filled: backup state, folder
// size, synchronisation, local path, excluded folders, sharing.
class KRBackupDetailsView : public KRCommonShareDetailsView {
    Q_OBJECT
public:
    explicit KRBackupDetailsView(QWidget* parent = nullptr);

    // Percent above 100 shows 0.
    void setBackUpState(unsigned percent, const QDateTime& date);
    // The size in kilobytes; the counts are not shown.
    void setFolderState(int sizeKB, unsigned files, unsigned folders);
    // The synchronised text only with a path.
    void setSyncState(bool synchronised, const QString& path);
    void setSharedState(bool shared);
    // Nothing for a null path.
    void setLocalPathState(const QString& path);
    // The entries' "excludedRelpath" values, joined; no entries hide the line.
    void setExcludingFoldersState(const QVariantList& exclusions);
    // Takes the backup-state line; nothing for a null date.
    void setNewBackupState(const QDateTime& date);
    // Every line hidden but the size's.
    void showSizeAlone();

    KRTextField* lblBackUpState() const { return m_lblBackUpState; }
    KRTextField* lblFolderState() const { return m_lblFolderState; }
    KRTextField* lblSyncState() const { return m_lblSyncState; }
    KRTextField* lblSharedState() const { return m_lblSharedState; }
    KRTextField* lblLocalPathState() const { return m_lblLocalPathState; }
    KRTextField* lblExcludingFoldersState() const { return m_lblExcludingFoldersState; }
    KRTextField* lblNewBackUpState() const { return m_lblNewBackUpState; }

private:
    KRTextField* makeLabel(int tag, const QString& accessibleName);
    void fill(KRTextField* label, const QString& format, const QStringList& arguments);

    KRTextField* m_lblBackUpState;
    KRTextField* m_lblFolderState;
    KRTextField* m_lblSyncState;
    KRTextField* m_lblSharedState;
    KRTextField* m_lblLocalPathState;
    KRTextField* m_lblExcludingFoldersState;
    KRTextField* m_lblNewBackUpState;
    QString m_folderStatusFormatter;
    QString m_backupStatusFormatter;
    QString m_localPathFormatter;
    QString m_excludingFoldersFormatter;
    QString m_syncronizedFormatter;
    QString m_notSyncronizedFormatter;
    QString m_sharedFormatter;
    QString m_notSharedFormatter;
    QString m_newBackupFormatter;
};
