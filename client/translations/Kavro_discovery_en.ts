<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>KRDiscoveryInfoController</name>
    <message>
        <source>KRDCConnectingInfo</source>
        <translation>Connecting to the appliance…</translation>
    </message>
    <message>
        <source>KRDCCannotConnectHelp</source>
        <translation>Why can&apos;t Kavro connect?</translation>
    </message>
    <message>
        <source>KRDCUpgradeHelp</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>KRDCUpdate</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>KRDCRescanInfo</source>
        <translation>Looking for appliances on your network…</translation>
    </message>
    <message>
        <source>KRDCCannotConnectTo</source>
        <translation>Kavro cannot connect to </translation>
    </message>
    <message>
        <source>KRDCUpgradeRequiredInfo</source>
        <translation>This version of Kavro speaks protocol %1, which %2 does not offer (it offers %3). Update Kavro to use this appliance.</translation>
    </message>
</context>
<context>
    <name>KRDiscoveryTabController</name>
    <message>
        <source>KRDCNoServersDetected</source>
        <translation>No Kavro appliance was found on your network.</translation>
    </message>
    <message>
        <source>KRDCRefreshTip</source>
        <translation>Make sure the appliance is turned on and connected, then choose Refresh.</translation>
    </message>
    <message>
        <source>KRDCKavroServerDetected</source>
        <translation>One Kavro appliance was found on your network.</translation>
    </message>
    <message>
        <source>KRDCSingleSelectionTip</source>
        <translation>Select it and press Return to connect to it.</translation>
    </message>
    <message>
        <source>KRDCMultipleServersDetected</source>
        <translation>Several Kavro appliances were found on your network.</translation>
    </message>
    <message>
        <source>KRDCMultiSelectionTip</source>
        <translation>Select the one you want to use and press Return to connect to it.</translation>
    </message>
    <message>
        <source>KRDCMakeSureKVBTurnedOn</source>
        <translation>Make sure the appliance is turned on and connected to your network, then try again.</translation>
    </message>
    <message>
        <source>KRDCSelectKavro</source>
        <translation>Connect to Appliance</translation>
    </message>
    <message>
        <source>KRDCConfigureKavro</source>
        <translation>Configure Appliance…</translation>
    </message>
    <message>
        <source>KRDCRefreshDeviceList</source>
        <translation>Refresh</translation>
    </message>
</context>
<context>
    <name>KRDromoViewController</name>
    <message>
        <source>KRSVCDromoNameFormat</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>KRSVCDromoIpFormat</source>
        <translation>IP address: %1</translation>
    </message>
    <message>
        <source>KRSVCDromoIdFormat</source>
        <translation>Serial number: %1</translation>
    </message>
</context>
<context>
    <name>KRQuickSetupController</name>
    <message>
        <source>KRQuickSetupTitle</source>
        <translation>Appliance Settings</translation>
    </message>
    <message>
        <source>KRQuickSetupName</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>KRQuickSetupAddress</source>
        <translation>Network address</translation>
    </message>
    <message>
        <source>KRQuickSetupDhcp</source>
        <translation>Automatic (DHCP)</translation>
    </message>
    <message>
        <source>KRQuickSetupStatic</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>KRQuickSetupIpAddress</source>
        <translation>IP address:</translation>
    </message>
    <message>
        <source>KRQuickSetupSubnetMask</source>
        <translation>Subnet mask:</translation>
    </message>
    <message>
        <source>KRQuickSetupGateway</source>
        <translation>Router:</translation>
    </message>
    <message>
        <source>KRQuickSetupDns</source>
        <translation>DNS servers</translation>
    </message>
    <message>
        <source>KRQuickSetupDnsAutomatic</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>KRQuickSetupDnsManual</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>KRQuickSetupPreferredDns</source>
        <translation>Preferred server:</translation>
    </message>
    <message>
        <source>KRQuickSetupAlternateDns</source>
        <translation>Alternate server:</translation>
    </message>
    <message>
        <source>KRQuickSetupDnsDomain</source>
        <translation>Search domain:</translation>
    </message>
    <message>
        <source>KRCancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>KRConfigurationError</source>
        <translation>The settings are not complete</translation>
    </message>
    <message>
        <source>KRInvalidDeviceName</source>
        <translation>Please give the appliance a name.</translation>
    </message>
    <message>
        <source>KRInvalidIp</source>
        <translation>The IP address is not valid. Type four numbers from 0 to 255 separated by dots.</translation>
    </message>
    <message>
        <source>KRInvalidSubnet</source>
        <translation>The subnet mask is not valid. Type four numbers from 0 to 255 separated by dots.</translation>
    </message>
    <message>
        <source>KRInvalidGateway</source>
        <translation>The router address is not valid. Type four numbers from 0 to 255 separated by dots, or leave it empty.</translation>
    </message>
    <message>
        <source>KRInvalidPrefDns</source>
        <translation>The preferred DNS server is not a valid address.</translation>
    </message>
    <message>
        <source>KRInvalidAltDns</source>
        <translation>The alternate DNS server is not a valid address.</translation>
    </message>
    <message>
        <source>KRInvalidDnsPrefix</source>
        <translation>The search domain is not a valid domain name.</translation>
    </message>
