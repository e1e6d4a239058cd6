<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>KRChooseApplicationController</name>
    <message>
        <source>KRCAPTitle</source>
        <translation>Choose Application</translation>
    </message>
    <message>
        <source>KRCAPMessage</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>KRCancel</source>
        <translation type="unfinished">Cancel</translation>
    </message>
    <message>
        <source>KRCAPChoose</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <source>KRCAPCaption</source>
        <translation>No application opens this file</translation>
    </message>
    <message>
        <source>KRCAPApplications</source>
        <translation>Applications</translation>
    </message>
</context>
<context>
    <name>KRExclusionPanelController</name>
    <message>
        <source>KREVTitle</source>
        <translation>Excluded Folders</translation>
    </message>
    <message>
        <source>KRCancel</source>
        <translation type="unfinished">Cancel</translation>
    </message>
    <message>
        <source>KREVDone</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>KREVExclusionMessage</source>
        <translation>These folders are left out of the backup. Add a folder to leave it out too, or remove one to back it up again.</translation>
    </message>
</context>
<context>
    <name>KRExclusionViewController</name>
    <message>
        <source>KREVMessage</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>KREVPathColumn</source>
        <translation>Excluded folder</translation>
    </message>
    <message>
        <source>KREVExcludedFolders</source>
        <translation>Excluded folders</translation>
    </message>
    <message>
        <source>KREVAdd</source>
        <translation>Add…</translation>
    </message>
    <message>
        <source>KREVRemove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>KREVDeletedRootExclusionCaption</source>
        <translation>The backed-up folder no longer exists</translation>
    </message>
    <message>
        <source>KREVDeletedRootExclusionMessage</source>
        <translation>Folders cannot be excluded from a backed-up folder that no longer exists. You can still remove the exclusions listed.</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation type="unfinished">OK</translation>
    </message>
    <message>
        <source>KREVShareExclusionCaption</source>
        <translation>A shared folder will be left out</translation>
    </message>
    <message>
        <source>KREVShareExclusionMessage</source>
        <translation>Leaving out “%1” also leaves out the shared folders %2 inside it. Their contents will no longer be backed up from “%3”.</translation>
    </message>
</context>
<context>
    <name>KROtherPrivacyPwdPanelController</name>
    <message>
        <source>KROPPPCTitle</source>
        <translation>Restore Password</translation>
    </message>
    <message>
        <source>KROPPPCMessage</source>
        <translation>Whose backup</translation>
    </message>
    <message>
        <source>KROPPPCPassword</source>
        <translation>Restore password:</translation>
    </message>
    <message>
        <source>KRCancel</source>
        <translation type="unfinished">Cancel</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation type="unfinished">OK</translation>
    </message>
    <message>
        <source>KROPPPCCaption</source>
        <translation>This backup is protected by a restore password</translation>
    </message>
    <message>
        <source>KROPPPCMessageFormat</source>
        <translation>Type the restore password of %1 to see the backup of “%2”.</translation>
    </message>
    <message>
        <source>KROPPPCInvalidPassword</source>
        <translation>The password is not correct</translation>
    </message>
    <message>
        <source>KROPPPCPasswordInvalid</source>
        <translation>Type the restore password of the backup’s owner.</translation>
    </message>
    <message>
        <source>KROPPPCPasswordDontMatchUser</source>
        <translation>The appliance did not accept this password for this user. Try again, or cancel to see the backup without its contents.</translation>
    </message>
    <message>
        <source>KRRetry</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>KROPPPCUnexpectedError</source>
        <translation>The password could not be checked</translation>
    </message>
    <message>
        <source>KROPPPCPasswordFailedToBeSet</source>
        <translation>The appliance could not be asked. Check that it is connected, then try again.</translation>
    </message>
</context>
<context>
    <name>KRPrivacyPasswordPanelController</name>
    <message>
        <source>KRPPPCTitle</source>
        <translation>Restore Password</translation>
    </message>
    <message>
        <source>KRPPPCOldPassword</source>
        <translation>Old password:</translation>
    </message>
    <message>
        <source>KRPPPCNewPassword</source>
        <translation>New password:</translation>
    </message>
    <message>
        <source>KRPPPCConfirmPassword</source>
        <translation>Confirm new password:</translation>
    </message>
    <message>
        <source>KRCancel</source>
        <translation type="unfinished">Cancel</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation type="unfinished">OK</translation>
    </message>
    <message>
        <source>KRPPPCCaption</source>
        <translation>Set or change your restore password</translation>
    </message>
    <message>
        <source>KRPPPCExplanation</source>
        <translation>The restore password protects your backups on the appliance: it is asked before anyone browses or restores them from another computer. Leave the old password empty when you set one for the first time.</translation>
    </message>
    <message>
        <source>KRPPPCPasswordMismatch</source>
        <translation>The passwords do not match</translation>
    </message>
    <message>
        <source>KRPPPCPasswordsNotMatch</source>
        <translation>The new password and its confirmation differ. Type the new password again in both fields.</translation>
    </message>
    <message>
        <source>KRKavroClient</source>
        <translation>Kavro</translation>
    </message>
    <message>
        <source>KRPPPCUnableToSetPassword</source>
        <translation>The restore password could not be set. Check that the appliance is connected, then try again.</translation>
    </message>
    <message>
        <source>KRPPPCPasswordDecryptionFailed</source>
        <translation>The appliance could not read the password that was sent. Try again.</translation>
    </message>
    <message>
        <source>KRPPPCPreviousPasswordMismatch</source>
        <translation>The old password is not correct. Type it again.</translation>
    </message>
    <message>
        <source>KRKavroHomeBox</source>
        <translation>The appliance refused the password</translation>
    </message>
    <message>
        <source>KRRetry</source>
        <translation>Retry</translation>
    </message>
