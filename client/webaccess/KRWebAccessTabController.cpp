/*
 * Drives a page with three coloured status fields, three buttons and an outline of folders grouped
 * under user rows. Selecting the tab subscribes to service events and then fetches the cached
 * records through ServiceAccessPoint; later events update the held records, and some redraw from
 * them without fetching again. Menu entries and buttons end in the same handlers, which send
 * requests to the service and leave the held records alone. A refresh rebuilds the tasks menus,
 * while validateMenuItem() works out their enabled and ticked states. Deselecting the tab
 * remembers the selected row and the expanded users by id.
 */
#include "client/webaccess/KRWebAccessTabController.h"

#include "client/controls/KRActionButtonCell.h"
#include "client/controls/KRColorWell.h"
#include "client/controls/NSCatTextField.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/KRShellHooks.h"
#include "client/shell/KRTabScope.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/views/KRCommonUserController.h"
#include "client/views/KRContainerController.h"
#include "client/views/KRGroupingOutlineView.h"
#include "client/views/KRNodeTreeModel.h"
#include "client/webaccess/KRWebAccessMenuItem.h"
#include "client/webaccess/KRWebAccessViewController.h"
#include "client/webaccess/KRWebAccountController.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/Codable.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

KR_DEFINE_LOGGER("KRWebAccessTabController")

namespace {

// kServiceOK also has to match the position of the connected text in getErrorDescription(), where
// index 6 is KRWACConnectedOK.
constexpr int kServiceOK = 6;
constexpr int kWebUserAwaiting = 1;
constexpr int kWebUserCreated = 2;
constexpr int kDeleteAction = 3;
constexpr int kTruncateTail = 4;

// Unpacks the records of type T from a variant list, keeping their order. An element that does not
// yield a T gives a null pointer and is skipped, so the result can be shorter than the input.
template <class T>
QList<T> recordsOf(const QVariantList& array)
{
    QList<T> records;
    for (const QVariant& element : array)
        if (const T* record = codableFromVariant<T>(element))
            records.append(*record);
    return records;
}

// Replaces the first record that matches, else appends; YES when one was replaced.
template <class T, class Match>
bool replaceOrAppend(QVariantList& array, const T& record, Match matches)
{
    // The index is tested before use because kNotFound is not a position in the list. A replaced
    // record keeps its place, so the order of the others does not change.
    const qint32 index = RecordArray::indexOf<T>(array, matches);
    if (index == RecordArray::kNotFound) {
        array.append(codableVariant(record));
        return false;
    }
    array[index] = codableVariant(record);
    return true;
}

// Gives the status fields their shared look. Auto-fill is needed for the palette colour from
// setField() to be painted behind the text, and the plain text format shows an address as written
// instead of reading it as markup.
QLabel* statusField(const QString& accessibleName, QWidget* parent)
{
    auto* field = new QLabel(parent);
    field->setAccessibleName(accessibleName);
    field->setTextFormat(Qt::PlainText);
    field->setAutoFillBackground(true);
    field->setMargin(3);
    field->setMinimumWidth(220);
    // Ignoring the horizontal size hint keeps a long text from widening the page; the minimum
    // width set above then stops the field from collapsing.
    field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A state the user must read wraps rather than being cut.
    field->setWordWrap(true);
    return field;
}

}

KRWebAccessTabController::KRWebAccessTabController(QObject* parent)
    : KRBaseTabController(parent),
      m_okColor(KRColorWell::darkSeaGreen()),
      m_warningColor(KRColorWell::darkKhaki()),
      m_errorColor(KRColorWell::rosyBrown()),
      m_sharesRootNode(KRWebAccessNode::node())
{
    // buildView() already uses the error colour and the root node, so both must be set in the
    // initialiser list.
    buildView();
    // This observer exists from construction, so a new connection also reaches a tab that the user
    // has not opened yet.
    m_connectObserver = NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("serviceDidConnectToDromo"), nullptr,
        [this](const NotificationCenter::Notification&) { serviceDidConnectToDromo(KRKavroConfiguration()); });
}

KRWebAccessTabController::~KRWebAccessTabController()
{
    // The observer's lambda captures this, so it has to be removed before the object is gone.
    NotificationCenter::defaultCenter()->removeObserver(m_connectObserver);
    // The rows' views go before the page that shows them.
    m_sharesRootNode->removeChildren();
    // The page is created without a parent in buildView(), so the controller deletes it, and its
    // child widgets go with it.
    delete m_view.data();
}

