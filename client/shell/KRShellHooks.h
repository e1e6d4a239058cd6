#pragma once

#include "client/shell/KRTab.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

class QWidget;
class KRBackupTabRequests;
class KRBaseTabController;
class KRKavroConfiguration;
class KRMonitoredFolder;
class KRShareTabRequests;
class KRSoftwareSetupWizard;

// Where the windows that other components of the client provide plug into the shell: the
// setup wizard, the preferences panel, the problem-files window, the discovery and browser
// tabs and their controllers, the folder checks and confirmation panels, the upgrade
// reminder, the maker's help pages and the daemon commands. A hook left empty means that
// window does not exist in this build: the menu item or tab that needs it is disabled.
class KRShellHooks {
public:
    static KRShellHooks* getInstance();

    // The controllers of the tabs other components provide (Backup and Restore, Web Access,
    // Sharing, Discovery), each made once; a tab left out is not built.
    QMap<KRTab, std::function<KRBaseTabController*()>> tabControllers;
    // Makes the first-run setup wizard's controller (once; the shell keeps it).
    std::function<KRSoftwareSetupWizard*()> softwareSetupController;
    // The Backup and Restore and the Sharing tabs' controllers, for the file manager's requests.
    std::function<KRBackupTabRequests*()> backupTabController;
    std::function<KRShareTabRequests*()> shareTabController;
    // Whether a folder may be backed up (none: every existing folder may).
    std::function<bool(const QString& folder)> folderIsValidForBackup;
    // Whether restored or synchronised files may be written into a folder (none: every folder may).
    std::function<bool(const QString& folder)> folderIsValidForSave;
    // Offers to change the ownership setting of the folder's volume, when it needs that.
    std::function<void(const QString& folder)> showIgnoreOwnershipDialogIfNeeded;
    // Hands folders to the backup confirmation panels, which add them once confirmed.
    std::function<void(const QList<KRMonitoredFolder>& folders)> addMonitoredFolders;
    // Runs the upgrade reminder panel modally with its text; 1 when the user chose to upgrade.
    std::function<int(const QString& text)> runUpgradePanel;
    // Opens the preferences panel.
    std::function<void()> showPreferences;
    // Opens the problem-files window for a user id and the name it shows.
    std::function<void(const QString& userId, const QString& name)> showProblemFiles;
    // Opens the appliance's configuration sheet over a window.
    std::function<void(const KRKavroConfiguration& configuration, QWidget* window)> configureAppliance;
    // Runs the change-restore-password sheet over a window.
    std::function<void(QWidget* window)> changeRestorePassword;
    // Opens the maker's page for a help topic.
    std::function<void(const QString& topic)> openHelpTopic;
    // The service commands: restart and stop the daemons.
    std::function<void()> restartServices;
    std::function<void()> stopServices;

    // Every hook this build leaves empty, by name (for the About panel and the logs).
    QStringList missingHooks() const;

private:
    KRShellHooks() = default;
};
