/*
 * Drives a setup wizard whose step list sits on the left and whose matching page fills the rest of
 * the window. Next and Back read the current step from the list, ask that step's validator for
 * leave to move, then change the list row and the page together and refresh buttons, icons and
 * focus. Service events add, update or clear the appliances in the find step, and the selected one
 * supplies the name field and the address the validators test. While it runs the wizard holds the
 * Tasks menu, which each way of ending gives back. The answers are read from the fields through
 * getters, and the delegate hears when the user finishes.
 */
#include "client/discovery/KRSoftwareSetupController.h"

#include "client/controls/ImageFactory.h"
#include "client/controls/KRAlertPanel.h"
#include "client/controls/KRWindowPlacement.h"
#include "client/discovery/KRDromoListView.h"
#include "client/discovery/KRKavroHyperlinks.h"
#include "client/discovery/KRQuickSetupController.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/KRSetupFoldersChooser.h"
#include "client/discovery/KRSingleLineFormatter.h"
#include "client/shell/KRApplication.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KRTasksMenu.h"
#include "client/shell/KRTasksMenuHold.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/UserPreferences.h"
#include "core/util/KRException.h"
#include "platform/Codable.h"
#include "core/util/KRLog.h"
#include "core/util/KRNetUtils.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

// Used for the step chosen on Next and for an attempt to go on with no device selected; the values
// of the password and e-mail fields are not logged here.
KR_DEFINE_LOGGER("KRSoftwareSetupController")

static void initDiscoveryResources()
{
    // The resources live in a static library: nothing else would pull them in.
    Q_INIT_RESOURCE(discovery);
}

namespace {

// Both limits are enforced by the validators set in awakeFromNib, so the step checks do not test
// lengths again.
constexpr int kMaxNameLength = 50;
constexpr int kMaxEmailLength = 255;
// Holds the step's tag on a list item. The next role, Qt::UserRole + 1, is taken by the check mark
// icon, so further item data needs another one.
constexpr int kStepTagRole = Qt::UserRole;
// Seven steps plus the empty page that keeps page indexes equal to step tags.
constexpr int kPageCount = 8;

// Turns an empty field into a null string, so a caller of the getters can tell "nothing entered"
// with isNull() alone.
QString orNull(const QString& text)
{
    return text.isEmpty() ? QString() : text;
}

QImage checkmarkImage()
{
    // Loaded on the first call and kept. The resource must be registered before the path is
    // opened, and Q_INIT_RESOURCE may not be used inside a namespace, hence the helper at file
    // scope.
    static const QImage image = [] {
        initDiscoveryResources();
        return QImage(QStringLiteral(":/discovery/images/Checkmark.svg"));
    }();
    return image;
}

}

std::unique_ptr<KRSoftwareSetupController> KRSoftwareSetupController::controller()
{
    return std::unique_ptr<KRSoftwareSetupController>(new KRSoftwareSetupController);
}

KRSoftwareSetupController::KRSoftwareSetupController()
    : m_dromosRootNode(KRDromoNode::node()),
      m_isReachable(&KRNetUtils::isDromoReachable),
      m_terminate([] { QCoreApplication::quit(); })
{
    // The order matters: awakeFromNib works on the widgets that buildWindow creates and does not
    // test them for null.
    buildWindow();
    awakeFromNib();
}

KRSoftwareSetupController::~KRSoftwareSetupController()
{
    // The list widget deletes the items it contains, but a find cell taken out by
    // hideSelectServerCell belongs to nobody else. A null listWidget() marks that case, and only
    // then is the cell deleted here.
    giveBackTasksMenu();
    if (m_findServerCell && !m_findServerCell->listWidget())
        delete m_findServerCell;
    // The rows' views go with their nodes, out of the window first.
    m_dromosRootNode->removeChildren();
    m_selectedNode.reset();
    if (m_kavrosOutlineView)
        m_kavrosOutlineView->reloadData();
    // Comes last because the steps above still use the list widget and the appliance view, both
    // children of this window.
    delete m_window.data();
}

// --- The window -----------------------------------------------------------------------------

