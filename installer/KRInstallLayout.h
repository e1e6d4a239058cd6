#pragma once

#include "core/util/KRInstallationRecord.h"

#include <QString>
#include <QStringList>

// Where the installer puts each part of the suite and where the uninstaller looks for it.
// Every path is a machine path (under KAVRO_ROOT in tests) or a per-user one of the
// installing user.
namespace KRInstallLayout {

inline const QString kProductFolderName = KRInstallationRecord::kProductFolderName;
inline const QString kServiceLabel = QStringLiteral("com.kavro.KavroService");
inline const QString kMonitorLabel = QStringLiteral("com.kavro.KavroMonitor");
inline const QString kServiceProgram = QStringLiteral("KavroService");
inline const QString kMonitorProgram = QStringLiteral("KavroMonitor");
inline const QString kClientProgram = QStringLiteral("Kavro");
inline const QString kStatusItemProgram = QStringLiteral("KavroStatusItem");
inline const QString kUninstallerProgram = QStringLiteral("KavroUninstaller");
// The kit's folder beside the installer program.
inline const QString kKitFolderName = QStringLiteral("Kit");
// The kit's items that make up the product folder, copied in this order; each is required.
inline const QStringList kKitProductItems = {QStringLiteral("bin"), QStringLiteral("lib"),
                                             QStringLiteral("libexec"), QStringLiteral("plugins"),
                                             QStringLiteral("share")};
inline const QString kKitPolkitAction = QStringLiteral("polkit/org.kavro.root-runner.policy");
// The file manager's module; placed in the file manager's extension folder when the kit has it.
inline const QString kKitFileManagerModule = QStringLiteral("lib/libkavro-cmi.so");
// The product's icon in the kit's hicolor theme (share/icons/hicolor/<size>/apps/kavro.png and
// scalable/apps/kavro.svg), placed in the machine's theme under the same names.
inline const QString kKitIconTheme = QStringLiteral("share/icons/hicolor");
inline const QString kIconName = QStringLiteral("kavro");
inline const QString kLinkName = QStringLiteral("Kavro.desktop");
inline const QString kDesktopEntryName = QStringLiteral("kavro.desktop");
inline const QString kStatusItemEntryName = QStringLiteral("KavroStatusItem.desktop");
inline const QString kRecordName = KRInstallationRecord::kRecordName;

// Alias choice of the wizard, kept as "WhereAlias".
constexpr int kDesktopAlias = 2;
constexpr int kHomeFolderAlias = 4;

// The folder that holds the product folder ("installFolder" of the record).
QString installFolder();
// installFolder/kavro.
QString productFolder();
QString productFolder(const QString& installFolder);
QString programPath(const QString& productFolder, const QString& program);

QString jobFile(const QString& label);
QString unitFile(const QString& label);
QString tmpfilesFile();
QString polkitActionFile();
// The client's desktop entry; desktopEntryFile(name) any of the suite's entries.
QString desktopEntryFile();
QString desktopEntryFile(const QString& entryName);
// The machine's hicolor icon theme.
QString iconThemeFolder();
QString fileManagerModuleFile();
// The status item's login item: every user's, or the installing user's own.
QString autostartFile(bool everyUser);
QString recordFile();
QString uninstallerLogFile();
QString desktopLink();
QString homeFolderLink();

}
