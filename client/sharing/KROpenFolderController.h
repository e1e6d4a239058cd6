#pragma once

#include "client/sharing/KROpenFolderNode.h"
#include "client/views/KROtherUsersBackups.h"
#include "core/records/UserInfo.h"
#include "platform/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <optional>

class QDialog;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The sheet in which the sharing panel's Browse picks the folder to share: the user's own
// backups and the local shares of other users, each opened level by level with listings
// asked of the service ("Kavro.getFileList") and answered in process as
// "KavroClient.fileList". OK gives a copy of the chosen share whose relative path is the
// chosen folder, and that folder's path inside the share (code 1); Cancel gives code 0.
// Main thread only.
class KROpenFolderController : public QObject {
    Q_OBJECT
public:
    static KROpenFolderController* controller(QObject* parent = nullptr);
    ~KROpenFolderController() override;

    void setShares(const QVariantList& shares) { m_allShares = shares; }
    void setLocalUser(const UserInfo& user) { m_localUser = user; }
    int runModal();
    int runSheetModalForWindow(QWidget* window);
    void onOk();
    void onCancel();
    const std::optional<ShareInfo>& getSelectedShare() const { return m_selectedShare; }
    QString getRelPathToSelectedShare() const { return m_relPathToSelectedShare; }
    void setSelectedShare(const std::optional<ShareInfo>& share) { m_selectedShare = share; }
    void setRelPathToSelectedShare(const QString& path) { m_relPathToSelectedShare = path; }

    // Builds the tree from the shares and starts listening for listings.
    void prepare();
    void outlineViewItemDidExpand(const KROpenFolderNodePtr& node);
    void fileList(const NotificationCenter::Notification& notification);
    void updateOneNode(const KROpenFolderNodePtr& shareNode, const QString& monitorId, const QString& relPath,
                       const QVariantList& fileItems);
    bool check();

    // Tests: whose backups the sheet leaves out as another user's (the client's user's).
    void setOtherUsersBackups(const KROtherUsersBackups& otherUsers) { m_otherUsersBackups = otherUsers; }
    // Tests: where listings are asked for (the service access point when not set), and the view.
    void setFileListRequester(std::function<void(const QString& shareId, const QString& folderId)> requester)
    {
        m_fileListRequester = std::move(requester);
    }
    QTreeWidget* folderList() const { return m_folderList; }
    QDialog* window() const { return m_window; }
    KROpenFolderNodePtr rootNode() const { return m_rootNode; }
    KROpenFolderNodePtr nodeOfItem(QTreeWidgetItem* item) const;

private:
    explicit KROpenFolderController(QObject* parent);
    void buildWindow();
    void reload();
    void fillItem(QTreeWidgetItem* item, const KROpenFolderNodePtr& node, const QSet<QString>& expanded);
    int run(QWidget* sheetParent);

    QTreeWidget* m_folderList = nullptr;
    QPointer<QDialog> m_window;
    KROpenFolderNodePtr m_rootNode;
    KROpenFolderNodePtr m_localBackupsNode;
    KROpenFolderNodePtr m_localSharesNode;
    QVariantList m_allShares;
    std::optional<ShareInfo> m_selectedShare;
    QString m_relPathToSelectedShare;
    UserInfo m_localUser;
    bool m_runningAsSheet = false;
    bool m_reloading = false;
    std::optional<NotificationCenter::Token> m_fileListObservation;
    std::function<void(const QString&, const QString&)> m_fileListRequester;
    KROtherUsersBackups m_otherUsersBackups;
};
