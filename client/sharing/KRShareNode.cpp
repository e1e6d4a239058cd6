/*
 * Makes empty nodes; callers attach records and controllers afterwards.
 */
#include "client/sharing/KRShareNode.h"

#include "client/sharing/KRShareController.h"
#include "client/views/KRCommonUserController.h"

KRShareNodePtr KRShareNode::node()
{
    return std::make_shared<KRShareNode>();
}
