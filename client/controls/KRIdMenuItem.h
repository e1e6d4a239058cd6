#pragma once

#include <QAction>
#include <QVariant>

// A menu item that carries an identifier (a value copy).
class KRIdMenuItem : public QAction {
    Q_OBJECT
public:
    using QAction::QAction;
    static KRIdMenuItem* menuItem(QObject* parent = nullptr) { return new KRIdMenuItem(parent); }

    void setMenuItemId(const QVariant& id) { m_menuItemId = id; }
    QVariant getMenuItemId() const { return m_menuItemId; }

private:
    QVariant m_menuItemId;
};
