#pragma once

#include <QVariantList>

class QMenu;
class QWidget;

// Menu operations of the client.
class NSCatMenu {
public:
    static QMenu* menu(QWidget* parent = nullptr);
    static void removeAllItems(QMenu* menu);
    // Appends, in order, every element that holds a menu item (QAction); skips the others.
    static void addItemsFromArray(QMenu* menu, const QVariantList& items);
};