</context>
<context>
    <name>KRProblemFileInfoSorting</name>
    <message>
        <source>KRProblemNone</source>
        <translation>No problem</translation>
    </message>
    <message>
        <source>KRProblemFileNameTooLong</source>
        <translation>The file name is too long for the appliance</translation>
    </message>
    <message>
        <source>KRProblemFileConvertedTooLong</source>
        <translation>The file name is too long once its special characters are converted</translation>
    </message>
    <message>
        <source>KRProblemFolderNameTooLong</source>
        <translation>A folder name on its path is too long for the appliance</translation>
    </message>
    <message>
        <source>KRProblemFolderConvertedTooLong</source>
        <translation>A folder name on its path is too long once its special characters are converted</translation>
    </message>
    <message>
        <source>KRProblemPathTooLong</source>
        <translation>The path is too long for the appliance</translation>
    </message>
    <message>
        <source>KRProblemUnsupportedCharacters</source>
        <translation>The name holds characters the appliance cannot take</translation>
    </message>
    <message>
        <source>KRProblemNoReadPermissionsOnFile</source>
        <translation>You may not read this file</translation>
    </message>
    <message>
        <source>KRProblemNoReadPermissionsOnFolder</source>
        <translation>You may not read this folder</translation>
    </message>
    <message>
        <source>KRProblemUnknown</source>
        <translation>A problem of an unknown kind</translation>
    </message>
</context>
<context>
    <name>KRProblemFilesController</name>
    <message>
        <source>KRProblemFilesTitle</source>
        <translation>Problem Files</translation>
    </message>
    <message>
        <source>KRProblemFilesNames</source>
        <translation>Whose files</translation>
    </message>
    <message>
        <source>KRProblemFilesNumber</source>
        <translation>Number of files</translation>
    </message>
    <message>
        <source>KRProblemFilesColumnName</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>KRProblemFilesColumnFolder</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>KRProblemFilesColumnProblem</source>
        <translation>Problem</translation>
    </message>
    <message>
        <source>KRProblemFilesTable</source>
        <translation>Files that could not be backed up</translation>
    </message>
    <message>
        <source>KRProblemFilesHelp</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation type="unfinished">OK</translation>
    </message>
    <message>
        <source>KRProblemFilesNumberFormat</source>
        <translation>Files that could not be backed up: %1</translation>
    </message>
    <message>
        <source>KRCCOpenFailed</source>
        <translation>The file could not be shown</translation>
    </message>
    <message>
        <source>KRCCCannotOpenFile</source>
        <translation>“%1” could not be shown in the file manager.</translation>
    </message>
