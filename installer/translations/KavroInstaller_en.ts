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
        <translation>The uninstaller could not remove everything; %1 lists what is left.</translation>
    </message>
    <message>
        <source>KRKavroInstallContinueQuestion</source>
        <translation>Do you want to go on with the installation?</translation>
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
        <translation>The daemon of %1 could not be started.</translation>
    </message>
</context>
</TS>
