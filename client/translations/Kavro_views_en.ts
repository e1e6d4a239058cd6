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
</context>
</TS>
