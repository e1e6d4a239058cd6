#pragma once

#include "client/shell/KRShellResources.h"

// The English texts, so that the rows show what a user reads.
inline void installViewsTexts()
{
    static const bool installed = KRShellResources::installTexts();
    (void)installed;
}
