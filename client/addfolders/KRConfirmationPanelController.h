#pragma once

#include "client/addfolders/KRConfirmationFolder.h"
#include "client/shell/KRServiceEventsScope.h"
#include "core/records/ApplianceInfo.h"
#include "core/records/KRMonitoredFolder.h"
#include "platform/NotificationCenter.h"

#include <QObject>
#include <QPoint>
#include <QStringList>

#include <memory>

class KRExclusionEditing;
class KRToolTipPanelController;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The panel that confirms one folder before it becomes a backup: it scans the folder
// (KRConfirmationFolder) and shows, as the figures grow, the number of files, the
// estimated size, what is left out and whether the appliance has room. The user may rename
// the backup and change its excluded folders. Back Up and Cancel hand the panel back to the
// manager; the end of the appliance session and the loss of the service link cancel it.
// Main thread only.
class KRConfirmationPanelController : public QObject {
    Q_OBJECT
public:
    // The appliance keeps this much free (megabytes) beyond any backup.
    static constexpr quint64 minimumDromoFreeSpace = 100;
    static constexpr int kMaxBackupNameLength = 255;

    static KRConfirmationPanelController* confirmationPanelController(QObject* parent = nullptr);
    explicit KRConfirmationPanelController(QObject* parent = nullptr);
    ~KRConfirmationPanelController() override;

    void runWithMonitoredFolder(const KRMonitoredFolder& folder, QPoint offsetPoint);
    void onBackup();
    void onCancel();
    void onExcludeFolders();
    void updateDataForFolder(KRConfirmationFolder* folder, bool updateName);
    KRConfirmationFolder* getConfirmationFolder() const { return m_confirmationFolder.get(); }
    static QStringList itemsFromStringArray(const QStringList& items, const QStringList& notIn);

    // The left-out sentence of those figures; empty when nothing is left out.
    QString leftOutText(quint64 excludedBytes, quint64 hiddenFiles, quint64 hiddenFolders, quint64 problemFiles,
                        quint64 emptyFolders) const;
    // Whether a backup of that many bytes fits on the appliance.
    bool hasRoomFor(quint64 bytes) const;
    void setFreeSpace(qint64 diskFreeMegabytes) { m_freeSpace = quint64(diskFreeMegabytes); }

    QDialog* window() const { return m_window; }
    QPushButton* backupButton() const { return m_backup; }
    QPushButton* excludeButton() const { return m_exclude; }
    QLineEdit* backupNameField() const { return m_backupName; }
    QLabel* field(const char* name) const;
    QProgressBar* scanIndicator() const { return m_scanStatus; }
    QStringList excludedRelpaths() const { return m_excludedRelpaths; }
    KRToolTipPanelController* toolTip() const { return m_toolTipController; }

    // The service's events it follows while it runs; the manager stops following once the
    // panel's folder is handed on or cancelled.
    void followServiceEvents();
    void stopFollowingServiceEvents() { m_serviceEvents.reset(); }
    // Service events.
    void setApplianceInfo(const ApplianceInfo& info);
    void sessionEnded();
    void connectionToServiceDidDie(const NotificationCenter::Notification& notification);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void controlTextDidChange(const QString& text);
    void nameWasRefused();
    void showExcludedFoldersCount();
    void closePanel();
    static QStringList defaultExclusions(const QString& path);

    QDialog* m_window = nullptr;
    QPushButton* m_backup = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_exclude = nullptr;
    QLineEdit* m_backupName = nullptr;
    QLabel* m_folderPathname = nullptr;
    QProgressBar* m_scanStatus = nullptr;
    QLabel* m_numberOfFiles = nullptr;
    QLabel* m_estimatedSize = nullptr;
    QLabel* m_notIncluding = nullptr;
    QLabel* m_notIncludingFiles = nullptr;
    QLabel* m_excludedFolders = nullptr;
    QLabel* m_errorMessage = nullptr;
    std::unique_ptr<KRConfirmationFolder> m_confirmationFolder;
    NotificationCenter::Token m_updateObservation = 0;
    quint64 m_freeSpace = 0;
    QStringList m_excludedRelpaths;
    KRToolTipPanelController* m_toolTipController = nullptr;
    std::unique_ptr<KRExclusionEditing> m_exclusionPanelController;
    QString m_lastTyped;
    bool m_closed = false;
    std::unique_ptr<KRServiceEventsScope> m_serviceEvents;
};
