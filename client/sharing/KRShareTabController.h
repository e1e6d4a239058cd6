#pragma once

// The Sharing tab (tag 4 of the main window): the shares of the appliance that the
// logged-in user created or receives, grouped under one heading per creating user and
// computer; the details panel of the selected share's folders, files and versions; the
// progress of each share's transfers; and the Tasks menu with the share actions (new
// share via the web or the local network, change recipients, stop sharing, synchronise,
// stop synchronising) and the common browser's item actions. One instance per process,
// following the service's events while shown. Main thread only.

#include "client/views/KRCommonTabController.h"
#include "client/shell/KRFinderRequestTargets.h"
#include "client/sharing/KRShareNode.h"
#include "client/views/KRContainerControllerDelegate.h"
#include "client/views/KRDetailsControllerDelegate.h"
#include "client/views/KRShareRowOwner.h"

#include <QMap>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AddressBook;
class KRContainerController;
class KRDetailsController;
class KRDetailsOutlineView;
class KRGroupingOutlineView;
class KRHeaderContainerView;
class KRNodeTreeModel;
class KRShareRecipientNames;
class KRSharingPanelController;
class QLabel;
class QMenu;
class QSplitter;
class QToolButton;

class KRShareTabController : public KRCommonTabController, public KRShareTabRequests {
    Q_OBJECT
public:
    // The Tasks-menu tags of the share actions (the common ones are the base's).
    enum ShareTag {
        TagNewShareWeb = 24, TagNewShareLan = 25, TagStopSharing = 26, TagSyncronize = 27,
        TagChangeWebShare = 28, TagChangeLanShare = 29,
    };

    static KRShareTabController* getInstance();
    // A tab of its own (tests); the shared one is made by getInstance.
    explicit KRShareTabController(QObject* parent = nullptr, AddressBook* addressBook = nullptr);
    ~KRShareTabController() override;

    // The tab's page, made once: the window description of the tab.
    QWidget* page(QWidget* parent = nullptr);
    QWidget* tabPage(QWidget* parent) override { return page(parent); }
    void awakeFromNib();
    bool isAwake() const override { return m_isAwake; }
    // 1 folders outline focused, 2 details outline, 0 neither.
    int selectedPanel() const override;
    KRNodePtr getRootNode() const override { return m_shareRootNode; }
    KRGroupingOutlineView* getFoldersOutlineView() const override { return m_sharesOutlineView; }
    KRDetailsOutlineView* getDetailsOutlineView() const override { return m_detailsOutlineView; }
    KRGroupingOutlineView* sharesOutlineView() const { return m_sharesOutlineView; }
    KRDetailsOutlineView* detailsOutlineView() const { return m_detailsOutlineView; }
    KRNodeTreeModel* sharesModel() const { return m_sharesModel; }
    KRShareRecipientNames* recipientNames() const { return m_recipientNames.get(); }

    // --- rows of the folders panel
    KRShareInfoViewNodePtr createCreatedByNodeForFoldersPanel(const UserInfo& user, const ClientInfo& client) override;
    KRShareInfoViewNodePtr createFolderNodeForFoldersPanel(const ShareInfo& share, const UserInfo& user,
                                                           const ClientInfo& client) override;
    void modifyFolderNodeForFoldersPanel(KRShareInfoViewNode* node, const ShareInfo& share, const UserInfo& user,
                                         const ClientInfo& client) override;
    void refreshFolderNode(const ShareInfo& share) override;
    void updateFolderNodeUsingSubscriptionInfo(const SubscriptionInfo& subscription) override;
    void removeFolderNodeUsingSubscriptionInfo(const SubscriptionInfo& subscription) override;
    bool isNodePresentUserNode(const KRShareInfoViewNode* node) const;
    KRShareInfoViewNode* foldersPanelItem() const override;

    // --- refresh
    void refreshSharingTab();
    void refreshSubscriptionInfos();
    void refreshSharesOutlineView();
    void refreshShares();
    void refreshShareOutlineDetailsView();
    void replaceShareInfo(const ShareInfo& share);
    void removeShareInfo(const ShareInfo& share);
    void resizeShareOutlineView() override;
    // The shares shown: type 1 or 2, created or received by the logged-in user.
    bool isShownShare(const ShareInfo& share) const;

    // --- folders outline
    int selectedFoldersRow() const;
    KRShareNode* nodeAtRow(int row) const;
    void selectFoldersRow(int row);
    bool isNodeExpanded(const KRNode* node) const;
    void expandNode(const KRNode* node);
    void collapseNode(const KRNode* node);
    void doActionInShareOutlineView();
    void doDoubleActionInShareOutlineView();
    void foldersSelectionDidChange();

    // --- details panel and progress
    void refreshShareDetails(const QString& relativePath);
    void doActionInShareDetailsView();
    void doDoubleActionInShareDetailsView();
    void refreshProgressTransformationInfo();
    void uploadProgressForFolder(const KRFolderTransferInformation& record) override;
    void downloadProgressForFolder(const KRFolderTransferInformation& record) override;

