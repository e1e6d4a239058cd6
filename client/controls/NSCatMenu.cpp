/*
 * Makes menus, empties them and fills them from a list of variants; actions added or removed here
 * keep their owner.
 */
#include "client/controls/NSCatMenu.h"

#include <QAction>
#include <QMenu>

QMenu* NSCatMenu::menu(QWidget* parent)
{
    return new QMenu(parent);
}

void NSCatMenu::removeAllItems(QMenu* menu)
{
    // The loop runs over its own list, since each removal changes the menu's.
    const QList<QAction*> items = menu->actions();
    for (QAction* item : items)
        menu->removeAction(item);
}

void NSCatMenu::addItemsFromArray(QMenu* menu, const QVariantList& items)
{
    for (const QVariant& element : items) {
        // Elements that hold no action are skipped, and the rest keep their order.
        if (auto* item = qobject_cast<QAction*>(element.value<QObject*>()))
            menu->addAction(item);
    }
}
