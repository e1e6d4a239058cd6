<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>KRBackupTabController</name>
    <message>
        <source>KRBckTabTitle</source>
        <translation>Backup and Restore</translation>
    </message>
    <message>
        <source>Backups</source>
        <translation>Backups</translation>
    </message>
    <message>
        <source>KRCCNewBackup</source>
        <translation>New Backup…</translation>
    </message>
    <message>
        <source>KRCCRecommendedBackup</source>
        <translation>Back Up Recommended Folders…</translation>
    </message>
    <message>
        <source>KRCCRemoveBackup</source>
        <translation>Remove Backup…</translation>
    </message>
    <message>
        <source>KRCCExcludeFolders</source>
        <translation>Exclude Folders…</translation>
    </message>
    <message>
        <source>KRCCSaveAs</source>
        <translation>Save As…</translation>
    </message>
    <message>
        <source>KRCCSaveVersion</source>
        <translation>Save Version As…</translation>
    </message>
    <message>
        <source>KRCCUndeleteFile</source>
        <translation>Undelete File</translation>
    </message>
    <message>
        <source>KRCCRestoreVersion</source>
        <translation>Revert to This Version</translation>
    </message>
    <message>
        <source>KRCCRestoreComputer</source>
        <translation>Restore to This Computer…</translation>
    </message>
    <message>
        <source>KRCCCancelRestore</source>
        <translation>Cancel Restore</translation>
    </message>
    <message>
        <source>KRCCOpen</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>KRCCOpenInFinder</source>
        <translation>Open in File Manager</translation>
    </message>
    <message>
        <source>KRCCRevealInFinder</source>
        <translation>Show in File Manager</translation>
    </message>
    <message>
        <source>KRCCShareViaWeb</source>
        <translation>Share via the Web…</translation>
    </message>
    <message>
        <source>KRCCShareViaLocalNetwork</source>
        <translation>Share via the Local Network…</translation>
    </message>
    <message>
        <source>KRCCViewVersionHistory</source>
        <translation>View Version History</translation>
    </message>
    <message>
        <source>KRCCPurge</source>
        <translation>Purge</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>KRAFPCBackupXMLIllegalCaption</source>
        <translation>This folder cannot be backed up</translation>
    </message>
    <message>
        <source>KRAFPCBackupXMLIllegalMessage</source>
        <translation>The path of the folder holds characters that cannot be sent to the appliance: %1</translation>
    </message>
    <message>
        <source>KRAFPCAddFolders</source>
        <translation>Add Folders</translation>
    </message>
    <message>
        <source>KRCCFolderNotReadable</source>
        <translation>You cannot read the folder %1.</translation>
    </message>
    <message>
        <source>KRCCUnsupportedBackupName</source>
        <translation>The name of the folder %1 holds characters that cannot be backed up.</translation>
    </message>
    <message>
        <source>KRAFPCCannotAddFolders</source>
        <translation>Cannot Add Folder</translation>
    </message>
    <message>
        <source>KRAFPCSelectedFolderAdded</source>
        <translation>This folder, or a folder inside it or around it, is already backed up.</translation>
    </message>
    <message>
        <source>KRBckBackupRemove1Format</source>
        <translation>Do you want to remove the backup &quot;%1&quot;?</translation>
    </message>
    <message>
        <source>KRBckBackupRemove2Format</source>
        <translation>The folder &quot;%1&quot; on this computer stays as it is,</translation>
    </message>
    <message>
        <source>KRBckBackupRemove3</source>
        <translation> but its backup and all its older versions are deleted from the appliance.</translation>
    </message>
    <message>
        <source>KRBckBackupRemove4</source>
        <translation>Remove Backup</translation>
    </message>
    <message>
        <source>KRRemove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>KRCancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>KREVExclusionMessage</source>
        <translation>Choose the folders that are not backed up:</translation>
    </message>
</context>
</TS>
