#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

class QAbstractItemView;
class QWidget;

// What the client shows, for process tests: with KAVRO_CLIENT_DUMP_DIR set, each SIGUSR1
// writes that folder's state-N.json (each window's geometry, whether the main window has
// the focus and which of its controls has the keyboard focus, the main window's font, every
// visible widget that has an accessible name, with its text (a cut one's whole text too, and
// for a label whether its whole text shows; an alert's title and message), whether a
// checkable button is checked, a label's background colour when it paints one, the label
// beside a button without a text, the rows of tables and their font, the segments of tab bars
// with their places on the screen, and the progress each row of an outline of row widgets
// shows; the menus of the menu bar under "menus", with their titles' places; the other
// windows on screen, with their titles, under "windows", an open menu with its items, each
// enabled or not and its place) and state-N.png (the main window; state-N-window-K.png for
// the others), N counting from 1 (0 is written at the start, once the signal is handled);
// state-N.json is renamed into place last. A file "select" in the folder, holding a
// segment's index, is taken first: that tab is chosen as by a click. Then a file "do", a
// JSON array of {"window", "name", "text" or "click"}, types into or clicks the controls
// named so (a text given to pages chooses the page of that title); with "row" (and
// "column") it types into or clicks that shown row's cell of the table or tree named so. A
// file "menu" holds an item's tag: that item of the Tasks menu is chosen; "M T" chooses the
// item tagged T of the menu tagged M. Password fields' texts are never written.
class KRWindowDump {
public:
    static constexpr const char* kFolderVariable = "KAVRO_CLIENT_DUMP_DIR";

    static void installFromEnvironment();
    // A row gesture of a file "row" (its lines): the view of that accessible name in the
    // window takes the focus and the shown row of that index (a tree's expanded items followed
    // by their children) is chosen alone, as by a click; a third line "extend" adds it to the
    // chosen rows instead, as a Ctrl-click does, and "expand" then opens it, as a tree's
    // disclosure triangle does.
    // False when the window has no view of that name.
    static bool chooseRow(QWidget* window, const QStringList& gesture);
    // Types the text into the cell of that shown row and column and ends it with Return:
    // another cell's editing ends first, as a click on this cell ends it, and the cell's
    // editor is opened when it is not open yet. False when the cell cannot be edited.
    static bool typeIntoRow(QAbstractItemView* view, int row, int column, const QString& text);
    // The widgets of a window, as one JSON array.
    static QJsonArray describe(QWidget* window);
    // Writes dump number n into the folder; false when a file could not be written.
    static bool write(const QString& folder, int n);
};
