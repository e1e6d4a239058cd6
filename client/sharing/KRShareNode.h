#pragma once

#include "client/views/KRShareInfoViewNode.h"

#include <memory>

class KRCommonUserController;
class KRShareController;
class KRShareNode;
using KRShareNodePtr = std::shared_ptr<KRShareNode>;

// A node of the Sharing tab's folders panel: a share row (with its share controller) or
// the "created by" heading of one user on one computer (with its user controller).
class KRShareNode : public KRShareInfoViewNode {
public:
    static KRShareNodePtr node();
    static KRShareNode* cast(KRNode* node) { return dynamic_cast<KRShareNode*>(node); }

    void setShareController(const std::shared_ptr<KRShareController>& controller) { m_shareController = controller; }
    const std::shared_ptr<KRShareController>& getShareController() const { return m_shareController; }
    void setShareCreatedByViewController(const std::shared_ptr<KRCommonUserController>& controller)
    {
        m_shareCreatedByViewController = controller;
    }
    const std::shared_ptr<KRCommonUserController>& getShareCreatedByViewController() const
    {
        return m_shareCreatedByViewController;
    }

private:
    std::shared_ptr<KRShareController> m_shareController;
    std::shared_ptr<KRCommonUserController> m_shareCreatedByViewController;
};
