#pragma once

#include "client/controls/KRResizableView.h"

class KRCommonShareController;

// The status lines under a backup or share row's header.
class KRCommonShareDetailsView : public KRResizableView {
    Q_OBJECT
public:
    using KRResizableView::KRResizableView;

    void setDelegate(KRCommonShareController* delegate) { m_delegate = delegate; }
    KRCommonShareController* delegate() const { return m_delegate; }
    // Only the width changes.
    void setCalculatedWidth(double width) { resize(int(width), height()); }
    // The share row sizes its users' line itself after a font change; YES when it did.
    virtual bool resizeShareUsersListTextField() { return false; }

protected:
    KRCommonShareController* m_delegate = nullptr;
};
