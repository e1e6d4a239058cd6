#pragma once

#include "client/views/KRShareInfoViewNode.h"

#include <memory>

class KRCommonUserController;
class KRWebAccessViewController;
class KRWebAccessNode;
using KRWebAccessNodePtr = std::shared_ptr<KRWebAccessNode>;

// A row of the Web Access tab's outline: a backed-up folder (with its row controller and
// whether web access is enabled for it) or a "created by" row (with its user
// controller). The records and the two sort orders come from the folders-panel node.
class KRWebAccessNode : public KRShareInfoViewNode {
public:
    static KRWebAccessNodePtr node();

    void setWebAccessViewController(const std::shared_ptr<KRWebAccessViewController>& controller);
    const std::shared_ptr<KRWebAccessViewController>& getWebAccessViewController() const { return m_webAccessViewController; }
    void setWebAccessCreatedByViewController(const std::shared_ptr<KRCommonUserController>& controller);
    const std::shared_ptr<KRCommonUserController>& getWebAccessCreatedByViewController() const
    {
        return m_webAccessCreatedByViewController;
    }
    void setIsPresentUser(bool presentUser) { m_isPresentUser = presentUser; }
    bool getIsPresentUser() const { return m_isPresentUser; }
    void setIsAccessEnabled(bool enabled) { m_isAccessEnabled = enabled; }
    bool getIsAccessEnabled() const { return m_isAccessEnabled; }

    // The row shows the share's name and the access flag.
    void updateNode();

private:
    std::shared_ptr<KRWebAccessViewController> m_webAccessViewController;
    std::shared_ptr<KRCommonUserController> m_webAccessCreatedByViewController;
    bool m_isPresentUser = false;
    bool m_isAccessEnabled = false;
};
