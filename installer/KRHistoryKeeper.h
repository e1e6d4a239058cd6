#pragma once

#include <QString>

// The monitor's history through an upgrade. The old installation's uninstaller, whatever its
// version, deletes the change-history databases, after which every backed-up file would be
// sent to the appliance again. With the daemons stopped, the history folder is linked (hard
// links, nothing copied) into a folder beside it that no uninstaller touches; once the
// uninstaller has run, the kept links go back into the history folder, over whatever the
// uninstaller left there, and the kept folder goes. Every step runs through the root runner;
// a step that fails is logged and the install goes on as it would without it.
class KRHistoryKeeper {
public:
    // Where the history waits while the old uninstaller runs: beside the history folder.
    static QString keptFolder();

    // Links the history folder aside. A kept folder already there is left from an upgrade
    // cut short while the old installation stayed, whose history is then the newer one: it
    // goes first. False when nothing was kept (no history folder, or a failed step).
    static bool keepAside();
    // Puts the kept history back and removes the kept folder; nothing when none is kept.
    // False when it could not be put back (the kept folder then stays for the next install).
    static bool putBack();
};
