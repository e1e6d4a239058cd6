#pragma once

#include <QTableView>

#include <functional>
#include <optional>
#include <utility>

// The editable table of web recipients: its column 1 holds the address. Return or Tab
// ends editing in place (the table keeps the focus; editing never moves to another cell),
// Return on a selected row edits that row's address with its text selected, and the
// address editor spans the whole table. Whenever editing starts the editingBegan signal
// names the row; before an edit is committed the end check (when set) may keep the
// editor open. Main thread only.
class KREditTableView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kAddressColumn = 1;

    explicit KREditTableView(QWidget* parent = nullptr);

    // Asked with the editor's text when editing is to end; false keeps on editing.
    void setEndEditingCheck(std::function<bool(const QString& text)> check) { m_endEditingCheck = std::move(check); }
    // The editor of the cell being edited, or null.
    QWidget* currentEditor() const;
    // Starts editing column 1 of the row with its text selected.
    void editAddressOfRow(int row);
    // Ends the editing under way as Return would (the end check included).
    void endEditing();

signals:
    void editingBegan(int row);
    // Editing ended with this text (not by Escape), after the editor closed.
    void textCommitted(int row, const QString& text);
    // A press below the last row.
    void clickedBelowRows();

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<bool(const QString&)> m_endEditingCheck;
    bool m_checking = false;      // an end check (and its alert) is under way
    bool m_keepEditing = false;   // the last check said to go on editing
    std::optional<std::pair<int, QString>> m_committed; // row and text, until the editor closes
};
