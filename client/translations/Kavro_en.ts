<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>KRActivityTabController</name>
    <message>
        <source>KRActivityTitle</source>
        <translation>Activity</translation>
    </message>
    <message>
        <source>KRActivityNoActivity</source>
        <translation>No activity yet.</translation>
    </message>
    <message>
        <source>KRActivityColumnDate</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>KRActivityColumnSummary</source>
        <translation>Activity</translation>
    </message>
</context>
<context>
    <name>KRAlertPanel</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>KRApplication</name>
    <message>
        <source>KRAboutKavro</source>
        <translation>About Kavro</translation>
    </message>
    <message>
        <source>KRAboutDromoName</source>
        <translation>Appliance name:</translation>
    </message>
    <message>
        <source>KRAboutDromoSerial</source>
        <translation>Serial number:</translation>
    </message>
    <message>
        <source>KRAboutDromoSWVersion</source>
        <translation>Software version:</translation>
    </message>
    <message>
        <source>KRAboutDromoHWVersion</source>
        <translation>Hardware version:</translation>
    </message>
    <message>
        <source>KRKavroCopyright</source>
        <translation>Copyright © 2026 the Kavro developers. All rights reserved.</translation>
    </message>
    <message>
        <source>KRUnavailable</source>
        <translation>Unavailable</translation>
    </message>
    <message>
        <source>KRKavroSetup</source>
        <translation>Kavro Setup</translation>
    </message>
    <message>
        <source>KRKavroSetupMustFinish</source>
        <translation>Finish setting up Kavro before you use it.</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>KRLinkOpener</name>
    <message>
        <source>KRNoBrowserTitle</source>
        <translation>No web browser</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>KRNoBrowserForPage</source>
        <translation>Kavro could not open this page because no web browser was found. Open the address below in a web browser to read it.

%1</translation>
    </message>
    <message>
        <source>KRNoBrowserForFile</source>
        <translation>Kavro could not open this file because no web browser was found. Open the file below in a web browser to read it.

%1</translation>
    </message>
</context>
<context>
    <name>KRPieView</name>
    <message>
        <source>Appliance free space</source>
        <translation>Appliance free space</translation>
    </message>
