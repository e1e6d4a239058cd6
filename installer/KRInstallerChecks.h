#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The installer's start-up checks: another installer, an installation already there, its
// record and version, and its uninstaller.
namespace KRInstallerChecks {

// The installer's process name; the kernel keeps its first 15 bytes.
inline const QByteArray kProcessName = QByteArrayLiteral("Kavro Installer ");

// Compares the first three parts of two versions as numbers: 1 when a is newer, -1 when
// older, 0 when equal (the build, a fourth part, is not compared; a missing part reads 0).
int compareVersion(const QString& a, const QString& b);
// More than one process carries the installer's name.
bool existsAnotherInstallerRunning();
// The service's job or unit is in place.
bool existsInstallation();
// The installation record; none when it cannot be read as a dictionary.
std::optional<QVariantMap> readRecord();
// The uninstaller of an installation in installFolder.
QString oldUninstallerPath(const QString& installFolder);

// What the suite needs of the machine and does not find there, one localized line each:
// systemd running the system (its daemons are systemd units), and for a user other than root
// pkexec, which asks for an administrator's password. Empty when all is there.
QStringList missingPrerequisites(bool runsAsRoot);
// The line about pkexec alone (empty when root runs, or pkexec is there): what the
// uninstaller needs to remove the suite.
QString missingLauncher(bool runsAsRoot);

}
