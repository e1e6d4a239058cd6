#pragma once

#include "client/controls/KRIdMenuItem.h"
#include "client/shell/KRMainMenu.h"
#include "core/records/ShareInfo.h"
#include "core/records/UserInfo.h"

#include <optional>

// A Tasks-menu item that carries the share and the user its command applies to.
class KRShareMenuItem : public KRIdMenuItem {
    Q_OBJECT
public:
    using KRIdMenuItem::KRIdMenuItem;
    static KRShareMenuItem* menuItem(QObject* parent = nullptr) { return new KRShareMenuItem(parent); }
    static KRShareMenuItem* separatorItem(QObject* parent = nullptr)
    {
        KRShareMenuItem* item = menuItem(parent);
        item->setSeparator(true);
        return item;
    }
    // The command's tag, as the main menu's items carry theirs.
    int tag() const { return KRMainMenu::tagOf(this); }
    void setTag(int tag) { KRMainMenu::setTag(this, tag); }

    void setShareInfo(const std::optional<ShareInfo>& shareInfo) { m_shareInfo = shareInfo; }
    const std::optional<ShareInfo>& shareInfo() const { return m_shareInfo; }
    void setUserInfo(const std::optional<UserInfo>& userInfo) { m_userInfo = userInfo; }
    const std::optional<UserInfo>& userInfo() const { return m_userInfo; }

private:
    std::optional<ShareInfo> m_shareInfo;
    std::optional<UserInfo> m_userInfo;
};
