#include "client/shell/KRWindowDump.h"

#include "client/controls/KRProgressIndicator.h"
#include "client/controls/KRTextField.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KRShellHooks.h"
#include "client/shell/KavroMainController.h"
#include "client/views/KRContainerControllerDelegate.h"
#include "client/views/KRContainerOutlineView.h"
#include "platform/UserSignal.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSaveFile>
#include <QTimer>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QWidget>

#include <functional>

namespace {

// The rows as shown, top to bottom: the expanded items of a tree or an outline are followed
// by their children.
QList<QModelIndex> shownRows(const QAbstractItemView* view)
{
    QList<QModelIndex> rows;
    if (const auto* outline = qobject_cast<const KRContainerOutlineView*>(view)) {
        for (int row = 0; row < outline->numberOfRows(); ++row)
            rows.append(outline->itemAtRow(row));
        return rows;
    }
    const QAbstractItemModel* model = view->model();
    const auto* tree = qobject_cast<const QTreeView*>(view);
    const auto* outline = qobject_cast<const KRContainerOutlineView*>(view);
    const std::function<void(const QModelIndex&)> add = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            rows.append(index);
            if ((tree && tree->isExpanded(index)) || (outline && outline->isItemExpanded(index)))
                add(index);
        }
    };
    add(QModelIndex());
    return rows;
}

// A file "menu" in the folder, holding a tag: that item of the Tasks menu (the main menu's
// item tagged 2) is chosen, as by a click, when its menu would enable it; or "<menu tag>:<item
// text>": the item of that text in the main menu's menu of that tag (the support menu's too,
// shown in the bar or not). It runs once the dump is written, so that a window it opens is
// seen by the next dump.
void chooseMenuItemFromFile(const QString& folder)
{
    QFile file(folder + QStringLiteral("/menu"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString request = QString::fromUtf8(file.readAll()).trimmed();
    file.remove();
    const qsizetype colon = request.indexOf(QLatin1Char(':'));
    const int menuTag = colon < 0 ? int(KRMainMenu::ServiceCommandsMenu) : request.left(colon).toInt();
    QMenu* menu = KavroMainController::getInstance()->mainMenu()->submenuWithTag(menuTag);
    if (!menu)
        return;
    emit menu->aboutToShow();
    QAction* item = nullptr;
    if (colon < 0) {
        item = KRMainMenu::itemWithTag(menu, request.toInt());
    } else {
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && action->text() == request.mid(colon + 1))
                item = action;
    }
    if (item && item->isEnabled())
        QTimer::singleShot(0, item, &QAction::trigger);
}

// Where a rectangle of a widget is on the screen: [x, y, width, height].
QJsonArray placeOf(const QWidget* widget, const QRect& rect)
{
    const QPoint origin = widget->mapToGlobal(rect.topLeft());
    return QJsonArray{origin.x(), origin.y(), rect.width(), rect.height()};
}

// The menus standing in the main window's menu bar, each with its items' texts and where
// its title is on the screen.
QJsonArray describeMenus()
{
    QJsonArray menus;
    QMenuBar* bar = KavroMainController::getInstance()->mainMenu()->menuBar();
    if (!bar)
        return menus;
    for (QAction* entry : bar->actions()) {
        if (!entry->isVisible() || !entry->menu())
            continue;
        QJsonArray items;
        for (QAction* item : entry->menu()->actions())
            if (item->isVisible() && !item->isSeparator())
                items.append(item->text());
        menus.append(QJsonObject{{"title", entry->text()}, {"items", items},
                                 {"place", placeOf(bar, bar->actionGeometry(entry))}});
    }
    return menus;
}

// The file dialog in front: the modal window itself, or the folder chooser a modal panel
// holds (the Add Folder panel's).
QFileDialog* fileDialogInFront()
{
    QWidget* front = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QFileDialog*>(front))
        return dialog;
    if (front)
        for (auto* embedded : front->findChildren<QFileDialog*>())
            if (embedded->isVisibleTo(front))
                return embedded;
    return nullptr;
}

