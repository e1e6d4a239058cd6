/*
 * Runs a dialog that shares a folder with e-mail recipients over the web, or with computers and
 * users of the local network. Either entry point calls prepare, which fills the widgets from
 * m_share, m_newShare and m_localShare, so those must be set first. Web recipients live in
 * m_workingWebUsers, a list of rows ending in a blank one for the next address, and
 * KRWebRecipientsModel reads straight from it. Local recipients live in the KRSharingNode tree
 * under m_rootNode, which the tree widget mirrors. Sharing ends any open address editor, gathers
 * the ticked recipients in check, stores the result in m_share and closes with 1; cancelling
 * closes with 0.
 */
#include "client/sharing/KRSharingPanelController.h"

#include "client/controls/ImageFactory.h"
#include "client/controls/KRAlertPanel.h"
#include "client/controls/KRDialogRun.h"
#include "client/shell/KRLocalizedFormat.h"
#include "client/shell/KRShellHooks.h"
#include "client/shell/KRViewLogController.h"
#include "client/sharing/KRAddressesController.h"
#include "client/sharing/KRContactNames.h"
#include "client/sharing/KREditTableView.h"
#include "client/sharing/KROpenFolderController.h"
#include "core/records/MonitorInfo.h"
#include "core/util/GuidGenerator.h"
#include "core/util/NSCatFileManager.h"
#include "platform/AddressBook.h"
#include "core/util/KRLog.h"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

KR_DEFINE_LOGGER("KRSharingPanelController")

namespace {

QIcon checkImage(bool checked)
{
    return QIcon(QPixmap::fromImage(ImageFactory::getInstance()->imageFromBundle(
        checked ? QStringLiteral("Checked.icns") : QStringLiteral("Unchecked.icns"))));
}

// Tree items keep a raw KRSharingNode pointer under this role. The item does not own the node, so
// m_rootNode has to keep the tree alive for as long as the items exist.
constexpr int kNodeRole = Qt::UserRole + 1;

} // namespace

// The web table over the panel's rows: column 0 the check image, column 1 the name shown
// (the address while it is edited).
class KRWebRecipientsModel : public QAbstractTableModel {
public:
    // The panel is both the data source and the QObject parent, so m_panel stays valid for the
    // model's whole life.
    explicit KRWebRecipientsModel(KRSharingPanelController* panel) : QAbstractTableModel(panel), m_panel(panel) {}
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A table has no child rows, so a valid parent must give 0; otherwise Qt would treat each
        // cell as having a table of its own.
        return parent.isValid() ? 0 : m_panel->numberOfRows();
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_panel->numberOfRows())
            return {};
        const QVariantMap& row = m_panel->workingWebUsers().at(index.row());
        // An empty address marks a row still to be filled in. It gets no check image, although
        // newRow stores it as ticked.
        const QString email = row.value(KRSharingPanelController::kWebEmail).toString();
        if (index.column() == 0 && role == Qt::DecorationRole)
            return email.isEmpty() ? QVariant()
                                   : QVariant(checkImage(row.value(KRSharingPanelController::kWebChecked).toBool()));
        if (index.column() == 0 && role == Qt::AccessibleTextRole)
            return email.isEmpty() ? QString() : email;
        if (index.column() == 1 && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
            return row.value(KRSharingPanelController::kWebName).toString();
        // The editor is given the address while the cell displays the name, so editing a contact
        // never turns its display name into an address.
        if (index.column() == 1 && role == Qt::EditRole)
            return email;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        if (index.column() == KREditTableView::kAddressColumn)
            flags |= Qt::ItemIsEditable;
        return flags;
    }
    // The stored text comes through the panel once the editor has closed.
    bool setData(const QModelIndex&, const QVariant&, int) override { return false; }
    // A full reset is needed when rows are added or removed outside Qt's insert and remove calls.
    // It also drops the view's selection, which is why setObjectValue selects a row again after
    // reloading.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }
    // One row's look changed (its rows stay, so a click under way keeps its item).
    void rowChanged(int row) { emit dataChanged(index(row, 0), index(row, columnCount() - 1)); }

private:
    KRSharingPanelController* m_panel;
};

// Construction has two steps: the constructor stores the address book, then buildWindow creates
// the widgets that the other methods use without testing for null. A null addressBook selects the
// shared one.
KRSharingPanelController* KRSharingPanelController::controller(QObject* parent, AddressBook* addressBook)
{
    auto* panel = new KRSharingPanelController(parent, addressBook ? addressBook : AddressBook::sharedAddressBook());
    panel->buildWindow();
    return panel;
}

KRSharingPanelController::KRSharingPanelController(QObject* parent, AddressBook* addressBook)
    : QObject(parent), m_addressBook(addressBook)
{
    // Resources linked in from a static library are not registered unless this runs. The argument
    // has to match the resource file's base name.
    Q_INIT_RESOURCE(sharing);
}

KRSharingPanelController::~KRSharingPanelController()
{
    // The dialog is created without a parent, so the panel has to delete it; its child widgets go
    // with it.
    delete m_window;
}