// Builds the page from top to bottom: status fields beside their buttons, the folders title with
// its tasks button, then the outline. The widgets belong to m_view and die with it; the model and
// the outline controller belong to this object and so outlive the view.
void KRWebAccessTabController::buildView()
{
    m_view = new QWidget;
    m_view->setAccessibleName(QStringLiteral("Web Access tab"));
    auto* layout = new QVBoxLayout(m_view);

    auto* status = new QHBoxLayout;
    auto* fields = new QVBoxLayout;
    m_connectionTextField = statusField(QStringLiteral("Web connection"), m_view);
    m_accountStatusTextField = statusField(QStringLiteral("Account status"), m_view);
    m_accountTextField = statusField(QStringLiteral("Account e-mail"), m_view);
    // QT_TRANSLATE_NOOP only marks a key for the translation tools; the lookup happens in the loop
    // below, through translate() with the same context name.
    const std::pair<QLabel*, const char*> rows[] = {
        {m_connectionTextField, QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACConnectionTitle")},
        {m_accountStatusTextField, QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACAccountStatusTitle")},
        {m_accountTextField, QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACAccountTitle")},
    };
    for (const auto& [field, title] : rows) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(QCoreApplication::translate("KRWebAccessTabController", title), m_view);
        label->setMinimumWidth(120);
        row->addWidget(label);
        row->addWidget(field, 1);
        fields->addLayout(row);
        // Starts as an error until the service says otherwise.
        setField(field, m_errorColor, nullptr);
    }
    status->addLayout(fields, 1);
    auto* buttons = new QVBoxLayout;
    m_changeCreateAccount = new QPushButton(tr("KRWACChangeCreateAccountButton"), m_view);
    m_changeCreateAccount->setAccessibleName(QStringLiteral("Change or Create Account"));
    m_resendEmail = new QPushButton(tr("KRWACResendEmailButton"), m_view);
    m_resendEmail->setAccessibleName(QStringLiteral("Resend E-mail"));
    m_troubleshoot = new QPushButton(tr("KRWACTroubleshootButton"), m_view);
    m_troubleshoot->setAccessibleName(QStringLiteral("Troubleshoot"));
    connect(m_changeCreateAccount, &QPushButton::clicked, this, [this] { onCreateAccount(); });
    connect(m_resendEmail, &QPushButton::clicked, this, [this] { onResendEmail(); });
    connect(m_troubleshoot, &QPushButton::clicked, this, [this] { onTroubleshoot(); });
    for (QPushButton* button : {m_changeCreateAccount, m_resendEmail, m_troubleshoot})
        buttons->addWidget(button);
    status->addLayout(buttons);
    layout->addLayout(status);

    auto* titleRow = new QHBoxLayout;
    auto* foldersTitle = new QLabel(tr("KRWACFoldersTitle"), m_view);
    foldersTitle->setAccessibleName(QStringLiteral("Folders title"));
    auto* actionButton = new KRActionButtonCell(m_view);
    actionButton->setAccessibleName(QStringLiteral("Web access tasks"));
    m_actionMenu = new QMenu(actionButton);
    actionButton->setMenu(m_actionMenu);
    actionButton->setPopupMode(QToolButton::InstantPopup);
    // Validation runs whenever the menu is about to open, so its states and ticks follow the
    // current selection and connection without a rebuild.
    connect(m_actionMenu, &QMenu::aboutToShow, m_actionMenu, [this] { KRMainMenu::validate(m_actionMenu); });
    titleRow->addWidget(foldersTitle);
    titleRow->addStretch();
    titleRow->addWidget(actionButton);
    layout->addLayout(titleRow);

    m_webAccessOutlineView = new KRGroupingOutlineView(m_view);
    m_webAccessOutlineView->setAccessibleName(QStringLiteral("Web access folders"));
    m_model = new KRNodeTreeModel(this);
    m_model->setRoot(m_sharesRootNode);
    m_webAccessOutlineView->setModel(m_model);
    m_outlineController = KRContainerController::outlineControllerWithColumn(m_webAccessOutlineView);
    m_outlineController->setParent(this);
    // As the delegate, this object supplies row content through viewForItem() and painterForItem()
    // and is told of selection changes.
    m_outlineController->setDelegate(this);
    connect(m_webAccessOutlineView, &QAbstractItemView::clicked, this, [this] { doActionInWebAccess(); });
    connect(m_webAccessOutlineView, &QAbstractItemView::doubleClicked, this, [this] { doDoubleActionInWebAccess(); });
    // A folder row's own menu: web access on or off for that folder.
    m_webAccessOutlineView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_webAccessOutlineView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu is for the selected row; the point only decides where it opens. A row without a
        // share gets no menu.
        const KRWebAccessNode* node = selectedNode();
        if (!node || !node->shareInfo())
            return;
        // The actions are children of this local menu and are destroyed with it once exec() has
        // returned. The node is read before exec(), because events handled while the menu is open
        // may change the rows.
        QMenu menu;
        menu.addActions(buildMenuItemsForShare(*node->shareInfo(), node->getIsAccessEnabled(), &menu));
        menu.exec(m_webAccessOutlineView->viewport()->mapToGlobal(at));
    });
    layout->addWidget(m_webAccessOutlineView, 1);
}

