#pragma once

// The base of every tab controller of the main window. The main window shows a tab by
// giving its controller a scope (KRTabScope) and hides it by taking the scope back: while
// shown the tab follows the service's events, shows its Tasks items and runs its sheets
// through its scope, and nothing of it stays connected once it is hidden. It also counts
// the service requests still outstanding so that a tab can show that it is talking to the
// service. Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>

class KRTabScope;
class QComboBox;
class QLabel;
class QWidget;

class KRBaseTabController : public QObject {
public:
    explicit KRBaseTabController(QObject* parent = nullptr);
    ~KRBaseTabController() override;

    // The tab's page, made on first request; the main window's stack of pages holds it.
    virtual QWidget* tabPage(QWidget* parent);

    // Shown for the scope's length: the main window hides the tab before the scope ends.
    // Hiding drops the requests still outstanding, whose answers would not reach the tab.
    void showInScope(KRTabScope* scope);
    void hide();
    // The scope while shown, else null.
    KRTabScope* scope() const { return m_scope; }
    bool isTabItemSelected() const { return m_scope != nullptr; }

    void statusIncRequests();
    void statusDecRequests();
    void statusResetRequests();
    int numRequests() const { return m_numRequests; }
    // Hook: shows the communication status (the browser overrides it).
    virtual void updateCommStatus();

protected:
    // Hooks: a tab follows the service's events through its scope and rebuilds from the
    // service when shown, and keeps what it shows when hidden (its scope still there).
    virtual void itemWillBeSelected();
    virtual void itemWillBeDeselected();

    QPointer<QLabel> m_commStatusField;
    QPointer<QComboBox> m_actionPopup;
    QString m_selectedItem;
    QString m_selectedUser;

private:
    int m_numRequests = 0;
    KRTabScope* m_scope = nullptr;
};