void KRSharingPanelController::buildWindow()
{
    m_window = new QDialog;
    m_window->setAccessibleName(tr("KRSPCShareViaWeb"));
    auto* layout = new QVBoxLayout(m_window);
    m_shareViaTextField = new QLabel;
    QFont heading = m_shareViaTextField->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.2);
    m_shareViaTextField->setFont(heading);
    layout->addWidget(m_shareViaTextField);

    auto* form = new QGridLayout;
    auto* nameLabel = new QLabel(tr("KRSPCShareName"));
    m_shareNameTextField = new QLineEdit;
    m_shareNameTextField->setAccessibleName(tr("KRSPCShareName"));
    nameLabel->setBuddy(m_shareNameTextField);
    form->addWidget(nameLabel, 0, 0);
    form->addWidget(m_shareNameTextField, 0, 1, 1, 2);
    form->addWidget(new QLabel(tr("KRSPCFolder")), 1, 0);
    m_folderTextField = new QLabel;
    m_folderTextField->setAccessibleName(tr("KRSPCFolder"));
    m_folderTextField->setMinimumWidth(200);
    // With an ignored width hint, a long folder path cannot force the window wider.
    // updateShareName shortens the text to the room there is.
    m_folderTextField->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    form->addWidget(m_folderTextField, 1, 1);
    m_browseButton = new QPushButton(tr("KRSPCBrowse"));
    m_browseButton->setAccessibleName(tr("KRSPCBrowse"));
    connect(m_browseButton, &QPushButton::clicked, this, &KRSharingPanelController::onBrowse);
    form->addWidget(m_browseButton, 1, 2);
    form->setColumnStretch(1, 1);
    layout->addLayout(form);

    m_allowRecipientsText = new QLabel(tr("KRSPCAllowRecipients"));
    layout->addWidget(m_allowRecipientsText);
    m_allowRecipientsMatrix = new QButtonGroup(this);
    // The two permissions are independent, so ticking one must not untick the other. The ids 0 and
    // 2 given below are the tags that permissionCell looks up.
    m_allowRecipientsMatrix->setExclusive(false);
    auto* write = new QCheckBox(tr("KRSPCAllowWrite"));
    write->setAccessibleName(tr("KRSPCAllowWrite"));
    auto* fullSize = new QCheckBox;
    fullSize->setAccessibleName(tr("KRSPCAllowFullSizeImages"));
    m_fullSizeImagesText = new QLabel(tr("KRSPCAllowFullSizeImages"));
    m_fullSizeImagesText->setBuddy(fullSize);
    m_allowRecipientsMatrix->addButton(write, 0);
    m_allowRecipientsMatrix->addButton(fullSize, 2);
    auto* matrix = new QGridLayout;
    matrix->setContentsMargins(18, 0, 0, 0);
    matrix->addWidget(write, 0, 0, 1, 2);
    matrix->addWidget(fullSize, 1, 0);
    matrix->addWidget(m_fullSizeImagesText, 1, 1);
    matrix->setColumnStretch(1, 1);
    layout->addLayout(matrix);

    m_webRecipientsTableView = new KREditTableView;
    m_webRecipientsTableView->setAccessibleName(tr("KRSPCWebRecipients"));
    m_webModel = new KRWebRecipientsModel(this);
    m_webRecipientsTableView->setModel(m_webModel);
    m_webRecipientsTableView->horizontalHeader()->hide();
    m_webRecipientsTableView->verticalHeader()->hide();
    m_webRecipientsTableView->setShowGrid(false);
    m_webRecipientsTableView->horizontalHeader()->setMinimumSectionSize(10);
    m_webRecipientsTableView->setColumnWidth(0, 18);
    m_webRecipientsTableView->horizontalHeader()->setStretchLastSection(true);
    // This check runs before an edit is accepted, and textCommitted delivers the text afterwards.
    // setObjectValue repeats the same tests, because the user may choose to leave the editor with
    // an invalid or duplicate address.
    m_webRecipientsTableView->setEndEditingCheck([this](const QString& t) { return controlTextShouldEndEditing(t); });
    connect(
        m_webRecipientsTableView, &KREditTableView::editingBegan, this, &KRSharingPanelController::beginEditWebAddress);
    connect(m_webRecipientsTableView, &KREditTableView::textCommitted, this,
            [this](int row, const QString& t) { setObjectValue(t, row); });
    connect(m_webRecipientsTableView, &QAbstractItemView::pressed, this,
            [this](const QModelIndex& index) { onTableViewClicked(index.row(), index.column()); });
    // Row -1 stands for the empty space under the rows; onTableViewClicked answers it by editing
    // the blank last row.
    connect(m_webRecipientsTableView, &KREditTableView::clickedBelowRows, this, [this] { onTableViewClicked(-1, 1); });
    layout->addWidget(m_webRecipientsTableView, 1);

    m_localRecipientsOutlineView = new QTreeWidget;
    m_localRecipientsOutlineView->setAccessibleName(tr("KRSPCLocalRecipients"));
    m_localRecipientsOutlineView->setHeaderHidden(true);
    connect(m_localRecipientsOutlineView, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // The item holds a bare pointer, so shared_from_this is used to get an owning pointer that
        // keeps the node alive while the click is handled.
        auto* node = static_cast<KRSharingNode*>(item->data(0, kNodeRole).value<void*>());
        if (node)
            onOutlineViewClicked(std::static_pointer_cast<KRSharingNode>(node->shared_from_this()));
    });
    layout->addWidget(m_localRecipientsOutlineView, 1);
    m_webRecipientsTableView->hide();
    m_localRecipientsOutlineView->hide();

    auto* addButtons = new QHBoxLayout;
    m_addAddressButton = new QPushButton(tr("KRSPCAddFromAddressBook"));
    m_addAddressButton->setAccessibleName(tr("KRSPCAddFromAddressBook"));
    connect(m_addAddressButton, &QPushButton::clicked, this, &KRSharingPanelController::onAddAddress);
    m_addEmailButton = new QPushButton(tr("KRSPCAddEmail"));
    m_addEmailButton->setAccessibleName(tr("KRSPCAddEmail"));
    connect(m_addEmailButton, &QPushButton::clicked, this, &KRSharingPanelController::onAddEmail);
    addButtons->addWidget(m_addAddressButton);
    addButtons->addWidget(m_addEmailButton);
    addButtons->addStretch(1);
    layout->addLayout(addButtons);

    m_messageField = new QLabel(tr("KRSPCMessage"));
    layout->addWidget(m_messageField);
    m_messageTextField = new QTextEdit;
    m_messageTextField->setAccessibleName(tr("KRSPCMessage"));
    m_messageTextField->setAcceptRichText(false);
    m_messageTextField->setTabChangesFocus(true);
    m_messageTextField->setFixedHeight(80);
    m_messageField->setBuddy(m_messageTextField);
    layout->addWidget(m_messageTextField);

    auto* buttons = new QHBoxLayout;
    m_helpLink = new QPushButton(tr("KRSPCHelp"));
    m_helpLink->setAccessibleName(tr("KRSPCHelp"));
    m_helpLink->setFlat(true);
    connect(m_helpLink, &QPushButton::clicked, this, &KRSharingPanelController::onHelpLink);
    auto* cancel = new QPushButton(tr("KRCancel"));
    cancel->setAccessibleName(tr("KRCancel"));
    connect(cancel, &QPushButton::clicked, this, &KRSharingPanelController::onCancel);
    auto* share = new QPushButton(tr("KRSPCShare"));
    share->setAccessibleName(tr("KRSPCShare"));
    share->setAutoDefault(false);
    connect(share, &QPushButton::clicked, this, &KRSharingPanelController::onShare);
    buttons->addWidget(m_helpLink);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(share);
    layout->addLayout(buttons);
    // Push buttons in a QDialog are auto-default, so Enter in the share name or an address editor
    // could press one of them. Turning this off for every button leaves Enter to the field being
    // edited.
    for (QPushButton* button : m_window->findChildren<QPushButton*>())
        button->setAutoDefault(false);
    // Escape and the title bar's close button reject the dialog without going through endWith, so
    // the sheet's callback is delivered here. The exchange empties m_sheetDidEnd before the call,
    // so the callback runs once even though endWith tries it too.
    connect(m_window, &QDialog::rejected, this, [this] {
        if (m_sheetDidEnd)
            std::exchange(m_sheetDidEnd, nullptr)(m_window->result());
    });
    m_window->resize(480, 560);
    resizeWindowFrameIfNeeded();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::availableGeometryChanged, this, [this] {
            KR_LOG_DEBUG(QStringLiteral("Screen params changed. Resizing window frame."));
            resizeWindowFrameIfNeeded();
        });
}