// Reads back the colour that setField() put in the palette, so a field's state can be told from
// its background.
QColor KRWebAccessTabController::backgroundOf(const QLabel* field)
{
    return field->palette().color(QPalette::Window);
}

// Colours a status field and, if text is given, replaces its text. A null pointer keeps the old
// text, while a pointer to an empty string clears it: buildView() uses the first,
// refreshStatusControls() the second when there is no web user.
void KRWebAccessTabController::setField(QLabel* field, const QColor& color, const QString* text)
{
    QPalette palette = field->palette();
    palette.setColor(QPalette::Window, color);
    field->setPalette(palette);
    if (!text)
        return;
    // The address ends in an ellipsis when it does not fit; the states wrap.
    if (field == m_accountTextField)
        NSCatTextField::setStringValue(field, *text, kTruncateTail);
    else
        field->setText(*text);
}

// --- life ---------------------------------------------------------------------------------

void KRWebAccessTabController::itemWillBeSelected()
{
    KRServiceFailure::guard([&] {
        KR_LOG_DEBUG(QStringLiteral("Web Access tab selected"));
        using E = KRServiceEvents;
        using T = KRWebAccessTabController;
        KRServiceEventsScope& events = scope()->events();
        // The handlers are registered before the full fetch, so a change reported after the caches
        // have been read still reaches the held records.
        events.follow(&E::setApplianceInfo, this, &T::setApplianceInfo);
        events.follow(&E::setShareInfo, this, &T::setShareInfo);
        events.follow(&E::clientCreated, this, &T::clientCreated);
        events.follow(&E::localUserCreated, this, &T::localUserCreated);
        events.follow(&E::remoteUserCreated, this, &T::remoteUserCreated);
        events.follow(&E::webUserCreated, this, &T::webUserCreated);
        events.follow(&E::serviceDidConnectToDromo, this, &T::serviceDidConnectToDromo);
        refreshWebAccess(true);
    });
}

// Remembers the view state by record id rather than by node, so that it does not depend on the
// nodes staying alive. A folder takes precedence over a user, so at most one of the two ids is
// filled.
void KRWebAccessTabController::itemWillBeDeselected()
{
    m_selectedItem.clear();
    m_selectedUser.clear();
    // Assigning a list marks the state as remembered even if no user row is expanded; an unset
    // optional means that nothing is known.
    m_lastExpandedUsers = QStringList();
    if (KRWebAccessNode* node = selectedNode()) {
        if (node->shareInfo())
            m_selectedItem = node->shareInfo()->getId();
        else if (node->userInfo())
            m_selectedUser = node->userInfo()->getId();
    }
    // Only the first level is walked, because user rows sit directly under the root and folders
    // below them.
    for (int i = 0; i < m_sharesRootNode->childrenCount(); ++i) {
        const auto& child = static_cast<KRWebAccessNode&>(*m_sharesRootNode->childAtIndex(i));
        if (m_webAccessOutlineView->isItemExpanded(m_model->indexForNode(&child)) && child.userInfo())
            m_lastExpandedUsers->append(child.userInfo()->getId());
    }
}

// Drops the remembered expansion by unsetting the optional, which is not the same as storing an
// empty list. The remembered selection ids stay.
void KRWebAccessTabController::serviceDidConnectToDromo(const KRKavroConfiguration&)
{
    m_lastExpandedUsers.reset();
}

// --- status -------------------------------------------------------------------------------

int KRWebAccessTabController::stateCode() const
{
    // Without appliance info the code is 0, which getErrorDescription() turns into the
    // unknown-error text and the menus treat as not connected.
    return m_applianceInfo ? m_applianceInfo->getCodifiedServiceState() : 0;
}

// Gives 0 when there is no web user, which matches neither kWebUserAwaiting nor kWebUserCreated.
int KRWebAccessTabController::webUserStatus() const
{
    return m_webUserInfo ? m_webUserInfo->getWebUserStatus() : 0;
}

// Looks the text up by position, so the order of the keys is part of the logic: code 4 gives
// KRWACErrorDNS and code 6 gives KRWACConnectedOK. A new code needs both a key at its index and a
// wider range check below.
QString KRWebAccessTabController::getErrorDescription(int code)
{
    static const char* const keys[] = {
        QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACErrorUnknown"),
        QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACErrorRefused"),
        QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACErrorAuth"),
        QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACErrorServer"),
        QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACErrorDNS"),
        QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACErrorNetwork"),
        QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACConnectedOK"),
        QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACErrorAuthNone"),
        QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACErrorAuthPending"),
        QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACErrorAuthUnverified"),
        QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACErrorAuthRejected"),
        QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACErrorAuthRevoked"),
        QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACErrorAuthDuplicated"),
        QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACErrorAuthIllegal"),
    };
    // Codes outside 1 to 13 fall back to entry 0, so -1 and 14 both give KRWACErrorUnknown and the
    // 14-entry array is not read out of bounds.
    const int index = code >= 1 && code <= 13 ? code : 0;
    return QCoreApplication::translate("KRWebAccessTabController", keys[index]);
}

