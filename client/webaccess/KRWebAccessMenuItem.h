#pragma once

#include "client/views/KRShareMenuItem.h"

// A Tasks-menu item that turns web access on or off for the share it carries.
class KRWebAccessMenuItem : public KRShareMenuItem {
    Q_OBJECT
public:
    using KRShareMenuItem::KRShareMenuItem;
    static KRWebAccessMenuItem* menuItem(QObject* parent = nullptr) { return new KRWebAccessMenuItem(parent); }

    void setIsAccessEnabled(bool enabled) { m_isEnabled = enabled; }
    bool getIsAccessEnabled() const { return m_isEnabled; }

private:
    bool m_isEnabled = false;
};