void KRSoftwareSetupController::buildWindow()
{
    m_window = new QWidget(nullptr, Qt::Window);
    m_window->setWindowTitle(tr("KRSSCTitle"));
    m_window->setAccessibleName(QStringLiteral("Setup wizard"));
    auto* outer = new QVBoxLayout(m_window);
    auto* body = new QHBoxLayout;
    outer->addLayout(body, 1);

    m_chooseMatrix = new QListWidget(m_window);
    m_chooseMatrix->setAccessibleName(QStringLiteral("Setup steps"));
    m_chooseMatrix->setFixedWidth(190);
    m_chooseMatrix->setFocusPolicy(Qt::NoFocus);
    // The steps show where the user is; they are not chosen by clicking.
    m_chooseMatrix->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_chooseMatrix->setSelectionMode(QAbstractItemView::NoSelection);
    m_chooseMatrix->setFrameShape(QFrame::NoFrame);
    // The order here is the order on screen. Each entry carries its tag, because rows shift when
    // the find step is taken out while tags stay the same.
    const std::pair<int, const char*> steps[] = {
        {WelcomeStep, QT_TR_NOOP("KRSSCStepWelcome")},     {FindStep, QT_TR_NOOP("KRSSCStepFind")},
        {NameStep, QT_TR_NOOP("KRSSCStepName")},           {PasswordStep, QT_TR_NOOP("KRSSCStepPassword")},
        {WebAccountStep, QT_TR_NOOP("KRSSCStepWebAccount")}, {FoldersStep, QT_TR_NOOP("KRSSCStepFolders")},
        {ThankYouStep, QT_TR_NOOP("KRSSCStepThankYou")},
    };
    for (const auto& [tag, key] : steps) {
        auto* cell = new QListWidgetItem(tr(key), m_chooseMatrix);
        cell->setData(kStepTagRole, tag);
        cell->setSizeHint(QSize(180, 30));
    }
    body->addWidget(m_chooseMatrix);

    m_chooseTab = new QStackedWidget(m_window);
    m_chooseTab->setAccessibleName(QStringLiteral("Setup page"));
    body->addWidget(m_chooseTab, 1);
    // Builds a page with an optional title and text. It has no parent yet; the stacked widget
    // takes ownership when the page is added at the end of the page setup.
    const auto page = [this](const char* titleKey, const char* textKey) {
        auto* widget = new QWidget;
        auto* layout = new QVBoxLayout(widget);
        if (titleKey) {
            auto* title = new QLabel(tr(titleKey), widget);
            QFont font = title->font();
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() * 1.3);
            title->setFont(font);
            title->setAccessibleName(QStringLiteral("Step title"));
            layout->addWidget(title);
        }
        if (textKey) {
            auto* text = new QLabel(tr(textKey), widget);
            text->setWordWrap(true);
            text->setAccessibleName(QStringLiteral("Step text"));
            layout->addWidget(text);
        }
        return widget;
    };
    // Needs a parent that already has a layout, which pages made by the lambda above do.
    const auto field = [](QWidget* parent, const QString& accessibleName) {
        auto* edit = new QLineEdit(parent);
        edit->setAccessibleName(accessibleName);
        parent->layout()->addWidget(edit);
        return edit;
    };

    QWidget* welcome = page(QT_TR_NOOP("KRSSCWelcomeTitle"), QT_TR_NOOP("KRSSCWelcomeText"));
    QWidget* find = page(QT_TR_NOOP("KRSSCFindTitle"), QT_TR_NOOP("KRSSCFindText"));
    m_kavrosOutlineView = new KRDromoListView(find);
    m_kavrosOutlineView->setRootNode(m_dromosRootNode);
    m_noKavroTextField = new QLabel(tr("KRSSCNoKavroFound"), find);
    m_noKavroTextField->setAccessibleName(QStringLiteral("No appliance found"));
    m_noKavroTextField->setWordWrap(true);
    m_noKavroTextField->setAlignment(Qt::AlignCenter);
    find->layout()->addWidget(m_kavrosOutlineView);
    find->layout()->addWidget(m_noKavroTextField);
    m_noKavroTextField->hide();
    QWidget* unused = new QWidget; // no step 2
    QWidget* name = page(QT_TR_NOOP("KRSSCNameTitle"), QT_TR_NOOP("KRSSCNameText"));
    m_kvbName = field(name, QStringLiteral("Appliance name"));
    m_kvbName->setPlaceholderText(tr("KRSSCNamePlaceholder"));
    QWidget* password = page(QT_TR_NOOP("KRSSCPasswordTitle"), QT_TR_NOOP("KRSSCPasswordText"));
    m_pwdBox = field(password, QStringLiteral("Restore password"));
    m_confirmPwdBox = field(password, QStringLiteral("Confirm restore password"));
    m_pwdBox->setPlaceholderText(tr("KRSSCPasswordPlaceholder"));
    m_confirmPwdBox->setPlaceholderText(tr("KRSSCConfirmPasswordPlaceholder"));
    // Both password fields get the same treatment, so the confirmation reveals no more than the
    // first field does.
    for (QLineEdit* secret : {m_pwdBox, m_confirmPwdBox}) {
        secret->setEchoMode(QLineEdit::Password);
        // Never copied out of the field, never offered to an input method's history.
        secret->setContextMenuPolicy(Qt::NoContextMenu);
        secret->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    }
    QWidget* web = page(QT_TR_NOOP("KRSSCWebAccountTitle"), QT_TR_NOOP("KRSSCWebAccountText"));
    m_emailBox = field(web, QStringLiteral("Web account e-mail"));
    m_emailBox->setPlaceholderText(tr("KRSSCEmailPlaceholder"));
    QWidget* folders = page(QT_TR_NOOP("KRSSCFoldersTitle"), QT_TR_NOOP("KRSSCFoldersText"));
    m_chooseFolderView = new QWidget(folders);
    m_chooseFolderView->setAccessibleName(QStringLiteral("Recommended folders"));
    new QVBoxLayout(m_chooseFolderView);
    m_chooseFolderView->layout()->setContentsMargins(0, 0, 0, 0);
    folders->layout()->addWidget(m_chooseFolderView);
    QWidget* thanks = page(QT_TR_NOOP("KRSSCThankYouTitle"), QT_TR_NOOP("KRSSCThankYouText"));
    // selectStep uses a step's tag directly as the page index, so this order must follow the tags;
    // the empty page fills index 2 and moves the name page to 3.
    for (QWidget* p : {welcome, find, unused, name, password, web, folders, thanks}) {
        // The find and folders pages get no stretch, so that their list and folder view can take
        // the free height. The empty page has no layout, which makes the cast give null and skips
        // it.
        if (auto* layout = qobject_cast<QVBoxLayout*>(p->layout()); layout && p != find && p != folders)
            layout->addStretch();
        m_chooseTab->addWidget(p);
    }
    // Catches a page added or dropped without the count, which would make later tags open the
    // wrong page.
    Q_ASSERT(m_chooseTab->count() == kPageCount);

    auto* buttons = new QHBoxLayout;
    m_helpButton = new QPushButton(tr("KRSSCHelp"), m_window);
    m_helpButton->setAccessibleName(QStringLiteral("Help"));
    m_advancedButton = new QPushButton(tr("KRSSCAdvancedSettings"), m_window);
    m_advancedButton->setAccessibleName(QStringLiteral("Advanced settings"));
    m_backButton = new QPushButton(tr("KRBack"), m_window);
    m_backButton->setAccessibleName(QStringLiteral("Back"));
    m_nextButton = new QPushButton(tr("KRNext"), m_window);
    m_nextButton->setAccessibleName(QStringLiteral("Next"));
    m_nextButton->setDefault(true);
    buttons->addWidget(m_helpButton);
    buttons->addWidget(m_advancedButton);
    buttons->addStretch();
    buttons->addWidget(m_backButton);
    buttons->addWidget(m_nextButton);
    outer->addLayout(buttons);
    connect(m_backButton, &QPushButton::clicked, this, &KRSoftwareSetupController::onBack);
    connect(m_nextButton, &QPushButton::clicked, this, &KRSoftwareSetupController::onNext);
    connect(m_helpButton, &QPushButton::clicked, this, &KRSoftwareSetupController::onHelp);
    connect(m_advancedButton, &QPushButton::clicked, this, &KRSoftwareSetupController::onAdvancedSettings);
    m_window->resize(720, 460);
}