// A file "dialog" in the folder, holding a path: the file dialog in front takes it and is
// confirmed, as by the user. Without a dialog in front the file waits for a later dump: the
// click that opens the dialog may run after the dump that finds the file.
void answerFileDialogFromFile(const QString& folder)
{
    QFileDialog* dialog = fileDialogInFront();
    if (!dialog)
        return;
    QFile file(folder + QStringLiteral("/dialog"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString path = QString::fromUtf8(file.readAll()).trimmed();
    file.remove();
    // The dialog writes the chosen name into its name field only while the field has no focus.
    if (QWidget* focused = QApplication::focusWidget(); focused && dialog->isAncestorOf(focused))
        focused->clearFocus();
    dialog->setDirectory(QFileInfo(path).path());
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
}

QList<QWidget*> otherWindows();

// A file "row" in the folder: a row gesture of KRWindowDump::chooseRow, in the main window
// or another window on screen.
void selectRowFromFile(const QString& folder)
{
    QFile file(folder + QStringLiteral("/row"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    file.remove();
    if (KRWindowDump::chooseRow(KavroMainController::getInstance()->kavroMainWindow(), lines))
        return;
    for (QWidget* other : otherWindows())
        if (KRWindowDump::chooseRow(other, lines))
            return;
}


// The value of the progress bar a row of widgets shows, or null when it shows none.
QJsonValue progressOfRow(KRContainerOutlineView* outline, int row)
{
    const QModelIndex item = outline->itemAtRow(row);
    KRContainerControllerDelegate* controller = outline->controller();
    if (!item.isValid() || !controller || controller->painterForItem(outline, item))
        return QJsonValue::Null;
    if (QWidget* view = controller->viewForItem(outline, item))
        for (const KRProgressIndicator* bar : view->findChildren<KRProgressIndicator*>())
            if (bar->isVisibleTo(view))
                return bar->doubleValue();
    return QJsonValue::Null;
}

// Whether a label shows its whole text in its place: wrapped within its height, else on its
// width, and not cut to an ellipsis.
bool fitsWhole(const QLabel* label)
{
    if (const QVariant whole = label->property("kavroFullText"); whole.isValid() && whole.toString() != label->text())
        return false;
    if (label->wordWrap())
        return label->heightForWidth(label->width()) <= label->height();
    return label->sizeHint().width() <= label->width();
}

QString fontText(const QFont& font)
{
    return font.family() + QLatin1Char(' ') +
           (font.pointSizeF() > 0 ? QString::number(font.pointSizeF()) + QStringLiteral("pt")
                                  : QString::number(font.pixelSize()) + QStringLiteral("px"));
}

QJsonObject describeWidget(QWidget* widget)
{
    QJsonObject entry{{"name", widget->accessibleName()},
                      {"class", QString::fromLatin1(widget->metaObject()->className())},
                      {"enabled", widget->isEnabled()}};
    if (auto* alert = qobject_cast<QMessageBox*>(widget)) {
        // An alert: its title and its message.
        entry.insert("text", alert->text());
        entry.insert("informativeText", alert->informativeText());
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        entry.insert("text", label->text());
        // A field cut to its width keeps its whole text beside.
        if (const QVariant whole = label->property("kavroFullText"); whole.isValid())
            entry.insert("fullText", whole.toString());
        entry.insert("fits", fitsWhole(label));
        // A field that paints its own background tells a state by its colour.
        if (label->autoFillBackground())
            entry.insert("background", label->palette().color(QPalette::Window).name());
    }
    else if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && edit->echoMode() == QLineEdit::Normal)
        entry.insert("text", edit->text()); // never a password field's
    else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        entry.insert("text", button->text());
        if (button->isCheckable())
            entry.insert("checked", button->isChecked());
        // A button may speak by its picture alone, or by a label of its own beside it.
        if (!button->icon().isNull())
            entry.insert("icon", true);
        if (QWidget* window = button->window())
            for (const QLabel* label : window->findChildren<QLabel*>())
                if (label->buddy() == button)
                    entry.insert("label", label->text());
    }
    else if (auto* box = qobject_cast<QComboBox*>(widget))
        entry.insert("text", box->currentText());
    else if (auto* field = qobject_cast<KRTextField*>(widget))
        entry.insert("text", field->displayedText());
    if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
        QJsonArray segments;
        for (int i = 0; i < tabs->count(); ++i)
            segments.append(QJsonObject{{"text", tabs->tabText(i)},
                                        {"tag", tabs->tabData(i).toInt()},
                                        {"enabled", tabs->isTabEnabled(i)},
                                        {"place", placeOf(tabs, tabs->tabRect(i))}});
        entry.insert("segments", segments);
        entry.insert("current", tabs->currentIndex());
    }
    if (auto* outline = qobject_cast<KRContainerOutlineView*>(widget); outline && outline->model()) {
        // Rows that are views: what each shows, as one cell, and the progress each shows.
        QJsonArray rows;
        QJsonArray progress;
        for (int row = 0; row < outline->numberOfRows(); ++row) {
            rows.append(QJsonArray{outline->textOfRow(row)});
            progress.append(progressOfRow(outline, row));
        }
        entry.insert("rows", rows);
        entry.insert("progress", progress);
    } else if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
        entry.insert("font", fontText(view->font()));
        QJsonArray rows;
        const QAbstractItemModel* model = view->model();
        for (const QModelIndex& index : shownRows(view)) {
            QJsonArray cells;
            for (int column = 0; column < model->columnCount(index.parent()); ++column)
                cells.append(index.siblingAtColumn(column).data().toString());
            rows.append(cells);
        }
        entry.insert("rows", rows);
    }
    return entry;
}

