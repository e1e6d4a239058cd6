#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;

// The main menu's Window menu: its first item (Kavro) brings the main window back, and below
// it one item per window of the client that the main window may stand in front of (the log
// viewer, the problem files window), titled as that window and bringing it forward. The
// list is made afresh each time the menu opens.
class KRWindowsMenu : public QObject {
    Q_OBJECT
public:
    explicit KRWindowsMenu(QMenu* menu, QObject* parent = nullptr);

private:
    void listWindows();

    QMenu* m_menu;
    QList<QAction*> m_windowItems;
};
