/*
 * Fills one menu from the owner that last called show, and lays a hold over it while there is one.
 * A new owner, a release and the end of a hold all go through fill, which rebuilds the items and
 * then either reapplies the hold or validates. Menu and hold point at each other, so each clears
 * the other's pointer when it goes.
 */
#include "client/shell/KRTasksMenu.h"

#include "client/shell/KRMainMenu.h"
#include "client/shell/KRTasksMenuHold.h"

#include <QAction>
#include <QMenu>

KRTasksMenu::KRTasksMenu(QMenu* menu, QObject* parent) : QObject(parent), m_menu(menu)
{
    connect(menu, &QMenu::aboutToShow, this, &KRTasksMenu::aboutToShow);
}

KRTasksMenu::~KRTasksMenu()
{
    if (m_hold)
        m_hold->m_menu = nullptr;
}

void KRTasksMenu::show(const QObject* owner, BuildItems buildItems, std::function<void()> prepare)
{
    m_owner = owner;
    m_buildItems = std::move(buildItems);
    m_prepare = std::move(prepare);
    fill();
}

void KRTasksMenu::release(const QObject* owner)
{
    if (owner && m_owner == owner)
        empty();
}

void KRTasksMenu::empty()
{
    m_owner = nullptr;
    m_buildItems = nullptr;
    m_prepare = nullptr;
    fill();
}

bool KRTasksMenu::isShownBy(const QObject* owner) const
{
    return owner && m_owner == owner;
}

std::unique_ptr<KRTasksMenuHold> KRTasksMenu::hold(QAction* secondItem)
{
    // The last hold is cut off first, so its later destruction cannot end the new one.
    if (m_hold)
        m_hold->m_menu = nullptr;
    std::unique_ptr<KRTasksMenuHold> hold(new KRTasksMenuHold(this, secondItem));
    m_hold = hold.get();
    applyHold();
    return hold;
}

void KRTasksMenu::fill()
{
    if (!m_menu)
        return;
    // The held item is the holder's: clearing takes it out without deleting it.
    m_menu->clear();
    // An owner gone meanwhile has nothing to show.
    if (m_buildItems && m_owner)
        m_menu->addActions(m_buildItems(m_menu));
    if (m_hold)
        applyHold();
    else
        KRMainMenu::validate(m_menu);
}

void KRTasksMenu::applyHold()
{
    if (!m_menu || !m_hold)
        return;
    QList<QAction*> items = m_menu->actions();
    QAction* second = m_hold->m_secondItem;
    // With items A, B, C the held item takes B's text and place, giving A, held, C. Later calls
    // find it there and keep the order; a menu with fewer than two items goes without it.
    if (second && items.size() > 1 && items.at(1) != second) {
        QAction* replaced = items.at(1);
        second->setText(replaced->text());
        m_menu->insertAction(replaced, second);
        m_menu->removeAction(replaced);
        // The owner builds its items anew when the hold ends.
        if (replaced->parent() == m_menu)
            replaced->deleteLater();
        items = m_menu->actions();
    }
    for (int i = 0; i < items.size(); ++i)
        items.at(i)->setEnabled(i >= m_hold->m_enabledFrom);
}

void KRTasksMenu::endHold(KRTasksMenuHold* hold)
{
    if (m_hold != hold)
        return;
    // Cleared before fill, which would otherwise apply the hold again instead of validating.
    m_hold = nullptr;
    if (m_menu && hold->m_secondItem)
        m_menu->removeAction(hold->m_secondItem);
    fill();
}

void KRTasksMenu::aboutToShow()
{
    // While held the holder decides which items are enabled.
    if (m_hold)
        return;
    if (m_prepare && m_owner)
        m_prepare();
    KRMainMenu::validate(m_menu);
}
