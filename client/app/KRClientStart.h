#pragma once

// The client's start: logging and the process-wide shared objects (image cache, service
// access point, preferences, in this order), then the application object and the main
// window controller, whose first activation starts looking for the service.
class KRClientStart {
public:
    static void initGlobals();
    // After the QApplication exists. True: the caller runs its event loop. False: another
    // client of this user runs and took this start's arguments, or did not answer; the
    // process ends with *exitStatus.
    static bool start(int* exitStatus);
    // The wizard's folders list, the folder checks, the confirmation panels the main
    // controller and the Backup and Restore tab hand folders to, and that tab's Add Folder
    // panel, exclusion editor and other user's restore-password sheet; tests of those flows
    // install them alone.
    static void installFolderHooks();
    // The Sharing tab, its requests and the panels the Backup and Restore and Sharing tabs
    // open for shares.
    static void installSharingHooks();
};