// Tags other than 0 and 2 give null, and the callers here use the result without a test.
QCheckBox* KRSharingPanelController::permissionCell(int tag) const
{
    return qobject_cast<QCheckBox*>(m_allowRecipientsMatrix->button(tag));
}

QString KRSharingPanelController::folderText() const
{
    return m_folderText;
}

// The full-size bit is set or cleared explicitly, so the outcome follows the second argument
// whatever the base mask holds for that bit.
qint32 KRSharingPanelController::permissionMask(bool write, bool fullSizeImages)
{
    const qint32 mask = write ? kWriteMask : kReadOnlyMask;
    return fullSizeImages ? mask | ShareInfo::PermissionDownloadFullSizeImages
                          : mask & ~qint32(ShareInfo::PermissionDownloadFullSizeImages);
}

// Shortens a name until its stored form fits kMaxShareNameLength. A name that already fits is
// returned untouched, without any conversion.
QString KRSharingPanelController::storedShareName(const QString& typed)
{
    QString name = typed;
    while (name.size() > kMaxShareNameLength) {
        // Cutting the encoded form could split an encoded character, so each pass decodes, drops
        // the last unit, encodes again and measures again. A name two units over the limit that
        // the conversions leave unchanged takes two passes.
        QString decoded = NSCatFileManager::convertFromWindowsLegalPath(name);
        if (decoded.isNull())
            decoded = name;
        decoded.chop(1);
        name = NSCatFileManager::convertToWindowsLegalPath(decoded);
        KR_LOG_DEBUG(QStringLiteral("Truncated share name:%1").arg(name));
    }
    return name;
}

// Returns 0 without showing the dialog when a web share cannot be made. These tests come before
// any member is assigned, so a refusal leaves the panel's previous share and mode in place.
int KRSharingPanelController::runModalForNewShare(bool newShare, bool localShare, const std::optional<ShareInfo>& share)
{
    if (!localShare) {
        // A null m_applianceInfo does not block the share, whereas a missing m_webUser does in the
        // next test.
        if (m_applianceInfo && m_applianceInfo->getCodifiedServiceState() != 6) {
            alert(tr("KRNCSCCannotContactKavroSite"), QStringLiteral("Globe.icns"), false);
            return 0;
        }
        if (!m_webUser || m_webUser->getWebUserStatus() != KRWebUserInfo::Created) {
            alert(tr("KRNCSCMustCreateAccount"), QStringLiteral("Globe.icns"), false);
            return 0;
        }
    }
    m_newShare = newShare;
    m_localShare = localShare;
    m_share = share;
    prepare();
    m_window->setWindowModality(Qt::ApplicationModal);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // A web share opens with the cursor in the blank last row, ready for typing. This has to come
    // before runWindow, which returns only with the dialog's result.
    if (!m_localShare)
        m_webRecipientsTableView->editAddressOfRow(numberOfRows() - 1);
    return runWindow();
}

int KRSharingPanelController::runWindow()
{
    return KRDialogRun::runModal(m_window);
}

// Shows the panel without waiting; the result arrives through didEnd. Unlike runModalForNewShare,
// this sets neither the mode nor the share, so prepare works with what the members already hold.
void KRSharingPanelController::beginSheetModalForWindow(QWidget* window, std::function<void(int)> didEnd)
{
    prepare();
    m_sheetDidEnd = std::move(didEnd);
    // Changing a widget's parent hides it and resets its window flags, so the flags are passed
    // along here and the dialog is opened afterwards.
    m_window->setParent(window, Qt::Sheet | Qt::Dialog);
    m_window->setWindowModality(Qt::WindowModal);
    m_window->open();
}

void KRSharingPanelController::endWith(int code)
{
    // done(0) emits rejected, whose handler already takes and calls m_sheetDidEnd, so the test
    // below finds it empty. done(1) does not emit rejected, so the callback is made here. Either
    // way it runs once.
    m_window->done(code);
    if (m_sheetDidEnd)
        std::exchange(m_sheetDidEnd, nullptr)(code);
}

