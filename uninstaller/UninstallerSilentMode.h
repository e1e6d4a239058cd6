#pragma once

#include <QStringList>

// The uninstaller without a window, as the installer runs it before an upgrade: the whole
// sequence, reported through /var/log/kavro/KavroUninstaller.log and the exit status.
namespace UninstallerSilentMode {

constexpr int kExitSuccess = 0;
constexpr int kExitException = 1;
constexpr int kExitProblemPaths = 2;

// What a silent run started by anyone but root says, once, on its standard error before it
// ends with kExitException: it removes nothing and writes no log, which only root may.
inline constexpr const char* kNotRootReason =
    "KavroUninstaller: the silent uninstall (noUI) removes Kavro for every user and must be run as root, "
    "for example with sudo. Nothing was removed.\n";

// Exactly one argument, "noUI".
bool isRequested(const QStringList& argumentsAfterProgram);
int run();

// The history step alone, which a user's uninstaller window has the installed one run as
// root: "removeHistory", optionally followed by "noExport". Status 0, or kExitProblemPaths
// when a database stayed, or kExitException when not run by root.
bool isHistoryStepRequested(const QStringList& argumentsAfterProgram);
int runHistoryStep(const QStringList& argumentsAfterProgram);

}
