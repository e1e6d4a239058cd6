#pragma once

// The common two-panel browser of the Backup and Restore and Sharing tabs: caches of the
// appliance records the tab shows, kept current by service events; the folders panel of
// shares grouped under one heading per creating user; the details panel of the selected
// share's folders, files and versions merged from folder listings; the rules of multiple
// selection; the folder walk; folder transfer progress; and the Tasks-menu actions on the
// selection with the rights that enable them (restore, save as, versions, undelete,
// purge, open, reveal, cancel restore, force synchronisation). Each tab is a subclass
// that owns the folders tree and the window. The panels are the views' outlines: the tab
// hears of them through their controllers (KRContainerController, KRDetailsController),
// whose delegate it is. Main thread only.

#include "client/shell/KRBaseTabController.h"
#include "client/views/KRBackupNode.h"
#include "client/views/KRContainerControllerDelegate.h"
#include "client/views/KRDetailsControllerDelegate.h"
#include "client/views/KRDetailsNode.h"
#include "client/views/KRDetailsOutlineView.h"
#include "client/views/KRGroupingOutlineView.h"
#include "client/views/KRNodeTreeModel.h"
#include "client/views/KROtherUsersBackups.h"
#include "client/views/KRShareMenuItem.h"
#include "client/views/KRShareRowOwner.h"
#include "core/records/KRFolderTransferInformation.h"
#include "core/records/KRKavroConfiguration.h"
#include "core/records/KRWebUserInfo.h"
#include "core/records/MonitorInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <QAction>
#include <QHash>
#include <QPointer>
#include <QVariantMap>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QSplitter;
class QToolButton;
class KRHeaderContainerView;
class KRListingNotice;
class KRBrowserService;
class KRBrowserDialogs;

