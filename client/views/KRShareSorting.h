#pragma once

class ShareInfo;

// The order of shares by name, the way the file manager orders names: digit runs as
// numbers, case and width ignored, accents significant. A share without a name comes
// first; names longer than 1024 units compare equal to every other name.
class KRShareSorting {
public:
    // -1, 0 or 1.
    static int shareNameSorting(const ShareInfo& self, const ShareInfo& other);
};
