#pragma once

#include <QModelIndex>

class KRDetailsOutlineView;
class QMenu;

// What the owner of a details panel (a tab) answers; every answer has the panel's default.
class KRDetailsControllerDelegate {
public:
    virtual ~KRDetailsControllerDelegate() = default;

    virtual bool shouldSelectItem(KRDetailsOutlineView*, const QModelIndex&) { return true; }
    virtual bool shouldCollapseItem(KRDetailsOutlineView*, const QModelIndex&) { return true; }
    virtual void selectionIsChanging(KRDetailsOutlineView*) {}
    virtual void selectionDidChange(KRDetailsOutlineView*) {}
    virtual void itemWillExpand(KRDetailsOutlineView*, const QModelIndex&) {}
    virtual void itemWillCollapse(KRDetailsOutlineView*, const QModelIndex&) {}
    virtual void itemDidExpand(KRDetailsOutlineView*, const QModelIndex&) {}
    virtual void itemDidCollapse(KRDetailsOutlineView*, const QModelIndex&) {}
    // A column header was clicked; NO leaves the sorting to the panel.
    virtual bool didClickTableColumn(KRDetailsOutlineView*, const QString&) { return false; }
    // The Tasks menu of the selection, shown on a right click; null for none.
    virtual QMenu* refreshTasksMenu() { return nullptr; }
    virtual void resetSelection() {}
    virtual void selectionContinues() {}
    virtual void resetSelectionFlags() {}
};
