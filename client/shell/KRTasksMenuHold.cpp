/*
 * Passes the holder's choice of enabled items to the menu and tells it when the hold ends, unless
 * the menu has cut the hold off.
 */
#include "client/shell/KRTasksMenuHold.h"

#include "client/shell/KRTasksMenu.h"

#include <QAction>

KRTasksMenuHold::KRTasksMenuHold(KRTasksMenu* menu, QAction* secondItem) : m_menu(menu), m_secondItem(secondItem) {}

KRTasksMenuHold::~KRTasksMenuHold()
{
    if (m_menu)
        m_menu->endHold(this);
}

void KRTasksMenuHold::enableItemsFrom(int index)
{
    m_enabledFrom = index;
    if (m_menu)
        m_menu->applyHold();
}
