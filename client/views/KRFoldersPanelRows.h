#pragma once

#include "client/views/KRContainerControllerDelegate.h"

class KRNodeTreeModel;

// The rows of a folders panel built of KRBackupNode objects: a backup row shows its
// folder controller's view, a "created by" row is painted by its user controller's
// view. Owners derive from it for their other answers.
class KRFoldersPanelRows : public KRContainerControllerDelegate {
public:
    explicit KRFoldersPanelRows(KRNodeTreeModel* model) : m_model(model) {}

    QWidget* viewForItem(KRContainerOutlineView* outline, const QModelIndex& item) override;
    KRRowPainter* painterForItem(KRContainerOutlineView* outline, const QModelIndex& item) override;

protected:
    KRNodeTreeModel* m_model;
};
