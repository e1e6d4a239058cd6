#pragma once

// The Backup and Restore tab (tag 2 of the main window): every backed-up folder of the
// appliance created by a local user, grouped under one heading per user and computer,
// with its state and progress; the details panel of the selected backup's folders, files
// and versions, from which the user restores; and the Tasks menu that adds, removes and
// excludes backups and carries the common browser's restore actions. One instance per
// process. Main thread only.

#include "client/shell/KRFinderRequestTargets.h"
#include "client/views/KRCommonTabController.h"
#include "client/views/KRFoldersPanelRows.h"

#include <QMenu>
#include <QPointer>

class QLabel;
class QMenu;
class QToolButton;
class KRBackupController;
class KRContainerController;
class KRDetailsController;
class KRHeaderContainerView;

class KRBackupTabController : public KRCommonTabController,
                              public KRBackupFoldersConfirmer,
                              public KRBackupTabRequests {
    Q_OBJECT
public:
    // The Tasks-menu tags of the backup actions (the common ones are the base's).
    enum BackupTag { TagNewBackup = 2, TagRecommendedBackup = 3, TagRemoveBackup = 4, TagExcludeFolders = 5 };

    static KRBackupTabController* getInstance();
    // A tab of its own (tests); the shared one is made by getInstance.
    explicit KRBackupTabController(QObject* parent = nullptr);
    ~KRBackupTabController() override;

    // The tab's page, made once: the window description of the tab.
    QWidget* page(QWidget* parent = nullptr);
    QWidget* tabPage(QWidget* parent) override { return page(parent); }
    void awakeFromNib();
    bool isAwake() const override { return m_isAwake; }

    KRGroupingOutlineView* getFoldersOutlineView() const override { return m_sharesOutlineView; }
    KRDetailsOutlineView* getDetailsOutlineView() const override { return m_detailsOutlineView; }
    KRNodePtr getRootNode() const override { return m_rootNodeBckFolders; }
    int selectedPanel() const override;
    // The file manager's "View" of a backed-up folder.
    void handleContextualMenuViewFolder(const QString& folder, const QString& shareId,
                                        const QString& subscriptionId) override
    {
        KRCommonTabController::handleContextualMenuViewFolder(folder, shareId, subscriptionId);
    }

    // --- rows of the folders panel
    KRShareInfoViewNodePtr createCreatedByNodeForFoldersPanel(const UserInfo& user, const ClientInfo& client) override;
    KRShareInfoViewNodePtr createFolderNodeForFoldersPanel(const ShareInfo& share, const UserInfo& user,
                                                           const ClientInfo& client) override;
    void modifyFolderNodeForFoldersPanel(KRShareInfoViewNode* node, const ShareInfo& share, const UserInfo& user,
                                         const ClientInfo& client) override;
    void refreshFolderNode(const ShareInfo& share) override;
    void updateFolderNodeUsingSubscriptionInfo(const SubscriptionInfo& subscription) override;
    void removeFolderNodeUsingSubscriptionInfo(const SubscriptionInfo& subscription) override;

    // --- refresh
    void refreshBackupTab();
    void refreshSubscriptionInfos();
    void refreshShares();
    void refreshUsersPanel();
    void refreshFoldersOutlineView();
    void replaceShareInfo(const ShareInfo& share);
    void removeShareInfo(const ShareInfo& share);

    // --- Tasks menu and backup actions
    QList<QAction*> buildTasksMenuItems(const std::optional<ShareInfo>& share, const std::optional<UserInfo>& user,
                                        bool withShortcuts, QObject* parent) override;
    void refreshTasksMenuForFolderNode(KRShareInfoViewNode* node);
    void refreshTasksMenuForDetailsNode(const KRDetailsNodePtr& node);
    bool validateMenuItem(QAction* item);
    // The items that act on the chosen backup or its items: none is offered for another
    // user's backup of this computer.
    static bool actsOnChosenBackup(int tag);
    bool validateMenuItemRemoveBackup(KRShareMenuItem* item);
    bool validateMenuItemExcludeFolders(KRShareMenuItem* item);
    bool validateMenuItemShare(KRShareMenuItem* item);
    void onBckFolderMenuAction(QAction* item);
    void onPopupButtonClick(KRShareMenuItem* item);
    void handleNewBackup(bool recommended = false);
    void confirmBackupForFolders(const QStringList& folders) override;
    bool checkFolder(const QString& path);
    void handleRemoveBackup(const std::optional<ShareInfo>& share);
    void handleExcludeFolders(const std::optional<ShareInfo>& share);
    static QStringList itemsFromStringArray(const QStringList& a, const QStringList& whichDoNotExistIn);

    // --- details panel and progress
    void refreshDetailsPanel(const QString& relativePath);
    void refreshProgressTransformationInfo();
    void uploadProgressForFolder(const KRFolderTransferInformation& record) override;
    void downloadProgressForFolder(const KRFolderTransferInformation& record) override;
    static double progressPercentage(const KRFolderTransferInformation& record);

    // --- the folders outline, through m_ctrlBckFolders: backup rows are their controllers'
    // views, user headings are painted by their controllers' views
    QWidget* viewForItem(KRContainerOutlineView* outline, const QModelIndex& item) override;
    KRRowPainter* painterForItem(KRContainerOutlineView* outline, const QModelIndex& item) override;
    void selectionDidChange(KRContainerOutlineView* outline) override;
    void itemWillExpand(KRContainerOutlineView* outline, const QModelIndex& item) override;
    void itemDidExpand(KRContainerOutlineView* outline, const QModelIndex& item) override;
    void itemDidCollapse(KRContainerOutlineView* outline, const QModelIndex& item) override;
    bool shouldCollapseItem(KRContainerOutlineView* outline, const QModelIndex& item) override;
    // --- the details outline, through m_ctrlBckDetails
    void selectionDidChange(KRDetailsOutlineView* outline) override;
    void itemWillExpand(KRDetailsOutlineView* outline, const QModelIndex& item) override;
    void itemDidExpand(KRDetailsOutlineView* outline, const QModelIndex& item) override;
    void itemWillCollapse(KRDetailsOutlineView* outline, const QModelIndex& item) override;
    void itemDidCollapse(KRDetailsOutlineView* outline, const QModelIndex& item) override;
    QMenu* refreshTasksMenu() override;
    KRContainerController* foldersController() const { return m_ctrlBckFolders; }
    KRDetailsController* detailsController() const { return m_ctrlBckDetails; }
    void folderSelectionDidChange();
    void doActionInBckFolders();
    void doDoubleActionInBckFolders();
    void doActionInBckDetails();
    void doDoubleActionInBckDetails();

    // Service events.
    void setShareInfo(const ShareInfo& share);
    void newSharesArrived(const QList<ShareInfo>& shares);
    void fileList(const QVariant& monitorId, const QVariant& relPath, const QVariant& token, const QVariant& list);

protected:
    void itemWillBeSelected() override;
    void itemWillBeDeselected() override;
    bool isMine(const ShareInfo& share) const;
    void setUpFolderRow(KRBackupNode* node, const ShareInfo& share, const UserInfo& user, const ClientInfo& client,
                        bool creating);
    KRBackupNode* folderNodeFor(const QString& userId, const QString& shareId) const;
    // Marks the backup row as another user's once the service can tell whose it is: the
    // folder record of a backup just made comes after its row and its subscription. The row
    // then shows its name and size alone, and the details panel, when it shows that backup,
    // says whose it is. Answers the mark.
    bool markIfOtherUsers(KRBackupNode* node);
    // Lays a backup row's lines out for the folders outline's width.
    void fitFolderRow(KRBackupController* folder);
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::shared_ptr<KRBackupNode> m_rootNodeBckFolders;
    KRContainerController* m_ctrlBckFolders = nullptr;
    KRDetailsController* m_ctrlBckDetails = nullptr;
    KRNodeTreeModel* m_foldersModel = nullptr;
    std::optional<KRFoldersPanelRows> m_foldersRows;
    QStringList m_sharesMonitorId;
    QList<std::pair<QString, QString>> m_dictLocalShares; // creator id to its computer id, in order
    bool m_needReloadingRootFiles = false;
    bool m_doNotRemoveDetailRootFiles = false;
};
