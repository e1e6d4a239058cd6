#pragma once

// The main window's tabs. The numbers are the tabs' tags of the window's description: the
// tab pages' identifiers and what the window's dump tells of the selected tab.
enum class KRTab {
    Status = 1,
    BackupRestore = 2,
    WebAccess = 3,
    Sharing = 4,
    // The Status tab's place while the service is not running.
    NotStartedStatus = 5,
    ActivityLog = 6,
    Discovery = 7,
};
