<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>KRBackupDetailsView</name>
    <message>
        <source>KRBckFolderStatusFormat</source>
        <translation>:^Size:^ %1</translation>
    </message>
    <message>
        <source>KRBckBackupStatusFormat</source>
        <translation>:^Backed up:^ %1% on %2</translation>
    </message>
    <message>
        <source>KRBckLocalPathFormat</source>
        <translation>:^On this computer:^ %1</translation>
    </message>
    <message>
        <source>KRBckExcludingFoldersFormat</source>
        <translation>:^Excluding:^ %1</translation>
    </message>
    <message>
        <source>KRBckSyncronizedFormat</source>
        <translation>:^Synchronized with:^ %1</translation>
    </message>
    <message>
        <source>KRBckNotSyncronizedFormat</source>
        <translation>:^Not synchronized:^</translation>
    </message>
    <message>
        <source>KRBckSharedFormat</source>
        <translation>:^Shared:^ yes</translation>
    </message>
    <message>
        <source>KRBckNotSharedFormat</source>
        <translation>:^Shared:^ no</translation>
    </message>
    <message>
        <source>KRBckNewBackupFormat</source>
        <translation>:^New backup:^ %1</translation>
    </message>
</context>
<context>
    <name>KRBrowserDialogs</name>
    <message>
        <source>KRStop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>KRApplyToAll</source>
        <translation>Apply to all</translation>
    </message>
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
        <source>KRCCUndeleteFolder</source>
        <translation>Undelete Folder</translation>
    </message>
    <message>
        <source>KRCCUndeleteSelectedItems</source>
        <translation>Undelete Selected Items</translation>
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
        <source>KRCCDotFilesDownload</source>
        <translation>Hidden files (names starting with a dot) are restored but not shown by the file manager.</translation>
    </message>
    <message>
        <source>KRCCOpenFailed</source>
        <translation>Cannot Open</translation>
    </message>
    <message>
        <source>KRCCCannotOpenFolder</source>
        <translation>The folder &quot;%1&quot; is not on this computer.</translation>
    </message>
    <message>
        <source>KRCCCannotOpenFile</source>
        <translation>The file &quot;%1&quot; is not on this computer.</translation>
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
        <source>KRCCRevertOverChangesCaption</source>
        <translation>&quot;%1&quot; has changes that are not backed up</translation>
    </message>
    <message>
        <source>KRCCRevertOverChangesBody</source>
        <translation>The file in &quot;%1&quot; was changed since its last backup. Reverting it to this version replaces it, and those changes are lost.</translation>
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
        <source>KRCCCommunicating</source>
        <translation>Talking to the appliance…</translation>
    </message>
</context>
<context>
    <name>KRCommonUserView</name>
    <message>
        <source>KRBckCreatedByPresentUserFormat</source>
        <translation>Created by :^you:^ on :^%1:^</translation>
    </message>
    <message>
        <source>KRBckCreatedByOtherUserFormat</source>
        <translation>Created by :^%1:^ on :^%2:^</translation>
    </message>
</context>
<context>
    <name>KRDetailsController</name>
    <message>
        <source>KRBckFolderDescr</source>
        <translation>Folder</translation>
    </message>
</context>
<context>
    <name>KRDetailsModel</name>
    <message>
        <source>KRBckColumnName</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>KRBckColumnDateModified</source>
        <translation>Date Modified</translation>
    </message>
    <message>
        <source>KRBckColumnSize</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>KRBckColumnKind</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>KRBckDeletedItemDescription</source>
        <translation>Deleted</translation>
    </message>
</context>
<context>
    <name>KRListingNotice</name>
    <message>
        <source>KRCCListingNotAnswered</source>
        <translation>The appliance did not answer.</translation>
    </message>
    <message>
        <source>KRCCAskAgain</source>
        <translation>Ask Again</translation>
    </message>
    <message>
        <source>KRCCOtherUsersBackup</source>
        <translation>This backup belongs to another user of this computer.</translation>
    </message>
    <message>
        <source>KRCCOtherUsersShare</source>
        <translation>This shared folder belongs to another user of this computer.</translation>
    </message>
</context>
</TS>
