/*
 * Runs the Discovery tab as a small state machine: service events, menu actions and the rescan
 * timer each call a showItem method, which swaps the page and records the state that later decides
 * what input is accepted. The appliances are held twice, as rows under one root node and as
 * configurations keyed by serial, and the two are filled and cleared together. Service calls go
 * through guard blocks. While a rescan page is up, single detections are dropped; the whole list
 * is fetched again when the list page returns.
 */
#include "client/discovery/KRDiscoveryTabController.h"

#include "client/controls/KRActionButtonCell.h"
#include "client/controls/KRIdMenuItem.h"
#include "client/discovery/KRDiscoveryInfoController.h"
#include "client/discovery/KRDiscoveryListController.h"
#include "client/discovery/KRDromoListView.h"
#include "client/discovery/KRQuickSetupController.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/KRTabScope.h"
#include "client/shell/ServiceAccessPoint.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/Clock.h"
#include "platform/Codable.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QVBoxLayout>

KR_DEFINE_LOGGER("KRDiscoveryTabController")

namespace {

constexpr double kTicksPerSecond = 60.0;
// At 60 ticks a second this is a window of 300 ticks: 299 elapsed ticks still count as recent, 300
// do not.
constexpr double kRecentRescanSeconds = 5.0;
// Steps run from 0 to 5, so the timer ticks six times and the last one, at 20 % a step, shows 100
// %.
constexpr int kLastRescanStep = 5;

ServiceAccessPoint* service()
{
    return ServiceAccessPoint::getInstance();
}

}

// The first call builds the widgets, so the QApplication must exist by then. The instance is held
// by a plain pointer and not destroyed at exit, which keeps widget teardown out of static
// destruction.
KRDiscoveryTabController* KRDiscoveryTabController::getInstance()
{
    static KRDiscoveryTabController* instance = new KRDiscoveryTabController;
    return instance;
}

KRDiscoveryTabController::KRDiscoveryTabController(QObject* parent)
    : KRBaseTabController(parent), m_dromosRootNode(KRDromoNode::node())
{
    // The root node has to exist before this call, which hands it to the outline view.
    awakeFromNib();
}

KRDiscoveryTabController::~KRDiscoveryTabController()
{
    // The pages are the controllers' while out of the placeholder; the placeholder's page goes with the view.
    if (QWidget* shown = shownPage())
        shown->setParent(nullptr);
    delete m_view;
}

void KRDiscoveryTabController::awakeFromNib()
{
    m_view = new QWidget;
    m_view->setAccessibleName(QStringLiteral("Discovery tab"));
    auto* layout = new QVBoxLayout(m_view);
    auto* titleRow = new QHBoxLayout;
    titleRow->addStretch();
    auto* actionButton = new KRActionButtonCell(m_view);
    actionButton->setAccessibleName(QStringLiteral("Discovery tasks"));
    m_actionMenu = new QMenu(actionButton);
    actionButton->setMenu(m_actionMenu);
    actionButton->setPopupMode(QToolButton::InstantPopup);
    // Enabled states depend on the current page and selection, so they are worked out again each
    // time the menu is about to open.
    connect(m_actionMenu, &QMenu::aboutToShow, m_actionMenu, [this] { KRMainMenu::validate(m_actionMenu); });
    titleRow->addWidget(actionButton);
    layout->addLayout(titleRow);
    m_discoveryFakeView = new QWidget(m_view);
    m_discoveryFakeView->setAccessibleName(QStringLiteral("Discovery page"));
    auto* placeholder = new QVBoxLayout(m_discoveryFakeView);
    placeholder->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_discoveryFakeView, 1);

    if (!m_discoveryListController)
        m_discoveryListController = KRDiscoveryListController::controller();
    if (!m_discoveryInfoController)
        m_discoveryInfoController = KRDiscoveryInfoController::controller();
    m_kavrosOutlineView = m_discoveryListController->getKavrosOutlineView();
    // The view and this class share this one root for the tab's whole life. Updates change its
    // children and then reload the view; the root itself is not replaced.
    m_kavrosOutlineView->setRootNode(m_dromosRootNode);
    m_kavrosOutlineView->setDoubleAction([this] { doubleActionOnDromo(); });
    m_kavrosOutlineView->setEnterDelegate([this] { onEnterKey(); });
    // Puts up the list page with no rows yet; the appliances are first loaded when the tab is
    // selected.
    showDiscoveryList();
}

