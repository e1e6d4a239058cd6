#pragma once

// A tab shown as the main window shows it, for the tests of one tab: a scope with a Tasks
// menu and service events of the test's own (or the ones given: the client's link's), over
// the test's window if it gives one. Emitting a signal of events() delivers that event at
// once.

#include "client/shell/KRBaseTabController.h"
#include "client/shell/KRServiceEvents.h"
#include "client/shell/KRTabScope.h"
#include "client/shell/KRTasksMenu.h"

#include <QList>
#include <QMenu>
#include <QPointer>

#include <memory>

class TabScopeFixture {
public:
    explicit TabScopeFixture(QWidget* window = nullptr, KRServiceEvents* events = nullptr)
        : m_window(window), m_givenEvents(events)
    {
    }
    ~TabScopeFixture() { hide(); }

    // Shows the tab, hiding the one shown before, as a switch to it does.
    void show(KRBaseTabController& tab, KRTab which = KRTab::Status)
    {
        hide();
        m_scope = std::make_unique<KRTabScope>(
            which, KRTabScope::Window{&events(), &m_tasks, m_window});
        m_tab = &tab;
        tab.showInScope(m_scope.get());
    }
    void hide()
    {
        if (m_tab)
            m_tab->hide();
        m_tab = nullptr;
        m_scope.reset();
    }

    // The window the next shown tab runs its sheets over.
    void setWindow(QWidget* window) { m_window = window; }
    KRServiceEvents& events() { return m_givenEvents ? *m_givenEvents : m_events; }
    QMenu* tasksMenu() { return &m_menu; }
    KRTabScope* scope() const { return m_scope.get(); }

private:
    QMenu m_menu;
    KRTasksMenu m_tasks{&m_menu};
    KRServiceEvents m_events;
    QWidget* m_window = nullptr;
    KRServiceEvents* m_givenEvents = nullptr;
    std::unique_ptr<KRTabScope> m_scope;
    QPointer<KRBaseTabController> m_tab;
};
