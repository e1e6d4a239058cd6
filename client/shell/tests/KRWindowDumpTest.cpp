#include "client/shell/KRWindowDump.h"

#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The texts of the view's chosen rows, top to bottom.
QStringList chosen(const QTreeView& view)
{
    QStringList texts;
    QModelIndexList rows = view.selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [&](const QModelIndex& a, const QModelIndex& b) {
        return view.visualRect(a).top() < view.visualRect(b).top();
    });
    for (const QModelIndex& index : rows)
        texts << index.data().toString();
    return texts;
}

} // namespace

// Rows are counted as shown (an opened folder's children follow it), chosen alone, added to
// the chosen rows with "extend", and a row out of range changes nothing.
TEST(KRWindowDump, ChoosesShownRowsAloneOrAddsThemToTheChosenRows)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QTreeView;
    other->setAccessibleName(QStringLiteral("Other"));
    auto* view = new QTreeView;
    view->setAccessibleName(QStringLiteral("Contents"));
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(other);
    layout->addWidget(view);
    QStandardItemModel model;
    for (const char* name : {"docs", "empty file", "notes.txt"})
        model.appendRow(new QStandardItem(QString::fromLatin1(name)));
    model.item(0)->appendRow(new QStandardItem(QStringLiteral("inside.txt")));
    QStandardItemModel otherModel;
    otherModel.appendRow(new QStandardItem(QStringLiteral("elsewhere")));
    view->setModel(&model);
    other->setModel(&otherModel);
    window.show();

    const struct {
        QStringList gesture;
        QStringList rows;
    } steps[] = {
        {{"Contents", "0", "expand"}, {"docs"}},
        {{"Contents", "1"}, {"inside.txt"}},
        {{"Contents", "3", "extend"}, {"inside.txt", "notes.txt"}},
        {{"Contents", "2", "extend"}, {"inside.txt", "empty file", "notes.txt"}},
        {{"Contents", "4", "extend"}, {"inside.txt", "empty file", "notes.txt"}},
        {{"Other", "0"}, {"inside.txt", "empty file", "notes.txt"}},
        {{"Contents", "2"}, {"empty file"}},
    };
    for (const auto& step : steps) {
        KRWindowDump::chooseRow(&window, step.gesture);
        EXPECT_EQ(chosen(*view), step.rows) << step.gesture.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_TRUE(view->isExpanded(model.index(0, 0)));
    EXPECT_EQ(view->currentIndex().data().toString(), QStringLiteral("empty file"));
    EXPECT_EQ(chosen(*other), QStringList{"elsewhere"});
}
