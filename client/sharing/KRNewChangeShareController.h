#pragma once

#include "core/records/ApplianceInfo.h"
#include "core/records/ClientInfo.h"
#include "core/records/KRWebUserInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/UserInfo.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <optional>

class AddressBook;
class KRSharingPanelController;
class QButtonGroup;
class QDialog;
class QLabel;

// The small window before the sharing panel when the user asks for a share without
// saying how: via the web or via the local network. It opens the panel in that mode and
// hands back the panel's share; while the panel refuses or is cancelled it stays open.
// Ends with 1 when a share was made, 0 when cancelled. Main thread only.
class KRNewChangeShareController : public QObject {
    Q_OBJECT
public:
    static KRNewChangeShareController* controller(QObject* parent = nullptr, AddressBook* addressBook = nullptr);
    ~KRNewChangeShareController() override;

    void setShares(const QVariantList& shares) { m_allShares = shares; }
    void setMonitors(const QVariantList& monitors) { m_allMonitors = monitors; }
    void setLocalUsers(const QVariantList& users) { m_allUsers = users; }
    void setClients(const QVariantList& clients) { m_allClients = clients; }
    void setLocalUser(const UserInfo& user) { m_localUser = user; }
    void setLocalClient(const ClientInfo& client) { m_localClient = client; }
    void setShare(const std::optional<ShareInfo>& share) { m_share = share; }
    void setWebUser(const std::optional<KRWebUserInfo>& webUser) { m_webUser = webUser; }
    void setParentShareId(const QString& shareId) { m_parentShareId = shareId; }
    const std::optional<ShareInfo>& getShare() const { return m_share; }
    QString getParentShareId() const { return m_parentShareId; }

    int runModalForNewShare(bool newShare, const std::optional<ShareInfo>& share);
    void beginSheetModalForWindow(QWidget* window, std::function<void(int)> didEnd);
    void onShare();
    void onCancel();
    void onShareMatrix() {}

    // Tests: the mode choice (tag 1 the local network, 0 the web) and the panel it opens,
    // given before it runs.
    QButtonGroup* shareMatrix() const { return m_shareMatrix; }
    QDialog* window() const { return m_window; }
    void setPanelStarted(std::function<void(KRSharingPanelController*)> started)
    {
        m_panelStarted = std::move(started);
    }

private:
    KRNewChangeShareController(QObject* parent, AddressBook* addressBook);
    void buildWindow();
    void prepare();
    bool check() { return true; }
    void endWith(int code);

    AddressBook* m_addressBook;
    QButtonGroup* m_shareMatrix = nullptr;
    QLabel* m_titleTextField = nullptr;
    QPointer<QDialog> m_window;
    QVariantList m_allShares, m_allMonitors, m_allUsers, m_allClients;
    UserInfo m_localUser;
    ClientInfo m_localClient;
    std::optional<ShareInfo> m_share;
    std::optional<KRWebUserInfo> m_webUser;
    bool m_newShare = true;
    QString m_parentShareId;
    std::function<void(int)> m_sheetDidEnd;
    std::function<void(KRSharingPanelController*)> m_panelStarted;
};
