/*
 * Stores one outline row's state and pushes it to the row's controller. The setters change nothing
 * on screen until updateNode() runs; that does nothing without a row controller and passes an
 * empty name when there is no share.
 */
#include "client/webaccess/KRWebAccessNode.h"

#include "client/views/KRCommonUserController.h"
#include "client/webaccess/KRWebAccessViewController.h"

KRWebAccessNodePtr KRWebAccessNode::node()
{
    return std::make_shared<KRWebAccessNode>();
}

void KRWebAccessNode::setWebAccessViewController(const std::shared_ptr<KRWebAccessViewController>& controller)
{
    m_webAccessViewController = controller;
}

void KRWebAccessNode::setWebAccessCreatedByViewController(const std::shared_ptr<KRCommonUserController>& controller)
{
    m_webAccessCreatedByViewController = controller;
}

void KRWebAccessNode::updateNode()
{
    if (!m_webAccessViewController)
        return;
    m_webAccessViewController->setShareName(shareInfo() ? shareInfo()->getName() : QString());
    m_webAccessViewController->setShareEnabled(m_isAccessEnabled);
}