// --- Tab hooks ------------------------------------------------------------------------------

void KRDiscoveryTabController::itemWillBeSelected()
{
    KRServiceFailure::guard([&] {
        KR_LOG_DEBUG(QStringLiteral("Discovery panel will be selected."));
        // The tab's own action menu gets its items without keys. Return on both copies of Select
        // would be an ambiguous shortcut in Qt, and neither action would be triggered.
        const auto build = [this](QObject* parent) { return buildTasksMenuItems(parent != m_actionMenu, parent); };
        scope()->showTasksItems(this, build);
        KRMainMenu::fillActionMenu(m_actionMenu, build);
        using E = KRServiceEvents;
        using T = KRDiscoveryTabController;
        KRServiceEventsScope& events = scope()->events();
        events.follow(&E::serviceInProgressToConnectToDromo, this, &T::serviceInProgressToConnectToDromo);
        events.follow(&E::serviceFailedToConnectToDromo, this, &T::serviceFailedToConnectToDromo);
        events.follow(&E::newDeviceDetected, this, &T::newDeviceDetected);
        events.follow(&E::deviceDiscovery, this, &T::deviceDiscovery);
        bool recentRescan = false;
        if (m_discoveryState == ListState && rescanTimerRunning()) {
            // Ticks wrap at 32 bits, as the service's do.
            const quint32 elapsed =
                quint32(Clock::ticks()) - quint32(service()->forward(&KRConnectionProtocol::getLastRescanTicks));
            recentRescan = elapsed / kTicksPerSecond < kRecentRescanSeconds;
        }
        if (recentRescan)
            showItemRescan(0);
        else
            showItemKVBList();
    });
}

// The rescan timer is left running here, since itemWillBeSelected() checks for it to decide
// whether the rescan page should come back.
void KRDiscoveryTabController::itemWillBeDeselected()
{
    // The scope's end takes the events and the Tasks items away.
    KR_LOG_DEBUG(QStringLiteral("Discovery panel will be deselected"));
}

// --- The list -------------------------------------------------------------------------------

void KRDiscoveryTabController::setListTexts(int count)
{
    // One row each for none, one and several appliances: the count line first, then the tip.
    // QT_TR_NOOP only marks the keys for translation; the lookup is done by tr() below.
    static const char* const texts[3][2] = {
        {QT_TR_NOOP("KRDCNoServersDetected"), QT_TR_NOOP("KRDCRefreshTip")},
        {QT_TR_NOOP("KRDCKavroServerDetected"), QT_TR_NOOP("KRDCSingleSelectionTip")},
        {QT_TR_NOOP("KRDCMultipleServersDetected"), QT_TR_NOOP("KRDCMultiSelectionTip")},
    };
    const int row = count <= 0 ? 0 : count == 1 ? 1 : 2;
    m_discoveryListController->setDiscoveryInfo(tr(texts[row][0]));
    m_discoveryListController->setDiscoverySelectTip(tr(texts[row][1]));
}

void KRDiscoveryTabController::reloadOutline()
{
    m_kavrosOutlineView->reloadData();
    m_kavrosOutlineView->recalculateGrid();
    m_kavrosOutlineView->sizeToFit();
}

void KRDiscoveryTabController::refreshDromosTab()
{
    // Both stores are emptied before the guarded call, so if the service fails the reload below
    // shows an empty list and not stale appliances.
    m_dromos.clear();
    m_dromosRootNode->removeChildren();
    KRServiceFailure::guard([&] {
        const QVariantList devices = service()->forward(&KRConnectionProtocol::getAllKnownDevices);
        setListTexts(int(devices.size()));
        for (const QVariant& device : devices) {
            const auto* configuration = codableFromVariant<KRKavroConfiguration>(device);
            if (!configuration)
                continue;
            // A configuration for which no row can be built is left out of the map too, so every
            // serial in the map came in together with a row.
            if (KRDromoNodePtr node = KRDromoNode::buildRow(*configuration)) {
                m_dromosRootNode->addChild(node);
                m_dromos.insert(configuration->getSerial(), *configuration);
            }
        }
        m_dromosRootNode->sortByDromoName(true);
    });
    m_kavrosOutlineView->reloadData();
    m_kavrosOutlineView->selectRow(0);
    m_kavrosOutlineView->recalculateGrid();
    m_kavrosOutlineView->sizeToFit();
}

