<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>KRAddFolderPanelController</name>
    <message>
        <source>KRAFPCAddFolders</source>
        <translation>Add Folders</translation>
    </message>
    <message>
        <source>Folders to back up</source>
        <translation>Folders to back up</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Folder chooser</source>
        <translation>Folder chooser</translation>
    </message>
    <message>
        <source>KRAFPCRecommendedFolders</source>
        <translation>Recommended Folders</translation>
    </message>
    <message>
        <source>KRAFPCOtherFolders</source>
        <translation>Other Folders</translation>
    </message>
    <message>
        <source>KRAFPCNewFolder</source>
        <translation>New Folder</translation>
    </message>
    <message>
        <source>KRAFPCOpen</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>KRCancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>KRAFPCBackup</source>
        <translation>Back Up</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>KRAFPCSelectOtherFolders</source>
        <translation>There are no recommended folders on this computer. Please choose other folders to back up.</translation>
    </message>
    <message>
        <source>KRAFPCSelectAtLeastOneFolder</source>
        <translation>Please check at least one folder to back up.</translation>
    </message>
    <message>
        <source>KRAFPCCannotAddFolders</source>
        <translation>Cannot Add Folders</translation>
    </message>
    <message>
        <source>KRAFPCPleaseSelectAFolder</source>
        <translation>Please select a folder to back up.</translation>
    </message>
    <message>
        <source>KRAFPCSelectedFolderInvalid</source>
        <translation>The selected folder is not valid.</translation>
    </message>
    <message>
        <source>KRAFPCOneFolderInvalid</source>
        <translation>One of the selected folders is not valid.</translation>
    </message>
    <message>
        <source>KRCCFolderNotReadable</source>
        <translation>You do not have permission to read the folder %@.</translation>
    </message>
    <message>
        <source>KRAFPCSelectedFolderAdded</source>
        <translation>The selected folder is already backed up, or holds or lies inside a backed-up folder.</translation>
    </message>
    <message>
        <source>KRAFPCOneFolderAdded</source>
        <translation>One of the selected folders is already backed up, or holds or lies inside a backed-up folder.</translation>
    </message>
    <message>
        <source>KRAFPCBackupXMLIllegalCaption</source>
        <translation>Folder Name Not Allowed</translation>
    </message>
    <message>
        <source>KRAFPCBackupXMLIllegalMessage</source>
        <translation>The folder %@ has a character in its name that cannot be backed up.</translation>
    </message>
</context>
<context>
    <name>KRConfirmationPanelController</name>
    <message>
        <source>KRCPCTitle</source>
        <translation>Confirm Backup</translation>
    </message>
    <message>
        <source>KRCPCBackupName</source>
        <translation>Backup name:</translation>
    </message>
    <message>
        <source>KRCPCFolder</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>KRCPCNumberOfFiles</source>
        <translation>Number of files:</translation>
    </message>
    <message>
        <source>KRCPCEstimatedSize</source>
        <translation>Estimated size:</translation>
    </message>
    <message>
        <source>KRCPCNotIncluding</source>
        <translation>Not including:</translation>
    </message>
    <message>
        <source>KRCPCExcludeFolders</source>
        <translation>Exclude Folders…</translation>
    </message>
    <message>
        <source>KRCPCNoRoomOnAppliance</source>
        <translation>The appliance does not have enough free space for this backup.</translation>
    </message>
    <message>
        <source>Scanning</source>
        <translation>Scanning</translation>
    </message>
    <message>
        <source>KRCancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>KRAFPCBackup</source>
        <translation>Back Up</translation>
    </message>
    <message>
        <source>KRCPCToolTip</source>
        <translation>A backup name cannot contain &quot;/&quot;.</translation>
    </message>
    <message>
        <source>KREVInitialExclusionMessage</source>
        <translation>Folders in this list and everything in them are left out of the backup.</translation>
    </message>
    <message>
        <source>KRCPCExcludedFoldersFormatter</source>
        <translation>%@ excluded folder</translation>
    </message>
    <message>
        <source>KRCPCAndFormatter</source>
        <translation> and </translation>
    </message>
    <message>
        <source>KRCPCExcludingSizeFromFormatter</source>
        <translation>%@ excluded from </translation>
    </message>
    <message>
        <source>KRCPCHiddenFilesFormatter</source>
        <translation>%@ hidden file</translation>
    </message>
    <message>
        <source>KRCPCHiddenFoldersFormatter</source>
        <translation>%@ hidden folder</translation>
    </message>
    <message>
        <source>KRCPCProblemFilesFormatter</source>
        <translation>%@ problem file</translation>
    </message>
    <message>
        <source>KRCPCEmptyFoldersFormatter</source>
        <translation>%@ empty folder</translation>
    </message>
    <message>
        <source>KRCPCConfirmBackupCreation</source>
        <translation>Confirm Backup</translation>
    </message>
    <message>
        <source>KRCPCEmptyBackupName</source>
        <translation>Please give the backup a name.</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Excluded folders</source>
        <translation>Excluded folders</translation>
    </message>
</context>
<context>
    <name>KRConfirmationPanelManager</name>
    <message>
        <source>Unable to add the selected folder to backup.</source>
        <translation>Unable to add the selected folder to backup.</translation>
    </message>
</context>
<context>
    <name>KRRecommendedFoldersViewController</name>
    <message>
        <source>Folder</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>Local Path</source>
        <translation>Local Path</translation>
    </message>
    <message>
        <source>Recommended folders</source>
        <translation>Recommended folders</translation>
    </message>
    <message>
        <source>KRAFPCScanTimeDisabled</source>
        <translation>%@ is already backed up: it cannot be chosen again.</translation>
    </message>
</context>
<context>
    <name>KRScanTimeViewController</name>
    <message>
        <source>Scan time</source>
        <translation>Scan time</translation>
    </message>
    <message>
        <source>1 minute</source>
        <translation>1 minute</translation>
    </message>
    <message>
        <source>2 minutes</source>
        <translation>2 minutes</translation>
    </message>
    <message>
        <source>5 minutes</source>
        <translation>5 minutes</translation>
    </message>
    <message>
        <source>10 minutes</source>
        <translation>10 minutes</translation>
    </message>
    <message>
        <source>30 minutes</source>
        <translation>30 minutes</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 hour</translation>
    </message>
</context>
</TS>
