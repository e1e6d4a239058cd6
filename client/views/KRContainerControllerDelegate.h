#pragma once


#include <QModelIndex>

class KRContainerOutlineView;
class KRRowPainter;
class QWidget;

// What the owner of a view-based outline supplies: one row for each item, either a
// widget (rows with controls) or a painter, and the answers to the outline's questions.
// Every answer has the outline's default, so an owner implements only what it needs.
class KRContainerControllerDelegate {
public:
    virtual ~KRContainerControllerDelegate() = default;

    virtual QWidget* viewForItem(KRContainerOutlineView*, const QModelIndex&) { return nullptr; }
    virtual KRRowPainter* painterForItem(KRContainerOutlineView*, const QModelIndex&) { return nullptr; }
    virtual bool shouldSelectItem(KRContainerOutlineView*, const QModelIndex&) { return true; }
    virtual bool shouldCollapseItem(KRContainerOutlineView*, const QModelIndex&) { return true; }
    virtual void selectionDidChange(KRContainerOutlineView*) {}
    virtual void itemWillExpand(KRContainerOutlineView*, const QModelIndex&) {}
    virtual void itemDidExpand(KRContainerOutlineView*, const QModelIndex&) {}
    virtual void itemDidCollapse(KRContainerOutlineView*, const QModelIndex&) {}
};

// An owner that takes folders dropped on its outlines for backup.
class KRBackupFoldersConfirmer {
public:
    virtual ~KRBackupFoldersConfirmer() = default;
    virtual void confirmBackupForFolders(const QStringList& folders) = 0;
};