class KRCommonTabController : public KRBaseTabController,
                              public KRContainerControllerDelegate,
                              public KRDetailsControllerDelegate,
                              public KRShareRowOwner {
    Q_OBJECT
public:
    // The common Tasks-menu tags.
    enum Tag {
        TagSaveAs = 6, TagVersionSaveAs = 7, TagUndelete = 8, TagVersionRestore = 9, TagComputerRestore = 10,
        TagCancelRestore = 11, TagOpen = 12, TagOpenInFinder = 13, TagRevealInFinder = 14, TagShareViaWeb = 15,
        TagShareViaLocal = 16, TagVersionHistory = 17, TagPurge = 18, TagPurgeDeletedFilesFromFolder = 19,
        TagPurgeVersions = 20, TagPurgeDeletedFolder = 21, TagPurgeOldVersions = 22, TagPurgeDeletedFile = 23,
    };
    // Counts of the Tasks-menu selection (_multipleSelectionMark).
    enum Mark { Files, Folders, DeletedFiles, DeletedFolders, VersionRows, ExpandedFiles, ExpandedFolders };

    explicit KRCommonTabController(QObject* parent = nullptr);
    ~KRCommonTabController() override;

    // --- hooks of the tabs
    virtual KRGroupingOutlineView* getFoldersOutlineView() const { return nullptr; }
    virtual KRDetailsOutlineView* getDetailsOutlineView() const { return nullptr; }
    virtual KRNodePtr getRootNode() const { return nullptr; }
    virtual bool isAwake() const { return false; }
    // 1 folders panel, 2 details panel, 0 neither.
    virtual int selectedPanel() const { return 0; }
    virtual KRShareInfoViewNodePtr createCreatedByNodeForFoldersPanel(const UserInfo& user, const ClientInfo& client);
    virtual KRShareInfoViewNodePtr createFolderNodeForFoldersPanel(const ShareInfo& share, const UserInfo& user,
                                                                   const ClientInfo& client);
    virtual void modifyFolderNodeForFoldersPanel(KRShareInfoViewNode* node, const ShareInfo& share,
                                                 const UserInfo& user, const ClientInfo& client);
    virtual void updateFolderNodeUsingSubscriptionInfo(const SubscriptionInfo& subscription);
    virtual void removeFolderNodeUsingSubscriptionInfo(const SubscriptionInfo& subscription);
    virtual void refreshFolderNode(const ShareInfo& share);
    virtual void uploadProgressForFolder(const KRFolderTransferInformation& record);
    virtual void downloadProgressForFolder(const KRFolderTransferInformation& record);

    // --- accessors
    KRShareInfoViewNodePtr currentShareNode() const { return m_currentShareNode; }
    void setCurrentShareNode(KRShareInfoViewNodePtr node) { m_currentShareNode = std::move(node); }
    KRDetailsNodePtr getSelectedDetailsNode() const { return m_selectedDetailsNode; }
    void setSelectedDetailsNode(KRDetailsNodePtr node) { m_selectedDetailsNode = std::move(node); }
    QList<KRDetailsNodePtr> getSelectedDetailsNodes() const { return m_selectedDetailsNodes; }
    void setSelectedDetailsNodes(const QList<KRDetailsNodePtr>& nodes) { m_selectedDetailsNodes = nodes; }
    QString lastSelectedRelativePath() const { return m_lastSelectedRelativePath; }
    void setLastSelectedRelativePath(const QString& path) { m_lastSelectedRelativePath = path; }
    QString lastSelectedShareId() const { return m_lastSelectedShareId; }
    void setLastSelectedShareId(const QString& id) { m_lastSelectedShareId = id; }
    void setRelativePath(const QString& path) { m_relativePath = path; }
    QString relativePath() const { return m_relativePath; }
    void setColumnSortString(const QString& sort) { m_columnSortString = sort; }
    QString columnSortString() const { return m_columnSortString; }
    KRDetailsNodePtr detailsRootNode() const { return m_detailsRootNode; }
    // What the sharing panel is given for a new share of one of the tab's folders.
    struct SharingRecords {
        QVariantList shares, monitors, localUsers, clients;
        std::optional<UserInfo> presentUser;
        std::optional<ClientInfo> presentClient;
        std::optional<KRWebUserInfo> webUser;
    };
    SharingRecords sharingRecords() const
    {
        return {m_allShares, m_monitors, m_localUsers, m_allClients, m_presentUser, m_presentClient, m_webUser};
    }
    const std::array<int, 7>& multipleSelectionMark() const { return m_multipleSelectionMark; }

    // --- folders panel (shares under their creators' headings)
    void addOrModifyNodeToFoldersPanel(const ShareInfo& share, const KRNodePtr& root, KRGroupingOutlineView* folderOV);
    void removeNodeFromFoldersPanel(const ShareInfo& share, const KRNodePtr& root, KRGroupingOutlineView* folderOV,
                                    KRDetailsOutlineView* detailsOV);
    void resizeShareOutlineView() override;
    bool isCreatedByNodeSelected() const;
    bool isPresentUser(const std::optional<UserInfo>& user) const;
    void expandGroupOfUserNode(KRShareInfoViewNode* node);
    // The folders panel's width until the user moves the divider.
    static constexpr int kFoldersPanelWidth = 240;
    // The split view's divider keeps each panel at least 200 points wide.
    static double constrainSplitPosition(double proposed, double width, double dividerThickness);

    // --- details panel
    void addFileListToDetailsPanel(KRGroupingOutlineView* foldersOV, KRDetailsOutlineView* detailsOV);
    KRDetailsNodePtr createNodeFromItemInfo(ItemInfo item, const ShareInfo& share);
    void fixDeleteUndelete(KRDetailsNode* folder, KRDetailsNode* child, const QString& shareRelPath);
    void setRPNodeImage(KRDetailsNode* node, const ItemInfo& item);
    void deleteNodeVersions(const QString& path, KRDetailsOutlineView* detailsOV);
    void selectDetailNodesIfNecessary(const QList<KRDetailsNodePtr>& madeNodes);
    void expandDetailPanelPathIfNecessary();
    void setSortedColumn(KRDetailsOutlineView* outline, int column, bool ascending);
    // The details panel sorts by the clicked column, the same one again turns the order round.
    bool didClickTableColumn(KRDetailsOutlineView* outline, const QString& identifier) override;
    bool isVersionNodeSelected() const;

    // --- selection
    // The rules of multiple selection in the details panel.
    bool shouldSelectItem(KRDetailsOutlineView* outline, const QModelIndex& item) override;
    using KRContainerControllerDelegate::shouldSelectItem;
    void selectionContinues() override { m_selectionContinues = true; }
    void resetSelectionFlags() override;
    void resetSelection() override;
    QList<KRDetailsNodePtr> selectedItemsFromOutlineView(KRDetailsOutlineView* outline) const;
    QList<int> indexOfSelectedItemsFromOutlineView(KRDetailsOutlineView* outline) const;
    bool checkSelectedItems(const QList<KRDetailsNodePtr>& nodes) const;
    void deselectItemsFromOutlineView(KRDetailsOutlineView* outline);
    void preserveLastSelectedItems();
    void expandToPreviousSelectedItem();

    // --- folder walk (Finder "view folder" requests and the remembered path)
    void handleContextualMenuViewFolder(const QString& localPath, const QString& shareId, const QString& subscriptionId);
    void selectSubFolderInDetailsView(const QString& localPath, const QString& shareId, const QString& subscriptionId,
                                      bool expand);
    void selectSubFolderInDetailsViewWithRelPath(const QString& relPath, const QString& shareId, bool expand);
    // A share's row in the folders panel below its creator's heading (expanded and chosen when
    // expand), or null when either is not shown.
    KRNodePtr shareRowInFoldersPanel(const ShareInfo& share, bool expand);

    // --- transfer bookkeeping
    void constructFolderTransferDict(const QVariantList& records);
    void setFolderTransfer(const KRFolderTransferInformation& record);
    void removeFolderTransfer(const KRFolderTransferInformation& record);
    QList<KRFolderTransferInformation> folderTransferListForMonitorId(const QString& monitorId) const;
    std::optional<KRFolderTransferInformation> folderUploadInfoForMonitorId(const QString& monitorId) const;
    std::optional<KRFolderTransferInformation> folderDownloadInfoForMonitorId(const QString& monitorId) const;

    // --- Tasks menu: items, counts, rights and validators
    // One item of a tab's Tasks menu; a null key is a separator.
    struct TasksMenuEntry {
        int tag;
        const char* key;
        const char* shortcut;
    };
    // The items of the entries, their texts translated in the tab's context; the Purge item
    // gets its submenu. Each item, the submenu's included, is enabled by validate and runs act.
    QList<QAction*> makeTasksMenuItems(const char* context, const QList<TasksMenuEntry>& entries,
                                       const std::optional<ShareInfo>& share, const std::optional<UserInfo>& user,
                                       bool withShortcuts, QObject* parent,
                                       const std::function<bool(QAction*)>& validate,
                                       const std::function<void(QAction*)>& act);
    // The tab's Tasks-menu items for the share and user (the tab's own entries).
    virtual QList<QAction*> buildTasksMenuItems(const std::optional<ShareInfo>& share,
                                                const std::optional<UserInfo>& user, bool withShortcuts,
                                                QObject* parent);
    // Fills the Tasks menu, while the tab is shown, and, the first time, the action button's
    // menu; later calls refresh both.
    void addTasksMenu();
    // The Tasks menu while the tab is shown, else null.
    QMenu* tasksMenu() const;
    QMenu* actionMenu() const { return m_actionMenu; }
    void menuNeedsUpdate(QMenu* menu);
    virtual KRShareMenuItem* createTasksMenuItem(const std::optional<ShareInfo>& share,
                                                 const std::optional<UserInfo>& user, int tag, const QString& title,
                                                 QObject* parent);
    void refreshTaskMenuItems(QMenu* menu, const std::optional<ShareInfo>& share, const std::optional<UserInfo>& user);
    QList<QAction*> buildPurgeMenuItems(const std::optional<ShareInfo>& share, const std::optional<UserInfo>& user,
                                        bool withShortcuts, QObject* parent);
    bool currentNodeHasRestoreRights() const;
    bool currentNodeHasUndeleteRights() const;
    bool currentNodeHasPurgeRights() const;
    bool validateMenuItemComputerRestore(KRShareMenuItem* item);
    bool validateMenuItemSaveAs(KRShareMenuItem* item);
    bool validateMenuItemVersionSaveAs(KRShareMenuItem* item);
    bool validateMenuItemOpen(KRShareMenuItem* item);
    bool validateMenuItemOpenInFinder(KRShareMenuItem* item);
    bool validateMenuItemRevealInFinder(KRShareMenuItem* item);
    bool validateMenuItemVersionHistory(KRShareMenuItem* item);
    bool validateMenuItemVersionRestore(KRShareMenuItem* item);
    bool validateMenuItemUndelete(KRShareMenuItem* item);
    bool validateMenuItemPurge(KRShareMenuItem* item);
    bool validateMenuItemPurgeDeletedFilesFromFolder(KRShareMenuItem* item);
    bool validateMenuItemPurgeVersions(KRShareMenuItem* item);
    // The folder or backup the purge items act on (its name in *name): a backup chosen in the
    // folders panel or one folder in the details panel, a deleted one only when deletedFoldersToo.
    bool purgeMenuTarget(bool deletedFoldersToo, QString* name);
    bool validateMenuItemPurgeDeletedFolder(KRShareMenuItem* item);
    bool validateMenuItemPurgeOldVersions(KRShareMenuItem* item);
    bool validateMenuItemPurgeDeletedFile(KRShareMenuItem* item);
    bool validateMenuItemCancelRestore(KRShareMenuItem* item);

    // --- handlers
    void handleSaveAs(const std::optional<ShareInfo>& share, const QString& folder);
    void saveAsMultipleSelectionNodes(const QList<KRDetailsNodePtr>& nodes, const QString& target, int conflictType);
    int confirmSaveAsConflictType(int type, const QString& item, const QString& location);
    // Whether the user lets a revert replace the file's changes that are not backed up.
    bool confirmRevertOverChanges(const QString& item, const QString& location);
    void saveAsSelectedItemFile(const ShareInfo& share, const std::optional<ItemInfo>& item, const QString& folder,
                                const QString& fileName);
    void saveAsSelectedItemFolder(const ShareInfo& share, const std::optional<ItemInfo>& item, const QString& folder);
    void handleVersionSaveAs();
    void handleVersionRestore();
    void handleUndelete();
    void handlePurgeDeletedFilesFromFolder(const std::optional<ShareInfo>& share);
    void handlePurgeVersions(const std::optional<ShareInfo>& share);
    void handlePurgeFileVersions(const std::optional<ShareInfo>& share);
    void handlePurgeDeletedFolder();
    void handlePurgeDeletedFile();
    void handleOpen();
    void handleVersionHistory(const std::optional<ShareInfo>& share);
    void handleOpenInFinder(const std::optional<ShareInfo>& share, const QString& subscriptionId);
    void handleRevealInFinder(const std::optional<ShareInfo>& share, const QString& subscriptionId);
    void handleCancelRestore(const std::optional<ShareInfo>& share);
    void handleForceSynchronization();
    static bool isDotFile(const QString& name);

    // Service events.
    void setSubscriptionInfo(const SubscriptionInfo& subscription);
    void clientCreated(const ClientInfo& client);
    void localUserCreated(const UserInfo& user);
    void remoteUserCreated(const UserInfo& user);
    void monitorAvailable(const MonitorInfo& monitor);
    void monitorDeleted(const QVariant& monitorId);
    void serviceDidConnectToDromo(const KRKavroConfiguration& configuration);
    void refreshUploadProgressForFolder(const KRFolderTransferInformation& record);
    void refreshDownloadProgressForFolder(const KRFolderTransferInformation& record);

protected:
    // "Talking to the appliance…" while requests are outstanding.
    void updateCommStatus() override;
    // The details panel's listings. The appliance pushes each listing asked for on its own
    // time: once none has come for kListingWaitSeconds the communication status is cleared
    // and the panel says that the appliance did not answer, with a button that asks for the
    // last listing again. A listing that comes later is still merged.
    static constexpr double kListingWaitSeconds = 60;
    // Asks for the folder's listing (the share's root for an empty folder) and waits for it.
    // A hidden tab's requests end with its scope (KRBaseTabController::hide).
    void requestFileList(const QString& shareId, const QString& folder);
    // From the hold to the send, listings asked for are only noted, each once, and then asked
    // for once each: a tab being shown chooses its row more than once on its way back to it.
    void holdListingRequests();
    void sendHeldListingRequests();
    // A listing event was handled, merged into the panel or not.
    void fileListAnswered(bool merged);
    void hideListingNotice();
    // Whether the share is another user's backup of this computer, or a share of one (see
    // KROtherUsersBackups); the tabs mark its rows so (KRShareInfoViewNode).
    bool isOtherUsersBackup(const ShareInfo& share);
    // The folders panel's chosen row, or the share the tab shows, is marked so: the row asks
    // for no listing and offers no command that acts on it.
    bool choosesOtherUsersBackup() const;
    // The details panel says whose the share is, in place of its listing.
    void showOtherUsersNotice(const ShareInfo& share);

    // The tabs' selectedPanel: which outline is the focus widget of its window. That stays while
    // a dialog the tab opened is in front and until the window is active again, when no widget
    // has the application's focus.
    // While the focus is outside the page (the menu bar, the tab bar), the panel of the page
    // that had it last.
    int panelWithWindowFocus() const;
    // The parts one tab's page names differently from the other's.
    struct PageNames {
        QString objectName;
        QString accessibleName;
        QString actionButton;
        QString foldersOutline;
        QString detailsOutline;
    };
    // Makes the tab's page once: the action button and the communication status above the
    // split view of the folders outline, in its header container, and the details outline,
    // each at least 200 wide. Answers false when the page was there already; it then only
    // moves to a new parent.
    bool makePage(QWidget* parent, const PageNames& names);
    // The split's divider where the user left it in an earlier run (kept under the split's
    // autosave name), else the folders panel at kFoldersPanelWidth; a widened window
    // widens the details panel. moved runs after each move of the divider.
    static constexpr int kNameColumnWidth = 150;
    void autosaveSplit(const QString& name, const std::function<void()>& moved);
    // The details outline's columns, and the action button's menu, validated as it shows.
    void setUpDetailsColumns();
    void setUpActionMenu();
    // The Tasks menu, while the tab shows its items there, and the action button's menu for
    // the share and user.
    void refreshTasksMenus(const std::optional<ShareInfo>& share, const std::optional<UserInfo>& user);
    void showTasksItems(const std::optional<ShareInfo>& share, const std::optional<UserInfo>& user);
    // Follows the service's events both tabs take, through the tab's scope.
    void followCommonServiceEvents();

    KRBrowserService* service() const;
    KRBrowserDialogs* dialogs() const;
    std::optional<ShareInfo> currentShare() const;
    bool isOwnShare(const ShareInfo& share) const;
    bool isReader() const;
    // The folders panel's selected row; a tab on other outlines answers from its own.
    virtual KRShareInfoViewNode* foldersPanelItem() const;
    KRDetailsNodePtr selectedDetailsRow() const;
    QString localPathOfShare(const ShareInfo& share) const;
    // Where an item of the share (its path relative to the share) lies under the local
    // folder of the share's subscription.
    QString localPathOfItem(const ShareInfo& share, const QString& relativePath, const QString& root) const;
    void openOrReveal(const std::optional<ShareInfo>& share, const QString& subscriptionId, bool reveal);
    bool removeExisting(const QString& dest);
    QVariantMap restoreFlags(int panel, bool files, bool folders, const ShareInfo& share) const;
    void alert(const QString& title, const QString& message);
    QString presentUserId() const { return m_presentUser ? m_presentUser->getId() : QString(); }
    QString presentClientId() const { return m_presentClient ? m_presentClient->getId() : QString(); }
    KRDetailsNodePtr detailsNodeWithId(const QString& id) const;
    // The details row of an item of the details outline; null for none.
    static KRDetailsNodePtr detailsNodeForItem(const QModelIndex& item);

    // The page and its panels, made by makePage.
    QPointer<QWidget> m_page;
    KRHeaderContainerView* m_leftHeaderContainer = nullptr;
    QToolButton* m_actionButton = nullptr;
    QMenu* m_actionMenu = nullptr;
    QLabel* m_commStatus = nullptr;
    KRGroupingOutlineView* m_sharesOutlineView = nullptr;
    KRDetailsOutlineView* m_detailsOutlineView = nullptr;
    QSplitter* m_sharesDetailsSplit = nullptr;
    KRDetailsNodePtr m_detailsRootNode;
    KRDetailsNodePtr m_selectedDetailsNode;
    QList<KRDetailsNodePtr> m_selectedDetailsNodes;
    KRShareInfoViewNodePtr m_currentShareNode;
    std::optional<ClientInfo> m_presentClient;
    std::optional<UserInfo> m_presentUser;
    std::optional<KRWebUserInfo> m_webUser;
    QVariantList m_clientSubscriptions;
    QVariantList m_allShares;
    QVariantList m_allClients;
    QVariantList m_localUsers;
    QVariantList m_remoteUsers;
    QVariantList m_monitors;
    QVariantList m_localShares;
    QList<ItemInfo> m_files;
    std::optional<QStringList> m_lastExpandedUsers;
    QVariantMap m_dictDeletedItems;
    QString m_relativePath;
    int m_selectedNodeType = -1;
    int m_selectedRowInFoldersPanel = -1;
    int m_lastClickedColumn = -1;
    QString m_columnSortString = QStringLiteral("nameComparison: ascending");
    bool m_bSortAscending = true;
    bool m_isAwake = false;
    QString m_shareIdForViewPath;
    QStringList m_contextualRelPathComponents;
    int m_contextualIndex = 0;
    QList<KRDetailsNodePtr> m_lastSelectedItems;
    QHash<QString, QHash<QString, KRFolderTransferInformation>> m_folderTransferDict;
    QString m_lastSelectedRelativePath;
    QString m_lastSelectedShareId;
    bool m_lastSelectedWasExpanded = false;
    QList<int> m_selectedItemsIndices;
    QList<KRDetailsNodePtr> m_multipleSelectionDetailsNodes;
    QList<KRDetailsNodePtr> m_lastSelectedItemsHelper;
    bool m_fileListIsUpdating = false;
    std::array<int, 7> m_multipleSelectionMark{};
    bool m_displaySaveAsReplaceConfirmation = true;
    bool m_displaySaveAsMergeConfirmation = true;
    QHash<QString, QStringList> m_excludedRelpathsClientCache;
    bool m_selectionInProgress = false;
    bool m_selectionContinues = false;
    KROtherUsersBackups m_otherUsersBackups;

private:
    void listingWaitExpired();
    KRListingNotice* listingNotice();

    ClockTimer m_listingWait{[this] { listingWaitExpired(); }};
    KRListingNotice* m_listingNotice = nullptr;
    std::pair<QString, QString> m_lastListingRequest; // share id, folder
    std::optional<QList<std::pair<QString, QString>>> m_heldListingRequests;
    int m_lastFocusedPanel = 0; // of the two panels, the last to have had the focus (as selectedPanel)
    NotificationCenter::Token m_connectObserver = 0;
    NotificationCenter::Token m_forceSyncObserver = 0;
};