// Resets every field for the current mode, so one panel can be shown repeatedly. New shares keep
// the defaults set here, no writing and full-size images allowed; an existing share replaces them
// with its stored bits further down.
void KRSharingPanelController::prepare()
{
    m_browseButton->setEnabled(false);
    permissionCell(0)->setChecked(false);
    permissionCell(2)->setChecked(true);

    const QString itemPath = m_itemPath;
    // Gives the part of the share's path below m_itemPath. With "/Photos" and "/Photos/Trip" it is
    // "/Trip"; with "/Photos/" only "/" remains, which counts as nothing. Just the lengths are
    // compared, so the path is expected to begin with m_itemPath.
    auto restOfPath = [&](const ShareInfo& share) -> QString {
        if (itemPath.size() >= share.getRelpath().size())
            return QString();
        const QString rest = share.getRelpath().mid(itemPath.size());
        return rest.isEmpty() || rest == QLatin1String("/") ? QString() : rest;
    };
    // Browsing is possible only for a new share that came without a folder. When m_share is given,
    // a new share takes its folder from it, and an existing share keeps the folder it has.
    if (m_newShare && !m_share) {
        m_browseButton->setEnabled(true);
        updateShareName(QString(), QString());
        m_shareNameTextField->setText(QString());
    } else if (m_newShare) {
        m_shareNameTextField->setText(m_share->getName());
        const QString rest = restOfPath(*m_share);
        if (!rest.isEmpty()) {
            updateShareName(m_share->getName(), rest);
            // For a folder inside the share, the suggested name is the last path component:
            // "/Photos/Trip" suggests "Trip".
            m_shareNameTextField->setText(QFileInfo(m_share->getRelpath()).fileName());
        } else {
            updateShareName(m_share->getName(), QString());
        }
    } else {
        // Editing reads m_share without a test, so whoever opens the panel with m_newShare false
        // must also supply the share.
        const QString rest = restOfPath(*m_share);
        const auto monitor = RecordArray::withId<MonitorInfo>(m_allMonitors, m_share->getMonitorId());
        if (!rest.isEmpty() && monitor) {
            updateShareName(monitor->getName(), rest);
            m_shareNameTextField->setText(monitor->getName());
        } else {
            updateShareName(m_share->getName(), QString());
            m_shareNameTextField->setText(m_share->getName());
        }
    }

    // Remembers the name the panel itself put in the field. fillShareName compares against it to
    // tell a suggestion from something the user typed.
    m_filledShareName = m_shareNameTextField->text();

    m_addEmailButton->setVisible(false);
    m_addAddressButton->setVisible(!m_localShare);
    m_webRecipientsTableView->setVisible(!m_localShare);
    m_localRecipientsOutlineView->setVisible(m_localShare);

    if (!m_newShare && m_share) {
        const qint32 mask = m_share->getSharePermission();
        KR_LOG_INFO(QStringLiteral("Permissions are %1").arg(mask));
        const bool add = mask & ShareInfo::PermissionAddFiles;
        permissionCell(0)->setChecked(add);
        KR_LOG_INFO(QString::fromLatin1(add ? "Permission Add to Folder set" : "Permission Add to Folder not set"));
        const bool edit = mask & ShareInfo::PermissionEditFiles;
        permissionCell(0)->setChecked(edit);
        KR_LOG_INFO(QString::fromLatin1(edit ? "Permission Edit Files set" : "Permission Edit Files not set"));
        const bool fullSize = mask & ShareInfo::PermissionDownloadFullSizeImages;
        permissionCell(2)->setChecked(fullSize);
        KR_LOG_INFO(QString::fromLatin1(
            fullSize ? "Permission Download Full Size Image set" : "Permission Download Full Size Image not set"));
    }
    if (m_localShare)
        prepareForLocalShare();
    else
        prepareForWebShare();
}

// Builds the recipient rows from the share's stored addresses. A new share starts with none, even
// when m_share supplies its folder.
void KRSharingPanelController::prepareForWebShare()
{
    m_shareViaTextField->setText(tr("KRSPCShareViaWeb"));
    m_window->setWindowTitle(tr("KRSPCShareViaWeb"));
    m_window->setAccessibleName(tr("KRSPCShareViaWeb"));
    m_messageTextField->setPlainText(m_newShare ? tr("KRSPCDefaultMessageToRecipients")
                                                : (m_share ? m_share->getMessage() : QString()));
    m_messageField->show();
    m_messageTextField->show();
    m_workingWebUsers.clear();
    if (!m_newShare && m_share)
        for (const QString& email : m_share->getRemoteUsers().toStringList()) {
            const QString name = getNameFromEmail(email);
            // The name is looked up afresh from the address book, and the address itself is shown
            // when the lookup gives null.
            m_workingWebUsers.append(newRow(email, name.isNull() ? email : name));
        }
    // The blank row must stay last: numberOfRows() - 1 is used throughout as the place to type,
    // and checkWebShare stops just before it.
    m_workingWebUsers.append(newRow(QString(), QString()));
    reloadWebTable();
    m_addEmailButton->hide();
}

// Builds a three-level tree: the whole network, its computers, then each computer's users. Ticks
// are worked out from the top down, because a ticked parent stands for everything below it.
void KRSharingPanelController::prepareForLocalShare()
{
    m_shareViaTextField->setText(tr("KRSPCShareViaNetwork"));
    m_window->setWindowTitle(tr("KRSPCShareViaNetwork"));
    m_window->setAccessibleName(tr("KRSPCShareViaNetwork"));
    m_messageTextField->setPlainText(m_newShare ? tr("KRSPCDefaultMessageToRecipients")
                                                : (m_share ? m_share->getMessage() : QString()));
    // No message goes to computers: its box gives its room to the tree.
    m_messageField->hide();
    m_messageTextField->hide();

    const QStringList sharedClients = m_share ? m_share->getLocalClients().toStringList() : QStringList();
    const QStringList sharedUsers = m_share ? m_share->getLocalUsers().toStringList() : QStringList();
    const bool all = sharedClients.contains(ShareInfo::kAllClients);
    auto allNode = KRSharingNode::node();
    allNode->setAllLocalNetwork(true);
    allNode->setChecked(all);
    for (const QVariant& element : m_allClients) {
        // Entries that do not decode to a ClientInfo are left out, and so is the client with the
        // id "$web", which therefore cannot be ticked as a computer.
        const ClientInfo* client = codableFromVariant<ClientInfo>(element);
        if (!client || client->getId() == QLatin1String("$web"))
            continue;
        auto clientNode = KRSharingNode::node();
        clientNode->setIsClient(true);
        clientNode->setClient(*client);
        clientNode->setId(client->getId());
        clientNode->setChecked(all || (!m_newShare && sharedClients.contains(client->getId())));
        for (const QVariant& userElement : m_allUsers) {
            const UserInfo* user = codableFromVariant<UserInfo>(userElement);
            // The local user is left out, so the list never offers sharing with oneself. The
            // computer that user is on still appears, possibly with no users beneath it.
            if (!user || user->getClientId() != client->getId() || user->getId() == m_localUser.getId())
                continue;
            auto userNode = KRSharingNode::node();
            userNode->setUser(*user);
            userNode->setId(user->getId());
            // A stored computer id covers its users without naming them, because checkLocalShare
            // saves no user ids under a ticked computer. The users' ticks therefore have to be
            // derived from the computer's.
            userNode->setChecked(
                all || clientNode->getChecked() || (!m_newShare && sharedUsers.contains(user->getId())));
            clientNode->addChild(userNode);
        }
        allNode->addChild(clientNode);
    }
    // The root is never displayed. It holds a single child, the whole-network node, which the
    // click handlers and checkLocalShare fetch as child 0. Replacing the root can free nodes that
    // old tree items still point to, so reloadLocalTree has to follow at once.
    m_rootNode = KRSharingNode::node();
    m_rootNode->addChild(allNode);
    reloadLocalTree();
}