// Where a window is on the screen, and its size: [x, y, width, height].
QJsonArray geometryOf(const QWidget* window)
{
    const QRect frame = window->geometry();
    return QJsonArray{frame.x(), frame.y(), frame.width(), frame.height()};
}

QString focusedName(const QWidget* window)
{
    const QWidget* focused = window->focusWidget();
    if (!focused)
        return QString();
    return focused->accessibleName().isEmpty() ? QString::fromLatin1(focused->metaObject()->className())
                                               : focused->accessibleName();
}

// The other windows on screen (the main window is the dump itself): a wizard, a panel, an alert.
QList<QWidget*> otherWindows()
{
    QList<QWidget*> windows;
    QWidget* main = KavroMainController::getInstance()->kavroMainWindow();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != main && window->isVisible())
            windows.append(window);
    return windows;
}

QWidget* namedChild(QWidget* window, const QString& name)
{
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->accessibleName() == name && widget->isVisibleTo(window))
            return widget;
    return nullptr;
}

// A click on a shown row's cell (column "column", 0 unless given), pressed and released
// there as by the mouse, after the dump; or a text typed into the cell (column 1 unless
// given) and ended with Return, its editor opened first when it is not open yet.
void actOnRow(QAbstractItemView* view, const QJsonObject& action)
{
    const QList<QModelIndex> rows = shownRows(view);
    const int row = action.value("row").toInt(-1);
    if (row < 0 || row >= rows.size())
        return;
    if (action.contains("text")) {
        KRWindowDump::typeIntoRow(view, row, action.value("column").toInt(1), action.value("text").toString());
        return;
    }
    if (!action.value("click").toBool())
        return;
    const QPersistentModelIndex index = rows.at(row).siblingAtColumn(action.value("column").toInt(0));
    QTimer::singleShot(0, view, [view, index] {
        if (!index.isValid())
            return;
        const QPoint point = view->visualRect(index).center();
        const QPoint global = view->viewport()->mapToGlobal(point);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, point, global, Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &event);
        }
    });
}

