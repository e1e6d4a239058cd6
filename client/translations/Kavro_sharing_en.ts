<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>KRAddressesController</name>
    <message>
        <source>KRSPCAddressBookTitle</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>KRSPCAddressBookGroups</source>
        <translation>Groups</translation>
    </message>
    <message>
        <source>KRSPCAddressBookPeople</source>
        <translation>People</translation>
    </message>
    <message>
        <source>KRSPCAddressBookName</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>KRSPCAddressBookEmail</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>KRCancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>KRNewChangeShareController</name>
    <message>
        <source>KRNCSCShareViaWeb</source>
        <translation>Via the web, with people invited by e-mail</translation>
    </message>
    <message>
        <source>KRNCSCShareViaNetwork</source>
        <translation>Via the local network, with computers and their users</translation>
    </message>
    <message>
        <source>KRCancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>KRNCSCContinue</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>KRNCSCSelectCreate</source>
        <translation>How do you want to share this folder?</translation>
    </message>
    <message>
        <source>KRNCSCSelectChange</source>
        <translation>How do you want to change this share?</translation>
    </message>
    <message>
        <source>KRNCSCNewShare</source>
        <translation>New Share</translation>
    </message>
    <message>
        <source>KRNCSCChangeShare</source>
        <translation>Change Share</translation>
    </message>
</context>
<context>
    <name>KROpenFolderController</name>
    <message>
        <source>KROFCTitle</source>
        <translation>Choose a Folder to Share</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>KRCancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>KROFCLocalBackups</source>
        <translation>My Backups</translation>
    </message>
    <message>
        <source>KROFCLocalShares</source>
        <translation>Shares of Others</translation>
    </message>
    <message>
        <source>KRSharing</source>
        <translation>Sharing</translation>
    </message>
    <message>
        <source>KROFCSelectAFolder</source>
        <translation>Choose a backup, a share or a folder inside one.</translation>
    </message>
    <message>
        <source>KROFCDontHaveRightsToShare</source>
        <translation>You may not share this folder: its owner has not given you the right to share it further.</translation>
    </message>
</context>
<context>
    <name>KRShareDetailsView</name>
    <message>
        <source>KRSVCFolderStatusFormat</source>
        <translation>:^Size:^ %1</translation>
    </message>
    <message>
        <source>KRSVCEnclosingFolderFormat</source>
        <translation>:^Folder:^ %1</translation>
    </message>
    <message>
        <source>KRSVCLastChangedFormat</source>
        <translation>:^Last changed:^ %1</translation>
    </message>
    <message>
        <source>KRSVCShareUsersFormat</source>
        <translation>:^Shared with:^ %1</translation>
    </message>
    <message>
        <source>KRSVCShowAllNamesFormat</source>
        <translation>Show all names</translation>
    </message>
    <message>
        <source>KRSVCHideAllNamesFormat</source>
        <translation>Hide names</translation>
    </message>
    <message>
        <source>KRSVCSynchronizedStatusFormat</source>
        <translation>:^Synchronized into:^ %1</translation>
    </message>