// Redraws the tab. With full set, the records are fetched again from the service first; otherwise
// the controls are redrawn from what is already held, which is what an event handler needs after
// storing a new record.
void KRWebAccessTabController::refreshWebAccess(bool full)
{
    m_webAccessOutlineView->reloadData();
    m_webAccessOutlineView->recalculateGrid();
    if (full) {
        KRServiceFailure::guard([&] {
            // The old values go first, so if a call below throws, no stale appliance or user data
            // is left in these fields.
            m_applianceInfo.reset();
            m_webUserInfo.reset();
            m_presentUser.reset();
            m_presentClient.reset();
            m_clients.clear();
            m_localUsers.clear();
            m_remoteUsers.clear();
            // Results are collected in locals and stored after the last call has returned, so an
            // exception part way through does not store some of them without the rest.
            ServiceAccessPoint* service = ServiceAccessPoint::getInstance();
            const auto appliance = service->forward(&KRConnectionProtocol::getApplianceInfoFromCache);
            const auto webUser = service->forward(&KRConnectionProtocol::getRemoteUser);
            const auto presentUser = service->forward(&KRConnectionProtocol::getPresentUser);
            const auto presentClient = service->forward(&KRConnectionProtocol::getPresentClient);
            const QVariantList clients = service->forward(&KRConnectionProtocol::listClientsFromCache);
            const QVariantList localUsers = service->forward(&KRConnectionProtocol::listLocalUsersFromCache);
            const QVariantList remoteUsers = service->forward(&KRConnectionProtocol::listRemoteUsersFromCache);
            const QVariantList shares = service->forward(&KRConnectionProtocol::listSharesFromCache);
            // The event handler setApplianceInfo() would not do here: the state code has just
            // dropped to 0, so any other code would look like a change and start a nested refresh.
            setThisApplianceInfo(appliance);
            setThisClientInfo(presentClient);
            setThisUserInfo(presentUser);
            setRemoteUserInfo(webUser);
            m_clients = clients;
            m_localUsers = localUsers;
            m_remoteUsers = remoteUsers;
            m_shares = shares;
        });
    }
    refreshStatusControls();
    refreshShares();
    refreshMainMenu();
}

// Derives buttons, texts and colours from the held records. With state 6 the connection field gets
// the OK colour and the account buttons are enabled; with state 4 it shows the DNS error in the
// error colour and both account buttons are off, while troubleshooting stays available.
void KRWebAccessTabController::refreshStatusControls()
{
    const int code = stateCode();
    const bool connected = code == kServiceOK;
    m_troubleshoot->setEnabled(true);
    m_changeCreateAccount->setEnabled(connected);
    m_resendEmail->setEnabled(connected);
    const QString connection = getErrorDescription(code);
    setField(m_connectionTextField, connected ? m_okColor : m_errorColor, &connection);
    // Without a web user the address is cleared explicitly, since an earlier one could still be on
    // show. The return also keeps the code below from reading an empty optional.
    if (!m_webUserInfo) {
        const QString none = tr("KRWACNoEmailAddress");
        const QString empty;
        setField(m_accountStatusTextField, m_errorColor, &none);
        setField(m_accountTextField, m_errorColor, &empty);
        return;
    }
    const QString email = m_webUserInfo->getEmail();
    switch (m_webUserInfo->getWebUserStatus()) {
    case kWebUserCreated: {
        const QString created = tr("KRWACCreated");
        setField(m_accountStatusTextField, m_okColor, &created);
        setField(m_accountTextField, m_okColor, &email);
        break;
    }
    // The status field keeps the error colour until the account is created; the address gets the
    // milder warning colour, but only while connected.
    case kWebUserAwaiting: {
        const QString sent = tr("KRWACEmailSent");
        setField(m_accountStatusTextField, m_errorColor, &sent);
        setField(m_accountTextField, connected ? m_warningColor : m_errorColor, &email);
        break;
    }
    default:
        // No account yet on the appliance's side: the fields keep what they showed.
        break;
    }
}

// Hands the same builder to the shell's Tasks menu and to the page's own action button. The parent
// is a parameter so that each menu can own its set of actions. The shell part is skipped while the
// tab has no scope.
void KRWebAccessTabController::refreshMainMenu()
{
    const auto build = [this](QObject* parent) { return buildTasksMenuItems(parent); };
    if (scope())
        scope()->showTasksItems(this, build);
    KRMainMenu::fillActionMenu(m_actionMenu, build);
}

