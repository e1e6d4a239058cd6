/*
 * Declares the controller that keeps the records of the appliance, users, clients and shares and
 * turns them into a two-level tree, a user row with folder rows below it. Records are stored first
 * through the plain setters; refreshShares() then rebuilds the tree from them, while
 * processShare() applies a single share to the tree already standing. The tree hangs from
 * m_sharesRootNode and reaches the screen through m_model and m_webAccessOutlineView, so a change
 * to the nodes shows only after a reload.
 */
#pragma once

#include "client/shell/KRBaseTabController.h"
#include "client/views/KRContainerControllerDelegate.h"
#include "client/webaccess/KRWebAccessNode.h"
#include "core/records/ApplianceInfo.h"
#include "core/records/ClientInfo.h"
#include "core/records/KRKavroConfiguration.h"
#include "core/records/KRWebUserInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/UserInfo.h"
#include "platform/NotificationCenter.h"

#include <QColor>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

class KRContainerController;
class KRGroupingOutlineView;
class KRNodeTreeModel;
class KRWebAccessMenuItem;
class KRWebAccountController;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QWidget;

// The Web Access tab (tag 3): whether the appliance can be reached from the web, the
// present user's web account (create or change it, send its invitation again), and web
// access per backed-up folder, for all of them and for new backups. Every change is a
// request to the service; the rows change only when the service reports the share back.
// Follows the service's events while shown. Main thread only.
class KRWebAccessTabController : public KRBaseTabController, public KRContainerControllerDelegate {
    Q_OBJECT
public:
    // The Tasks menu's tags.
    enum Tag {
        // The process test picks menu items by these numbers, so a changed value breaks it: 6
        // closes all folders to the web, 8 closes new backups and 10 closes the folder in the
        // selected row.
        TroubleshootTag = 2,
        ChangeAccountTag = 3,
        ResendEmailTag = 4,
        EnableAllTag = 5,
        DisableAllTag = 6,
        EnableBackupsTag = 7,
        DisableBackupsTag = 8,
        MainEnableAccessTag = 9,
        MainDisableAccessTag = 10,
        EnableAccessTag = 11,
        DisableAccessTag = 12,
    };

    explicit KRWebAccessTabController(QObject* parent = nullptr);
    ~KRWebAccessTabController() override;

    // Null once the page has been destroyed, because m_view is a QPointer that does not keep the
    // widget alive; check it before use.
    QWidget* view() const { return m_view; }
    QWidget* tabPage(QWidget*) override { return m_view; }

    // Status and menus.
    void refreshWebAccess(bool full);
    void refreshStatusControls();
    static QString getErrorDescription(int code);
    void refreshMainMenu();
    QList<QAction*> buildTasksMenuItems(QObject* parent);
    QList<QAction*> buildMenuItemsForShare(const ShareInfo& share, bool accessEnabled, QObject* parent);
    bool validateMenuItem(QAction* item);
    void onTasksMenuAction(QAction* item);

    // User actions.
    void onTroubleshoot();
    void onCreateAccount();
    // returnCode is what the sheet ended with: 1 after OK with a valid address, which
    // sheet.getEmail() then holds, and 0 after Cancel.
    void webAccountSheetDidEnd(int returnCode, const KRWebAccountController& sheet);
    void onResendEmail();
    void onEnableAll();
    void onDisableAll();
    void onEnableBackups();
    void onDisableBackups();
    void onMainEnableAccess();
    void onMainDisableAccess();
    void onEnableAccess(const KRWebAccessMenuItem& item);
    void onDisableAccess(const KRWebAccessMenuItem& item);
    void doActionInWebAccess();
    void doDoubleActionInWebAccess();
    // Tests: how the account sheet runs (default: as a sheet over the main window).
    void setSheetRunner(std::function<int(KRWebAccountController&)> runner) { m_sheetRunner = std::move(runner); }

    // The outline's content.
    bool showShareInWebAccess(const ShareInfo& share) const;
    QMap<QString, QList<ShareInfo>> buildSharesByUserMap() const;
    // This and createFolderNodeForWebAccess() return a node that stands outside the tree; the
    // caller adds it to its parent, sorts and reloads.
    KRWebAccessNodePtr createCreatedByNodeForWebAccess(const UserInfo& user, const ClientInfo& client) const;
    KRWebAccessNodePtr createFolderNodeForWebAccess(const ShareInfo& share, const UserInfo& user,
                                                    const ClientInfo& client) const;
    void refreshShares();
    void processShare(const ShareInfo& share);
    void addOrModifyNodeToFoldersPanel(const ShareInfo& share);
    void removeNodeFromFoldersPanel(const ShareInfo& share);