</context>
<context>
    <name>KRSoftwareSetupController</name>
    <message>
        <source>KRSSCTitle</source>
        <translation>Kavro Setup</translation>
    </message>
    <message>
        <source>KRSSCStepWelcome</source>
        <translation>Welcome</translation>
    </message>
    <message>
        <source>KRSSCStepFind</source>
        <translation>Find Your Appliance</translation>
    </message>
    <message>
        <source>KRSSCStepName</source>
        <translation>Appliance Name</translation>
    </message>
    <message>
        <source>KRSSCStepPassword</source>
        <translation>Privacy Password</translation>
    </message>
    <message>
        <source>KRSSCStepWebAccount</source>
        <translation>Web Account</translation>
    </message>
    <message>
        <source>KRSSCStepFolders</source>
        <translation>Folders to Back Up</translation>
    </message>
    <message>
        <source>KRSSCStepThankYou</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>KRSSCWelcomeTitle</source>
        <translation>Welcome to Kavro</translation>
    </message>
    <message>
        <source>KRSSCWelcomeText</source>
        <translation>This assistant finds your Kavro appliance, names it, protects your restores with a password, sets up web access and picks the first folders to back up.</translation>
    </message>
    <message>
        <source>KRSSCFindTitle</source>
        <translation>Find your appliance</translation>
    </message>
    <message>
        <source>KRSSCFindText</source>
        <translation>Select the appliance you want to use.</translation>
    </message>
    <message>
        <source>KRSSCNoKavroFound</source>
        <translation>No appliance was found yet. Make sure it is turned on and connected to your network; it will appear here.</translation>
    </message>
    <message>
        <source>KRSSCNameTitle</source>
        <translation>Name your appliance</translation>
    </message>
    <message>
        <source>KRSSCNameText</source>
        <translation>Everyone on your network sees the appliance under this name.</translation>
    </message>
    <message>
        <source>KRSSCPasswordTitle</source>
        <translation>Choose a privacy password</translation>
    </message>
    <message>
        <source>KRSSCPasswordText</source>
        <translation>Restoring your files from the appliance will ask for this password. Type it twice; leave both fields empty for none.</translation>
    </message>
    <message>
        <source>KRSSCWebAccountTitle</source>
        <translation>Web access</translation>
    </message>
    <message>
        <source>KRSSCWebAccountText</source>
        <translation>Type your e-mail address to reach your backups and shares from the web. Leave it empty to skip.</translation>
    </message>
    <message>
        <source>KRSSCFoldersTitle</source>
        <translation>Folders to back up</translation>
    </message>
    <message>
        <source>KRSSCFoldersText</source>
        <translation>Tick the folders to back up now. You can add more later.</translation>
    </message>
    <message>
        <source>KRSSCThankYouTitle</source>
        <translation>Thank you</translation>
    </message>
    <message>
        <source>KRSSCThankYouText</source>
        <translation>Kavro is ready. Choose Finish to connect to your appliance and start backing up.</translation>
    </message>
    <message>
        <source>KRSSCHelp</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>KRSSCAdvancedSettings</source>
        <translation>Advanced Settings…</translation>
    </message>
    <message>
        <source>KRBack</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>KRNext</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>KROk</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>KRSSCKavroSoftwareSetupError</source>
        <translation>Kavro Setup</translation>
    </message>
    <message>
        <source>KRDromoNotReachable</source>
        <translation>The appliance does not answer. Make sure it is turned on and connected to your network.</translation>
    </message>
    <message>
        <source>KRConfigurationError</source>
        <translation>The settings are not complete</translation>
    </message>
    <message>
        <source>KRInvalidDeviceName</source>
        <translation>Please give the appliance a name.</translation>
    </message>
    <message>
        <source>KRSSCPasswordDontMatch</source>
        <translation>The two passwords are not the same. Please type them again.</translation>
    </message>
    <message>
        <source>KRSSCInvalidEmail</source>
        <translation>This is not a valid e-mail address.</translation>
    </message>
    <message>
        <source>KRFinish</source>
        <translation>Finish</translation>
    </message>
    <message>
        <source>KRKavroSetup</source>
        <translation>Quit Kavro Setup?</translation>
    </message>
    <message>
        <source>KRKavroSetupQuit</source>
        <translation>Kavro cannot back up your files until its setup is complete. Do you want to quit?</translation>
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
        <source>KRSSCNamePlaceholder</source>
        <translation>Appliance name</translation>
    </message>
    <message>
        <source>KRSSCPasswordPlaceholder</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>KRSSCConfirmPasswordPlaceholder</source>
        <translation>Type the password again</translation>
    </message>
    <message>
        <source>KRSSCEmailPlaceholder</source>
        <translation>name@example.com</translation>
    </message>
</context>
<context>
    <name>KRUpgradePanelController</name>
    <message>
        <source>KRUpgradePanelTitle</source>
        <translation>Kavro Update</translation>
    </message>
    <message>
        <source>KRUpgradePanelRemindLater</source>
        <translation>Remind Me Later</translation>
    </message>
    <message>
        <source>KRUpgradePanelUpgrade</source>
        <translation>Upgrade</translation>
    </message>
</context>
</TS>