QStringList KRDiscoveryTabController::rowSerials() const
{
    QStringList serials;
    for (int row = 0; row < m_kavrosOutlineView->numberOfRows(); ++row)
        serials.append(m_kavrosOutlineView->itemAtRow(row)->serial());
    return serials;
}

QString KRDiscoveryTabController::selectedSerial() const
{
    const KRDromoNodePtr node = m_kavrosOutlineView->itemAtRow(m_kavrosOutlineView->selectedRow());
    return node ? node->serial() : QString();
}

// --- Pages ----------------------------------------------------------------------------------

QWidget* KRDiscoveryTabController::shownPage() const
{
    // The page shown is found by its parent widget and not kept in a field, so it cannot disagree
    // with what the placeholder really holds.
    for (QWidget* page : {m_discoveryListController->getView(), m_discoveryInfoController->getView()})
        if (page && page->parentWidget() == m_discoveryFakeView)
            return page;
    return nullptr;
}

void KRDiscoveryTabController::showPage(QWidget* page)
{
    if (shownPage() == page)
        return;
    if (QWidget* shown = shownPage()) {
        m_discoveryFakeView->layout()->removeWidget(shown);
        shown->hide();
        // Without a parent the page belongs to its controller again and survives the placeholder.
        // It is kept for the next switch with its contents intact.
        shown->setParent(nullptr);
    }
    page->resize(m_discoveryFakeView->size());
    m_discoveryFakeView->layout()->addWidget(page);
    // Needed because a page that was shown before was hidden explicitly when it was swapped out,
    // and adding it to the layout does not undo that.
    page->show();
}

void KRDiscoveryTabController::showDiscoveryList()
{
    // Has to be read before showPage() changes the answer. Focus moves to the list only when its
    // page newly appears, so a refresh of a visible list does not take the focus from another
    // control.
    const bool wasShown = shownPage() == m_discoveryListController->getView();
    showPage(m_discoveryListController->getView());
    if (!wasShown)
        m_kavrosOutlineView->setFocus(Qt::OtherFocusReason);
}

void KRDiscoveryTabController::showDiscoveryInfo()
{
    showPage(m_discoveryInfoController->getView());
}

void KRDiscoveryTabController::showItemKVBList()
{
    showDiscoveryList();
    refreshDromosTab();
    m_discoveryState = ListState;
}

void KRDiscoveryTabController::showItemConnecting(int percentage)
{
    showDiscoveryInfo();
    m_discoveryInfoController->setProgressPercentage(percentage);
    m_discoveryState = ConnectingState;
}

void KRDiscoveryTabController::showItemConnectionFailed(const QString& device, const QString& errorMessage)
{
    showDiscoveryInfo();
    m_discoveryInfoController->setConnectingErrorDevice(device);
    m_discoveryInfoController->setConnectingErrorMessage(errorMessage);
    m_discoveryState = FailedState;
}

void KRDiscoveryTabController::showItemUpdateURL(const QString& url, const QString& clientVersion,
                                                 const QString& dromoVersion, const QString& dromoName)
{
    showDiscoveryInfo();
    m_discoveryInfoController->setUpdateUrl(url);
    // A null url, not an empty one, means there is no download location and picks the message
    // without one.
    m_discoveryInfoController->setUpgradeRequired(!url.isNull(), clientVersion, dromoVersion, dromoName);
    m_discoveryState = UpgradeState;
}

void KRDiscoveryTabController::showItemRescan(int step)
{
    showDiscoveryInfo();
    m_discoveryInfoController->incrementRescanProgress(step);
    m_discoveryState = RescanState;
}

// --- Rescan progress ------------------------------------------------------------------------

