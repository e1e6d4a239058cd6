#pragma once

// The owner of backup or share rows that re-measures its outline when a row's height
// changes.
class KRShareRowOwner {
public:
    virtual ~KRShareRowOwner() = default;
    virtual void resizeShareOutlineView() = 0;
};
