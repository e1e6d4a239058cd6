#pragma once

#include "client/controls/KRIdMenuItem.h"
#include "core/records/ShareInfo.h"
#include "core/records/UserInfo.h"

#include <optional>

// A Tasks-menu item that carries the share and the user its command applies to.
class KRShareMenuItem : public KRIdMenuItem {
    Q_OBJECT
public:
    using KRIdMenuItem::KRIdMenuItem;
    static KRShareMenuItem* menuItem(QObject* parent = nullptr) { return new KRShareMenuItem(parent); }

    void setShareInfo(const std::optional<ShareInfo>& shareInfo) { m_shareInfo = shareInfo; }
    const std::optional<ShareInfo>& shareInfo() const { return m_shareInfo; }
    void setUserInfo(const std::optional<UserInfo>& userInfo) { m_userInfo = userInfo; }
    const std::optional<UserInfo>& userInfo() const { return m_userInfo; }

private:
    std::optional<ShareInfo> m_shareInfo;
    std::optional<UserInfo> m_userInfo;
};
