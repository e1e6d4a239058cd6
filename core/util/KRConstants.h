#pragma once

#include <QString>
#include <QtGlobal>

// Names and numbers on which the programs of the suite must agree. Every program takes
// them from here instead of writing them itself.

// Programs and their bundles.
inline const QString kKavroCompanyName = QStringLiteral("Kavro");
inline const QString kKavroProductName = QStringLiteral("Kavro4Mac");
inline const QString kKavroApplicationName = QStringLiteral("Kavro");
inline const QString kKavroApplicationNameExt = QStringLiteral("Kavro.app");
inline const QString kKavroStatusItemName = QStringLiteral("KavroStatusItem");
// The log component of the file manager's helper (kavro-cmi-helper), which runs as the user.
inline const QString kKavroCMIName = QStringLiteral("KavroCMI");
inline const QString kKavroStatusItemNameExt = QStringLiteral("KavroStatusItem.app");
inline const QString kKavroInstallerName = QStringLiteral("Kavro Installer");
inline const QString kKavroInstallerNameExt = QStringLiteral("Kavro Installer.app");
inline const QString kKavroUninstallerName = QStringLiteral("Kavro Uninstaller");
inline const QString kKavroUninstallerNameExt = QStringLiteral("Kavro Uninstaller.app");
inline const QString kKavroGetKavroInfoName = QStringLiteral("GetKavroInfo");
inline const QString kKavroGetKavroInfoNameExt = QStringLiteral("GetKavroInfo.app");

// Process names of the daemons (single-instance test).
inline const QString kKavroServiceProcessName = QStringLiteral("Kavro Service");
inline const QString kKavroMonitorProcessName = QStringLiteral("Kavro Monitor");

// Connection names. A user's status item serves the prefix followed by its decimal uid.
inline const QString kKavroServiceConnectionName = QStringLiteral("KavroService");
inline const QString kKavroMonitorConnectionName = QStringLiteral("KavroMonitorManager");
inline const QString kKavroStatusItemConnectionNamePrefix = QStringLiteral("KavroStatusItem");
// The status item's stored pulsation state, in its user defaults (1 pulse, 0 keep still).
inline const QString kKavroStatusItemPulsationKey = QStringLiteral("PulsateStatusIcon");
inline const QString kKavroActivityConnectionName = QStringLiteral("KavroActivityManager");
// A user's desktop client serves this name followed by its decimal uid.
inline const QString kKavroClientConnectionName = QStringLiteral("KavroClient");

// Distributed notifications; the two prefixes are followed by the decimal uid of the user.
inline const QString kKavroShouldOpenPrefsWindowNotifPrefix =
    QStringLiteral("Kavro.shouldOpenPreferencesWindow");
inline const QString kKavroShouldAdjustPulsationPrefsNotifPrefix =
    QStringLiteral("Kavro.shouldAdjustPulsationPreferences");
inline const QString kKavroWidgetShouldDestoryItselfNotif = QStringLiteral("KavroWidgetDestroyYourself");

// Temporary files that travel with a transfer.
inline const QString kKavroArchiveFile = QStringLiteral(".kavro_archive");
inline const QString kKavroDataForkFile = QStringLiteral(".kavro_df");
inline const QString kKavroResourceForkFile = QStringLiteral(".kavro_rf");
inline const QString kKavroUnzipFolder = QStringLiteral(".kavro_unzip_folder");

// Texts sent to the appliance.
inline const QString kKavroPlatform = QStringLiteral("Mac OS X");
inline const QString kKavroServiceSupportedProtocol = QStringLiteral("2.1");

// The attribute word ("posixAttributes"): POSIX bits below, the suite's own above.
constexpr quint32 kMagicIsMacFile = 0xA0000000u;
constexpr quint32 kMagicIsFileLocked = 0x01000000u;
constexpr quint32 kMagicKavroAttributesMask = 0xFF000000u;
constexpr quint32 kMagicPOSIXAttributesMask = 0x00FFFFFFu;
constexpr quint32 kMagicTweakPOSIXAttributesMask = 0x0000FFFFu;

// Largest Mac archive in bytes (2^31 - 1025).
constexpr qint64 kUpperLimitMacArchiveSize = 2147482623;
// Share of free space below which the appliance's disk counts as low (0.1 in single precision).
constexpr double minimumPercentLowFreeSpace = double(0.1f);
constexpr quint32 minimumDromoFreeSpace = 100;

constexpr double ticksPerSecond = 60.0;
constexpr double ticksPerMinute = 3600.0;
constexpr double ticksPerHour = 216000.0;
