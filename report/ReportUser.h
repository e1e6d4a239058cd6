#pragma once

#include <sys/types.h>

// The user a support report is made for. Root may run the tool with a user's home (sudo -E,
// su -m) so that the daemons' logs are included; the report is then that user's: it reads
// that user's files and writes into that user's desktop only as UserFolder allows, and the
// archive belongs to that user.
struct ReportUser {
    uid_t uid = 0;
    gid_t gid = 0;

    bool operator==(const ReportUser&) const = default;

    // Whoever runs the tool; for root, the owner of HOME (reached without a link), whose
    // primary group is taken from the account, else from the home folder.
    static ReportUser forThisRun();
};
