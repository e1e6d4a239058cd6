#pragma once

#include "client/controls/KREmailValidator.h"
#include "client/sharing/KRSharingNode.h"
#include "core/records/ApplianceInfo.h"
#include "core/records/ClientInfo.h"
#include "core/records/KRWebUserInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/UserInfo.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

class AddressBook;
class KREditTableView;
class KRWebRecipientsModel;
class QButtonGroup;
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The window in which the user makes a share or changes who receives one, via the web
// (e-mail recipients) or via the local network (computers and their users). It checks
// what was entered and leaves the share to post and its parent share id for the caller;
// it calls nothing of the service. Runs application-modal (or as a sheet); ends with 1
// when the user shared, 0 otherwise. Main thread only.
class KRSharingPanelController : public QObject {
    Q_OBJECT
public:
    // Permission masks the write check box gives, before the full-size-image option.
    static constexpr qint32 kWriteMask = 0xc009f;
    static constexpr qint32 kReadOnlyMask = 0x40098;
    static constexpr int kMaxShareNameLength = 255;
    // Keys of a web recipient row.
    static inline const QString kWebEmail = QStringLiteral("webEmail");
    static inline const QString kWebName = QStringLiteral("webName");
    static inline const QString kWebChecked = QStringLiteral("webChecked");

    // A new panel, owned by the caller; its names come from that address book (the
    // user's own when none is given).
    static KRSharingPanelController* controller(QObject* parent = nullptr, AddressBook* addressBook = nullptr);
    ~KRSharingPanelController() override;

    void setShares(const QVariantList& shares) { m_allShares = shares; }
    void setMonitors(const QVariantList& monitors) { m_allMonitors = monitors; }
    void setLocalUsers(const QVariantList& users) { m_allUsers = users; }
    void setClients(const QVariantList& clients) { m_allClients = clients; }
    void setLocalUser(const UserInfo& user) { m_localUser = user; }
    void setLocalClient(const ClientInfo& client) { m_localClient = client; }
    void setWebUser(const std::optional<KRWebUserInfo>& webUser) { m_webUser = webUser; }
    void setShare(const std::optional<ShareInfo>& share) { m_share = share; }
    void setItemPath(const QString& itemPath) { m_itemPath = itemPath; }
    void setSelectedShare(const std::optional<ShareInfo>& share) { m_selectedShare = share; }
    void setParentShareId(const QString& shareId) { m_parentShareId = shareId; }
    void setEditedEmail(const QString& email) { m_editedEmail = email; }
    void setApplianceInfo(const std::optional<ApplianceInfo>& info) { m_applianceInfo = info; }
    const std::optional<ShareInfo>& getShare() const { return m_share; }
    const std::optional<ShareInfo>& getSelectedShare() const { return m_selectedShare; }
    QString getItemPath() const { return m_itemPath; }
    QString getParentShareId() const { return m_parentShareId; }
    QString getEditedEmail() const { return m_editedEmail; }

    // 1 when the user shared (getShare and getParentShareId are then ready), 0 when
    // cancelled or refused before the window opened.
    int runModalForNewShare(bool newShare, bool localShare, const std::optional<ShareInfo>& share);
    // Prepares the panel and shows it as a sheet of the window; didEnd gets the end code.
    void beginSheetModalForWindow(QWidget* window, std::function<void(int)> didEnd);

    void onShare();
    void onCancel();
    void onBrowse();
    void onAddAddress();
    void onAddEmail();
    void onHelpLink();
    void onTableViewClicked(int row, int column);
    void onOutlineViewClicked(const KRSharingNodePtr& node);

    // The web table's data and editing steps.
    int numberOfRows() const { return int(m_workingWebUsers.size()); }
    void setObjectValue(const QString& text, int row);
    void controlTextDidBeginEditing(const QString& text);
    bool controlTextShouldEndEditing(const QString& text);
    void beginEditWebAddress(int row);
    void endEditWebAddress() {}