</context>
<context>
    <name>KRPreferencesController</name>
    <message>
        <source>KRPreferencesTitle</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>KRPrefEventLabel</source>
        <translation>When this happens:</translation>
    </message>
    <message>
        <source>KRPrefEventShareAvailable</source>
        <translation>A share becomes available</translation>
    </message>
    <message>
        <source>KRPrefEventShareDeleted</source>
        <translation>A share is deleted</translation>
    </message>
    <message>
        <source>KRPrefEventShareUpdated</source>
        <translation>A share is updated</translation>
    </message>
    <message>
        <source>KRPrefEventNewAlert</source>
        <translation>A new alert arrives</translation>
    </message>
    <message>
        <source>KRPrefSpeakText</source>
        <translation>Speak this text:</translation>
    </message>
    <message>
        <source>KRPrefPlaySound</source>
        <translation>Play the alert sound</translation>
    </message>
    <message>
        <source>KRPrefSilent</source>
        <translation>Stay silent</translation>
    </message>
    <message>
        <source>KRPrefBounceIcon</source>
        <translation>Ask for my attention</translation>
    </message>
    <message>
        <source>KRPrefNotificationsTab</source>
        <translation>Notifications</translation>
    </message>
    <message>
        <source>KRPrefWebAccessForNewBackups</source>
        <translation>Web access for new backups</translation>
    </message>
    <message>
        <source>KRPrefWebAccessOn</source>
        <translation>Give new backups web access</translation>
    </message>
    <message>
        <source>KRPrefWebAccessOff</source>
        <translation>Keep new backups off the web</translation>
    </message>
    <message>
        <source>KRPrefUpdateReminder</source>
        <translation>Remind me of a newer Kavro:</translation>
    </message>
    <message>
        <source>KRPrefReminderEverySession</source>
        <translation>Each time I connect</translation>
    </message>
    <message>
        <source>KRPrefReminderDaily</source>
        <translation>Once a day</translation>
    </message>
    <message>
        <source>KRPrefReminderWeekly</source>
        <translation>Once a week</translation>
    </message>
    <message>
        <source>KRPrefReminderMonthly</source>
        <translation>Once a month</translation>
    </message>
    <message>
        <source>KRPrefReminderNever</source>
        <translation>Never</translation>
    </message>
    <message>
        <source>KRPrefStatusIconPulsation</source>
        <translation>Status icon</translation>
    </message>
    <message>
        <source>KRPrefPulsationOn</source>
        <translation>Pulse while files are transferred</translation>
    </message>
    <message>
        <source>KRPrefPulsationOff</source>
        <translation>Keep still</translation>
    </message>
    <message>
        <source>KRPrefGeneralTab</source>
        <translation>General</translation>
    </message>
    <message>
        <source>KRPrefSpeechUnavailable</source>
        <translation>This copy of Kavro was built without speech, so it cannot speak a text: choose a sound or silence.</translation>
    </message>
    <message>
        <source>KRPrefPulsationNeedsStatusItem</source>
        <translation>You can change this while the Kavro status icon is running.</translation>
    </message>
    <message>
        <source>KRPrefWebAccessNeedsService</source>
        <translation>You can change this while the Kavro service is running.</translation>
    </message>
    <message>
        <source>KRPrefWebAccessNeedsSession</source>
        <translation>You can change this while Kavro is connected to your appliance.</translation>
    </message>
    <message>
        <source>KRPrefWebAccessNeedsAccount</source>
        <translation>You can change this once you have a web account: create it in the Web Access tab.</translation>
    </message>
    <message>
        <source>KRPrefWebAccessAwaitsAccount</source>
        <translation>You can change this once the appliance has created your web account.</translation>
    </message>
</context>
<context>
    <name>KRStatusBarViewController</name>
    <message>
        <source>KRSVBCFileBackupsFormatter</source>
        <translation>Files to back up: %1</translation>
    </message>
    <message>
        <source>KRSVBCLastActivityFormatter</source>
        <translation>Last activity: %1</translation>
    </message>
    <message>
        <source>KRSVBCStatusStrip</source>
        <translation>Status strip</translation>
    </message>
    <message>
        <source>KRSVBCFilesToBackUp</source>
        <translation>Files to back up</translation>
    </message>
    <message>
        <source>KRSVBCLastActivity</source>
        <translation>Last activity</translation>
    </message>
    <message>
        <source>KRSVBCApplianceFreeSpace</source>
        <translation>Appliance free space</translation>
    </message>
    <message>
        <source>KRSVBCNone</source>
        <translation>none</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>KRStatusTabController</name>
    <message>
        <source>KRStatusServerDiskFree</source>
        <translation>Free space: %1 (%2%)</translation>
    </message>
    <message>
        <source>KRStatusAlertsTitle</source>
        <translation>Alerts</translation>
    </message>
    <message>
        <source>KRStatusNoAlert</source>
        <translation>No alerts.</translation>
    </message>
    <message>
        <source>KRStatusColumnDate</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>KRStatusColumnDescription</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>KRStatusFilesRemaining</source>
        <translation>Files still to back up: %1</translation>
    </message>
    <message>
        <source>KRStatusLastCompleted</source>
        <translation>Last backup completed: %1</translation>
    </message>
    <message>
        <source>KRStatusNumClients</source>
        <translation>Computers backed up: %1</translation>
    </message>
    <message>
        <source>KRStatusNumFiles</source>
        <translation>Files on the appliance: %1</translation>
    </message>
    <message>
        <source>KRStatusDromoSelected</source>
        <translation>Appliance: %1</translation>
    </message>
    <message>
        <source>KRStatusProblemFilesNumber</source>
        <translation>Files that could not be backed up: %1</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>KRStatusMenuConfigure</source>
        <translation>Configure the Appliance...</translation>
    </message>
    <message>
        <source>KRStatusMenuChangePassword</source>
        <translation>Change the Restore Password...</translation>
    </message>
    <message>
        <source>KRStatusMenuDismissAlert</source>
        <translation>Dismiss Alert</translation>
    </message>
    <message>
        <source>KRStatusMenuDismissAll</source>
        <translation>Dismiss All Alerts</translation>
    </message>
    <message>
        <source>KRCCShowProblemFiles</source>
        <translation>Show Problem Files...</translation>
    </message>
