#pragma once

#include <QStringList>

// The uninstaller without a window, as the installer runs it before an upgrade: the whole
// sequence, reported through /var/log/kavro/KavroUninstaller.log and the exit status.
namespace UninstallerSilentMode {

constexpr int kExitSuccess = 0;
constexpr int kExitException = 1;
constexpr int kExitProblemPaths = 2;

// Exactly one argument, "noUI".
bool isRequested(const QStringList& argumentsAfterProgram);
int run();

}