    // Internal steps.
    void prepare();
    void prepareForLocalShare();
    void prepareForWebShare();
    // The name of the folder chosen with Browse, unless the user typed one of their own.
    void fillShareName(const QString& name);
    bool check();
    bool checkLocalShare(QStringList* clients, QStringList* users);
    bool checkWebShare(QStringList* emails);
    bool enteredEmailAlreadyExists(const QString& email, int skipRow) const;
    void onClickedLocalNetwork(const KRSharingNodePtr& node);
    void onClickedClient(const KRSharingNodePtr& node);
    void onClickedUser(const KRSharingNodePtr& node);
    QString getLocalShareIdForMonitorId(const QString& monitorId) const;
    void delayEdit(int row);
    bool isOkEditedEmailAddress();
    void updateShareName(const QString& name, const QString& relpath);
    QString getNameFromEmail(const QString& email) const;
    QString getNameFromEmail(const QString& email, const QString& group) const;
    void resizeWindowFrameIfNeeded();

    // The mask the two check boxes give.
    static qint32 permissionMask(bool write, bool fullSizeImages);
    // A typed share name as it is stored: past 255 characters, cut one decoded character at
    // a time until its Windows-legal form has at most 255.
    static QString storedShareName(const QString& typed);

    // Tests.
    QDialog* window() const { return m_window; }
    KREditTableView* webTable() const { return m_webRecipientsTableView; }
    QTreeWidget* localTree() const { return m_localRecipientsOutlineView; }
    const QList<QVariantMap>& workingWebUsers() const { return m_workingWebUsers; }
    KRSharingNodePtr rootNode() const { return m_rootNode; }
    QString folderText() const;
    QLineEdit* shareNameField() const { return m_shareNameTextField; }
    QTextEdit* messageField() const { return m_messageTextField; }
    QCheckBox* permissionCell(int tag) const;
    // Runs in place of the open-folder sheet: answers the chosen share and the path inside it,
    // or nothing when cancelled.
    void setFolderChooser(std::function<std::optional<std::pair<ShareInfo, QString>>()> chooser)
    {
        m_folderChooser = std::move(chooser);
    }

private:
    KRSharingPanelController(QObject* parent, AddressBook* addressBook);
    void buildWindow();
    void reloadWebTable();
    void reloadLocalTree();
    void refreshLocalTreeChecks();
    void fillTreeItem(QTreeWidgetItem* item, const KRSharingNodePtr& node);
    QVariantMap newRow(const QString& email, const QString& name) const;
    void alert(const QString& message, const QString& iconName, bool asSheet);
    int askRetry(const QString& message);
    int runWindow();
    void endWith(int code);
    // The open-folder sheet over the panel: the chosen share and the path inside it.
    std::optional<std::pair<ShareInfo, QString>> chooseFolder();

    AddressBook* m_addressBook;
    QLineEdit* m_shareNameTextField = nullptr;
    QLabel* m_folderTextField = nullptr;
    QPushButton* m_browseButton = nullptr;
    QButtonGroup* m_allowRecipientsMatrix = nullptr;
    QTextEdit* m_messageTextField = nullptr;
    QPushButton* m_addEmailButton = nullptr;
    QPushButton* m_addAddressButton = nullptr;
    KREditTableView* m_webRecipientsTableView = nullptr;
    KRWebRecipientsModel* m_webModel = nullptr;
    QTreeWidget* m_localRecipientsOutlineView = nullptr;
    QLabel* m_shareViaTextField = nullptr;
    QPointer<QDialog> m_window;
    QLabel* m_fullSizeImagesText = nullptr;
    QLabel* m_messageField = nullptr;
    QLabel* m_allowRecipientsText = nullptr;
    QPushButton* m_helpLink = nullptr;
    QVariantList m_allShares;
    QVariantList m_allMonitors;
    QVariantList m_allUsers;
    QVariantList m_allClients;
    UserInfo m_localUser;
    ClientInfo m_localClient;
    std::optional<ShareInfo> m_share;
    std::optional<ShareInfo> m_selectedShare;
    std::optional<KRWebUserInfo> m_webUser;
    bool m_newShare = true;
    bool m_localShare = false;
    bool m_mouseClickedInWebList = false;
    QList<QVariantMap> m_workingWebUsers;
    KRSharingNodePtr m_rootNode;
    KREmailValidator m_emailValidator;
    QString m_parentShareId;
    QString m_itemPath;
    QString m_editedEmail;
    std::optional<ApplianceInfo> m_applianceInfo;
    QString m_folderText;
    QString m_filledShareName; // what the panel last put into the name field
    std::function<void(int)> m_sheetDidEnd;
    std::function<std::optional<std::pair<ShareInfo, QString>>()> m_folderChooser;
};