QVariantMap KRSharingPanelController::newRow(const QString& email, const QString& name) const
{
    return {{kWebEmail, email}, {kWebName, name}, {kWebChecked, true}};
}

void KRSharingPanelController::reloadWebTable()
{
    m_webModel->reload();
}

// Fills one item and then its children recursively. Each child item is created with its parent
// item, which places it in the tree and hands over its ownership.
void KRSharingPanelController::fillTreeItem(QTreeWidgetItem* item, const KRSharingNodePtr& node)
{
    QString label;
    if (node->getAllLocalNetwork())
        label = QStringLiteral("All Local Network");
    else if (node->getIsClient())
        label = node->getClient().getName();
    else
        label = node->getUser().getName();
    item->setText(0, label);
    item->setIcon(0, checkImage(node->getChecked()));
    item->setData(0, Qt::AccessibleTextRole, label);
    item->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(node.get())));
    for (int i = 0; i < node->childrenCount(); ++i)
        fillTreeItem(new QTreeWidgetItem(item), node->sharingChildAtIndex(i));
}

void KRSharingPanelController::reloadLocalTree()
{
    // Clearing comes before the test for a root, so a panel without nodes shows an empty tree
    // rather than stale items.
    m_localRecipientsOutlineView->clear();
    if (!m_rootNode)
        return;
    for (int i = 0; i < m_rootNode->childrenCount(); ++i)
        fillTreeItem(new QTreeWidgetItem(m_localRecipientsOutlineView), m_rootNode->sharingChildAtIndex(i));
    m_localRecipientsOutlineView->expandAll();
}

void KRSharingPanelController::refreshLocalTreeChecks()
{
    // The rows stay (a click's own item among them): only their check images change.
    for (QTreeWidgetItemIterator it(m_localRecipientsOutlineView); *it; ++it)
        if (auto* node = static_cast<KRSharingNode*>((*it)->data(0, kNodeRole).value<void*>()))
            (*it)->setIcon(0, checkImage(node->getChecked()));
}

// Sets the folder line, for example "[Pictures]/Trip" for the name "Pictures" and the path
// "/Trip", "[Pictures]" without a path, and "None Selected" without a name. Text that cannot be
// decoded is shown as stored.
void KRSharingPanelController::updateShareName(const QString& name, const QString& relpath)
{
    auto decoded = [](const QString& s) {
        const QString d = NSCatFileManager::convertFromWindowsLegalPath(s);
        return d.isNull() ? s : d;
    };
    if (name.isEmpty())
        m_folderText = QStringLiteral("None Selected");
    else if (relpath.isEmpty())
        m_folderText = QStringLiteral("[%1]").arg(decoded(name));
    else // a path inside the share may come with its leading "/"
        m_folderText = QStringLiteral("[%1]/%2").arg(decoded(name), decoded(relpath).remove(QRegularExpression("^/+")));
    const QFontMetrics metrics(m_folderTextField->font());
    // m_folderText keeps the full text for folderText and the tooltip; only the label is
    // shortened. Before the first layout the label's width means little, so at least its minimum
    // of 200 is assumed.
    m_folderTextField->setText(metrics.elidedText(m_folderText, Qt::ElideRight, qMax(200, m_folderTextField->width())));
    m_folderTextField->setToolTip(KRLocalizedFormat::plainToolTip(m_folderText));
}

// Pass false for asSheet while the panel is not on screen, as runModalForNewShare does; the other
// callers attach the alert to the open window.
void KRSharingPanelController::alert(const QString& message, const QString& iconName, bool asSheet)
{
    const QImage icon = ImageFactory::getInstance()->imageFromBundle(iconName);
    if (asSheet)
        RunAlertPanelWithParentWindow(tr("KRCCKavroShare"), message, tr("KROk"), QString(), QString(), icon,
                                      m_window);
    else
        RunAlertPanel(tr("KRCCKavroShare"), message, tr("KROk"), QString(), QString(), icon);
}

// Callers take 1, the first button, as a wish to correct the entry, and any other answer as giving
// it up.
int KRSharingPanelController::askRetry(const QString& message)
{
    return RunAlertPanelWithParentWindow(tr("KRCCKavroShare"), message, tr("KRRetry"), tr("KRCancel"), QString(),
        ImageFactory::getInstance()->imageFromBundle(QStringLiteral("ShareMedium_64_64.tif")), m_window);
}

// With three rows, last is 2: rows 0 and 1 can be ticked or unticked in column 0, while row 2, or
// -1 for the space below, starts a new address. A click on the name of a filled row changes
// nothing here.
void KRSharingPanelController::onTableViewClicked(int row, int column)
{
    const int last = numberOfRows() - 1;
    if (row >= 0 && row < last) {
        if (column != 0)
            return;
        QVariantMap& entry = m_workingWebUsers[row];
        const QString email = entry.value(kWebEmail).toString();
        const bool checked = entry.value(kWebChecked).toBool();
        // Unticking is always allowed, but an invalid address cannot be ticked.
        if (!checked && !email.isEmpty() && !m_emailValidator.isValid(email)) {
            alert(KRLocalizedFormat::fill(tr("KRSPCEditInvalidEmail"), {email}),
                  QStringLiteral("ShareMedium_64_64.tif"), true);
            return;
        }
        entry.insert(kWebChecked, !checked);
        m_webModel->rowChanged(row);
        return;
    }
    m_mouseClickedInWebList = true;
    m_webRecipientsTableView->editAddressOfRow(last);
}