</context>
<context>
    <name>KRShareTabController</name>
    <message>
        <source>KRSCAllComputersFromNetwork</source>
        <translation>All computers of the local network</translation>
    </message>
    <message>
        <source>KRSCAllUsers</source>
        <translation>All users of %1</translation>
    </message>
    <message>
        <source>KRSCSharedFolders</source>
        <translation>Shared Folders</translation>
    </message>
    <message>
        <source>KRSCNewShareWeb</source>
        <translation>New Share via the Web…</translation>
    </message>
    <message>
        <source>KRSCNewShareLan</source>
        <translation>New Share via Local Network…</translation>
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
        <source>KRSCStopSharingFolder</source>
        <translation>Stop Sharing Folder</translation>
    </message>
    <message>
        <source>KRSCSyncronize</source>
        <translation>Synchronize…</translation>
    </message>
    <message>
        <source>KRSCChangeWebShare</source>
        <translation>Change Web Recipients…</translation>
    </message>
    <message>
        <source>KRSCChangeLanShare</source>
        <translation>Change Local Network Recipients…</translation>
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
        <source>KRCCCancelRestore</source>
        <translation>Cancel Restore</translation>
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
        <source>KRSCStopSyncronize</source>
        <translation>Stop Synchronizing</translation>
    </message>
    <message>
        <source>KRSCStopSharingQuestion</source>
        <translation>The recipients will no longer see this folder. Stop sharing it?</translation>
    </message>
    <message>
        <source>KRSCStopSharing</source>
        <translation>Stop Sharing</translation>
    </message>
    <message>
        <source>KRCancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>KRSCUnableToSynchAlreadySynched</source>
        <translation>This share is already synchronized on this computer.</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>KRSCSyncronizeTitle</source>
        <translation>Choose where to keep the synchronized folder</translation>
    </message>
    <message>
        <source>KRSCSyncronizeCommand</source>
        <translation>Synchronize</translation>
    </message>
</context>
<context>
    <name>KRSharingPanelController</name>
    <message>
        <source>KRSPCShareViaWeb</source>
        <translation>Share via the Web</translation>
    </message>
    <message>
        <source>KRSPCShareName</source>
        <translation>Share name:</translation>
    </message>
    <message>
        <source>KRSPCFolder</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>KRSPCBrowse</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>KRSPCAllowRecipients</source>
        <translation>Allow recipients to:</translation>
    </message>
    <message>
        <source>KRSPCAllowWrite</source>
        <translation>Add, change and remove files in the folder</translation>
    </message>
    <message>
        <source>KRSPCAllowFullSizeImages</source>
        <translation>Download pictures at full size</translation>
    </message>
    <message>
        <source>KRSPCWebRecipients</source>
        <translation>Recipients</translation>
    </message>
    <message>
        <source>KRSPCLocalRecipients</source>
        <translation>Computers and users</translation>
    </message>
    <message>
        <source>KRSPCAddFromAddressBook</source>
        <translation>Add from Contacts…</translation>
    </message>
    <message>
        <source>KRSPCAddEmail</source>
        <translation>Add E-mail</translation>
    </message>
    <message>
        <source>KRSPCMessage</source>
        <translation>Message to the recipients:</translation>
    </message>
    <message>
        <source>KRSPCHelp</source>
        <translation>About permissions</translation>
    </message>
    <message>
        <source>KRCancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>KRSPCShare</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>KRNCSCCannotContactKavroSite</source>
        <translation>The appliance cannot reach its web service right now, so nothing can be shared via the web. Try again later.</translation>
    </message>
    <message>
        <source>KRNCSCMustCreateAccount</source>
        <translation>To share via the web, first create your web account in the Web Access tab.</translation>
    </message>
    <message>
        <source>KRSPCDefaultMessageToRecipients</source>
        <translation>I have shared a folder with you. Have a look!</translation>
    </message>
    <message>
        <source>KRSPCShareViaNetwork</source>
        <translation>Share via the Local Network</translation>
    </message>
    <message>
        <source>KRCCKavroShare</source>
        <translation>Sharing</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>KRRetry</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>KRSPCEditInvalidEmail</source>
        <translation>“%1” is not a valid e-mail address.</translation>
    </message>
    <message>
        <source>KRSPCEmailAlreadyExists</source>
        <translation>This e-mail address is already in the list.</translation>
    </message>
    <message>
        <source>KRSPCSelectComputerOrUser</source>
        <translation>Choose at least one computer or user to share with.</translation>
    </message>
    <message>
        <source>KRSPCInvalidEmail</source>
        <translation>One of the checked recipients has an address that is not a valid e-mail address.</translation>
    </message>
    <message>
        <source>KRSPCSelectEmail</source>
        <translation>Enter at least one e-mail address to share with.</translation>
    </message>
    <message>
        <source>KRSPCSelectFolder</source>
        <translation>Choose the folder to share.</translation>
    </message>
</context>
</TS>