</context>
<context>
    <name>KRSaveAsAlertHelper</name>
    <message>
        <source>KRCommonBadMediaCaption</source>
        <translation>This folder cannot be used</translation>
    </message>
    <message>
        <source>KRCommonBadMedia</source>
        <translation>Choose a folder on a local disk that can be written to. Network volumes, read-only volumes and disk images cannot be used.</translation>
    </message>
    <message>
        <source>KRCCSaveSelectedFileAs</source>
        <translation>Save the File As</translation>
    </message>
    <message>
        <source>KRCCFileNotWritable</source>
        <translation>You may not replace “%1”. Choose another place.</translation>
    </message>
    <message>
        <source>KRCCSaveSelectedFolderTo</source>
        <translation>Save the Folder To</translation>
    </message>
    <message>
        <source>KRCCFolderNotWritable</source>
        <translation>You may not write in the folder “%1”. Choose another folder.</translation>
    </message>
    <message>
        <source>KRSFPFileExistsCaption</source>
        <translation>“%1” already exists. Do you want to replace it?</translation>
    </message>
    <message>
        <source>KRSFPFileExistsBody</source>
        <translation>An item with the same name already exists in “%1”. Replacing it will overwrite it.</translation>
    </message>
    <message>
        <source>KRCCNotEnoughSpace</source>
        <translation>There is not enough free space on this disk. Choose a folder on another disk.</translation>
    </message>
    <message>
        <source>KRSFPFileTooBig</source>
        <translation>The file is larger than %1 GB, the largest file a %2 disk can hold. Choose a folder on another disk.</translation>
    </message>
    <message>
        <source>KRCCSaveSelectedItems</source>
        <translation>Save the Selected Items</translation>
    </message>
    <message>
        <source>KRCCCDestFolderCannotBeSame</source>
        <translation>The items cannot be restored into the folder they are backed up from. Choose another folder.</translation>
    </message>
    <message>
        <source>KRCCCDestFolderCannotBeChild</source>
        <translation>The items cannot be restored into a folder inside the folder they are backed up from. Choose another folder.</translation>
    </message>
    <message>
        <source>KRSFPUnableToRemoveFile</source>
        <translation>“%1” could not be removed to make room for the restored item.</translation>
    </message>
    <message>
        <source>KRSFPSaveXMLIllegalCaption</source>
        <translation>The folder name cannot be used</translation>
    </message>
    <message>
        <source>KRSFPSaveXMLIllegalMessage</source>
        <translation>The path “%1” holds characters that cannot be used. Choose another folder.</translation>
    </message>
    <message>
        <source>KRSFPRestoreXMLIllegalCaption</source>
        <translation>The folder name cannot be used for a restore</translation>
    </message>
    <message>
        <source>KRSFPRestoreXMLIllegalMessage</source>
        <translation>The path “%1” holds characters that cannot be used. Choose another folder to restore the computer to.</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>KRReplace</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>KRCancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>KRSaveAsConfirmationController</name>
    <message>
        <source>KRSFPConfirmationCaption</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>KRSFPConfirmationMessage</source>
        <translation>Explanation</translation>
    </message>
    <message>
        <source>KRSFPApplyToAll</source>
        <translation>Apply to all</translation>
    </message>
    <message>
        <source>KRSFPStop</source>
        <translation>Stop</translation>
    </message>
</context>
<context>
    <name>KRSaveFolderPanel</name>
    <message>
        <source>KRCCRestoreComputerTitle</source>
        <translation>Restore the Computer To</translation>
    </message>
</context>
<context>
    <name>KRSynchronizeConfirmPanelController</name>
    <message>
        <source>KRSCConfirmTitle</source>
        <translation>Synchronize Share</translation>
    </message>
    <message>
        <source>KRSCConfirmCaption</source>
        <translation>Synchronize this share with a folder on this computer?</translation>
    </message>
    <message>
        <source>KRSCConfirmText</source>
        <translation>A folder will be made on this computer and kept the same as the share: changes made on either side reach the other.</translation>
    </message>
    <message>
        <source>KRCancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>KRSCSynchronizeButton</source>
        <translation>Synchronize</translation>
    </message>
</context>
<context>
    <name>KRSynchronizePanelAlertHelper</name>
    <message>
        <source>KRCommonBadMediaCaption</source>
        <translation>This folder cannot be used</translation>
    </message>
    <message>
        <source>KRCommonBadMedia</source>
        <translation>Choose a folder on a local disk that can be written to. Network volumes, read-only volumes and disk images cannot be used.</translation>
    </message>
    <message>
        <source>KRSPSynchCannotUseFolderCaption</source>
        <translation>This folder cannot be used</translation>
    </message>
    <message>
        <source>KRCCFolderNotWritable</source>
        <translation>You may not write in the folder “%1”. Choose another folder.</translation>
    </message>
    <message>
        <source>KRSCShareAlreadyAdded</source>
        <translation>This folder is already backed up or synchronized, or lies inside such a folder. Choose another folder.</translation>
    </message>
    <message>
        <source>KRCCNotEnoughSpace</source>
        <translation>There is not enough free space on this disk. Choose a folder on another disk.</translation>
    </message>
    <message>
        <source>KRSCShareWithTheSameName</source>
        <translation>A folder with the share’s name exists</translation>
    </message>
    <message>
        <source>KRSCShareOverwriteQuestion</source>
        <translation>A folder named “%1” already exists here. Choose another folder, or rename the existing one.</translation>
    </message>
    <message>
        <source>KRSPSynchFileExistsCaption</source>
        <translation>A file with the share’s name exists</translation>
    </message>
    <message>
        <source>KRSPSynchFileExistsBody</source>
        <translation>A file named “%1” already exists here. Choose another folder.</translation>
    </message>
    <message>
        <source>KRSPSynchDotFolderCaption</source>
        <translation>The share’s name begins with a dot</translation>
    </message>
    <message>
        <source>KRSPSynchDotFolderText</source>
        <translation>A folder whose name begins with a dot is hidden. Do you want to make the hidden folder anyway?</translation>
    </message>
    <message>
        <source>KRSPSynchXMLIllegalCaption</source>
        <translation>The folder name cannot be used</translation>
    </message>
    <message>
        <source>KRSPSynchXMLIllegalMessage</source>
        <translation>The path “%1” holds characters that cannot be used. Choose another folder.</translation>
    </message>
    <message>
        <source>KRCancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>KRSPSynchDotFolderUseDot</source>
        <translation>Use the Hidden Name</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
</context>
</TS>