void KRSharingPanelController::beginEditWebAddress(int row)
{
    // The editor shows the address itself, never the name from the address book.
    if (QWidget* editor = m_webRecipientsTableView->currentEditor())
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setText(m_workingWebUsers.value(row).value(kWebEmail).toString());
            line->selectAll();
        }
    // While this flag is set, delayEdit may open the next blank row, so addresses can be typed one
    // after another. The button handlers clear it first, so that no editor reopens behind a dialog
    // or a closing window.
    m_mouseClickedInWebList = true;
    controlTextDidBeginEditing(m_workingWebUsers.value(row).value(kWebEmail).toString());
}

void KRSharingPanelController::controlTextDidBeginEditing(const QString& text)
{
    // Keeps the address as it was when editing began, so setObjectValue can tell whether it really
    // changed.
    m_editedEmail = text;
}

// Returning false keeps the user in the editor. Empty text passes without a question, and so does
// a bad address once the user declines to retry; setObjectValue then throws that text away.
bool KRSharingPanelController::controlTextShouldEndEditing(const QString& entered)
{
    const QString email = entered.trimmed();
    if (!email.isEmpty() && !m_emailValidator.isValid(email)
        && askRetry(KRLocalizedFormat::fill(tr("KRSPCEditInvalidEmail"), {email})) == 1)
        return false;
    // The row being edited is skipped, or an unchanged address would be reported as a duplicate of
    // itself.
    const int row = m_webRecipientsTableView->currentIndex().row();
    if (!email.isEmpty() && enteredEmailAlreadyExists(email, row) && askRetry(tr("KRSPCEmailAlreadyExists")) == 1)
        return false;
    return true;
}

