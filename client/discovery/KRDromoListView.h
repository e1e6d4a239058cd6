#pragma once

#include "client/discovery/KRDromoNode.h"

#include <QScrollArea>

#include <functional>

class QVBoxLayout;

// The appliance list of the Discovery tab and the wizard: the row views of the root
// node's children, one under the other, with one selected row at most. The rows are the
// nodes' own views (each row holds controls of its own), placed again at each reload.
// Return or Enter goes to the enter delegate, a double click to the double action.
class KRDromoListView : public QScrollArea {
    Q_OBJECT
public:
    explicit KRDromoListView(QWidget* parent = nullptr);

    void setRootNode(const KRDromoNodePtr& root) { m_root = root; }
    // Shows the root's children as they are now; the selected row index stays when it
    // still exists.
    void reloadData();
    int numberOfRows() const { return m_rows.size(); }
    KRDromoNodePtr itemAtRow(int row) const;
    int rowForItem(const KRDromoNodePtr& item) const;
    // -1 when none.
    int selectedRow() const { return m_selectedRow; }
    int clickedRow() const { return m_clickedRow; }
    // Selects one row alone (-1 or a row out of range: none); a change is announced.
    void selectRow(int row);
    void scrollRowToVisible(int row);
    // The rows' heights and the list's size follow their views.
    void recalculateGrid();
    void sizeToFit();

    void setEnterDelegate(std::function<void()> onEnterKey) { m_onEnterKey = std::move(onEnterKey); }
    void setDoubleAction(std::function<void()> doubleAction) { m_doubleAction = std::move(doubleAction); }

signals:
    void selectionDidChange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void updateHighlights();
    int rowOfView(QObject* view) const;

    KRDromoNodePtr m_root;
    QList<KRDromoNodePtr> m_rows;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout = nullptr;
    int m_selectedRow = -1;
    int m_clickedRow = -1;
    std::function<void()> m_onEnterKey;
    std::function<void()> m_doubleAction;
};
