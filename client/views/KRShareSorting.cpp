/*
 * Settles null names before any text is compared, so finderCompare gets two real names; an empty
 * name that is not null counts as one.
 */
#include "client/views/KRShareSorting.h"

#include "core/records/ShareInfo.h"
#include "core/util/NSCatString.h"

int KRShareSorting::shareNameSorting(const ShareInfo& self, const ShareInfo& other)
{
    const QString& a = self.getName();
    const QString& b = other.getName();
    if (a.isNull() && b.isNull())
        return 0;
    if (a.isNull())
        return -1;
    if (b.isNull())
        return 1;
    return NSCatString::finderCompare(a, b);
}