bool KRSharingPanelController::enteredEmailAlreadyExists(const QString& email, int skipRow) const
{
    for (int i = 0; i < m_workingWebUsers.size(); ++i)
        if (i != skipRow
            && m_workingWebUsers.at(i).value(kWebEmail).toString().compare(email, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Stores a finished edit, or drops the row when the text is unusable. It is the last gate for
// typed addresses, since controlTextShouldEndEditing lets bad ones through when the user gives up.
void KRSharingPanelController::setObjectValue(const QString& entered, int row)
{
    if (row < 0 || row >= numberOfRows())
        return;
    const QString email = entered.trimmed();
    const int last = numberOfRows() - 1;
    const bool discard = (email.isEmpty() && row != last) || (!email.isEmpty() && !m_emailValidator.isValid(email))
        || (!email.isEmpty() && enteredEmailAlreadyExists(email, row));
    if (discard) {
        // The last row is blanked instead of removed, to keep the blank row at the end. Clearing
        // row 1 of A, B and the blank removes B, and the selection stays at 1, now the blank row.
        if (row == last)
            m_workingWebUsers[row] = newRow(QString(), QString());
        else
            m_workingWebUsers.removeAt(row);
        reloadWebTable();
        m_webRecipientsTableView->selectRow(qMin(row, numberOfRows() - 1));
        m_editedEmail.clear();
        return;
    }
    // This reference is not valid after the append below, which may move the rows, so every change
    // to the entry is made before it.
    QVariantMap& entry = m_workingWebUsers[row];
    entry.insert(kWebEmail, email);
    // An unchanged address keeps its name, which matters for contacts added from the address book:
    // their name was looked up with a group that is no longer known here.
    if (email != m_editedEmail) {
        const QString name = getNameFromEmail(email);
        entry.insert(kWebName, name.isNull() ? email : name);
    }
    m_editedEmail.clear();
    if (row == last && !email.isEmpty()) {
        // Filling the blank row calls for a new one. With A and a blank, typing B at row 1 gives
        // A, B and a blank, and next is 2.
        m_workingWebUsers.append(newRow(QString(), QString()));
        reloadWebTable();
        const int next = numberOfRows() - 1;
        // The commit arrives while the current editor is still closing, so the next one is opened
        // from the event loop. Using the panel as the timer's context drops the call if the panel
        // is destroyed first.
        QTimer::singleShot(0, this, [this, next] { delayEdit(next); });
    } else {
        reloadWebTable();
    }
    m_webRecipientsTableView->selectRow(row);
}

void KRSharingPanelController::delayEdit(int row)
{
    if (m_mouseClickedInWebList)
        m_webRecipientsTableView->editAddressOfRow(row);
}

// Settles an open address editor before a button acts, so that a half-typed address is neither
// lost nor used unseen. It returns false only when the user wants to correct the address, and the
// caller must then stop.
bool KRSharingPanelController::isOkEditedEmailAddress()
{
    QWidget* editor = m_webRecipientsTableView->currentEditor();
    if (!editor)
        return true;
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line && !line->text().trimmed().isEmpty() && !m_emailValidator.isValid(line->text().trimmed())) {
        if (askRetry(KRLocalizedFormat::fill(tr("KRSPCEditInvalidEmail"), {line->text().trimmed()})) == 1)
            return false;
        // Empty text passes the end-of-editing check, so the user is not asked again about an
        // address just given up. setObjectValue then removes the row, or leaves the last one
        // blank.
        line->clear();
    }
    m_webRecipientsTableView->endEditing();
    return true;
}

void KRSharingPanelController::onAddAddress()
{
    m_mouseClickedInWebList = false;
    if (!isOkEditedEmailAddress()) {
        // The user is going back to the editor, so typing should again lead on to the next blank
        // row.
        m_mouseClickedInWebList = true;
        return;
    }
    // The picker is released on every way out, including the early return when the user cancels.
    std::unique_ptr<KRAddressesController> picker(KRAddressesController::controller(m_addressBook));
    if (picker->runSheetModalForWindow(m_window) != 1)
        return;
    const QStringList emails = picker->getEmails(), groups = picker->getGroups();
    for (int i = 0; i < emails.size(); ++i) {
        // Rows are added as the loop runs, so this also catches an address picked twice, for
        // example once in each of two groups.
        if (enteredEmailAlreadyExists(emails.at(i), -1))
            continue;
        const QString name = getNameFromEmail(emails.at(i), groups.value(i));
        // New rows go in just before the blank one, which keeps it last. The group at the same
        // index helps choose the name; groups.value gives an empty string if that list is shorter.
        m_workingWebUsers.insert(numberOfRows() - 1, newRow(emails.at(i), name.isNull() ? emails.at(i) : name));
    }
    reloadWebTable();
}

void KRSharingPanelController::onAddEmail()
{
    m_mouseClickedInWebList = false;
    if (!isOkEditedEmailAddress()) {
        m_mouseClickedInWebList = true;
        return;
    }
    // Allows just one blank row besides the last. Comparing element addresses tells the last row
    // apart from another row that is equally empty. If the new row at the top is left empty,
    // setObjectValue removes it.
    for (const QVariantMap& row : m_workingWebUsers)
        if (row.value(kWebEmail).toString().isEmpty() && &row != &m_workingWebUsers.last())
            return;
    m_workingWebUsers.prepend(newRow(QString(), QString()));
    reloadWebTable();
    m_webRecipientsTableView->editAddressOfRow(0);
}

void KRSharingPanelController::onHelpLink()
{
    // The hook is optional; when it is not set, the link does nothing.
    if (KRShellHooks::getInstance()->openHelpTopic)
        KRShellHooks::getInstance()->openHelpTopic(QStringLiteral("sharePermissions"));
}

void KRSharingPanelController::onOutlineViewClicked(const KRSharingNodePtr& node)
{
    if (!node)
        return;
    // The node is switched first, because the three handlers copy or test its new state.
    node->setChecked(!node->getChecked());
    if (node->getAllLocalNetwork())
        onClickedLocalNetwork(node);
    else if (node->getIsClient())
        onClickedClient(node);
    else
        onClickedUser(node);
    refreshLocalTreeChecks();
}

void KRSharingPanelController::onClickedLocalNetwork(const KRSharingNodePtr& node)
{
    for (int i = 0; i < node->childrenCount(); ++i) {
        KRSharingNodePtr client = node->sharingChildAtIndex(i);
        client->setChecked(node->getChecked());
        for (int j = 0; j < client->childrenCount(); ++j)
            client->sharingChildAtIndex(j)->setChecked(node->getChecked());
    }
}

// A computer passes its state down to its users. Clearing it also clears the whole-network tick,
// which would otherwise still include it; ticking the last computer does not set that tick.
void KRSharingPanelController::onClickedClient(const KRSharingNodePtr& node)
{
    for (int i = 0; i < node->childrenCount(); ++i)
        node->sharingChildAtIndex(i)->setChecked(node->getChecked());
    if (!node->getChecked() && m_rootNode && m_rootNode->childrenCount() > 0)
        m_rootNode->sharingChildAtIndex(0)->setChecked(false);
}

// Ticking a user affects nothing else, even when all users of a computer end up ticked. Clearing
// one must also clear the levels above. With everything ticked for computers A (a1, a2) and B,
// clearing a1 clears A and the whole network, so checkLocalShare gives computer B and user a2.
void KRSharingPanelController::onClickedUser(const KRSharingNodePtr& node)
{
    if (node->getChecked() || !m_rootNode || m_rootNode->childrenCount() == 0)
        return;
    KRSharingNodePtr all = m_rootNode->sharingChildAtIndex(0);
    all->setChecked(false);
    for (int i = 0; i < all->childrenCount(); ++i) {
        KRSharingNodePtr client = all->sharingChildAtIndex(i);
        // The user's computer is found by comparing client ids among the computers of the tree.
        if (client->getClient().getId() == node->getUser().getClientId()) {
            client->setChecked(false);
            break;
        }
    }
}

void KRSharingPanelController::onBrowse()
{
    m_mouseClickedInWebList = false;
    // Address editors exist only in web mode, so a local share has nothing to settle first.
    if (!m_localShare && !isOkEditedEmailAddress()) {
        m_mouseClickedInWebList = true;
        return;
    }
    // When m_folderChooser is set, it replaces the folder dialog. No value means nothing was
    // chosen, and the panel stays as it was.
    const auto chosen = m_folderChooser ? m_folderChooser() : chooseFolder();
    if (!chosen)
        return;
    const auto& [share, path] = *chosen;
    // check uses this share only when m_share is empty, so the browsed folder serves a new share
    // opened without one.
    m_selectedShare = share;
    if (!path.isEmpty() && path != QLatin1String("/")) {
        updateShareName(share.getName(), path);
        fillShareName(QFileInfo(share.getRelpath()).fileName());
    } else {
        updateShareName(share.getName(), QString());
        fillShareName(share.getName());
    }
}

// Replaces the name only if the field is empty or still holds the last suggestion. After "Trip"
// was filled in, choosing "Beach" replaces it, but a typed "My trip" stays through later choices.
void KRSharingPanelController::fillShareName(const QString& name)
{
    const QString shown = m_shareNameTextField->text();
    if (!shown.isEmpty() && shown != m_filledShareName)
        return;
    m_shareNameTextField->setText(name);
    m_filledShareName = name;
}

std::optional<std::pair<ShareInfo, QString>> KRSharingPanelController::chooseFolder()
{
    std::unique_ptr<KROpenFolderController> chooser(KROpenFolderController::controller());
    chooser->setShares(m_allShares);
    chooser->setLocalUser(m_localUser);
    if (chooser->runSheetModalForWindow(m_window) != 1 || !chooser->getSelectedShare())
        return std::nullopt;
    // The share is copied into the pair, so it remains valid after the chooser is destroyed on
    // return.
    return std::make_pair(*chooser->getSelectedShare(), chooser->getRelPathToSelectedShare());
}

QString KRSharingPanelController::getLocalShareIdForMonitorId(const QString& monitorId) const
{
    const auto share = RecordArray::first<ShareInfo>(m_allShares, [&](const ShareInfo& s) {
        // Shares that check creates have type 1, so they cannot be picked here as the parent.
        // Without a match the id is a null string.
        return s.getShareType() == 0 && s.getMonitorId() == monitorId;
    });
    return share ? share->getId() : QString();
}

// Collects the smallest set of ids that covers the ticks. Both lists are appended to, so the
// caller passes them empty.
bool KRSharingPanelController::checkLocalShare(QStringList* clients, QStringList* users)
{
    if (!m_rootNode || m_rootNode->childrenCount() == 0)
        return false;
    KRSharingNodePtr all = m_rootNode->sharingChildAtIndex(0);
    for (int i = 0; i < all->childrenCount(); ++i) {
        KRSharingNodePtr client = all->sharingChildAtIndex(i);
        // A covered computer is saved by its own id and its users are skipped. A tick on the whole
        // network is saved as the id of every computer listed, not as kAllClients.
        if (all->getChecked() || client->getChecked()) {
            *clients << client->getClient().getId();
            continue;
        }
        for (int j = 0; j < client->childrenCount(); ++j)
            if (client->sharingChildAtIndex(j)->getChecked())
                *users << client->sharingChildAtIndex(j)->getUser().getId();
    }
    if (clients->isEmpty() && users->isEmpty()) {
        alert(tr("KRSPCSelectComputerOrUser"), QStringLiteral("ShareMedium_64_64.tif"), true);
        return false;
    }
    return true;
}

// Unticked rows are skipped, so saving an existing share with a recipient unticked removes that
// address from it. With a ticked, b unticked and the blank row, the result is a alone.
bool KRSharingPanelController::checkWebShare(QStringList* emails)
{
    for (int i = 0; i + 1 < numberOfRows(); ++i) {
        const QVariantMap& row = m_workingWebUsers.at(i);
        if (!row.value(kWebChecked).toBool())
            continue;
        const QString email = row.value(kWebEmail).toString();
        // Addresses from the address book are not validated when they are added, so this is where
        // a bad one is stopped.
        if (!m_emailValidator.isValid(email)) {
            alert(tr("KRSPCInvalidEmail"), QStringLiteral("ShareMedium_64_64.tif"), true);
            return false;
        }
        *emails << email;
    }
    if (emails->isEmpty()) {
        alert(tr("KRSPCSelectEmail"), QStringLiteral("ShareMedium_64_64.tif"), true);
        return false;
    }
    return true;
}

// Everything is assembled in a local ShareInfo, and m_share is assigned only after all tests pass.
// A refused attempt therefore changes nothing, and the user can correct the entry and press the
// button again.
bool KRSharingPanelController::check()
{
    ShareInfo share;
    QString parentShareId;
    if (m_newShare) {
        share.setId(GuidGenerator::generate());
        share.setAction(1);
        share.setShareType(1);
        share.setLocalCreatorId(m_localUser.getId());
        if (m_webUser)
            share.setCreator(m_webUser->getServiceAccountId());
        share.setName(storedShareName(m_shareNameTextField->text()));
        // A share given on opening takes precedence over one found by browsing.
        const std::optional<ShareInfo>& folder = m_share ? m_share : m_selectedShare;
        if (!folder) {
            alert(tr("KRSPCSelectFolder"), QStringLiteral("ShareMedium_64_64.tif"), true);
            return false;
        }
        share.setRelpath(folder->getRelpath());
        share.setMonitorId(folder->getMonitorId());
    } else {
        // Starting from a copy keeps the id, name and folder of the existing share. The name field
        // is read for new shares only.
        share = *m_share;
        share.setAction(2);
    }
    parentShareId = getLocalShareIdForMonitorId(share.getMonitorId());
    share.setMessage(m_messageTextField->toPlainText());
    const bool write = permissionCell(0)->isChecked(), fullSize = permissionCell(2)->isChecked();
    KR_LOG_INFO(QString::fromLatin1(write ? "Permission Write to Folder set" : "Permission Write to Folder not set"));
    KR_LOG_INFO(QString::fromLatin1(
        fullSize ? "Permission Download Full Size Image set" : "Permission Download Full Size Image not set"));
    share.setSharePermission(permissionMask(write, fullSize));
    KR_LOG_INFO(QStringLiteral("Permissions are %1").arg(share.getSharePermission()));
    if (m_localShare) {
        QStringList clients, users;
        if (!checkLocalShare(&clients, &users))
            return false;
        // Only the recipient lists of the current mode are replaced; an existing share keeps its
        // stored lists for the other mode.
        share.setLocalClients(clients);
        share.setLocalUsers(users);
    } else {
        QStringList emails;
        if (!checkWebShare(&emails))
            return false;
        share.setRemoteUsers(emails);
    }
    m_parentShareId = parentShareId;
    m_share = share;
    return true;
}

void KRSharingPanelController::onShare()
{
    m_mouseClickedInWebList = false;
    if (!m_localShare && !isOkEditedEmailAddress()) {
        m_mouseClickedInWebList = true;
        return;
    }
    if (!check())
        return;
    // A default QDateTime is null, so the share leaves the panel with no time of last change, even
    // if the original had one.
    m_share->setLastChange(QDateTime());
    endWith(1);
}

void KRSharingPanelController::onCancel()
{
    m_mouseClickedInWebList = false;
    // Cancelling also settles the open editor, so choosing to retry a bad address keeps the panel
    // open. Escape does not pass through here.
    if (!m_localShare && !isOkEditedEmailAddress()) {
        m_mouseClickedInWebList = true;
        return;
    }
    endWith(0);
}

// A missing address book gives a null name, and callers then show the address in its place.
QString KRSharingPanelController::getNameFromEmail(const QString& email) const
{
    return m_addressBook ? KRContactNames::nameFromEmail(m_addressBook->people(), email) : QString();
}

QString KRSharingPanelController::getNameFromEmail(const QString& email, const QString& group) const
{
    return m_addressBook ? KRContactNames::nameFromEmail(m_addressBook->people(), email, group) : QString();
}

void KRSharingPanelController::resizeWindowFrameIfNeeded()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !m_window)
        return;
    const QRect area = screen->availableGeometry();
    bool changed = false;
    // The helper gets an area size without a position, so the window is shifted to coordinates
    // that start at the area's corner, then back. With the area at (0, 25), a window at (100, 75)
    // is passed as (100, 50).
    const QRect frame = KRViewLogController::frameForVisibleArea(m_window->geometry().translated(-area.topLeft()),
                                                                 area.size(), &changed);
    if (changed) {
        m_window->setGeometry(frame.translated(area.topLeft()));
        m_window->update();
    }
}
