#include "client/shell/KRWindowDump.h"

#include "client/controls/KRProgressIndicator.h"
#include "client/controls/KRTextField.h"
#include "client/views/KRContainerControllerDelegate.h"
#include "client/views/KRContainerOutlineView.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QCoreApplication>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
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

// Rows of widgets: a name and a progress bar, shown only on the rows given a value.
class ProgressRows : public KRContainerControllerDelegate {
public:
    explicit ProgressRows(const QList<double>& values)
    {
        for (double value : values) {
            auto* row = new QWidget;
            auto* name = new KRTextField(row);
            name->setStringValue(QStringLiteral("share %1").arg(m_rows.size()), QString());
            auto* bar = new KRProgressIndicator(row);
            bar->setDoubleValue(value < 0 ? 0 : value);
            bar->setHidden(value < 0);
            m_rows.emplace_back(row);
        }
    }
    QWidget* viewForItem(KRContainerOutlineView*, const QModelIndex& item) override
    {
        return m_rows.at(size_t(item.row())).get();
    }

private:
    std::vector<std::unique_ptr<QWidget>> m_rows;
};

QJsonObject describedAs(const QJsonArray& widgets, const QString& name)
{
    for (const QJsonValue& widget : widgets)
        if (widget.toObject().value("name").toString() == name)
            return widget.toObject();
    return {};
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

// A row of widgets tells the value of the progress bar it shows, a row without one null.
TEST(KRWindowDump, TellsTheProgressEachRowOfWidgetsShows)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* outline = new KRContainerOutlineView;
    outline->setAccessibleName(QStringLiteral("Shares"));
    layout->addWidget(outline);
    ProgressRows rows({37.5, -1, 100});
    outline->setController(&rows);
    QStandardItemModel model;
    for (int i = 0; i < 3; ++i)
        model.appendRow(new QStandardItem(QString::number(i)));
    outline->setModel(&model);
    window.show();

    const QJsonObject shares = describedAs(KRWindowDump::describe(&window), QStringLiteral("Shares"));
    EXPECT_EQ(shares.value("rows").toArray(), (QJsonArray{QJsonArray{"share 0"}, QJsonArray{"share 1"}, QJsonArray{"share 2"}}));
    EXPECT_EQ(shares.value("progress").toArray(), (QJsonArray{37.5, QJsonValue::Null, 100.0}));
    outline->setController(nullptr);
}

// Typing into a row's cell while another row's cell is being edited ends that editing first,
// as a click on the cell would, and ends the typing with Return.
TEST(KRWindowDump, TypesIntoARowWhileAnotherRowIsBeingEdited)
{
    QTableView view;
    QStandardItemModel model(3, 2);
    for (int row = 0; row < 3; ++row)
        model.setItem(row, 1, new QStandardItem(QStringLiteral("address %1").arg(row)));
    view.setModel(&model);
    view.show();
    view.setCurrentIndex(model.index(2, 1));
    view.edit(model.index(2, 1));
    ASSERT_NE(qobject_cast<QLineEdit*>(view.indexWidget(model.index(2, 1))), nullptr);

    EXPECT_TRUE(KRWindowDump::typeIntoRow(&view, 0, 1, QStringLiteral("bo@example.com")));
    QCoreApplication::processEvents(); // the delegate commits on Return once the key is handled
    EXPECT_EQ(model.item(0, 1)->text(), QStringLiteral("bo@example.com"));
    EXPECT_EQ(model.item(2, 1)->text(), QStringLiteral("address 2"));
    EXPECT_EQ(view.indexWidget(model.index(0, 1)), nullptr);
    EXPECT_EQ(view.indexWidget(model.index(2, 1)), nullptr);
    EXPECT_FALSE(KRWindowDump::typeIntoRow(&view, 3, 1, QStringLiteral("out of range")));
}
