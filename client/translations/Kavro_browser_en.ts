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
        <source>KRCCCommunicating</source>
        <translation>Talking to the appliance…</translation>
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
<context>
    <name>KRBrowserDialogs</name>
    <message>
        <source>KRSFPDestFolderSame</source>
        <translation>The chosen folder is the backed-up folder itself: only the selected files are restored.</translation>
    </message>
    <message>
        <source>KRSFPDestFolderChild</source>
        <translation>The chosen folder lies inside the backed-up folder: only the selected files are restored.</translation>
    </message>
    <message>
        <source>KRSFPUnableToRemoveFile</source>
        <translation>The item could not be replaced.</translation>
    </message>
    <message>
        <source>KRSFPFolderNotWritable</source>
        <translation>A folder of that name is there and cannot be written to.</translation>
    </message>
    <message>
        <source>KRSFPFileNotWritable</source>
        <translation>A file of that name is there and cannot be written to.</translation>
    </message>
    <message>
        <source>KRSFPUnsafeName</source>
        <translation>The appliance gave a name that cannot be restored safely.</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>KRStop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>KRApplyToAll</source>
        <translation>Apply to all</translation>
    </message>
</context>
<context>
    <name>KRCommonTabController</name>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>KRCCPurgeDeletedFiles</source>
        <translation>Purge Deleted Files</translation>
    </message>
    <message>
        <source>KRCCPurgeOldVersions</source>
        <translation>Purge Old Versions</translation>
    </message>
    <message>
        <source>KRCCDeletedFolder</source>
        <translation>Purge Deleted Folder</translation>
    </message>
    <message>
        <source>KRCCPurgeOldVersionsFile</source>
        <translation>Purge Old Versions of File</translation>
    </message>
    <message>
        <source>KRCCPurgeDeletedFile</source>
        <translation>Purge Deleted File</translation>
    </message>
    <message>
        <source>KRCCUndeleteFile</source>
        <translation>Undelete File</translation>
    </message>
    <message>
        <source>KRCCPurgeDeletedFilesFormat</source>
        <translation>Purge Deleted Files from &quot;%1&quot;</translation>
    </message>
    <message>
        <source>KRCCPurgeOldVersionsFormat</source>
        <translation>Purge Old Versions from &quot;%1&quot;</translation>
    </message>
    <message>
        <source>KRCCDeletedFolderFormat</source>
        <translation>Purge Deleted Folder &quot;%1&quot;</translation>
    </message>
    <message>
        <source>KRCCUndeleteSelectedItems</source>
        <translation>Undelete Selected Items</translation>
    </message>
    <message>
        <source>KRCCDotFilesDownload</source>
        <translation>Hidden files (names starting with a dot) are restored but not shown by the file manager.</translation>
    </message>
    <message>
        <source>KRCCOpenFailed</source>
        <translation>Cannot Open</translation>
    </message>
    <message>
        <source>KRCCCancelRestorePanelTitle</source>
        <translation>Cancel Restore</translation>
    </message>
    <message>
        <source>KRCCCancelRestorePanelText</source>
        <translation>Do you want to stop restoring this folder?</translation>
    </message>
    <message>
        <source>KRNo</source>
        <translation>No</translation>
    </message>
    <message>
        <source>KRYes</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>KRCCSaveSelectedFolderTo</source>
        <translation>Restore Folder To</translation>
    </message>
    <message>
        <source>KRCCSaveSelectedFileAs</source>
        <translation>Restore File As</translation>
    </message>
    <message>
        <source>KRCCSaveSelectedItemsTo</source>
        <translation>Restore Items To</translation>
    </message>
    <message>
        <source>KRCCRestoreComputerTitle</source>
        <translation>Restore to This Computer</translation>
    </message>
    <message>
        <source>KRSFPFileOrFolderReplaceCaption</source>
        <translation>&quot;%1&quot; already exists</translation>
    </message>
    <message>
        <source>KRReplace</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>KRDontReplace</source>
        <translation>Don&apos;t Replace</translation>
    </message>
    <message>
        <source>KRSFPFileOrFolderReplaceBody</source>
        <translation>An item of that name is in &quot;%1&quot;. Replacing it overwrites it.</translation>
    </message>
    <message>
        <source>KRSFPFolderMergeCaption</source>
        <translation>The folder &quot;%1&quot; already exists</translation>
    </message>
    <message>
        <source>KRMerge</source>
        <translation>Merge</translation>
    </message>
    <message>
        <source>KRDontMerge</source>
        <translation>Don&apos;t Merge</translation>
    </message>
    <message>
        <source>KRSFPFolderMergeBody</source>
        <translation>A folder of that name is in &quot;%1&quot;. Merging keeps its other items.</translation>
    </message>
    <message>
        <source>KRCCSaveSelectedVersionAs</source>
        <translation>Save Version As</translation>
    </message>
    <message>
        <source>KRCCRestoreVersion</source>
        <translation>Revert to This Version</translation>
    </message>
    <message>
        <source>KRCCUndeleteFolder</source>
        <translation>Undelete Folder</translation>
    </message>
    <message>
        <source>KRCCCannotOpenFolder</source>
        <translation>The folder &quot;%1&quot; is not on this computer.</translation>
    </message>
    <message>
        <source>KRCCCannotOpenFile</source>
        <translation>The file &quot;%1&quot; is not on this computer.</translation>
    </message>
</context>
</TS>
