#pragma once

#include <QHash>
#include <QObject>
#include <QMenuBar>
#include <QPointer>

#include <functional>

class KRTasksMenu;
class QAction;
class QMenu;
class QMenuBar;

// The main menu's items are found by tag, as the controllers know them: the service
// commands (tag 2, the Tasks menu, which the shown tab fills through its KRTasksMenu), the
// support menu (tag 3) and the application menu (tag 5). Each item may carry a validator
// that decides whether it is enabled each time its menu opens.
class KRMainMenu : public QObject {
    Q_OBJECT
public:
    enum Tag {
        ServiceCommandsMenu = 2,
        SupportMenu = 3,
        ApplicationMenu = 5,
        // Items of the support menu and of the application menu.
        SwitchApplianceItem = 2,
        SupportMenuToggleItem = 3,
        SoftwareUpdateItem = 4,
        PreferencesItem = 100,
        RestartServicesItem = 101,
        FilesOutOfSyncItem = 102,
    };

    explicit KRMainMenu(QMenuBar* menuBar, QObject* parent = nullptr);

    QMenuBar* menuBar() const { return m_menuBar; }

    static int tagOf(const QAction* item);
    static void setTag(QAction* item, int tag);
    // The menu-bar item with that tag (its menu's action), whether it stands in the bar or not.
    QAction* menuBarItemWithTag(int tag) const;
    QMenu* submenuWithTag(int tag) const;
    // The item with that tag inside a menu; null when it has none.
    static QAction* itemWithTag(const QMenu* menu, int tag);

    // Validators decide an item's enabled state when its menu opens.
    static void setValidator(QAction* item, std::function<bool(QAction*)> validator);
    // Applies the validators of a menu's items (what opening it does).
    static void validate(QMenu* menu);

    // A tab's own action menu: given the items when it has none yet, and validated.
    static void fillActionMenu(QMenu* actionMenu, const std::function<QList<QAction*>(QObject* parent)>& buildItems);

    // Adds a menu to the bar under a tag, validated as it opens; the menu belongs to the bar.
    QMenu* addMenu(const QString& title, int tag);
    // Adds the Tasks menu (tag 2), which its owner validates.
    KRTasksMenu* addTasksMenu(const QString& title);
    KRTasksMenu* tasksMenu() const { return m_tasksMenu; }

private:
    QPointer<QMenuBar> m_menuBar;
    QHash<int, QAction*> m_menuBarItems;
    KRTasksMenu* m_tasksMenu = nullptr;
};
