/*
 * Picks the user a report belongs to: the effective user, or for root the home folder's owner,
 * falling back to root when no owner is found.
 */
#include "report/ReportUser.h"

#include "platform/Paths.h"
#include "report/UserFolder.h"

#include <pwd.h>
#include <unistd.h>

ReportUser ReportUser::forThisRun()
{
    const uid_t euid = ::geteuid();
    if (euid != 0)
        return {euid, ::getegid()};
    ReportUser owner;
    if (!UserFolder::ownerOf(Paths::location(Paths::HomeFolder), &owner.uid, &owner.gid))
        return {0, 0};
    if (const passwd* account = ::getpwuid(owner.uid))
        owner.gid = account->pw_gid;
    return owner;
}