    // Records held.
    void setThisApplianceInfo(const std::optional<ApplianceInfo>& info) { m_applianceInfo = info; }
    const std::optional<ApplianceInfo>& getThisApplianceInfo() const { return m_applianceInfo; }
    // Without a present user no folder qualifies for the outline, and refreshShares() leaves it
    // empty.
    void setThisUserInfo(const std::optional<UserInfo>& user) { m_presentUser = user; }
    const std::optional<UserInfo>& getThisUserInfo() const { return m_presentUser; }
    void setThisClientInfo(const std::optional<ClientInfo>& client) { m_presentClient = client; }
    const std::optional<ClientInfo>& getThisClientInfo() const { return m_presentClient; }
    // A share counts as open to the web when its remote users contain this record's e-mail
    // address; while the record is unset, folder nodes are built as disabled.
    void setRemoteUserInfo(const std::optional<KRWebUserInfo>& user) { m_webUserInfo = user; }
    const std::optional<KRWebUserInfo>& getRemoteUserInfo() const { return m_webUserInfo; }
    // Like the other record setters, this only stores the list: existing rows keep their old
    // content until refreshShares() runs.
    void setClients(const QVariantList& clients) { m_clients = clients; }
    void setLocalUsers(const QVariantList& users) { m_localUsers = users; }
    void setRemoteUsers(const QVariantList& users) { m_remoteUsers = users; }
    // Each element has to unwrap to a ShareInfo; buildSharesByUserMap() passes over one that does
    // not.
    void setShares(const QVariantList& shares) { m_shares = shares; }
    const QVariantList& shares() const { return m_shares; }
    const QVariantList& clients() const { return m_clients; }
    const QVariantList& remoteUsers() const { return m_remoteUsers; }

    // The page's parts.
    const KRWebAccessNodePtr& rootNode() const { return m_sharesRootNode; }
    KRGroupingOutlineView* outlineView() const { return m_webAccessOutlineView; }
    KRNodeTreeModel* model() const { return m_model; }
    QLabel* connectionTextField() const { return m_connectionTextField; }
    QLabel* accountStatusTextField() const { return m_accountStatusTextField; }
    QLabel* accountTextField() const { return m_accountTextField; }
    QPushButton* changeCreateAccountButton() const { return m_changeCreateAccount; }
    QPushButton* resendEmailButton() const { return m_resendEmail; }
    QPushButton* troubleshootButton() const { return m_troubleshoot; }
    QMenu* actionMenu() const { return m_actionMenu; }
    static QColor backgroundOf(const QLabel* field);
    // The node of the outline's selected row, or null.
    KRWebAccessNode* selectedNode() const;
    // The result is -1 when no row is selected.
    int selectedRow() const;
    void selectRow(int row);
    // May return null, so selectFirstRow() and highlightedNodeId() test the result before using
    // it.
    KRWebAccessNode* nodeAtRow(int row) const;

    // Outline rows.
    QWidget* viewForItem(KRContainerOutlineView* outline, const QModelIndex& item) override;
    KRRowPainter* painterForItem(KRContainerOutlineView* outline, const QModelIndex& item) override;
    void selectionDidChange(KRContainerOutlineView* outline) override;

    // Service events.
    void setApplianceInfo(const ApplianceInfo& info);
    void setShareInfo(const ShareInfo& share);
    void clientCreated(const ClientInfo& client);
    void localUserCreated(const UserInfo& user);
    void remoteUserCreated(const UserInfo& user);
    void webUserCreated(const KRWebUserInfo& user);
    void serviceDidConnectToDromo(const KRKavroConfiguration& configuration);

protected:
    void itemWillBeSelected() override;
    void itemWillBeDeselected() override;

private:
    void buildView();
    // The outline gets rows only while this equals kServiceOK (6) and webUserStatus() equals
    // kWebUserCreated (2); with 6 and 1, for example, refreshShares() stops after emptying the
    // tree.
    int stateCode() const;
    int webUserStatus() const;
    void setField(QLabel* field, const QColor& color, const QString* text);
    // The process test expects such a change to reach the appliance as a post with action 2, whose
    // remote users are the web user's e-mail address when enabling and an empty list when
    // disabling.
    void enableWebAccess(const ShareInfo& share, bool enable);
    void enableWebAccessForAllFolders(bool enable);
    void reloadOutline();
    void expandWithChildren(const KRNodePtr& node);
    void selectFirstRow(const std::function<bool(KRWebAccessNode&)>& matches);
    QString highlightedNodeId() const;

    // The main window's tab view may own the page and end it first.
    QPointer<QWidget> m_view;
    QLabel* m_accountStatusTextField = nullptr;
    QLabel* m_accountTextField = nullptr;
    QLabel* m_connectionTextField = nullptr;
    KRGroupingOutlineView* m_webAccessOutlineView = nullptr;
    QPushButton* m_changeCreateAccount = nullptr;
    QPushButton* m_resendEmail = nullptr;
    QPushButton* m_troubleshoot = nullptr;
    QMenu* m_actionMenu = nullptr;
    QColor m_okColor;
    QColor m_warningColor;
    QColor m_errorColor;
    KRContainerController* m_outlineController = nullptr;
    KRNodeTreeModel* m_model = nullptr;
    // Parent of the user rows, whose children are the folder rows. The lookups treat a match on
    // this node itself as no match.
    KRWebAccessNodePtr m_sharesRootNode;
    std::optional<ApplianceInfo> m_applianceInfo;
    std::optional<KRWebUserInfo> m_webUserInfo;
    std::optional<UserInfo> m_presentUser;
    std::optional<ClientInfo> m_presentClient;
    QVariantList m_clients;
    QVariantList m_localUsers;
    QVariantList m_remoteUsers;
    QVariantList m_shares;
    // Unset means no expansion state is held, and refreshShares() opens the user's row; a list
    // reopens just the users it names, so an empty list opens none.
    std::optional<QStringList> m_lastExpandedUsers;
    std::function<int(KRWebAccountController&)> m_sheetRunner;
    NotificationCenter::Token m_connectObserver = 0;
};
