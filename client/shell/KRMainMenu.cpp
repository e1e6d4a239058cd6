/*
 * Builds the menu bar's menus and finds their items by integer tags kept as dynamic properties on
 * the actions. Validators are stored the same way, and validate runs them over a menu's items,
 * either from aboutToShow or when fillActionMenu is called.
 */
#include "client/shell/KRMainMenu.h"

#include "client/shell/KRTasksMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {
const char* const kTagProperty = "krTag";
const char* const kValidatorProperty = "krValidator";

using Validator = std::function<bool(QAction*)>;
}

// Lets a QVariant hold the std::function, which a dynamic property needs.
Q_DECLARE_METATYPE(Validator)

KRMainMenu::KRMainMenu(QMenuBar* menuBar, QObject* parent) : QObject(parent), m_menuBar(menuBar) {}

int KRMainMenu::tagOf(const QAction* item)
{
    // An action without the property gives 0 as well, so 0 cannot serve as a tag.
    return item ? item->property(kTagProperty).toInt() : 0;
}

void KRMainMenu::setTag(QAction* item, int tag)
{
    item->setProperty(kTagProperty, tag);
}

QAction* KRMainMenu::menuBarItemWithTag(int tag) const
{
    return m_menuBarItems.value(tag);
}

QMenu* KRMainMenu::submenuWithTag(int tag) const
{
    QAction* item = menuBarItemWithTag(tag);
    return item ? item->menu() : nullptr;
}

QAction* KRMainMenu::itemWithTag(const QMenu* menu, int tag)
{
    if (!menu)
        return nullptr;
    // Searches this menu's own items, not its submenus; the first match wins.
    for (QAction* item : menu->actions())
        if (tagOf(item) == tag)
            return item;
    return nullptr;
}

void KRMainMenu::setValidator(QAction* item, std::function<bool(QAction*)> validator)
{
    item->setProperty(kValidatorProperty, QVariant::fromValue(Validator(std::move(validator))));
}

void KRMainMenu::validate(QMenu* menu)
{
    for (QAction* item : menu->actions()) {
        const QVariant validator = item->property(kValidatorProperty);
        // An item without a validator keeps the enabled state it has.
        if (validator.isValid())
            item->setEnabled(validator.value<Validator>()(item));
    }
}

QMenu* KRMainMenu::addMenu(const QString& title, int tag)
{
    QMenu* menu = m_menuBar->addMenu(title);
    setTag(menu->menuAction(), tag);
    m_menuBarItems.insert(tag, menu->menuAction());
    if (tag != ServiceCommandsMenu)
        connect(menu, &QMenu::aboutToShow, menu, [menu] { validate(menu); });
    return menu;
}

KRTasksMenu* KRMainMenu::addTasksMenu(const QString& title)
{
    m_tasksMenu = new KRTasksMenu(addMenu(title, ServiceCommandsMenu), this);
    return m_tasksMenu;
}

void KRMainMenu::fillActionMenu(QMenu* actionMenu, const std::function<QList<QAction*>(QObject* parent)>& buildItems)
{
    // QMenu does not take ownership of added actions, so the builder is handed the menu as their
    // parent. Later calls find the items there and only validate them.
    if (actionMenu->isEmpty())
        actionMenu->addActions(buildItems(actionMenu));
    validate(actionMenu);
}
