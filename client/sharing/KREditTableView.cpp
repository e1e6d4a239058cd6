/*
 * Steers how the cell editor of the table opens, is checked and closes. Ending an edit takes two
 * calls in a fixed order: commitData asks the check and remembers row and text, then closeEditor
 * either keeps the editor open or closes it and emits the text. The members m_checking,
 * m_keepEditing and m_committed carry the decision from the first call to the second.
 */
#include "client/sharing/KREditTableView.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace {

// The address editor spans the table, less a small margin on each side.
class KRAddressCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override
    {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        if (index.column() != KREditTableView::kAddressColumn)
            return;
        // The cast relies on the delegate being created with the table as its parent.
        const auto* table = static_cast<const QAbstractItemView*>(parent());
        QRect frame = editor->geometry();
        frame.setLeft(3);
        // The width is set after the left edge because setLeft changes it. A viewport 300 wide
        // gives an editor of 294, with 3 free on each side.
        frame.setWidth(table->viewport()->width() - 6);
        editor->setGeometry(frame);
    }
};

} // namespace

KREditTableView::KREditTableView(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new KRAddressCellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Clicks and keys therefore open no editor by themselves.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QWidget* KREditTableView::currentEditor() const
{
    return state() == QAbstractItemView::EditingState ? indexWidget(currentIndex()) : nullptr;
}

void KREditTableView::editAddressOfRow(int row)
{
    const QModelIndex index = model() ? model()->index(row, kAddressColumn) : QModelIndex();
    if (!index.isValid())
        return;
    selectRow(row);
    // The edited cell must be the current one, since currentEditor and commitData find it through
    // currentIndex.
    setCurrentIndex(index);
    // AllEditTriggers forces the editor open although the table's own triggers are off.
    if (edit(index, QAbstractItemView::AllEditTriggers, nullptr))
        if (auto* line = qobject_cast<QLineEdit*>(indexWidget(index)))
            line->selectAll();
}

// The check may refuse, and then the editor is still open when this returns.
void KREditTableView::endEditing()
{
    if (QWidget* editor = currentEditor()) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

bool KREditTableView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const bool started = QTableView::edit(index, trigger, event);
    if (started && trigger != QAbstractItemView::NoEditTriggers && state() == QAbstractItemView::EditingState)
        emit editingBegan(index.row());
    return started;
}

void KREditTableView::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // While a cell is being edited, Return is left to the base class and its editor.
    if (isReturn && state() != QAbstractItemView::EditingState && selectionModel()
        && !selectionModel()->selectedRows().isEmpty()) {
        editAddressOfRow(selectionModel()->selectedRows().first().row());
        return;
    }
    QTableView::keyPressEvent(event);
}

void KREditTableView::commitData(QWidget* editor)
{
    if (m_checking)
        return; // the check's own alert took the focus: not an end of editing
    if (m_endEditingCheck) {
        auto* line = qobject_cast<QLineEdit*>(editor);
        m_checking = true;
        const bool end = m_endEditingCheck(line ? line->text() : QString());
        m_checking = false;
        if (!end) {
            // Remembered for the closeEditor call that follows, which would otherwise close the
            // editor.
            m_keepEditing = true;
            return;
        }
    }
    // Stored once the editor is gone, so that the rows may change then.
    auto* line = qobject_cast<QLineEdit*>(editor);
    // The base class's commitData is not called, so nothing is written to the model here; the text
    // leaves through textCommitted.
    const QModelIndex index = currentIndex();
    if (line && index.isValid())
        m_committed = std::make_pair(index.row(), line->text());
}

void KREditTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (m_checking)
        return;
    if (m_keepEditing) {
        // The refusal counts for one closing only, so the next attempt is checked afresh.
        m_keepEditing = false;
        editor->setFocus();
        return;
    }
    // Return and Tab end the editing where it is.
    if (hint != QAbstractItemDelegate::RevertModelCache)
        hint = QAbstractItemDelegate::NoHint;
    QTableView::closeEditor(editor, hint);
    setFocus();
    // The memory is emptied before the signal goes out, so a slot that starts another edit does
    // not meet the old text.
    if (const auto committed = std::exchange(m_committed, std::nullopt))
        emit textCommitted(committed->first, committed->second);
}

void KREditTableView::mousePressEvent(QMouseEvent* event)
{
    QTableView::mousePressEvent(event);
    if (!indexAt(event->position().toPoint()).isValid())
        emit clickedBelowRows();
}