void KRDiscoveryTabController::createRescanTimer()
{
    // Expects an earlier timer to have gone through destroyRescanTimer(): assigning over a live
    // one would delete it at once, even in the middle of its own tick.
    m_rescanCount = 0;
    m_rescanTimer = std::make_unique<ClockTimer>([this] { rescanTimer(); });
    m_rescanTimer->start(1.0, true);
}

void KRDiscoveryTabController::destroyRescanTimer()
{
    if (m_rescanTimer) {
        m_rescanTimer->stop();
        // The timer may be the one firing now: it goes once the tick is over.
        m_rescanTimer.release()->deleteLater();
    }
}

bool KRDiscoveryTabController::rescanTimerRunning() const
{
    return m_rescanTimer && m_rescanTimer->isActive();
}

void KRDiscoveryTabController::rescanTimer()
{
    // The count is shown before it is raised, so the ticks show steps 0, 1, 2, 3, 4 and 5. The
    // sixth tick finds the count at 5, returns to the freshly loaded list and ends the timer.
    m_discoveryInfoController->incrementRescanProgress(m_rescanCount);
    if (m_rescanCount == kLastRescanStep) {
        showItemKVBList();
        destroyRescanTimer();
    } else {
        ++m_rescanCount;
    }
}

// --- Service events -------------------------------------------------------------------------

void KRDiscoveryTabController::deviceDiscovery()
{
    // Starts the progress from zero even when a rescan is already under way; the old timer must go
    // first, as the new one takes its place in the same member.
    destroyRescanTimer();
    showItemRescan(0);
    m_dromos.clear();
    m_dromosRootNode->removeChildren();
    // The view must drop its rows now, because their nodes have just been removed from the root.
    reloadOutline();
    createRescanTimer();
}

void KRDiscoveryTabController::newDeviceDetected(const KRKavroConfiguration& configuration)
{
    KRServiceFailure::guard([&] {
        // Taken before the tree changes, since the reload and the new sort order can move or lose
        // the selection.
        const QString remembered = selectedSerial();
        // On the other pages the event can be ignored: going back to the list asks the service for
        // all known devices again.
        if (m_discoveryState != ListState)
            return;
        const QString serial = configuration.getSerial();
        bool changed = false;
        const auto known = m_dromos.constFind(serial);
        if (known == m_dromos.constEnd()) {
            KRDromoNodePtr node = KRDromoNode::buildRow(configuration);
            if (!node)
                return;
            m_dromosRootNode->addChild(node);
            m_dromos.insert(serial, configuration);
            setListTexts(m_dromosRootNode->childrenCount());
            changed = true;
        } else if (!known->isEqual(configuration)) {
            // The second test keeps the root from being treated as an appliance row, should the
            // search by id answer with the root itself.
            if (const auto node = std::static_pointer_cast<KRDromoNode>(m_dromosRootNode->childById(serial, true));
                node && node != m_dromosRootNode) {
                node->updateRow(configuration);
                changed = true;
            }
            m_dromos.insert(serial, configuration);
        }
        if (!changed)
            return;
        m_dromosRootNode->setNodeDirty(true);
        // An update can change the name as well, so changed rows are sorted again just like new
        // ones.
        m_dromosRootNode->sortByDromoName(true);
        m_kavrosOutlineView->reloadData();
        // Selects by serial, as row numbers may have shifted: if a newcomer sorts ahead of the
        // selected row 0, the remembered serial is found at row 1. If its row is gone, nothing is
        // selected here.
        if (!remembered.isEmpty()) {
            for (int row = 0; row < m_kavrosOutlineView->numberOfRows(); ++row) {
                if (m_kavrosOutlineView->itemAtRow(row)->serial() == remembered) {
                    m_kavrosOutlineView->selectRow(row);
                    m_kavrosOutlineView->scrollRowToVisible(row);
                    break;
                }
            }
        }
        m_kavrosOutlineView->recalculateGrid();
        m_kavrosOutlineView->sizeToFit();
    });
}

void KRDiscoveryTabController::serviceInProgressToConnectToDromo(const KRKavroConfiguration& configuration,
                                                                 int percentage)
{
    selectDromoWithConfiguration(configuration);
    // A timer left running would reach its last step and put the list back over the connecting
    // page.
    destroyRescanTimer();
    showItemConnecting(percentage);
}

