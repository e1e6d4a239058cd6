#pragma once

#include "client/views/KRContainerControllerDelegate.h"

#include <QObject>
#include <QPointer>

// Drives a view-based outline for its owner: gives the outline its cell and forwards
// each question to the owner, answering the outline's defaults while the owner is not
// set. The owner keeps the controller.
class KRContainerController : public QObject, public KRContainerControllerDelegate, public KRBackupFoldersConfirmer {
    Q_OBJECT
public:
    explicit KRContainerController(KRContainerOutlineView* outline);
    ~KRContainerController() override;
    static KRContainerController* outlineControllerWithColumn(KRContainerOutlineView* outline);

    void setDelegate(KRContainerControllerDelegate* delegate) { m_delegate = delegate; }
    KRContainerControllerDelegate* getDelegate() const { return m_delegate; }
    KRContainerOutlineView* outlineView() const { return m_outlineView; }

    QWidget* viewForItem(KRContainerOutlineView* outline, const QModelIndex& item) override;
    KRRowPainter* painterForItem(KRContainerOutlineView* outline, const QModelIndex& item) override;
    bool shouldSelectItem(KRContainerOutlineView* outline, const QModelIndex& item) override;
    bool shouldCollapseItem(KRContainerOutlineView* outline, const QModelIndex& item) override;
    void selectionDidChange(KRContainerOutlineView* outline) override;
    void itemWillExpand(KRContainerOutlineView* outline, const QModelIndex& item) override;
    void itemDidExpand(KRContainerOutlineView* outline, const QModelIndex& item) override;
    void itemDidCollapse(KRContainerOutlineView* outline, const QModelIndex& item) override;
    // Reaches the owner only when it takes folders for backup.
    void confirmBackupForFolders(const QStringList& folders) override;

private:
    // Null once the outline has gone: the controller may be held by another owner.
    QPointer<KRContainerOutlineView> m_outlineView;
    KRContainerControllerDelegate* m_delegate = nullptr;
};
