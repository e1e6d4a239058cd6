#pragma once

#include <QPointer>

#include <climits>

class KRTasksMenu;
class QAction;

// The setup wizard's hold of the Tasks menu (KRTasksMenu::hold): every item disabled but
// those the wizard enables, its own item in the second place. Destroying the hold gives the
// menu back to its owner's items, validated again.
class KRTasksMenuHold {
public:
    ~KRTasksMenuHold();
    KRTasksMenuHold(const KRTasksMenuHold&) = delete;
    KRTasksMenuHold& operator=(const KRTasksMenuHold&) = delete;

    // The items from that place on enabled, the ones before it disabled.
    void enableItemsFrom(int index);
    void disableItems() { enableItemsFrom(INT_MAX); }

private:
    friend class KRTasksMenu;
    KRTasksMenuHold(KRTasksMenu* menu, QAction* secondItem);

    QPointer<KRTasksMenu> m_menu;
    QPointer<QAction> m_secondItem;
    int m_enabledFrom = INT_MAX;
};