void KRDiscoveryTabController::serviceFailedToConnectToDromo(const KRKavroConfiguration& configuration,
                                                             const KRActivityInfo& reason)
{
    selectDromoWithConfiguration(configuration);
    destroyRescanTimer();
    if (reason.getClassId() == ConnectionError_UpgradeRequired) {
        // [the client's protocol version, the appliance's versions, optionally where to download]
        const QVariantList arguments = reason.getArguments().toList();
        // Two arguments give a null url and so the message without a download location; a third
        // one is taken as the url. value() yields an empty text for a missing version, while at()
        // needs the size check.
        showItemUpdateURL(arguments.size() > 2 ? arguments.at(2).toString() : QString(),
                          arguments.value(0).toString(), arguments.value(1).toString(), configuration.getHumanName());
    } else {
        showItemConnectionFailed(QStringLiteral("%1.").arg(configuration.getHumanName()),
                                 tr("KRDCMakeSureKVBTurnedOn"));
    }
}

void KRDiscoveryTabController::selectDromoWithConfiguration(const KRKavroConfiguration& configuration)
{
    // If no row has this serial, for instance while a rescan has emptied the list, the selection
    // stays as it is.
    for (int row = 0; row < m_kavrosOutlineView->numberOfRows(); ++row) {
        if (m_kavrosOutlineView->itemAtRow(row)->serial() == configuration.getSerial()) {
            m_kavrosOutlineView->selectRow(row);
            return;
        }
    }
}

// --- User actions ---------------------------------------------------------------------------

void KRDiscoveryTabController::onDromoSelect(const QString& serial)
{
    // A connection attempt or a rescan must end first. The failed and upgrade pages let the call
    // through, so the same appliance can be tried again from there.
    if (m_discoveryState == ConnectingState || m_discoveryState == RescanState)
        return;
    KRServiceFailure::guard([&] {
        service()->forward(&KRConnectionProtocol::setCanConnectToDromos, false);
        KR_LOG_INFO(QStringLiteral("Selecting Dromo with serial = %1").arg(serial));
        const auto found = m_dromos.constFind(serial);
        if (found == m_dromos.constEnd()) {
            KR_LOG_WARN(QStringLiteral("kavroConfig is null"));
        } else {
            KR_LOG_INFO(QStringLiteral("Found Dromo with serial = %1 and name = %2").arg(serial, found->getHumanName()));
            service()->forward(&KRConnectionProtocol::connectToDromo, std::optional<KRKavroConfiguration>(*found));
            // Reached only once the service has taken the request without throwing; an unknown
            // serial or a failed call leaves the current page and state alone.
            showItemConnecting(0);
        }
    });
    // Stands apart from the block above, which turned connecting off, so that an exception there
    // does not skip turning it back on along with the rest of that block.
    KRServiceFailure::guard([&] {
        service()->forward(&KRConnectionProtocol::setCanConnectToDromos, true);
    });
}

void KRDiscoveryTabController::onDromoRefresh()
{
    KRServiceFailure::guard([&] {
        if (m_discoveryState == ConnectingState) {
            KR_LOG_INFO(QStringLiteral("Skip rescan cause we are in progress of connecting"));
            return;
        }
        KR_LOG_INFO(QStringLiteral("Rescanning..."));
        destroyRescanTimer();
        // Shows step 0 at once, before any answer. The steps start to advance when the service's
        // discovery event reaches deviceDiscovery(), which creates the timer.
        showItemRescan(0);
        service()->forward(&KRConnectionProtocol::doDiscovery);
    });
}

void KRDiscoveryTabController::onDromoConfigureWithId(const QString& serial)
{
    const auto found = m_dromos.constFind(serial);
    // An unknown serial is passed on as an empty optional, which the callee logs and drops. The
    // window is null while the tab has no scope.
    onDromoConfigureWithKavroConfiguration(
        found == m_dromos.constEnd() ? std::nullopt : std::optional<KRKavroConfiguration>(*found),
        scope() ? scope()->window() : nullptr);
}

void KRDiscoveryTabController::onDromoConfigureWithKavroConfiguration(
    const std::optional<KRKavroConfiguration>& configuration, QWidget* window)
{
    KRServiceFailure::guard([&] {
        if (!configuration) {
            KR_LOG_ERROR(QStringLiteral("Invalid kavroConfig value while trying to configure a Dromo"));
            return;
        }
        KRQuickSetupController::configureDeviceOnWindow(window, *configuration);
    });
}