// The page of that title chosen, as by a click on its tab.
void choosePage(QTabWidget* pages, const QString& title)
{
    for (int index = 0; index < pages->count(); ++index)
        if (pages->tabText(index) == title)
            pages->setCurrentIndex(index);
}

// Carries out the actions of the folder's "do" file, as the user would: each action names a
// window and a control of it by their accessible names, and gives the control a text
// ("text") or clicks it ("click"). Clicks run after the dump, so that a modal window they
// open does not hold it up.
void perform(const QString& folder)
{
    QFile actions(folder + QStringLiteral("/do"));
    if (!actions.open(QIODevice::ReadOnly))
        return;
    const QJsonArray list = QJsonDocument::fromJson(actions.readAll()).array();
    actions.remove();
    // The main window is named as any other ("Kavro main window").
    QList<QWidget*> windows = otherWindows();
    windows.prepend(KavroMainController::getInstance()->kavroMainWindow());
    for (const QJsonValue& value : list) {
        const QJsonObject action = value.toObject();
        for (QWidget* window : std::as_const(windows)) {
            if (window->accessibleName() != action.value("window").toString())
                continue;
            QWidget* control = namedChild(window, action.value("name").toString());
            if (auto* view = qobject_cast<QAbstractItemView*>(control); view && action.contains("row"))
                actOnRow(view, action);
            else if (auto* edit = qobject_cast<QLineEdit*>(control); edit && action.contains("text"))
                edit->setText(action.value("text").toString());
            else if (auto* box = qobject_cast<QComboBox*>(control); box && box->isEditable() && action.contains("text"))
                box->setEditText(action.value("text").toString());
            else if (auto* pages = qobject_cast<QTabWidget*>(control); pages && action.contains("text"))
                choosePage(pages, action.value("text").toString());
            else if (auto* button = qobject_cast<QAbstractButton*>(control); button && action.value("click").toBool())
                QTimer::singleShot(0, button, [button] { button->click(); });
        }
    }
}

}

void KRWindowDump::installFromEnvironment()
{
    const QString folder = qEnvironmentVariable(kFolderVariable);
    if (folder.isEmpty())
        return;
    const bool installed = UserSignal::install([folder] {
        static int count = 0;
        QFile select(folder + QStringLiteral("/select"));
        if (select.open(QIODevice::ReadOnly)) {
            bool isNumber = false;
            const int index = select.readAll().trimmed().toInt(&isNumber);
            select.remove();
            // The segment at that place, counted from the left, as a click chooses it.
            KavroMainController* controller = KavroMainController::getInstance();
            const QList<KRTab> shown = controller->tabs();
            if (isNumber && index >= 0 && index < shown.size())
                controller->selectTab(shown.at(index));
        }
        perform(folder);
        selectRowFromFile(folder);
        answerFileDialogFromFile(folder);
        chooseMenuItemFromFile(folder);
        write(folder, ++count);
    });
    // Dump 0 tells that signals are handled from now on.
    if (installed)
        write(folder, 0);
}

bool KRWindowDump::chooseRow(QWidget* window, const QStringList& gesture)
{
    for (auto* view : window->findChildren<QAbstractItemView*>()) {
        if (view->accessibleName() != gesture.value(0) || !view->model())
            continue;
        const QList<QModelIndex> rows = shownRows(view);
        const int row = gesture.value(1).toInt();
        if (row < 0 || row >= rows.size())
            return true;
        const bool extend = gesture.value(2) == QLatin1String("extend");
        view->setFocus();
        view->selectionModel()->setCurrentIndex(rows.at(row), QItemSelectionModel::NoUpdate);
        view->selectionModel()->select(rows.at(row), (extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect)
                                                         | QItemSelectionModel::Rows);
        if (gesture.value(2) == QLatin1String("expand")) {
            if (auto* outline = qobject_cast<KRContainerOutlineView*>(view))
                outline->expandItem(rows.at(row));
            else if (auto* tree = qobject_cast<QTreeView*>(view))
                tree->expand(rows.at(row));
        }
        return true;
    }
    return false;
}

