/*
 * Makes the entry on the heap; the caller owns it alone.
 */
#include "service/transfer/KRFileCommentEntry.h"

std::unique_ptr<KRFileCommentEntry> KRFileCommentEntry::fileCommentEntry()
{
    return std::make_unique<KRFileCommentEntry>();
}
