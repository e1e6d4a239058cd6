#pragma once

// The base of every tab controller of the main window. At each tab switch the main
// controller posts "tabItemWillBeDeselected" and then "tabItemWillBeSelected" (userInfo
// "tabIdentifier": the tab's tag) in process; each controller turns them into its two
// hooks for its own tag only. It also counts the service requests still outstanding so
// that a tab can show that it is talking to the service. Main thread only.

#include "platform/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QComboBox;
class QLabel;

inline const QString kTabItemWillBeSelected = QStringLiteral("tabItemWillBeSelected");
inline const QString kTabItemWillBeDeselected = QStringLiteral("tabItemWillBeDeselected");
inline const QString kTabIdentifierKey = QStringLiteral("tabIdentifier");

// The tabs' tags.
enum KRTabIdentifier {
    KRStatusTabIdentifier = 1,
    KRBackupTabIdentifier = 2,
    KRWebAccessTabIdentifier = 3,
    KRSharingTabIdentifier = 4,
    KRServiceNotRunningTabIdentifier = 5,
    KRActivityTabIdentifier = 6,
    KRDiscoveryTabIdentifier = 7,
};

class KRBaseTabController : public QObject {
public:
    explicit KRBaseTabController(QObject* parent = nullptr);
    ~KRBaseTabController() override;

    // This controller's tab tag; the base answers -1 (never selected).
    virtual int getTabItemIdentifier() const;
    // Hooks: a tab registers for the service's events and rebuilds from its caches when
    // selected, and unregisters when deselected.
    virtual void itemWillBeSelected();
    virtual void itemWillBeDeselected();
    bool isTabItemSelected() const { return m_isTabItemSelected; }

    void tabItemWillBeSelected(const NotificationCenter::Notification& notification);
    void tabItemWillBeDeselected(const NotificationCenter::Notification& notification);

    void statusIncRequests();
    void statusDecRequests();
    void statusResetRequests();
    int numRequests() const { return m_numRequests; }
    // Hook: shows the communication status (the browser overrides it).
    virtual void updateCommStatus();

protected:
    QPointer<QLabel> m_commStatusField;
    QPointer<QComboBox> m_actionPopup;
    QString m_selectedItem;
    QString m_selectedUser;

private:
    int m_numRequests = 0;
    bool m_isTabItemSelected = false;
    NotificationCenter::Token m_selectedObserver = 0;
    NotificationCenter::Token m_deselectedObserver = 0;
};