bool KRWindowDump::typeIntoRow(QAbstractItemView* view, int row, int column, const QString& text)
{
    QList<QModelIndex> rows = shownRows(view);
    if (row < 0 || row >= rows.size())
        return false;
    const QModelIndex target = rows.at(row).siblingAtColumn(column);
    if (view->currentIndex() != target && view->indexWidget(view->currentIndex())) {
        // Ending that editing may change the rows: they are looked up again.
        view->setCurrentIndex(target);
        rows = shownRows(view);
        if (row >= rows.size())
            return false;
    }
    const QModelIndex index = rows.at(row).siblingAtColumn(column);
    if (!view->indexWidget(index))
        view->edit(index);
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(index));
    if (!editor)
        return false;
    editor->setText(text);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &press);
    QApplication::sendEvent(editor, &release);
    return true;
}

QJsonArray KRWindowDump::describe(QWidget* window)
{
    QJsonArray widgets;
    QList<QWidget*> all{window};
    all.append(window->findChildren<QWidget*>());
    for (QWidget* widget : all)
        if (widget->isVisibleTo(window) && !widget->accessibleName().isEmpty())
            widgets.append(describeWidget(widget));
    return widgets;
}

bool KRWindowDump::write(const QString& folder, int n)
{
    KavroMainController* controller = KavroMainController::getInstance();
    QMainWindow* window = controller->kavroMainWindow();
    const QString base = QStringLiteral("%1/state-%2").arg(folder).arg(n);
    const bool image = window->grab().save(base + QStringLiteral(".png"));
    // Each other window with its own screenshot, state-N-window-K.png.
    QJsonArray others;
    bool images = true;
    for (QWidget* other : otherWindows()) {
        const QString name = other->accessibleName().isEmpty() ? QString::fromLatin1(other->metaObject()->className())
                                                                : other->accessibleName();
        const QString imageName = QStringLiteral("state-%1-window-%2.png").arg(n).arg(others.size());
        images = other->grab().save(folder + QLatin1Char('/') + imageName) && images;
        QJsonObject entry{{"name", name},
                          {"title", other->windowTitle()},
                          {"image", imageName},
                          {"geometry", geometryOf(other)},
                          {"widgets", describe(other)}};
        // An open menu: its items, whether each is enabled, and where each is on the screen.
        if (const auto* menu = qobject_cast<const QMenu*>(other)) {
            QJsonArray items;
            for (QAction* item : menu->actions())
                if (item->isVisible() && !item->isSeparator())
                    items.append(QJsonObject{{"text", item->text()},
                                             {"enabled", item->isEnabled()},
                                             {"place", placeOf(menu, menu->actionGeometry(item))}});
            entry.insert("items", items);
        }
        others.append(entry);
    }
    const std::optional<KRTab> selectedTab = controller->selectedTab();
    QJsonObject dump{{"state", controller->serviceState()},
                     {"title", window->windowTitle()},
                     {"visible", window->isVisible()},
                     {"active", window->isActiveWindow()},
                     // The main window's control with the keyboard focus (its accessible name, else its class).
                     {"focus", focusedName(window)},
                     {"geometry", geometryOf(window)},
                     {"font", fontText(window->font())},
                     {"selectedTab", selectedTab ? int(*selectedTab) : 0},
                     {"widgets", describe(window)},
                     {"menus", describeMenus()},
                     {"windows", others},
                     // The parts the program was composed without (none in a whole build).
                     {"missingHooks", QJsonArray::fromStringList(KRShellHooks::getInstance()->missingHooks())}};
    QSaveFile file(base + QStringLiteral(".json"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(dump).toJson());
    return file.commit() && image && images;
}
