/*
 * Builds the paths of everything the suite places, from the locations of Paths and the fixed names
 * of the header. The functions only compose strings and neither create nor check a file. The
 * install sequence takes both its destinations and the names of its staged copies from here, so a
 * changed file name changes the two together.
 */
#include "installer/KRInstallLayout.h"

#include "platform/LaunchControl.h"
#include "platform/Paths.h"

#include <QFileInfo>

namespace KRInstallLayout {

QString installFolder()
{
    // The parent of the programs folder: "/a/kavro" gives "/a".
    return QFileInfo(Paths::location(Paths::ProgramsFolder)).path();
}

QString productFolder()
{
    return Paths::location(Paths::ProgramsFolder);
}

// For an install folder read from an installation record, which may differ from the current one.
QString productFolder(const QString& installFolder)
{
    return KRInstallationRecord::productFolder(installFolder);
}

QString programPath(const QString& productFolder, const QString& program)
{
    return productFolder + QStringLiteral("/bin/") + program;
}

QString jobFile(const QString& label)
{
    // The label is the whole base name: com.kavro.KavroService gives
    // "com.kavro.KavroService.plist".
    return Paths::location(Paths::LaunchdFolder) + QLatin1Char('/') + label + QStringLiteral(".plist");
}

QString unitFile(const QString& label)
{
    return Paths::location(Paths::SystemdUnitFolder) + QLatin1Char('/') + LaunchControl::unitName(label);
}

QString tmpfilesFile()
{
    return Paths::machinePath(QStringLiteral("/etc/tmpfiles.d/kavro.conf"));
}

QString polkitActionFile()
{
    return Paths::machinePath(QStringLiteral("/usr/share/polkit-1/actions/org.kavro.root-runner.policy"));
}

QString desktopEntryFile()
{
    return desktopEntryFile(kDesktopEntryName);
}

QString desktopEntryFile(const QString& entryName)
{
    return Paths::machinePath(QStringLiteral("/usr/share/applications/")) + entryName;
}

QString iconThemeFolder()
{
    return Paths::machinePath(QStringLiteral("/usr/share/icons/hicolor"));
}

QString fileManagerModuleFile()
{
    // The folder the file manager loads its extensions from, as its development files name it.
    return Paths::machinePath(QStringLiteral(KAVRO_FILE_MANAGER_EXTENSION_DIR "/")) +
           QFileInfo(kKitFileManagerModule).fileName();
}

QString autostartFile(bool everyUser)
{
    // Both choices share one file name and differ only in folder; the system one is placed by root
    // commands, the user's own is written directly by the installer.
    return Paths::location(everyUser ? Paths::SystemAutostartFolder : Paths::UserAutostartFolder) +
           QLatin1Char('/') + kStatusItemEntryName;
}

QString recordFile()
{
    return KRInstallationRecord::recordFile();
}

QString uninstallerLogFile()
{
    return Paths::location(Paths::UninstallerLogFile);
}

QString desktopLink()
{
    return Paths::location(Paths::DesktopFolder) + QLatin1Char('/') + kLinkName;
}

QString homeFolderLink()
{
    return Paths::location(Paths::HomeFolder) + QLatin1Char('/') + kLinkName;
}

}