void KRSoftwareSetupController::awakeFromNib()
{
    // Lets eventFilter see the window's Close event and turn it down while setup is unfinished.
    m_window->installEventFilter(this);
    m_window->setAutoFillBackground(true);
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_window->setPalette(palette);

    const QIcon checkmark(QPixmap::fromImage(checkmarkImage()));
    for (int row = 0; row < m_chooseMatrix->count(); ++row) {
        QListWidgetItem* cell = m_chooseMatrix->item(row);
        // The icon is only stored here; refreshMatrix copies it into the visible icon once the
        // step has been passed.
        cell->setData(Qt::UserRole + 1, QVariant::fromValue(checkmark));
        cell->setFlags(cell->flags() & ~Qt::ItemIsEnabled);
        if (cell->data(kStepTagRole).toInt() == FindStep)
            m_findServerCell = cell;
    }

    // The chooser comes from a factory that may not be set. Without it the folders page shows just
    // its texts and getRecommendedFolders answers an empty list.
    if (!m_foldersController && KRSetupFoldersChooser::factory()) {
        m_foldersController = KRSetupFoldersChooser::factory()(QCoreApplication::applicationDirPath());
        if (m_foldersController && m_foldersController->view())
            m_chooseFolderView->layout()->addWidget(m_foldersController->view());
    }

    // Enter in the appliance list acts like the Next button, including the reachability check.
    m_kavrosOutlineView->setEnterDelegate([this] { onNext(); });
    connect(m_kavrosOutlineView, &KRDromoListView::selectionDidChange, this,
            [this] { outlineViewSelectionDidChangeMethod(true); });

    // A line edit does not own its validator, so the formatter is given the field as parent and is
    // deleted with it.
    m_kvbName->setValidator(KRSingleLineFormatter::formatter(m_kvbName, kMaxNameLength));
    m_emailBox->setValidator(KRSingleLineFormatter::formatter(m_emailBox, kMaxEmailLength));
    // The Tasks menu's second place while the wizard holds the menu.
    m_advancedItem = new QAction(this);
    connect(m_advancedItem, &QAction::triggered, this, &KRSoftwareSetupController::onAdvancedSettings);
}

// --- The Tasks menu while the wizard holds it -----------------------------------------------

