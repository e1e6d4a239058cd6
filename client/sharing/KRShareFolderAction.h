#pragma once

#include "client/views/KRCommonTabController.h"
#include "core/records/ShareInfo.h"

#include <functional>

class KRSharingPanelController;

// A backed-up folder shared from the Backup and Restore tab: the Sharing tab comes
// forward, the sharing panel runs for a new share of that folder (via the local network
// or the web) with the tab's records, and the share it makes is sent to the service.
// Main thread only.
class KRShareFolderAction {
public:
    // A folder of the Backup and Restore tab (the share of its backup, with the folder's path
    // when it is a folder inside), with that tab's records: 1 when a share was sent, 0 when
    // the panel was cancelled or refused. panelStarted, when given, gets the panel before it
    // runs (tests); showSharingTab brings the Sharing tab forward before the panel runs.
    static int shareFolder(const ShareInfo& share, bool viaLocal, const KRCommonTabController::SharingRecords& records,
                           const std::function<void(KRSharingPanelController*)>& panelStarted = nullptr,
                           const std::function<void()>& showSharingTab = nullptr);
};