</context>
<context>
    <name>KRViewLogController</name>
    <message>
        <source>Logs</source>
        <translation>Logs</translation>
    </message>
    <message>
        <source>KavroService</source>
        <translation>KavroService</translation>
    </message>
    <message>
        <source>KavroMonitor</source>
        <translation>KavroMonitor</translation>
    </message>
    <message>
        <source>Kavro</source>
        <translation>Kavro</translation>
    </message>
    <message>
        <source>Log level:</source>
        <translation>Log level:</translation>
    </message>
    <message>
        <source>Log level</source>
        <translation>Log level</translation>
    </message>
    <message>
        <source>Debug, info, warning, error, fatal</source>
        <translation>Debug, info, warning, error, fatal</translation>
    </message>
    <message>
        <source>Log access</source>
        <translation>Log access</translation>
    </message>
    <message>
        <source>Log text</source>
        <translation>Log text</translation>
    </message>
    <message>
        <source>Scroll to the end</source>
        <translation>Scroll to the end</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>KRFind</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>KRFindText</source>
        <translation>Find in the log:</translation>
    </message>
    <message>
        <source>You may not read %1.</source>
        <translation>You may not read %1.</translation>
    </message>
    <message>
        <source>You may not read %1: only root and the members of the group &quot;%2&quot; may. Ask an administrator to add you to the group &quot;%2&quot;, then log in again.</source>
        <translation>You may not read %1: only root and the members of the group &quot;%2&quot; may. Ask an administrator to add you to the group &quot;%2&quot;, then log in again.</translation>
    </message>
