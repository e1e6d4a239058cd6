/*
 * Holds the process-wide set of hooks and reports which are still empty. The report reads the
 * hooks at the moment of the call, so one filled later drops out of the next report.
 */
#include "client/shell/KRShellHooks.h"

#include <QStringList>

KRShellHooks* KRShellHooks::getInstance()
{
    // Created on the main thread at start and kept until the process ends.
    static KRShellHooks* instance = new KRShellHooks;
    return instance;
}

QStringList KRShellHooks::missingHooks() const
{
    QStringList missing;
    // The order here is the order of the returned names. The tab controllers count as one entry:
    // with three of the four registered, "tab pages" is listed once, without telling which tab is
    // lacking.
    const std::pair<bool, const char*> hooks[] = {
        {tabControllers.size() == 4, "tab pages"},
        {bool(softwareSetupController), "setup wizard"},
        {bool(backupTabController), "backup tab requests"},
        {bool(shareTabController), "sharing tab requests"},
        {bool(folderIsValidForBackup), "folder validation"},
        {bool(folderIsValidForSave), "destination validation"},
        {bool(showIgnoreOwnershipDialogIfNeeded), "volume ownership"},
        {bool(addMonitoredFolders), "backup confirmation"},
        {bool(runUpgradePanel), "upgrade reminder"},
        {bool(showPreferences), "preferences panel"},
        {bool(showProblemFiles), "problem files"},
        {bool(configureAppliance), "appliance configuration"},
        {bool(changeRestorePassword), "restore password"},
        {bool(openHelpTopic), "help pages"},
        {bool(restartServices), "restart services"},
        {bool(stopServices), "stop services"},
    };
    for (const auto& [present, name] : hooks)
        if (!present)
            missing.append(QString::fromLatin1(name));
    return missing;
}
