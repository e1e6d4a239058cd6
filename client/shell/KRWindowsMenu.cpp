#include "client/shell/KRWindowsMenu.h"

#include "client/shell/KRApplication.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

KRWindowsMenu::KRWindowsMenu(QMenu* menu, QObject* parent) : QObject(parent), m_menu(menu)
{
    connect(m_menu, &QMenu::aboutToShow, this, &KRWindowsMenu::listWindows);
}

void KRWindowsMenu::listWindows()
{
    // The items of the last opening go: their windows may have closed since.
    for (QAction* item : std::as_const(m_windowItems)) {
        m_menu->removeAction(item);
        item->deleteLater();
    }
    m_windowItems.clear();
    const QList<QWidget*> windows = KRApplication::getInstance()->windowsMenuWindows();
    if (windows.isEmpty())
        return;
    m_windowItems.append(m_menu->addSeparator());
    for (QWidget* window : windows) {
        // A title is shown as it is: an ampersand is no shortcut mark.
        QString title = window->windowTitle();
        QAction* item = m_menu->addAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
        connect(item, &QAction::triggered, window, [window] { KRApplication::orderFront(window); });
        m_windowItems.append(item);
    }
}
