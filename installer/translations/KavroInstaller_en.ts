<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Kavro</name>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>KRYes</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>KRNo</source>
        <translation>No</translation>
    </message>
    <message>
        <source>KRMustAcceptLicense</source>
        <translation>To install Kavro you must accept the licence.</translation>
    </message>
    <message>
        <source>KRKavroCannotFindInfoFile</source>
        <translation>The information about the installed Kavro cannot be found.</translation>
    </message>
    <message>
        <source>KRKavroAlreadyInstalled</source>
        <translation>Kavro is already installed. Remove it with the Kavro Uninstaller, then start this installer again.</translation>
    </message>
    <message>
        <source>KRKavroSameVersionInstalled</source>
        <translation>Kavro %1 is already installed on this computer.</translation>
    </message>
    <message>
        <source>KRKavroSameVersionInstalled2</source>
        <translation>The installer removes it and installs it again.</translation>
    </message>
    <message>
        <source>KRKavroSameVersionInstalled3</source>
        <translation>The settings of your backed-up folders are kept.</translation>
    </message>
    <message>
        <source>KRKavroNewerVersionInstalled</source>
        <translation>A newer Kavro (%1) is installed than the one this installer holds (%2).</translation>
    </message>
    <message>
        <source>KRKavroOlderVersionInstalled</source>
        <translation>Kavro %1 is installed. The installer replaces it with Kavro %2 and keeps the settings of your backed-up folders.</translation>
    </message>
    <message>
        <source>KRKavroNoVersionInstalled</source>
        <translation>This installer puts Kavro %1 on your computer.</translation>
    </message>
    <message>
        <source>KRAliasCreatedInDesktop</source>
        <translation>Links to Kavro will be made in the Desktop</translation>
    </message>
    <message>
        <source>KRAliasCreatedInHome</source>
        <translation>Links to Kavro will be made in the home</translation>
    </message>
    <message>
        <source>KRAndHome</source>
        <translation> and home</translation>
    </message>
    <message>
        <source>KRNoFolderForAlias</source>
        <translation>No links to Kavro will be made.</translation>
    </message>
    <message>
        <source>KRChooseFolder</source>
        <translation>Choose a folder</translation>
    </message>
    <message>
        <source>KRChoose</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>KRKavroInstallNotEnoughSpace</source>
        <translation>There is not enough free space to install Kavro: %1 more is needed.</translation>
    </message>
    <message>
        <source>KRSourceFolderDoesnExistFormat</source>
        <translation>The install kit %1 cannot be found.</translation>
    </message>
    <message>
        <source>KRInstalling</source>
        <translation>Installing Kavro...</translation>
    </message>
    <message>
        <source>KRInstallationAborted</source>
        <translation>The installation was stopped and what it had done was undone.</translation>
    </message>
    <message>
        <source>KRKavroFailedToRunUninstall</source>
        <translation>The uninstaller of the installed Kavro could not be run.</translation>
    </message>
    <message>
        <source>KRKavroUninstallReportedErrors</source>
        <translation>The uninstaller of the installed Kavro could not remove everything; its log is %1.</translation>
    </message>
    <message>
        <source>KRKavroUninstallStoppedAtError</source>
        <translation>The uninstaller of the installed Kavro stopped at an error.</translation>
    </message>
    <message>
        <source>KRKavroUninstallerMissingFormat</source>
        <translation>There is no uninstaller at %1 to remove the installed Kavro first.</translation>
    </message>
    <message>
        <source>KRKavroInstallContinueQuestion</source>
        <translation>Do you want to go on with the installation? Yes installs Kavro over what is there. No stops here; an installed Kavro that is still whole starts again.</translation>
    </message>
    <message>
        <source>KRInstallationCancelledByUser</source>
        <translation>The installation was cancelled.</translation>
    </message>
    <message>
        <source>KRAuthentificationFailed</source>
        <translation>An administrator's authentication failed.</translation>
    </message>
    <message>
        <source>KRFailedToCopyFileFormat</source>
        <translation>Cannot copy %1 to %2.</translation>
    </message>
    <message>
        <source>KRFailedToCreateFolderFormat</source>
        <translation>Cannot create the folder %1.</translation>
    </message>
    <message>
        <source>KRFailedToRemoveFolderFormat</source>
        <translation>Cannot remove %1.</translation>
    </message>
    <message>
        <source>KRFileCouldNotBeCreatedFormat</source>
        <translation>The file %1 could not be created.</translation>
    </message>
    <message>
        <source>KRKavroServiceCouldNotBeConf</source>
        <translation>The Kavro service could not be set up to start.</translation>
    </message>
    <message>
        <source>KRKavroMonitorCouldNotBeConf</source>
        <translation>The Kavro monitor could not be set up to start.</translation>
    </message>
    <message>
        <source>KRFailedStartDaemonWithLaunchCtl</source>
        <translation>The systemd unit %2 could not be started: %3</translation>
    </message>
    <message>
        <source>KRFailedToRunToolFormat</source>
        <translation>%1 failed when run as root (%2).</translation>
    </message>
    <message>
        <source>KRAuthorizationLauncherMissingFormat</source>
        <translation>Kavro asks for an administrator's password with pkexec, and pkexec (%1) is not installed. Install the package pkexec as root (apt install pkexec), then try again.</translation>
    </message>
    <message>
        <source>KRKavroUninstallLeftBehind</source>
        <translation>Still in place of the installed Kavro:</translation>
    </message>
    <message>
        <source>KRAndMoreFormat</source>
        <translation>and %1 more</translation>
    </message>
    <message>
        <source>KRKavroUpgradeStoppedPartlyRemoved</source>
        <translation>The installation was stopped. The installed Kavro is partly removed (%1 lists what could not be removed). Start this installer again to install Kavro over what is left.</translation>
    </message>
    <message>
        <source>KRKavroUpgradeStoppedPartlyRemovedNoLog</source>
        <translation>The installation was stopped. The installed Kavro is partly removed. Start this installer again to install Kavro over what is left.</translation>
    </message>
    <message>
        <source>KRKavroUpgradeStoppedOldKept</source>
        <translation>The installation was stopped. Nothing of the installed Kavro was removed, and its services were started again.</translation>
    </message>
    <message>
        <source>KRKavroOldServicesNotRestartedFormat</source>
        <translation>The systemd unit %1 could not be started again.</translation>
    </message>
    <message>
        <source>KRKavroMissingPrerequisites</source>
        <translation>Kavro cannot be installed on this computer until this is put right:</translation>
    </message>
    <message>
        <source>KRSystemdNotRunningFormat</source>
        <translation>systemd is not running this computer (%1 is missing). Kavro's services are systemd units: start the computer with systemd, then install Kavro.</translation>
    </message>
    <message>
        <source>KRPkexecMissingFormat</source>
        <translation>pkexec (%1) is not installed. It asks for an administrator's password when Kavro is installed or removed. Install the package pkexec as root (apt install pkexec), then try again.</translation>
    </message>
    <message>
        <source>KRUninstallStepServices</source>
        <translation>Stopping the Kavro services</translation>
    </message>
    <message>
        <source>KRUninstallStepHistory</source>
        <translation>Removing the history databases</translation>
    </message>
    <message>
        <source>KRUninstallStepPrograms</source>
        <translation>Removing the programs and the services' units</translation>
    </message>
    <message>
        <source>KRUninstallStepSystemFiles</source>
        <translation>Removing the desktop entries, icons and system files</translation>
    </message>
    <message>
        <source>KRUninstallStepLinks</source>
        <translation>Removing the login item and the links to Kavro</translation>
    </message>
    <message>
        <source>KRUninstallStepRecord</source>
        <translation>Removing the installation record</translation>
    </message>
    <message>
        <source>KRUninstallDone</source>
        <translation>Kavro was removed from this computer.</translation>
    </message>
    <message>
        <source>KRUninstallDoneWithProblems</source>
        <translation>Kavro was removed from this computer, except for the files and folders listed below.</translation>
    </message>
    <message>
        <source>KRUninstallRemovedFormat</source>
        <translation>Removed: the programs in %1, the Kavro services and their systemd units, the desktop entries and icons, the status item's login item, the links to Kavro, the history databases and the installation record.</translation>
    </message>
    <message>
        <source>KRUninstallKeptFormat</source>
        <translation>Kept for a later installation: %1, with the service's settings, the keys of your appliances and the settings of your backed-up folders; and the logs in %2. Your own files and their backups on the appliance are not touched.</translation>
    </message>
    <message>
        <source>KRUninstallRemoveKeptFormat</source>
        <translation>To remove what was kept as well, run as root: rm -r %1 %2</translation>
    </message>
</context>
</TS>