    // --- Tasks menu and share actions
    QList<QAction*> buildTasksMenuItems(const std::optional<ShareInfo>& share, const std::optional<UserInfo>& user,
                                        bool withShortcuts, QObject* parent) override;
    QMenu* refreshTasksMenu() override;
    void refreshTasksMenuForShareNode(KRShareInfoViewNode* node);
    void refreshTasksMenuForDetailsNode(const KRDetailsNodePtr& node);
    bool validateMenuItem(QAction* item);
    // The items that act on the chosen share or its items: none is offered for a share of
    // another user's backup of this computer.
    static bool actsOnChosenShare(int tag);
    bool validateMenuItemNewShare(KRShareMenuItem* item);
    bool validateMenuItemStopSharing(KRShareMenuItem* item);
    bool validateMenuItemChangeUsers(KRShareMenuItem* item);
    bool validateMenuItemSyncronize(KRShareMenuItem* item);
    bool validateMenuItemShareOpenInFinder(KRShareMenuItem* item);
    void onTasksMenuAction(QAction* item);
    void handleNewShare();
    void handleNewShareViaWeb();
    void handleNewShareViaLan();
    void handleChangeUsers(const std::optional<ShareInfo>& share, bool viaLocal);
    void handleStopSharing(const std::optional<ShareInfo>& share);
    void handleSyncronize(const std::optional<ShareInfo>& share);
    void handleStopSyncronize(const std::optional<ShareInfo>& share);
    void doSyncronize(const ShareInfo& share);
    void doStopSyncronize(const ShareInfo& share);
    void onPopupButtonClick(const ShareInfo& share);
    // The file manager's requests.
    void contextualMenuAddShares(const QStringList& folders, bool viaLocal) override;
    void handleContextualMenuViewFolder(const QString& folder, const QString& shareId,
                                        const QString& subscriptionId) override
    {
        KRCommonTabController::handleContextualMenuViewFolder(folder, shareId, subscriptionId);
    }

    // Tests: how the modal panels run (default: the real windows).
    struct Panels {
        // The sharing panel, prepared with the tab's records: its end code.
        std::function<int(KRSharingPanelController& panel, bool newShare, bool viaLocal,
                          const std::optional<ShareInfo>& share)>
            runSharingPanel;
    };
    Panels& panels() { return m_panels; }
    // The share name the folder chooser gets: the local form when it is legal for the
    // stored files, else the appliance's name.
    static QString synchronizeShareName(const ShareInfo& share);

    // The records the tab holds (tests read them).
    const QVariantList& allShares() const { return m_allShares; }
    const QVariantList& localShares() const { return m_localShares; }
    const QVariantList& clientSubscriptions() const { return m_clientSubscriptions; }
    const QMap<QString, QVariantList>& sharesByUser() const { return m_sharesByUser; }
    const std::optional<QStringList>& lastExpandedUsers() const { return m_lastExpandedUsers; }
    const KRShareNodePtr& rootNode() const { return m_shareRootNode; }

    // --- outline questions
    QWidget* viewForItem(KRContainerOutlineView* outline, const QModelIndex& item) override;
    KRRowPainter* painterForItem(KRContainerOutlineView* outline, const QModelIndex& item) override;
    bool shouldCollapseItem(KRContainerOutlineView* outline, const QModelIndex& item) override;
    void selectionDidChange(KRContainerOutlineView* outline) override;
    void itemDidExpand(KRContainerOutlineView* outline, const QModelIndex& item) override;
    void itemDidCollapse(KRContainerOutlineView* outline, const QModelIndex& item) override;
    void selectionDidChange(KRDetailsOutlineView* outline) override;
    void itemWillExpand(KRDetailsOutlineView* outline, const QModelIndex& item) override;
    void itemWillCollapse(KRDetailsOutlineView* outline, const QModelIndex& item) override;
    void itemDidCollapse(KRDetailsOutlineView* outline, const QModelIndex& item) override;
    void itemDidExpand(KRDetailsOutlineView* outline, const QModelIndex& item) override;
    void resetSelectionFlags() override { KRCommonTabController::resetSelectionFlags(); }
    // The base remembers the selection of its own outline; this tab's is the details outline.
    void resetSelection() override;
    QList<KRDetailsNodePtr> selectedDetailsRows() const;
    void selectionContinues() override { KRCommonTabController::selectionContinues(); }

    // Service events.
    void setShareInfo(const ShareInfo& share);
    void newSharesArrived(const QList<ShareInfo>& shares);
    void fileList(const QVariant& monitorId, const QVariant& relPath, const QVariant& token, const QVariant& list);

protected:
    void itemWillBeSelected() override;
    void itemWillBeDeselected() override;
    bool isMine(const ShareInfo& share) const;
    bool isReceived(const ShareInfo& share) const;
    KRShareNode* groupNode(const QString& userId, Qt::CaseSensitivity cs) const;
    // Marks the share row as a share of another user's backup once the service can tell whose
    // that backup is: the row then shows its name and size alone, and the details panel, when
    // it shows that share, says whose it is. Answers the mark.
    bool markIfOtherUsers(KRShareNode* row);
    void setUpShareRow(KRShareNode* node, KRShareController* controller, const ShareInfo& share, bool creating);
    void reloadSharesOutline();
    void reloadDetailsOutline();
    void expandWithChildren(const KRNode* node);
    void runSharingPanel(bool newShare, bool viaLocal, const std::optional<ShareInfo>& share);
    KRDetailsNodePtr detailsNodeAt(const QModelIndex& item) const;

    KRContainerController* m_shareOVController = nullptr;
    KRDetailsController* m_shareDetailsOVController = nullptr;
    KRShareNodePtr m_shareRootNode;
    QMap<QString, QVariantList> m_sharesByUser;
    AddressBook* m_theAddressBook;
    std::unique_ptr<KRShareRecipientNames> m_recipientNames;
    bool m_needReloadingRootFiles = true;
    bool m_doNotRemoveDetailRootFiles = false;

    KRNodeTreeModel* m_sharesModel = nullptr;
    Panels m_panels;
};
