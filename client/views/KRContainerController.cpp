/*
 * Stands between an outline and its owner: it registers itself as the outline's controller and
 * passes each call on to the delegate. Until setDelegate is called, rows have neither widget nor
 * painter, selecting and collapsing are allowed, and notifications are dropped. The delegate is a
 * plain pointer, so it has to be cleared before its object goes away.
 */
#include "client/views/KRContainerController.h"

#include "client/views/KRContainerOutlineView.h"

KRContainerController::KRContainerController(KRContainerOutlineView* outline)
    : QObject(outline), m_outlineView(outline)
{
    // Lays the outline out at once, while no delegate is set yet; setDelegate itself starts no new
    // layout.
    outline->setController(this);
    outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

KRContainerController::~KRContainerController()
{
    // Another controller may have been set since; only the one still in place may clear the
    // outline's pointer.
    if (m_outlineView && m_outlineView->controller() == this)
        m_outlineView->setController(nullptr);
}

KRContainerController* KRContainerController::outlineControllerWithColumn(KRContainerOutlineView* outline)
{
    return new KRContainerController(outline);
}

QWidget* KRContainerController::viewForItem(KRContainerOutlineView* outline, const QModelIndex& item)
{
    return m_delegate ? m_delegate->viewForItem(outline, item) : nullptr;
}

KRRowPainter* KRContainerController::painterForItem(KRContainerOutlineView* outline, const QModelIndex& item)
{
    return m_delegate ? m_delegate->painterForItem(outline, item) : nullptr;
}

bool KRContainerController::shouldSelectItem(KRContainerOutlineView* outline, const QModelIndex& item)
{
    return m_delegate ? m_delegate->shouldSelectItem(outline, item) : true;
}

bool KRContainerController::shouldCollapseItem(KRContainerOutlineView* outline, const QModelIndex& item)
{
    return m_delegate ? m_delegate->shouldCollapseItem(outline, item) : true;
}

void KRContainerController::selectionDidChange(KRContainerOutlineView* outline)
{
    if (m_delegate)
        m_delegate->selectionDidChange(outline);
}

void KRContainerController::itemWillExpand(KRContainerOutlineView* outline, const QModelIndex& item)
{
    if (m_delegate)
        m_delegate->itemWillExpand(outline, item);
}

void KRContainerController::itemDidExpand(KRContainerOutlineView* outline, const QModelIndex& item)
{
    if (m_delegate)
        m_delegate->itemDidExpand(outline, item);
}

void KRContainerController::itemDidCollapse(KRContainerOutlineView* outline, const QModelIndex& item)
{
    if (m_delegate)
        m_delegate->itemDidCollapse(outline, item);
}

void KRContainerController::confirmBackupForFolders(const QStringList& folders)
{
    // A cast across to an unrelated interface: it gives null for a missing delegate as well as for
    // one that takes no folders, and the folders are then dropped.
    if (auto* confirmer = dynamic_cast<KRBackupFoldersConfirmer*>(m_delegate))
        confirmer->confirmBackupForFolders(folders);
}
