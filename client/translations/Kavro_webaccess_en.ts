<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>KRWebAccessTabController</name>
    <message>
        <source>KRWACConnectionTitle</source>
        <translation>Web connection:</translation>
    </message>
    <message>
        <source>KRWACAccountStatusTitle</source>
        <translation>Account status:</translation>
    </message>
    <message>
        <source>KRWACAccountTitle</source>
        <translation>Account e-mail:</translation>
    </message>
    <message>
        <source>KRWACChangeCreateAccountButton</source>
        <translation>Change or Create Account…</translation>
    </message>
    <message>
        <source>KRWACResendEmailButton</source>
        <translation>Resend E-mail</translation>
    </message>
    <message>
        <source>KRWACTroubleshootButton</source>
        <translation>Troubleshoot…</translation>
    </message>
    <message>
        <source>KRWACFoldersTitle</source>
        <translation>Web access to your backed-up folders</translation>
    </message>
    <message>
        <source>KRWACErrorUnknown</source>
        <translation>The appliance&apos;s web connection is in an unknown state.</translation>
    </message>
    <message>
        <source>KRWACErrorRefused</source>
        <translation>The web service refused the appliance&apos;s connection.</translation>
    </message>
    <message>
        <source>KRWACErrorAuth</source>
        <translation>The appliance could not sign in to the web service.</translation>
    </message>
    <message>
        <source>KRWACErrorServer</source>
        <translation>The web service reported a server error.</translation>
    </message>
    <message>
        <source>KRWACErrorDNS</source>
        <translation>The appliance cannot find the web service (name lookup failed).</translation>
    </message>
    <message>
        <source>KRWACErrorNetwork</source>
        <translation>The appliance cannot reach the Internet.</translation>
    </message>
    <message>
        <source>KRWACConnectedOK</source>
        <translation>The appliance is reachable from the web.</translation>
    </message>
    <message>
        <source>KRWACErrorAuthNone</source>
        <translation>The appliance is not registered with the web service.</translation>
    </message>
    <message>
        <source>KRWACErrorAuthPending</source>
        <translation>The appliance&apos;s registration with the web service is pending.</translation>
    </message>
    <message>
        <source>KRWACErrorAuthUnverified</source>
        <translation>The appliance&apos;s registration with the web service is not verified yet.</translation>
    </message>
    <message>
        <source>KRWACErrorAuthRejected</source>
        <translation>The web service rejected the appliance&apos;s registration.</translation>
    </message>
    <message>
        <source>KRWACErrorAuthRevoked</source>
        <translation>The web service revoked the appliance&apos;s registration.</translation>
    </message>
    <message>
        <source>KRWACErrorAuthDuplicated</source>
        <translation>Another appliance is registered with the same identity.</translation>
    </message>
    <message>
        <source>KRWACErrorAuthIllegal</source>
        <translation>The appliance&apos;s registration with the web service is not valid.</translation>
    </message>
    <message>
        <source>KRWACNoEmailAddress</source>
        <translation>No web account: create one with your e-mail address.</translation>
    </message>
    <message>
        <source>KRWACCreated</source>
        <translation>Your web account is active.</translation>
    </message>
    <message>
        <source>KRWACEmailSent</source>
        <translation>An invitation was sent: follow the link in the e-mail to activate your account.</translation>
    </message>
    <message>
        <source>KRWACTroubleshoot</source>
        <translation>Troubleshoot Web Access…</translation>
    </message>
    <message>
        <source>KRWACChangeAccount</source>
        <translation>Change or Create Account…</translation>
    </message>
    <message>
        <source>KRWACResendEmail</source>
        <translation>Resend Invitation E-mail</translation>
    </message>
    <message>
        <source>KRWACEnableAccess</source>
        <translation>Enable Web Access</translation>
    </message>
    <message>
        <source>KRWACDisableAccess</source>
        <translation>Disable Web Access</translation>
    </message>
    <message>
        <source>KRWACEnableAll</source>
        <translation>Enable Web Access for All Folders</translation>
    </message>
    <message>
        <source>KRWACDisableAll</source>
        <translation>Disable Web Access for All Folders</translation>
    </message>
    <message>
        <source>KRWACAutoEnableWebAccess</source>
        <translation>Enable Web Access for New Backups</translation>
    </message>
    <message>
        <source>KRWACDisableWebAccess</source>
        <translation>Disable Web Access for New Backups</translation>
    </message>
</context>
<context>
    <name>KRWebAccessViewController</name>
    <message>
        <source>KRWAVCAccessStatusFormat</source>
        <translation>Web access: %1</translation>
    </message>
    <message>
        <source>KRWAVCEnabled</source>
        <translation>enabled</translation>
    </message>
    <message>
        <source>KRWAVCDisabled</source>
        <translation>disabled</translation>
    </message>
</context>
<context>
    <name>KRWebAccountController</name>
    <message>
        <source>KRWebAccess</source>
        <translation>Web Access</translation>
    </message>
    <message>
        <source>KRWACCExplanation</source>
        <translation>Enter the e-mail address of your web account. The appliance sends an invitation to this address; follow its link to activate the account.</translation>
    </message>
    <message>
        <source>KRWACCPrivacyPolicy</source>
        <translation>View the privacy policy</translation>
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
        <source>KRWACCInvalidEmail</source>
        <translation>Please enter a valid e-mail address, such as name@example.com.</translation>
    </message>
</context>
</TS>