</context>
<context>
    <name>KavroMainController</name>
    <message>
        <source>KRKavroClient</source>
        <translation>Kavro</translation>
    </message>
    <message>
        <source>KRKavro</source>
        <translation>Kavro</translation>
    </message>
    <message>
        <source>KRAboutKavro</source>
        <translation>About Kavro</translation>
    </message>
    <message>
        <source>KRPreferences</source>
        <translation>Preferences...</translation>
    </message>
    <message>
        <source>KRShowSupportMenu</source>
        <translation>Show Support Menu</translation>
    </message>
    <message>
        <source>KRCheckForUpdates</source>
        <translation>Check for Updates...</translation>
    </message>
    <message>
        <source>KRQuitKavro</source>
        <translation>Quit Kavro</translation>
    </message>
    <message>
        <source>KRTasks</source>
        <translation>Tasks</translation>
    </message>
    <message>
        <source>KRWindow</source>
        <translation>Window</translation>
    </message>
    <message>
        <source>KRHelp</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>KRKavroHelp</source>
        <translation>Kavro Help</translation>
    </message>
    <message>
        <source>KROnlineHelp</source>
        <translation>Online Help</translation>
    </message>
    <message>
        <source>KRSupport</source>
        <translation>Support</translation>
    </message>
    <message>
        <source>KRViewLogs</source>
        <translation>View Logs...</translation>
    </message>
    <message>
        <source>KRGenerateDiagnosticReport</source>
        <translation>Make a Diagnostic Report...</translation>
    </message>
    <message>
        <source>KRSwitchToAnotherKVB</source>
        <translation>Switch to Another Appliance...</translation>
    </message>
    <message>
        <source>KRShowFilesOutOfSync</source>
        <translation>Show Files Not Yet Backed Up...</translation>
    </message>
    <message>
        <source>KRKavroRestartServices</source>
        <translation>Restart the Kavro Services</translation>
    </message>
    <message>
        <source>KRServiceNotRunning</source>
        <translation>The Kavro service is not running.</translation>
    </message>
    <message>
        <source>KRRestartServicesHelp</source>
        <translation>How do I restart it?</translation>
    </message>
    <message>
        <source>KRStatus</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>KRBackupRestore</source>
        <translation>Backup and Restore</translation>
    </message>
    <message>
        <source>KRWebAccess</source>
        <translation>Web Access</translation>
    </message>
    <message>
        <source>KRSharing</source>
        <translation>Sharing</translation>
    </message>
    <message>
        <source>KRActivityLog</source>
        <translation>Activity</translation>
    </message>
    <message>
        <source>KRDiscovery</source>
        <translation>Appliances</translation>
    </message>
    <message>
        <source>KRHideSupportMenu</source>
        <translation>Hide Support Menu</translation>
    </message>
    <message>
        <source>KRSoftwareSetup</source>
        <translation>Kavro Setup…</translation>
    </message>
    <message>
        <source>KRKavroStopServices</source>
        <translation>Stop the Kavro Services</translation>
    </message>
    <message>
        <source>KRPPPCUnableToSetPassword</source>
        <translation>The restore password could not be set on the Kavro Home Box. You can set it later from the Backup and Restore tab.</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>KRKavroWasCopiedErrorTitle</source>
        <translation>Kavro was copied from another computer</translation>
    </message>
    <message>
        <source>KRKavroWasCopiedErrorBody</source>
        <translation>This computer&apos;s Kavro settings came from another computer. Kavro starts afresh here: run Kavro Setup again to choose your Kavro Home Box.</translation>
    </message>
    <message>
        <source>KRDCUpgradePanelTextOne</source>
        <translation>You have Kavro %1. Kavro %2 is available from your Kavro Home Box.</translation>
    </message>
</context>
<context>
    <name>StartupItemContextCommand</name>
    <message>
        <source>KRCouldNotStartServices</source>
        <translation>Kavro could not start or stop its services. Check that %1 and %2 are installed, then try again.</translation>
    </message>
    <message>
        <source>KRServicesError</source>
        <translation>Kavro Services</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>KRServicesLauncherMissing</source>
        <translation>Kavro asks for an administrator&apos;s password through %1, which is not installed. Install the pkexec package, then try again.</translation>
    </message>
    <message>
        <source>KRServicesAuthenticationFailed</source>
        <translation>An administrator&apos;s authentication failed, so nothing was changed.</translation>
    </message>
    <message>
        <source>KRServicesAuthorityUnreachable</source>
        <translation>The system&apos;s authorisation service (polkit) could not be reached, so no administrator could be asked and nothing was changed. Check that polkit is installed and running, then try again.</translation>
    </message>
    <message>
        <source>KRServicesToolFailed</source>
        <translation>%1 failed: %2</translation>
    </message>
    <message>
        <source>KRCouldNotStartServicesBecause</source>
        <translation>Kavro could not start its services. %1</translation>
    </message>
    <message>
        <source>KRCouldNotStopServicesBecause</source>
        <translation>Kavro could not stop its services. %1</translation>
    </message>
</context>
<context>
    <name>UserPreferences</name>
    <message>
        <source>KRPPShareAvailable</source>
        <translation>A shared folder is available.</translation>
    </message>
    <message>
        <source>KRPPShareDeleted</source>
        <translation>A shared folder was removed.</translation>
    </message>
    <message>
        <source>KRPPShareUpdated</source>
        <translation>A shared folder was updated.</translation>
    </message>
    <message>
        <source>KRPPNewAlert</source>
        <translation>Kavro has a new alert.</translation>
    </message>
</context>
</TS>
