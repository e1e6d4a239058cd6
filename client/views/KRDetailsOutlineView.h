#pragma once

#include "client/views/KRDetailsController.h"

#include <QPointer>
#include <QTreeView>

class KRTextField;
class QMenu;

// The details panel's outline: the folder's entries and the files' versions in four
// columns, a header text above them, the Tasks menu on a right click, and folders
// dropped on it offered for backup.
class KRDetailsOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit KRDetailsOutlineView(QWidget* parent = nullptr);

    void setController(KRDetailsController* controller) { m_controller = controller; }
    KRDetailsController* controller() const { return m_controller; }

    void setHeaderText(const QString& text, const QString& delimiter);
    KRTextField* headerTextField() const { return m_headerText; }
    void resizeTextField(int width, int height);

    // The right click: the clicked row joins no selection it is not part of, then the
    // owner's Tasks menu.
    QMenu* menuForEvent(const QPoint& viewportPosition);
    void selectAll() override;
    // The outline has the focus of the active window.
    bool isActive() const;
    // Row under a point of the viewport, -1 for none; rows counted as shown.
    QModelIndex rowIndexAt(const QPoint& viewportPosition) const;

    // The outline's rows as shown, top to bottom, by the items of their first column.
    int numberOfRows() const;
    QModelIndex itemAtRow(int row) const;
    int rowForItem(const QModelIndex& item) const;
    int levelForRow(int row) const;
    bool isItemExpanded(const QModelIndex& item) const { return isExpanded(item.siblingAtColumn(0)); }
    // With its children: every expandable descendant too. The controller hears of each.
    void expandItem(const QModelIndex& item, bool expandChildren = false);
    void collapseItem(const QModelIndex& item);
    // The selection by shown rows: the current row when it is selected, else the first
    // selected; -1 for none.
    int selectedRow() const;
    QList<int> selectedRowIndexes() const;
    int numberOfSelectedRows() const { return int(selectedRowIndexes().size()); }
    void selectRowIndexes(const QList<int>& rows, bool extend);
    void deselectRow(int row);
    void scrollRowToVisible(int row);
    // Reads the tree again, keeping the expanded and selected items that stay.
    void reloadData();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateActiveState();
    QList<QModelIndex> shownRows() const;

    QPointer<KRDetailsController> m_controller;
    KRTextField* m_headerText;
};
