/*
 * Looks up the node behind a row and hands back the view of one of its controllers. Both answers
 * are null when the node is of another type or lacks that controller.
 */
#include "client/views/KRFoldersPanelRows.h"

#include "client/controls/KRGradientView.h"
#include "client/views/KRBackupController.h"
#include "client/views/KRBackupNode.h"
#include "client/views/KRCommonUserController.h"
#include "client/views/KRNodeTreeModel.h"

namespace {
KRBackupNode* backupNode(KRNodeTreeModel* model, const QModelIndex& item)
{
    // The model answers an invalid index with its root node, so that case is sorted out first.
    return item.isValid() ? dynamic_cast<KRBackupNode*>(model->nodeForIndex(item)) : nullptr;
}
}

QWidget* KRFoldersPanelRows::viewForItem(KRContainerOutlineView*, const QModelIndex& item)
{
    const KRBackupNode* node = backupNode(m_model, item);
    return node && node->folderController() ? node->folderController()->getView() : nullptr;
}

KRRowPainter* KRFoldersPanelRows::painterForItem(KRContainerOutlineView*, const QModelIndex& item)
{
    const KRBackupNode* node = backupNode(m_model, item);
    return node && node->userController() ? node->userController()->getView() : nullptr;
}
