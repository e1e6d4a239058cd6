#pragma once

#include "client/views/KRContainerControllerDelegate.h"
#include "client/views/KRDetailsNode.h"

#include <QObject>

class KRDetailsCell;
class KRDetailsControllerDelegate;
class KRDetailsModel;
class KRDetailsOutlineView;
class QMenu;

// Drives the details panel for its owner: the rows come from a KRDetailsNode tree, the
// cells are filled from each row's records, the owner hears of selection, expansion
// and clicks, the name column stays first, and a cell whose text does not fit gets
// its text as tool tip.
class KRDetailsController : public QObject, public KRBackupFoldersConfirmer {
    Q_OBJECT
public:
    explicit KRDetailsController(KRDetailsOutlineView* outline);
    static KRDetailsController* outlineControllerWithColumn(KRDetailsOutlineView* outline);

    void setDelegate(KRDetailsControllerDelegate* delegate) { m_delegate = delegate; }
    KRDetailsControllerDelegate* getDelegate() const { return m_delegate; }
    KRDetailsOutlineView* outlineView() const { return m_outlineView; }
    KRDetailsModel* model() const { return m_model; }

    void setRootNode(const KRDetailsNodePtr& root);
    KRDetailsNodePtr rootNode() const;
    // The tree changed under the shown rows (merged listing, new versions).
    void treeChanged();

    // "<identifier>Comparison: ascending" or "... descending".
    static QString sortText(const QString& columnIdentifier, bool ascending);
    // Sorts the whole tree by that column; the shown rows follow.
    void sortByColumn(const QString& columnIdentifier, bool ascending);

    // The full text of a cell that does not fit its column; null otherwise.
    QString toolTipForTableColumn(int column, const QModelIndex& row) const;
    // Keeps the name column first after a column moved between these visual places.
    void outlineViewColumnDidMove(int oldVisual, int newVisual);

    void confirmBackupForFolders(const QStringList& folders) override;

    // Hooks of the outline, answered by the owner when it has them.
    QMenu* refreshTasksMenu();
    void selectionContinues();
    void resetSelectionFlags();
    void resetSelection();
    bool shouldSelectItem(const QModelIndex& item);


private:
    void columnClicked(int logicalIndex);

    KRDetailsOutlineView* m_outlineView;
    KRDetailsModel* m_model;
    KRDetailsCell* m_cell;
    KRDetailsControllerDelegate* m_delegate = nullptr;
    bool m_sortAscending = true;
    int m_sortColumn = -1;
    static bool manualOrdering;
};
