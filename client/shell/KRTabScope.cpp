/*
 * Ties a shown tab to its service events and its Tasks menu items, and releases those items in the
 * destructor.
 */
#include "client/shell/KRTabScope.h"

#include <QMenu>
#include <QWidget>

KRTabScope::KRTabScope(KRTab tab, const Window& window)
    : m_tab(tab),
      m_events(window.events),
      m_tasksMenu(window.tasksMenu),
      m_window(window.window)
{
}

KRTabScope::~KRTabScope()
{
    if (m_tasksMenu && m_tasksOwner)
        m_tasksMenu->release(m_tasksOwner);
}

void KRTabScope::showTasksItems(const QObject* owner, KRTasksMenu::BuildItems buildItems, std::function<void()> prepare)
{
    if (!m_tasksMenu)
        return;
    // Kept for the destructor's release, which changes nothing if another owner has shown its
    // items since.
    m_tasksOwner = owner;
    m_tasksMenu->show(owner, std::move(buildItems), std::move(prepare));
}

bool KRTabScope::showsTasksItemsOf(const QObject* owner) const
{
    return m_tasksMenu && m_tasksMenu->isShownBy(owner);
}

QMenu* KRTabScope::tasksMenu() const
{
    return m_tasksMenu ? m_tasksMenu->menu() : nullptr;
}