void KRSoftwareSetupController::setTasksMenu(KRTasksMenu* tasksMenu)
{
    // Any hold on the previous menu ends before the pointer changes. A new hold is not taken here
    // but at the next run.
    giveBackTasksMenu();
    m_tasksMenu = tasksMenu;
}

void KRSoftwareSetupController::takeTasksMenu()
{
    // A second call keeps the existing hold, so one giveBackTasksMenu is enough to end it.
    if (m_tasksHold)
        return;
    if (m_tasksMenu) {
        // The hold is given the wizard's own advanced settings action, whose trigger runs
        // onAdvancedSettings just as the button does.
        m_tasksHold = m_tasksMenu->hold(m_advancedItem);
        // No automatic enabling: the wizard decides, step by step.
        m_tasksHold->disableItems();
    }
}

void KRSoftwareSetupController::giveBackTasksMenu()
{
    // Destroying the hold object releases the menu. With no hold this does nothing, so finishing,
    // closing, losing the service and the destructor can each call it without asking who was
    // first.
    m_tasksHold.reset();
}

void KRSoftwareSetupController::enableTasksItems(int from)
{
    // Without a menu there is no hold, and the step changes then go on without touching any items.
    if (m_tasksHold)
        m_tasksHold->enableItemsFrom(from);
}

// --- Running --------------------------------------------------------------------------------

void KRSoftwareSetupController::setMainWindow(QWidget* window)
{
    m_mainWindow = window;
}

void KRSoftwareSetupController::keepInFrontOfMainWindow()
{
    // A click on the main window does not leave the wizard behind while it holds the Tasks
    // menu. Without the main window (the first run hides it) it is a window of its own.
    KRWindowPlacement::keepInFrontOf(m_window, m_mainWindow);
}

bool KRSoftwareSetupController::bringForward()
{
    // False tells the caller that no wizard was on screen and nothing was raised.
    if (!m_window || !m_window->isVisible())
        return false;
    KRApplication::orderFront(m_window);
    return true;
}