void KRDiscoveryTabController::onEnterKey()
{
    // Checks the page as well as the selection, because the row selection remains while the
    // information page is in front.
    if (!isTabItemSelected() || m_discoveryState != ListState || m_kavrosOutlineView->selectedRow() < 0)
        return;
    const QString serial = selectedSerial();
    if (!serial.isNull())
        onDromoSelect(serial);
}

void KRDiscoveryTabController::doubleActionOnDromo()
{
    const int row = m_kavrosOutlineView->clickedRow();
    KR_LOG_INFO(QStringLiteral("Double clicking on Dromo at index = %1").arg(row));
    if (row == -1)
        return;
    // Uses the row number as a child index, which holds as long as the appliances are direct
    // children of the root and the view lists them in that order. The cast relies on every child
    // having been made by KRDromoNode::buildRow().
    const KRDromoNodePtr node = row < m_dromosRootNode->childrenCount()
        ? std::static_pointer_cast<KRDromoNode>(m_dromosRootNode->childAtIndex(row))
        : nullptr;
    if (!node) {
        KR_LOG_ERROR(QStringLiteral("Double clicking on Dromo at index = %1 got a Dromo node invalid").arg(row));
        return;
    }
    // The node's id is the appliance's serial, the same key that m_dromos uses.
    onDromoSelect(node->getId().toString());
}

// --- Tasks menu -----------------------------------------------------------------------------

QList<QAction*> KRDiscoveryTabController::buildTasksMenuItems(bool withKeys, QObject* parent)
{
    const std::pair<int, const char*> items[] = {
        {SelectItem, QT_TR_NOOP("KRDCSelectKavro")},
        {ConfigureItem, QT_TR_NOOP("KRDCConfigureKavro")},
        {RefreshItem, QT_TR_NOOP("KRDCRefreshDeviceList")},
    };
    QList<QAction*> actions;
    for (const auto& [tag, key] : items) {
        KRIdMenuItem* item = KRIdMenuItem::menuItem(parent);
        item->setText(tr(key));
        KRMainMenu::setTag(item, tag);
        KRMainMenu::setValidator(item, [this](QAction* action) { return validateMenuItem(action); });
        // Select answers Return; Configure's and Refresh's equivalents are empty.
        if (withKeys && tag == SelectItem)
            item->setShortcut(QKeySequence(Qt::Key_Return));
        // The tag is copied with an initializer because a structured binding cannot be captured
        // directly before C++20. Using this tab as the context object ends the connection when the
        // tab is destroyed.
        connect(item, &QAction::triggered, this, [this, tag = tag] { onDiscoveryMenuAction(tag); });
        actions.append(item);
    }
    return actions;
}

bool KRDiscoveryTabController::validateMenuItem(const QAction* item) const
{
    bool configure = false;
    bool select = false;
    bool refresh = false;
    switch (m_discoveryState) {
    case ListState:
        // On the list both actions need a selected row; a refresh does not, so an empty list can
        // still be rescanned.
        configure = select = m_kavrosOutlineView->selectedRow() >= 0;
        refresh = true;
        break;
    case FailedState:
    case UpgradeState:
        configure = select = refresh = true;
        break;
    case RescanState:
        refresh = true;
        break;
    // Leaves all three items disabled while connecting, in line with onDromoSelect() and
    // onDromoRefresh(), which turn down calls in that state.
    default:
        break;
    }
    switch (KRMainMenu::tagOf(item)) {
    case ConfigureItem:
        return configure;
    case SelectItem:
        return select;
    case RefreshItem:
        return refresh;
    default:
        return false;
    }
}

void KRDiscoveryTabController::onDiscoveryMenuAction(int tag)
{
    const QString serial = selectedSerial();
    switch (tag) {
    case SelectItem:
        onDromoSelect(serial);
        break;
    case RefreshItem:
        onDromoRefresh();
        break;
    case ConfigureItem:
        onDromoConfigureWithId(serial);
        break;
    default:
        break;
    }
}
