#pragma once

#include "client/shell/KRServiceEventsScope.h"
#include "client/shell/KRTab.h"
#include "client/shell/KRTasksMenu.h"

#include <QPointer>

class QMenu;
class QWidget;

// What a tab is given while it is shown: the service events it follows, the Tasks menu it
// shows its items in, and the window its sheets and alerts run over. The tab is hidden
// before its scope ends, and everything the scope holds goes with it: no event reaches a
// hidden tab, nor do its items stay in the menu. Main thread only.
class KRTabScope {
public:
    // What the main window gives every tab it shows.
    struct Window {
        KRServiceEvents* events = nullptr;
        KRTasksMenu* tasksMenu = nullptr;
        QWidget* window = nullptr;
    };

    KRTabScope(KRTab tab, const Window& window);
    ~KRTabScope();
    KRTabScope(const KRTabScope&) = delete;
    KRTabScope& operator=(const KRTabScope&) = delete;

    KRTab tab() const { return m_tab; }
    KRServiceEventsScope& events() { return m_events; }
    QWidget* window() const { return m_window; }

    // The owner's items in the Tasks menu (see KRTasksMenu::show) until the scope ends or
    // another owner shows its own.
    void showTasksItems(const QObject* owner, KRTasksMenu::BuildItems buildItems, std::function<void()> prepare = {});
    // Whether the Tasks menu shows that owner's items.
    bool showsTasksItemsOf(const QObject* owner) const;
    QMenu* tasksMenu() const;

private:
    KRTab m_tab;
    KRServiceEventsScope m_events;
    QPointer<KRTasksMenu> m_tasksMenu;
    QPointer<QWidget> m_window;
    QPointer<const QObject> m_tasksOwner;
};