void KRSoftwareSetupController::runWithDevices(const QVariantList& records)
{
    QList<KRKavroConfiguration> devices;
    // A record that does not decode to a configuration is left out, and the remaining ones are
    // still used.
    for (const QVariant& record : records)
        if (const auto* configuration = codableFromVariant<KRKavroConfiguration>(record))
            devices.append(*configuration);
    // Decides whether closing the window asks first: once setup has been seen, windowShouldClose
    // lets the window go at once. It is read before the visibility test, so a wizard already on
    // screen is updated too.
    bSetupFinished = UserPreferences::getInstance()->getSoftwareSetupWasSeen();
    if (m_window->isVisible())
        return;
    // Every run holds the Tasks menu until it ends.
    takeTasksMenu();
    // Fills the list and selects the welcome page before the window is shown, so that nothing of
    // an earlier run appears.
    prepareWithDevices(devices);
    keepInFrontOfMainWindow();
    // Puts the window's middle on the middle of the free screen area. At 720 x 460 the window's
    // centre is (359, 229); on a free area of 1920 x 1080 from the origin the centre is (959,
    // 539), so the top left corner goes to (600, 310).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void KRSoftwareSetupController::updateWithAlreadyAddedFolders(const QStringList& paths)
{
    if (m_foldersController)
        m_foldersController->updateWithAlreadyAddedFolders(paths);
}

// Call after changing the node tree: the view does not follow the nodes by itself in this class,
// and its grid is worked out anew from the reloaded rows.
void KRSoftwareSetupController::reloadList()
{
    m_kavrosOutlineView->reloadData();
    m_kavrosOutlineView->recalculateGrid();
}

// Resets the wizard for a new run. The list is taken by value because it is sorted here, and the
// caller's order stays as it was.
void KRSoftwareSetupController::prepareWithDevices(QList<KRKavroConfiguration> devices)
{
    try {
        std::stable_sort(devices.begin(), devices.end(), [](const KRKavroConfiguration& a, const KRKavroConfiguration& b) {
            return a.compareAlphabetically(b) < 0;
        });
        // Cleared before a row is selected, since a selection change writes the device's name into
        // m_kvbName and a later clear would wipe it.
        for (QLineEdit* field : {m_confirmPwdBox, m_pwdBox, m_emailBox, m_kvbName})
            field->clear();
        m_dromosRootNode->removeChildren();
        reloadList();
        for (const KRKavroConfiguration& device : devices)
            addOrUpdateDromo(device, true);
        reloadList();
        m_kavrosOutlineView->sizeToFit();
        // Selects a device in advance. This matters most when the find step is left out, because
        // the later steps still test the selected row of this list.
        m_kavrosOutlineView->selectRow(0);
        // With one device there is nothing to choose, so the step list goes from welcome straight
        // to name. With none or several the find step stays, and with none it shows the "not
        // found" text.
        if (devices.size() == 1)
            hideSelectServerCell();
        else
            showSelectServerCell();
        // A list hidden by an earlier run without appliances shows again.
        hideSelectServerTable(devices.isEmpty());
        // The subscriptions outlive a run; the test keeps a second run from registering the same
        // handlers again.
        if (!m_serviceEvents) {
            using E = KRServiceEvents;
            using C = KRSoftwareSetupController;
            m_serviceEvents = std::make_unique<KRServiceEventsScope>(ServiceAccessPoint::getInstance()->events());
            m_serviceEvents->follow(&E::newDeviceDetected, this, &C::newDeviceDetected);
            m_serviceEvents->follow(&E::deviceDiscovery, this, &C::deviceDiscovery);
            m_serviceEvents->follow(&E::connectionToServiceDidDie, this, &C::connectionToServiceDidDie);
        }
        // The welcome page is set directly and not through selectStep, so tabWillBeSelected does
        // not run and the Tasks items stay as takeTasksMenu left them.
        m_chooseMatrix->setCurrentRow(rowOfStep(WelcomeStep));
        m_chooseTab->setCurrentIndex(WelcomeStep);
        updateButtons();
        refreshMatrix(currentStep());
    } catch (const KRException&) {
        // Dropped, as the wizard carries on with what it has.
    }
}

// Adds a row for the device, or updates the row with the same serial; answers true for an update.
// With refresh false the tree changes but the view does not, and the caller must reload it.
bool KRSoftwareSetupController::addOrUpdateDromo(const KRKavroConfiguration& configuration, bool refresh)
{
    bool found = false;
    const auto node = std::static_pointer_cast<KRDromoNode>(m_dromosRootNode->childById(configuration.getSerial(), true));
    // A search that answers the root itself counts as not found; otherwise the root would be
    // updated as if it were a device row.
    if (!node || node == m_dromosRootNode) {
        if (KRDromoNodePtr row = KRDromoNode::buildRow(configuration))
            m_dromosRootNode->addChild(row);
    } else {
        found = true;
        // The node object is kept and only its contents change, so m_selectedNode still points to
        // the same device, and its name field can follow.
        node->updateRow(configuration);
        if (node == m_selectedNode)
            m_kvbName->setText(configuration.getHumanName());
    }
    if (refresh) {
        m_dromosRootNode->setNodeDirty(true);
        m_dromosRootNode->sortByDromoName(true);
        reloadList();
        m_kavrosOutlineView->sizeToFit();
        // Sorting can move the selected device. If it was in row 0 and a new device sorts before
        // it, rowForItem now gives 1, and that row is selected again. A negative row means the
        // node is no longer listed and the selection is left alone.
        if (m_selectedNode) {
            const int row = m_kavrosOutlineView->rowForItem(m_selectedNode);
            if (row >= 0) {
                m_kavrosOutlineView->selectRow(row);
                m_kavrosOutlineView->scrollRowToVisible(row);
            }
        }
    }
    return found;
}

// Brings m_selectedNode, the name field and the Next button into line with the view's selection.
// It runs on the view's signal and is also called after service events have reloaded the list.
void KRSoftwareSetupController::outlineViewSelectionDidChangeMethod(bool takeName)
{
    KRServiceFailure::guard([&] {
        const int step = currentStep();
        const int row = m_kavrosOutlineView->selectedRow();
        if (row < 0) {
            m_selectedNode.reset();
            // The button depends on the selection in the find step only; on later pages a lost
            // selection is caught by isDromoReacheble when Next is pressed.
            if (step == FindStep)
                m_nextButton->setEnabled(false);
            return;
        }
        if (step == FindStep)
            m_nextButton->setEnabled(true);
        const KRDromoNodePtr node = m_kavrosOutlineView->itemAtRow(row);
        // The same device again must not reach the name assignment below, or a reload would
        // overwrite a name the user has typed.
        if (node == m_selectedNode)
            return;
        m_selectedNode = node;
        if (takeName && node && node->getKavroConfiguration())
            m_kvbName->setText(node->getKavroConfiguration()->getHumanName());
    });
}

// --- Service events -------------------------------------------------------------------------

void KRSoftwareSetupController::newDeviceDetected(const KRKavroConfiguration& configuration)
{
    KRServiceFailure::guard([&] {
        addOrUpdateDromo(configuration, true);
        // The first device found after an empty search replaces the "not found" text with the list
        // and enables the advanced settings button.
        hideSelectServerTable(false);
        reloadList();
        outlineViewSelectionDidChangeMethod(true);
    });
}

void KRSoftwareSetupController::deviceDiscovery()
{
    KRServiceFailure::guard([&] {
        // A new search starts from an empty list, and newDeviceDetected fills it again device by
        // device.
        m_dromosRootNode->removeChildren();
        reloadList();
        // With the rows gone this drops m_selectedNode and, in the find step, disables Next.
        outlineViewSelectionDidChangeMethod(true);
        // Brings the find step back even if the run began with one device, because the user may
        // now have to choose. The list's current item stays current when a row is inserted before
        // it, so the step on screen does not change.
        showSelectServerCell();
        hideSelectServerTable(true);
    });
}

void KRSoftwareSetupController::connectionToServiceDidDie(const NotificationCenter::Notification&)
{
    // Hiding sends no Close event, so the user is not asked about quitting; for the same reason
    // the menu has to be given back explicitly.
    m_window->hide();
    giveBackTasksMenu();
}

// --- Steps ----------------------------------------------------------------------------------

int KRSoftwareSetupController::currentStep() const
{
    const QListWidgetItem* cell = m_chooseMatrix->currentItem();
    // Answers the tag and not the row. With the find step taken out, the name step is in row 1 but
    // keeps its own tag.
    return cell ? cell->data(kStepTagRole).toInt() : NoStep;
}

QList<int> KRSoftwareSetupController::listedSteps() const
{
    QList<int> steps;
    for (int row = 0; row < m_chooseMatrix->count(); ++row)
        steps.append(m_chooseMatrix->item(row)->data(kStepTagRole).toInt());
    return steps;
}

int KRSoftwareSetupController::rowOfStep(int step) const
{
    for (int row = 0; row < m_chooseMatrix->count(); ++row)
        if (m_chooseMatrix->item(row)->data(kStepTagRole).toInt() == step)
            return row;
    // Normal for the find step while it is taken out; showSelectServerCell and
    // hideSelectServerCell rely on it.
    return -1;
}

void KRSoftwareSetupController::selectStep(int row)
{
    // The row must exist, as the item is used without a null test; both callers check the range
    // first.
    const int step = m_chooseMatrix->item(row)->data(kStepTagRole).toInt();
    // The row changes before tabWillBeSelected is called, because that method reads the current
    // step back from the list.
    m_chooseMatrix->setCurrentRow(row);
    m_chooseTab->setCurrentIndex(step);
    tabWillBeSelected(step);
}

void KRSoftwareSetupController::onNext()
{
    selectNextTab();
}

void KRSoftwareSetupController::onBack()
{
    selectPrevTab();
}

void KRSoftwareSetupController::selectNextTab()
{
    KRServiceFailure::guard([&] {
        // Taken before the move and tested again at the end. Next on the folders page moves to the
        // last page while step still says folders, so the wizard does not finish yet; the
        // following press finds ThankYouStep and does.
        const int step = currentStep();
        if (validateSelectionForTab(step, true)) {
            const int row = m_chooseMatrix->currentRow() + 1;
            if (row < m_chooseMatrix->count()) {
                KR_LOG_DEBUG(QStringLiteral("nextSelection = %1").arg(m_chooseMatrix->item(row)->data(kStepTagRole).toInt()));
                selectStep(row);
            }
        }
        // Runs after a refused move as well, so the buttons always match the page that is showing.
        updateButtons();
        if (step == ThankYouStep)
            finish();
    });
}

void KRSoftwareSetupController::finish()
{
    // From here on a Close event passes without the question about quitting.
    bSetupFinished = true;
    giveBackTasksMenu();
    m_window->hide();
    // The delegate is told last, when the menu is back and the window hidden. The fields keep
    // their contents, so the getters still answer.
    if (m_delegate)
        m_delegate->controllerClosedWindow(this);
}

void KRSoftwareSetupController::selectPrevTab()
{
    const int step = currentStep();
    // Back is validated too: a password mismatch or a malformed e-mail address keeps the user on
    // the page in both directions.
    if (validateSelectionForTab(step, false)) {
        const int row = m_chooseMatrix->currentRow() - 1;
        if (row >= 0)
            selectStep(row);
    }
    updateButtons();
}

bool KRSoftwareSetupController::validateSelectionForTab(int step, bool increasing)
{
    // The increasing flag is true for Next and false for Back. A tag without a case answers false,
    // which blocks the move.
    switch (step) {
    case NoStep:
        return validateInvalidTab(increasing);
    case WelcomeStep:
        return validateWelcomeTab(increasing);
    case FindStep:
        return validateFindHomeBoxTab(increasing);
    case NameStep:
        return validateHomeBoxNameTab(increasing);
    case PasswordStep:
        return validatePrivacyPasswordTab(increasing);
    case WebAccountStep:
        return validateWebAccountTab(increasing);
    case FoldersStep:
        return validateFoldersForBackupTab(increasing);
    case ThankYouStep:
        return validateThankYouTab(increasing);
    default:
        return false;
    }
}

void KRSoftwareSetupController::alert(const char* titleKey, const char* messageKey)
{
    // Both arguments are translation keys. Callers wrap them in QT_TR_NOOP so that the translation
    // tools find the literals, and tr looks them up here.
    RunAlertPanelWithParentWindow(tr(titleKey), tr(messageKey), tr("KROk"), QString(), QString(),
                                  ImageFactory::getInstance()->genieImage(), m_window);
}

// Tests the device in the view's selected row and shows its own alert when it does not answer, so
// the validators just pass the result on. A missing selection is only logged, and an exception is
// reported and counts as unreachable.
bool KRSoftwareSetupController::isDromoReacheble()
{
    try {
        const KRDromoNodePtr node = m_kavrosOutlineView->itemAtRow(m_kavrosOutlineView->selectedRow());
        if (!node || !node->getKavroConfiguration()) {
            KR_LOG_ERROR(QStringLiteral("No configuration selected"));
            return false;
        }
        if (!m_isReachable(node->getKavroConfiguration()->getIpAddress())) {
            alert(QT_TR_NOOP("KRSSCKavroSoftwareSetupError"), QT_TR_NOOP("KRDromoNotReachable"));
            return false;
        }
        return true;
    } catch (const KRException& exception) {
        KRServiceFailure::report(exception);
        return false;
    }
}

bool KRSoftwareSetupController::validateInvalidTab(bool increasing)
{
    // With no current item the list's row is -1, so Next leads to row 0, the first step, and Back
    // has nowhere to go.
    return increasing;
}

bool KRSoftwareSetupController::validateWelcomeTab(bool increasing)
{
    return increasing;
}

bool KRSoftwareSetupController::validateFindHomeBoxTab(bool increasing)
{
    // Going back needs no reachable device, so the user can leave this step when the device has
    // gone.
    return !increasing || isDromoReacheble();
}

bool KRSoftwareSetupController::validateHomeBoxNameTab(bool increasing)
{
    if (!increasing)
        return true;
    // Comes before the name check, so with an unreachable device and an empty name the user sees
    // one alert, about the device.
    if (!isDromoReacheble())
        return false;
    if (m_kvbName->text().isEmpty()) {
        alert(QT_TR_NOOP("KRConfigurationError"), QT_TR_NOOP("KRInvalidDeviceName"));
        return false;
    }
    return true;
}

bool KRSoftwareSetupController::validatePrivacyPasswordTab(bool increasing)
{
    try {
        // Compared literally; two empty fields match (the password is optional).
        if (m_pwdBox->text() != m_confirmPwdBox->text()) {
            alert(QT_TR_NOOP("KRSSCKavroSoftwareSetupError"), QT_TR_NOOP("KRSSCPasswordDontMatch"));
            return false;
        }
        return !increasing || isDromoReacheble();
    } catch (const KRException& exception) {
        KRServiceFailure::report(exception);
        return false;
    }
}

bool KRSoftwareSetupController::validateWebAccountTab(bool increasing)
{
    const QString email = m_emailBox->text();
    // The e-mail address is optional: an empty field passes, and only a filled one goes to the
    // validator.
    if (!email.isEmpty() && !m_emailValidator.isValid(email)) {
        alert(QT_TR_NOOP("KRSSCKavroSoftwareSetupError"), QT_TR_NOOP("KRSSCInvalidEmail"));
        return false;
    }
    return !increasing || isDromoReacheble();
}

bool KRSoftwareSetupController::validateFoldersForBackupTab(bool increasing)
{
    return !increasing || isDromoReacheble();
}

bool KRSoftwareSetupController::validateThankYouTab(bool increasing)
{
    // No step follows, so Next is refused as a move; selectNextTab ends the wizard separately for
    // this step.
    return !increasing;
}

void KRSoftwareSetupController::tabWillBeSelected(int step)
{
    // Sets the starting state of the Tasks items for every step. It has to precede the switch,
    // where the find step makes its own call with 1.
    enableTasksItems(INT_MAX);
    refreshMatrix(currentStep());
    switch (step) {
    case WelcomeStep:
        m_nextButton->setEnabled(true);
        break;
    case FindStep:
        enableTasksItems(1);
        // Next stays disabled until a row is selected; outlineViewSelectionDidChangeMethod enables
        // it when that happens.
        m_nextButton->setEnabled(m_kavrosOutlineView->numberOfRows() > 0 && m_kavrosOutlineView->selectedRow() >= 0);
        m_kavrosOutlineView->setFocus();
        break;
    case NameStep:
        m_kvbName->setFocus();
        break;
    case PasswordStep:
        m_pwdBox->setFocus();
        m_helpButton->hide();
        break;
    case WebAccountStep:
        m_emailBox->setFocus();
        m_emailBox->selectAll();
        m_helpButton->show();
        break;
    case FoldersStep:
        m_helpButton->hide();
        break;
    default:
        break;
    }
}

void KRSoftwareSetupController::updateButtons()
{
    const int step = currentStep();
    if (step == WelcomeStep)
        m_nextButton->setEnabled(true);
    // Relies on the tags rising in step order: welcome lies below FindStep, and all later steps
    // lie at or above it.
    m_backButton->setEnabled(step >= FindStep);
    if (step == ThankYouStep) {
        m_nextButton->setText(tr("KRFinish"));
        m_advancedButton->hide();
    } else {
        m_nextButton->setText(tr("KRNext"));
        // Visibility follows the step, while hideSelectServerTable controls whether the button is
        // enabled, so in the find step it can be visible but disabled.
        m_advancedButton->setVisible(step == FindStep);
    }
}

void KRSoftwareSetupController::refreshMatrix(int step)
{
    for (int row = 0; row < m_chooseMatrix->count(); ++row) {
        QListWidgetItem* cell = m_chooseMatrix->item(row);
        const int tag = cell->data(kStepTagRole).toInt();
        // Tags are compared, not rows, so the result holds with the find step taken out. On the
        // name step, welcome and find get the check mark, name is black without one, and the later
        // steps are grey.
        const bool reached = tag <= step;
        cell->setFlags(reached ? (Qt::ItemIsEnabled) : Qt::NoItemFlags);
        cell->setForeground(reached ? QColor(Qt::black) : QColor(Qt::darkGray));
        // The steps done carry the check mark; the current one is told by its black title.
        cell->setIcon(tag < step ? cell->data(Qt::UserRole + 1).value<QIcon>() : QIcon());
    }
}

void KRSoftwareSetupController::showSelectServerCell()
{
    // Already listed means nothing to do; inserting the same item twice would break the list's
    // ownership of it.
    if (rowOfStep(FindStep) >= 0 || !m_findServerCell)
        return;
    // Welcome is in row 0, so the cell returns to row 1, in front of the name step.
    m_chooseMatrix->insertItem(rowOfStep(WelcomeStep) + 1, m_findServerCell);
}

void KRSoftwareSetupController::hideSelectServerCell()
{
    const int row = rowOfStep(FindStep);
    // takeItem hands the item over without deleting it, and m_findServerCell keeps the pointer for
    // showSelectServerCell or the destructor. If the cell was current the list picks another one,
    // so the caller sets the current row afterwards, as prepareWithDevices does.
    if (row >= 0)
        m_chooseMatrix->takeItem(row);
}

void KRSoftwareSetupController::hideSelectServerTable(bool hide)
{
    // The list and the "not found" text share the page, and exactly one of them is meant to show.
    // Without a list there is no device to configure, so the advanced button is disabled with it.
    m_kavrosOutlineView->setHidden(hide);
    m_noKavroTextField->setVisible(hide);
    m_advancedButton->setEnabled(!hide);
}

// --- Commands -------------------------------------------------------------------------------

void KRSoftwareSetupController::onAdvancedSettings()
{
    try {
        // Also reached from the Tasks menu, so a missing selection is possible and simply does
        // nothing.
        const KRDromoNodePtr node = m_kavrosOutlineView->itemAtRow(m_kavrosOutlineView->selectedRow());
        if (node && node->getKavroConfiguration())
            KRQuickSetupController::configureDeviceOnWindow(m_window, *node->getKavroConfiguration());
    } catch (const KRException&) {
        // Dropped: the wizard stays where it is.
    }
}

void KRSoftwareSetupController::onHelp()
{
    KRKavroHyperlinks::createHyperlinkWithCode(kPrivacyPolicy, QString(), QStringLiteral("sharePermissions"), QString(),
                                               QString())
        .open();
}

bool KRSoftwareSetupController::windowShouldClose()
{
    if (bSetupFinished)
        return true;
    // "No" is the first button and "Yes" the second; an answer of 0 is taken as "Yes" and quits.
    const int answer = RunAlertPanelWithParentWindow(tr("KRKavroSetup"), tr("KRKavroSetupQuit"), tr("KRNo"), tr("KRYes"),
                                                     QString(), ImageFactory::getInstance()->genieImage(), m_window);
    if (answer == 0)
        m_terminate();
    // False for either answer: "No" keeps the wizard open, and "Yes" ends the whole application
    // instead of just this window.
    return false;
}

bool KRSoftwareSetupController::eventFilter(QObject* watched, QEvent* event)
{
    // A refused close is both ignored and filtered out, so the window never handles it. An
    // accepted one gives the menu back and goes on to the window; the delegate is not called on
    // this path.
    if (watched == m_window && event->type() == QEvent::Close) {
        if (!windowShouldClose()) {
            event->ignore();
            return true;
        }
        giveBackTasksMenu();
    }
    return QObject::eventFilter(watched, event);
}

// --- Answers --------------------------------------------------------------------------------

QString KRSoftwareSetupController::getPassword() const
{
    // Null means that no password was chosen. The confirmation field is not compared here; the
    // password step has done that before letting the user go on.
    return orNull(m_pwdBox->text());
}

QString KRSoftwareSetupController::getEmail() const
{
    return orNull(m_emailBox->text());
}

QString KRSoftwareSetupController::getKavroServerName() const
{
    return orNull(m_kvbName->text());
}

QStringList KRSoftwareSetupController::getRecommendedFolders() const
{
    return m_foldersController ? m_foldersController->getSelectedFolders() : QStringList();
}

std::optional<KRKavroConfiguration> KRSoftwareSetupController::getSelectedConfiguration() const
{
    // Empty until a device is selected, and again after a new search has cleared the list. The
    // name typed in the wizard is not merged in; getKavroServerName gives it separately.
    return m_selectedNode ? m_selectedNode->getKavroConfiguration() : std::nullopt;
}
