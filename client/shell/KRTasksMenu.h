#pragma once

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class KRTasksMenuHold;
class QAction;
class QMenu;

// The main menu's Tasks menu and its one owner at a time. The shown tab (the shell for the
// not-started set) shows its items here; each opening asks that owner to prepare, then
// validates the items once. The setup wizard holds the menu while it runs
// (KRTasksMenuHold): the items are disabled unless the wizard enables them and the second
// place is the wizard's; items an owner shows meanwhile are held the same way, and the
// owner's items come back, validated, when the hold ends. Main thread only.
class KRTasksMenu : public QObject {
    Q_OBJECT
public:
    // Builds an owner's items with the menu as their parent.
    using BuildItems = std::function<QList<QAction*>(QObject* parent)>;

    explicit KRTasksMenu(QMenu* menu, QObject* parent = nullptr);
    ~KRTasksMenu() override;

    QMenu* menu() const { return m_menu; }

    // The owner's items take the menu's place and are validated; prepare, when given, runs at
    // each opening before the validation. The owner's items stay until another owner shows
    // its own or the owner releases the menu.
    void show(const QObject* owner, BuildItems buildItems, std::function<void()> prepare = {});
    // Empties the menu when it shows that owner's items; anyone else's stay.
    void release(const QObject* owner);
    bool isShownBy(const QObject* owner) const;

    // Held until the returned hold is destroyed; secondItem takes the second place meanwhile
    // (with the text of the item it stands for). One hold at a time: a new one ends the last.
    std::unique_ptr<KRTasksMenuHold> hold(QAction* secondItem);

private:
    friend class KRTasksMenuHold;
    void empty();
    void fill();
    void applyHold();
    void endHold(KRTasksMenuHold* hold);
    void aboutToShow();

    QPointer<QMenu> m_menu;
    QPointer<const QObject> m_owner;
    BuildItems m_buildItems;
    std::function<void()> m_prepare;
    KRTasksMenuHold* m_hold = nullptr;
};