// Creates the tasks entries from a table in which a null key stands for a separator. The tag ties
// an entry together: onTasksMenuAction() picks the handler by it and validateMenuItem() the state.
// A new entry therefore needs a case in the first, and one in the second if it can be disabled.
QList<QAction*> KRWebAccessTabController::buildTasksMenuItems(QObject* parent)
{
    const std::pair<int, const char*> items[] = {
        {TroubleshootTag, QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACTroubleshoot")},
        {ChangeAccountTag, QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACChangeAccount")},
        {ResendEmailTag, QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACResendEmail")},
        {0, nullptr},
        {MainEnableAccessTag, QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACEnableAccess")},
        {MainDisableAccessTag, QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACDisableAccess")},
        {0, nullptr},
        {EnableAllTag, QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACEnableAll")},
        {DisableAllTag, QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACDisableAll")},
        {0, nullptr},
        {EnableBackupsTag, QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACAutoEnableWebAccess")},
        {DisableBackupsTag, QT_TRANSLATE_NOOP("KRWebAccessTabController", "KRWACDisableWebAccess")},
    };
    QList<QAction*> actions;
    for (const auto& [tag, key] : items) {
        auto* action = KRWebAccessMenuItem::menuItem(parent);
        if (!key) {
            action->setSeparator(true);
        } else {
            action->setText(QCoreApplication::translate("KRWebAccessTabController", key));
            KRMainMenu::setTag(action, tag);
            // validateMenuItem() shows the current setting as a tick on one of these two, which
            // requires them to be checkable.
            if (tag == EnableBackupsTag || tag == DisableBackupsTag)
                action->setCheckable(true);
            KRMainMenu::setValidator(action, [this](QAction* item) { return validateMenuItem(item); });
            // The connection uses triggered rather than toggled, so a setChecked() during
            // validation sends no request to the service.
            connect(action, &QAction::triggered, this, [this, action] { onTasksMenuAction(action); });
        }
        actions.append(action);
    }
    return actions;
}

// Builds the two entries of a folder row's own menu. Each carries its share, so the handlers act
// on that folder and do not look up the selection again, as the entries with the Main tags do.
QList<QAction*> KRWebAccessTabController::buildMenuItemsForShare(const ShareInfo& share, bool accessEnabled,
                                                                  QObject* parent)
{
    QList<QAction*> actions;
    for (const auto& [tag, key] : {std::pair{int(EnableAccessTag), "KRWACEnableAccess"},
                                   std::pair{int(DisableAccessTag), "KRWACDisableAccess"}}) {
        auto* action = KRWebAccessMenuItem::menuItem(parent);
        action->setText(QCoreApplication::translate("KRWebAccessTabController", key));
        KRMainMenu::setTag(action, tag);
        action->setShareInfo(share);
        action->setIsAccessEnabled(accessEnabled);
        connect(action, &QAction::triggered, this, [this, action] { onTasksMenuAction(action); });
        actions.append(action);
    }
    return actions;
}

// Decides whether an entry is enabled and, for the two new-backup entries, also sets the tick.
// Actions on all folders or on new backups need a created web user; changing the account or
// resending the e-mail needs a connection but no web user.
bool KRWebAccessTabController::validateMenuItem(QAction* item)
{
    try {
        const int tag = KRMainMenu::tagOf(item);
        const bool connected = stateCode() == kServiceOK;
        // A web user can be on record while the connection is down, so both conditions count:
        // state 6 with status 2 passes, state 5 with status 2 does not.
        const bool created = connected && webUserStatus() == kWebUserCreated;
        switch (tag) {
        case ChangeAccountTag: {
            const QWidget* mainWindow = scope() ? scope()->window() : nullptr;
            // With no active window, for example while another application is in front, the main
            // window counts as active. If another window of this application is active, the entry
            // is disabled.
            const bool mainWindowIsMain = !QApplication::activeWindow() || QApplication::activeWindow() == mainWindow;
            return connected && mainWindowIsMain;
        }
        case ResendEmailTag:
            return connected;
        case EnableAllTag:
        case DisableAllTag:
            return created;
        case EnableBackupsTag:
        case DisableBackupsTag: {
            // The service is asked only when the web user has been created; otherwise both entries
            // end up unticked and disabled.
            bool forNewBackups = false;
            if (created)
                forNewBackups = ServiceAccessPoint::getInstance()->forward(
                    &KRConnectionProtocol::getEnableWebAccessForNewBackups);
            // For a created user exactly one of the pair is ticked: with forNewBackups false, the
            // enable entry gets false and the disable entry gets true.
            item->setChecked(created && (tag == EnableBackupsTag ? forNewBackups : !forNewBackups));
            return created;
        }
        case MainEnableAccessTag:
        case MainDisableAccessTag: {
            const KRWebAccessNode* node = selectedNode();
            // The entry is enabled only if it would change something. For a folder with access on,
            // the disable entry compares true with true and is enabled, while the enable entry
            // compares true with false and is not.
            return node && node->shareInfo() && node->getIsAccessEnabled() == (tag == MainDisableAccessTag);
        }
        default:
            return true;
        }
    } catch (const KRException& exception) {
        // The query for the new-backups setting can throw. The error is reported here and goes no
        // further, and the entry counts as enabled.
        KRServiceFailure::report(exception);
        return true;
    }
}

// Routes a chosen entry to its handler by tag. Clicking a checkable entry flips its tick before
// this runs; the next validation sets the tick again from the service's answer.
void KRWebAccessTabController::onTasksMenuAction(QAction* item)
{
    switch (KRMainMenu::tagOf(item)) {
    case TroubleshootTag: onTroubleshoot(); break;
    case ChangeAccountTag: onCreateAccount(); break;
    case ResendEmailTag: onResendEmail(); break;
    case EnableAllTag: onEnableAll(); break;
    case DisableAllTag: onDisableAll(); break;
    case EnableBackupsTag: onEnableBackups(); break;
    case DisableBackupsTag: onDisableBackups(); break;
    case MainEnableAccessTag: onMainEnableAccess(); break;
    case MainDisableAccessTag: onMainDisableAccess(); break;
    case EnableAccessTag:
        // The handler needs the share stored in the item, hence the cast; an action of another
        // class is ignored.
        if (const auto* menuItem = qobject_cast<KRWebAccessMenuItem*>(item))
            onEnableAccess(*menuItem);
        break;
    case DisableAccessTag:
        if (const auto* menuItem = qobject_cast<KRWebAccessMenuItem*>(item))
            onDisableAccess(*menuItem);
        break;
    default:
        break;
    }
}

// --- user actions -------------------------------------------------------------------------

void KRWebAccessTabController::onTroubleshoot()
{
    // The hook is tested first, so the click has no effect when no help handler is set.
    if (const auto& open = KRShellHooks::getInstance()->openHelpTopic)
        open(QStringLiteral("connectionDown"));
}

void KRWebAccessTabController::onCreateAccount()
{
    KRServiceFailure::guard([&] {
        // The sheet is owned here and stays alive until webAccountSheetDidEnd() has read the
        // e-mail from it. When m_sheetRunner is set it replaces the modal window, and its result
        // is treated as the same return code.
        std::unique_ptr<KRWebAccountController> sheet = KRWebAccountController::controller();
        sheet->setEmail(m_webUserInfo ? m_webUserInfo->getEmail() : QString());
        sheet->setRemoteUsers(recordsOf<UserInfo>(m_remoteUsers));
        const int code = m_sheetRunner ? m_sheetRunner(*sheet)
                                       : sheet->beginSheetModalForWindow(scope() ? scope()->window() : nullptr);
        webAccountSheetDidEnd(code, *sheet);
    });
}

// Continues only for return code 1. The held web user is not changed here: the status fields
// follow when webUserCreated() brings a record from the service.
void KRWebAccessTabController::webAccountSheetDidEnd(int returnCode, const KRWebAccountController& sheet)
{
    if (returnCode != 1)
        return;
    KRServiceFailure::guard([&] {
        KR_LOG_INFO(QStringLiteral("Creating web user with email %1").arg(sheet.getEmail()));
        ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::createWebUser, sheet.getEmail(), false);
    });
}

// Resending is the same createWebUser request, made with the address already on record. Without a
// web user there is no address to use, so the account sheet opens instead.
void KRWebAccessTabController::onResendEmail()
{
    if (!m_webUserInfo) {
        onCreateAccount();
        return;
    }
    KRServiceFailure::guard([&] {
        KR_LOG_INFO(QStringLiteral("Resending email %1").arg(m_webUserInfo->getEmail()));
        ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::createWebUser, m_webUserInfo->getEmail(),
                                                   false);
    });
}

// Sends one request and changes neither the node nor the held share. It catches nothing itself, so
// its callers run it inside KRServiceFailure::guard().
void KRWebAccessTabController::enableWebAccess(const ShareInfo& share, bool enable)
{
    ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::enableWebAccessForShare,
                                               std::optional<ShareInfo>(share), enable);
}

void KRWebAccessTabController::enableWebAccessForAllFolders(bool enable)
{
    // Every folder row in outline order, also those whose access already has that value.
    for (int u = 0; u < m_sharesRootNode->childrenCount(); ++u) {
        // The tree has two levels, users and their folders: two users with three and two folders
        // give five requests. Rows without a share are passed over.
        const KRNodePtr user = m_sharesRootNode->childAtIndex(u);
        for (int f = 0; f < user->childrenCount(); ++f)
            if (const auto& share = static_cast<KRWebAccessNode&>(*user->childAtIndex(f)).shareInfo())
                enableWebAccess(*share, enable);
    }
}

// One guard covers the whole pass, so an exception ends it at that folder: requests already made
// are not taken back and later folders are not tried.
void KRWebAccessTabController::onEnableAll()
{
    KRServiceFailure::guard([&] {
        enableWebAccessForAllFolders(true);
    });
}

void KRWebAccessTabController::onDisableAll()
{
    KRServiceFailure::guard([&] {
        enableWebAccessForAllFolders(false);
    });
}

// Nothing is stored here; the tick in the menu comes from asking the service again at the next
// validation.
void KRWebAccessTabController::onEnableBackups()
{
    KRServiceFailure::guard([&] {
        ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::enableWebAccessForNewBackups, true);
    });
}

void KRWebAccessTabController::onDisableBackups()
{
    KRServiceFailure::guard([&] {
        ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::enableWebAccessForNewBackups, false);
    });
}

// Tests the selection again although validation has done so, because the row can change or
// disappear between opening the menu and this call.
void KRWebAccessTabController::onMainEnableAccess()
{
    KRServiceFailure::guard([&] {
        if (const KRWebAccessNode* node = selectedNode(); node && node->shareInfo())
            enableWebAccess(*node->shareInfo(), true);
    });
}

void KRWebAccessTabController::onMainDisableAccess()
{
    KRServiceFailure::guard([&] {
        if (const KRWebAccessNode* node = selectedNode(); node && node->shareInfo())
            enableWebAccess(*node->shareInfo(), false);
    });
}

// The item's share is optional; an item that carries none sends no request.
void KRWebAccessTabController::onEnableAccess(const KRWebAccessMenuItem& item)
{
    KRServiceFailure::guard([&] {
        if (item.shareInfo())
            enableWebAccess(*item.shareInfo(), true);
    });
}

void KRWebAccessTabController::onDisableAccess(const KRWebAccessMenuItem& item)
{
    KRServiceFailure::guard([&] {
        if (item.shareInfo())
            enableWebAccess(*item.shareInfo(), false);
    });
}

// A click opens a row but does not close it; closing is left to doDoubleActionInWebAccess().
// Without a selection the row is -1, and the validity check is what ends the call.
void KRWebAccessTabController::doActionInWebAccess()
{
    const QModelIndex item = m_webAccessOutlineView->itemAtRow(selectedRow());
    if (item.isValid() && !m_webAccessOutlineView->isItemExpanded(item))
        m_webAccessOutlineView->expandItem(item);
}

void KRWebAccessTabController::doDoubleActionInWebAccess()
{
    const QModelIndex item = m_webAccessOutlineView->itemAtRow(selectedRow());
    if (!item.isValid())
        return;
    if (m_webAccessOutlineView->isItemExpanded(item))
        m_webAccessOutlineView->collapseItem(item);
    else
        m_webAccessOutlineView->expandItem(item);
}

// --- service events -----------------------------------------------------------------------

void KRWebAccessTabController::setApplianceInfo(const ApplianceInfo& info)
{
    // The old code must be read before the new info is stored, because stateCode() works on the
    // stored record.
    const int before = stateCode();
    m_applianceInfo = info;
    // Only a changed state redraws the tab: going from 6 to 4 does, while new info that still has
    // state 6 is just stored. The refresh is not a full one, as that would discard the info just
    // received.
    if (info.getCodifiedServiceState() != before)
        refreshWebAccess(false);
}

// Merges one share report into m_shares by id. A known share is replaced in place or, for a delete
// action, removed; an unknown one is appended unless it is a delete, so a repeated delete cannot
// bring a share back.
void KRWebAccessTabController::setShareInfo(const ShareInfo& share)
{
    const qint32 index =
        RecordArray::indexOf<ShareInfo>(m_shares, [&](const ShareInfo& held) { return held.getId() == share.getId(); });
    if (index != RecordArray::kNotFound) {
        if (share.getAction() == kDeleteAction)
            m_shares.removeAt(index);
        else
            m_shares[index] = codableVariant(share);
    } else if (share.getAction() != kDeleteAction) {
        m_shares.append(codableVariant(share));
    }
    // The report is passed on in each case, even for the deletion of a share that was not held.
    processShare(share);
}

// Updates the held list without a redraw. Ids are compared without regard to case, so two
// spellings of one id do not produce two entries.
void KRWebAccessTabController::clientCreated(const ClientInfo& client)
{
    const bool found = replaceOrAppend(m_clients, client, [&](const ClientInfo& held) {
        return held.caseInsensitiveEqualsId(client.getId());
    });
    KR_LOG_INFO((found ? QStringLiteral("Client with id = %1 and name = %2 FOUND in the list. "
                                        "It will be replaced by a new one.")
                       : QStringLiteral("Client with id = %1 and name = %2 NOT FOUND in the list. It will be added."))
                    .arg(client.getId(), client.getName()));
}

// Works like clientCreated(), with the user's id as the key into the list of local users.
void KRWebAccessTabController::localUserCreated(const UserInfo& user)
{
    const bool found = replaceOrAppend(m_localUsers, user, [&](const UserInfo& held) {
        return held.caseInsensitiveEqualsId(user.getId());
    });
    KR_LOG_INFO((found ? QStringLiteral("Local user with id = %1 and name = %2 FOUND in the list. "
                                        "It will be replaced by a new one.")
                       : QStringLiteral("Local user with id = %1 and name = %2 NOT FOUND in the list. It will be added."))
                    .arg(user.getId(), user.getName()));
}

// Remote users are matched by e-mail instead of id, again ignoring case. onCreateAccount() hands
// this list to the account sheet, so a duplicate added here would be passed on there too.
void KRWebAccessTabController::remoteUserCreated(const UserInfo& user)
{
    const bool found = replaceOrAppend(m_remoteUsers, user, [&](const UserInfo& held) {
        return held.getEmail().compare(user.getEmail(), Qt::CaseInsensitive) == 0;
    });
    KR_LOG_INFO((found ? QStringLiteral("Remote user with email %1 FOUND in the list. It will be replaced by a new one.")
                       : QStringLiteral("Remote user with email %1 NOT FOUND in the list. It will be added."))
                    .arg(user.getEmail()));
}

void KRWebAccessTabController::webUserCreated(const KRWebUserInfo& user)
{
    KR_LOG_INFO(QStringLiteral("Web user received. Email is %1. Status is %2.")
                    .arg(user.getEmail(), user.getWebUserStatusAsString()));
    // The record is stored before the refresh, which must not be a full one: that would clear the
    // record and fetch it again.
    m_webUserInfo = user;
    refreshWebAccess(false);
}

// --- outline rows -------------------------------------------------------------------------

QWidget* KRWebAccessTabController::viewForItem(KRContainerOutlineView*, const QModelIndex& item)
{
    // A row is shown through a widget or a painter. A node with a web access controller gives its
    // widget here; other rows give null and are left to painterForItem().
    const auto* node = item.isValid() ? dynamic_cast<KRWebAccessNode*>(m_model->nodeForIndex(item)) : nullptr;
    return node && node->getWebAccessViewController() ? node->getWebAccessViewController()->getView() : nullptr;
}

// Counterpart of viewForItem() for rows with a user controller, whose view serves as the painter.
// An invalid index, a node of another class or a missing controller gives null.
KRRowPainter* KRWebAccessTabController::painterForItem(KRContainerOutlineView*, const QModelIndex& item)
{
    const auto* node = item.isValid() ? dynamic_cast<KRWebAccessNode*>(m_model->nodeForIndex(item)) : nullptr;
    return node && node->getWebAccessCreatedByViewController() ? node->getWebAccessCreatedByViewController()->getView()
                                                               : nullptr;
}

// Keeps the highlight in step with the selection; when nothing is selected, the row passed on is
// -1.
void KRWebAccessTabController::selectionDidChange(KRContainerOutlineView*)
{
    m_webAccessOutlineView->setHighlightedRow(selectedRow());
}

// Gives the row of the first selected index, or -1 without a selection. Callers pass that -1 to
// itemAtRow() and then check the returned index for validity.
int KRWebAccessTabController::selectedRow() const
{
    const QModelIndexList selected = m_webAccessOutlineView->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : m_webAccessOutlineView->rowForItem(selected.first());
}

// Null means that the row does not exist or holds a node of another class, so callers test the
// result. The pointer is borrowed from the tree and must not be kept across a change of its rows.
KRWebAccessNode* KRWebAccessTabController::nodeAtRow(int row) const
{
    const QModelIndex item = m_webAccessOutlineView->itemAtRow(row);
    return item.isValid() ? dynamic_cast<KRWebAccessNode*>(m_model->nodeForIndex(item)) : nullptr;
}

KRWebAccessNode* KRWebAccessTabController::selectedNode() const
{
    return nodeAtRow(selectedRow());
}

// Selects a row by number in place of the previous selection; a row that does not exist clears the
// selection instead.
void KRWebAccessTabController::selectRow(int row)
{
    const QModelIndex item = m_webAccessOutlineView->itemAtRow(row);
    if (item.isValid())
        m_webAccessOutlineView->selectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
    else
        m_webAccessOutlineView->selectionModel()->clearSelection();
    // The row is read back from the selection rather than taken from the argument, so an invalid
    // number passes on -1 and not a row that does not exist.
    m_webAccessOutlineView->setHighlightedRow(selectedRow());
}
