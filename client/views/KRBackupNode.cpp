/*
 * Makes a backup node owned by a shared pointer, both controllers unset.
 */
#include "client/views/KRBackupNode.h"

#include "client/views/KRBackupController.h"
#include "client/views/KRCommonUserController.h"

KRBackupNodePtr KRBackupNode::node()
{
    return std::make_shared<KRBackupNode>();
}
