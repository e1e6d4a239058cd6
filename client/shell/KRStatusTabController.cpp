/*
 * Builds the Status tab's widgets and keeps them in step with values fetched from the service or
 * pushed by its events. Showing the tab first subscribes to the events and then runs a full fetch;
 * both routes store a value in a member and call the matching update method, which redraws from
 * that member. Alerts are turned into AlertFormatter records in m_alerts, sorted, and copied row
 * by row into the table model, so a table row number is also an index into m_alerts. Any change to
 * that list must therefore be followed by a reload before the selection is read again. The tasks
 * menu works through numeric tags that connect the item list, the validation and the action
 * switch.
 */
#include "client/shell/KRStatusTabController.h"

#include "client/controls/ImageFactory.h"
#include "client/controls/KRActionButtonCell.h"
#include "client/controls/KRAlertPanel.h"
#include "client/controls/KRColorWell.h"
#include "client/controls/KRImageTextCell.h"
#include "client/controls/KRSortArrowStyle.h"
#include "client/controls/KRTableView.h"
#include "client/controls/RoundedBox.h"
#include "client/shell/KRAlertFormatterBuilder.h"
#include "client/shell/KRLocalizedFormat.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KRPieView.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/KRShellHooks.h"
#include "client/shell/KRTabScope.h"
#include "client/shell/ServiceAccessPoint.h"
#include "core/protocols/KRAlertManagerProtocol.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "core/util/ArraySorting.h"
#include "core/util/KRConstants.h"
#include "core/util/KRConversionUtilities.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/Codable.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStandardItemModel>
#include <QVBoxLayout>

KR_DEFINE_LOGGER("KRStatusTabController")

namespace {

// Keys passed to AlertFormatter::comparisonForColumn, indexed by table column. Their order must
// match the header labels set in buildView, and their number sets the model's column count.
const QStringList kColumns{QStringLiteral("date"), QStringLiteral("description")};

QLabel* line(const QString& accessibleName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAccessibleName(accessibleName);
    // QLabel would otherwise detect rich text by itself, so markup characters in an appliance name
    // or alert argument would be interpreted instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}

KRStatusTabController::KRStatusTabController(QObject* parent) : KRBaseTabController(parent)
{
    buildView();
}

void KRStatusTabController::buildView()
{
    // Created without a parent; tabPage() and view() hand it out. The boxes, labels and table
    // below are its descendants and are destroyed with it.
    m_view = new QWidget;
    m_view->setAccessibleName(QStringLiteral("Status tab"));
    auto* layout = new QHBoxLayout(m_view);
    m_leftRoundedBox = new RoundedBox(m_view);
    m_rightRoundedBox = new RoundedBox(m_view);
    for (RoundedBox* box : {m_leftRoundedBox, m_rightRoundedBox}) {
        box->setBackgroundColor(KRColorWell::colorWithRed(241, 241, 241));
        box->setDrawsGradientBackground(false);
    }
    layout->addWidget(m_leftRoundedBox, 1);
    layout->addWidget(m_rightRoundedBox, 2);

    auto* left = new QVBoxLayout(m_leftRoundedBox);
    left->setContentsMargins(12, 12, 12, 12);
    m_dromoSelected = line(QStringLiteral("Appliance"), m_leftRoundedBox);
    m_numClients = line(QStringLiteral("Clients"), m_leftRoundedBox);
    m_numFiles = line(QStringLiteral("Files"), m_leftRoundedBox);
    m_serverFree = line(QStringLiteral("Free space"), m_leftRoundedBox);
    m_pieServerFree = new KRPieView(m_leftRoundedBox);
    m_pieServerFree->setAccessibleName(QStringLiteral("Free space pie"));
    m_pieServerFree->setMinimumSize(96, 96);
    for (QWidget* w : std::initializer_list<QWidget*>{m_dromoSelected, m_numClients, m_numFiles, m_serverFree})
        left->addWidget(w);
    left->addWidget(m_pieServerFree, 1, Qt::AlignHCenter);
    left->addStretch();

    auto* right = new QVBoxLayout(m_rightRoundedBox);
    right->setContentsMargins(12, 12, 12, 12);
    m_filesRemaining = line(QStringLiteral("Files to back up"), m_rightRoundedBox);
    m_lastCompleted = line(QStringLiteral("Last completed backup"), m_rightRoundedBox);
    m_problemFilesNumber = line(QStringLiteral("Problem files"), m_rightRoundedBox);
    m_problemFilesNumber->hide();
    auto* titleRow = new QHBoxLayout;
    m_alertsTitle = line(QStringLiteral("Alerts title"), m_rightRoundedBox);
    m_alertsTitle->setText(tr("KRStatusAlertsTitle"));
    auto* actionButton = new KRActionButtonCell(m_rightRoundedBox);
    actionButton->setAccessibleName(QStringLiteral("Status tasks"));
    m_actionMenu = new QMenu(actionButton);
    actionButton->setMenu(m_actionMenu);
    actionButton->setPopupMode(QToolButton::InstantPopup);
    // Whether an item is enabled depends on the selection, the alert list, the hooks and the
    // active window, which change without the menu being told. Validation therefore runs each time
    // the menu is about to open.
    connect(m_actionMenu, &QMenu::aboutToShow, m_actionMenu, [this] { KRMainMenu::validate(m_actionMenu); });
    titleRow->addWidget(m_alertsTitle);
    titleRow->addStretch();
    titleRow->addWidget(actionButton);
    m_alertsNoAlert = line(QStringLiteral("No alert"), m_rightRoundedBox);
    m_alertsNoAlert->setText(tr("KRStatusNoAlert"));
    m_alertsTable = new KRTableView(m_rightRoundedBox);
    m_alertsTable->setAccessibleName(QStringLiteral("Alerts"));
    // Parented to the controller, unlike the table that displays it, which belongs to the m_view
    // tree.
    m_model = new QStandardItemModel(0, kColumns.size(), this);
    m_model->setHorizontalHeaderLabels({tr("KRStatusColumnDate"), tr("KRStatusColumnDescription")});
    // Must come before the selectionModel() connection below: setModel gives the view a new
    // selection model, so a connection made earlier, or kept across a later setModel, would listen
    // to the wrong object.
    m_alertsTable->setModel(m_model);
    // A double click opens the alert, so it must not also start editing the cell, as the default
    // triggers would for these editable items.
    m_alertsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_alertsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_alertsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_alertsTable->verticalHeader()->hide();
    m_alertsTable->verticalHeader()->setDefaultSectionSize(24);
    m_alertsTable->horizontalHeader()->setStretchLastSection(true);
    m_alertsTable->horizontalHeader()->setSortIndicatorShown(true);
    // Matches the initial sort members: column 0, the date comparison, descending. Change them
    // together, or the arrow will disagree with the order of the rows until the first header
    // click.
    m_alertsTable->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    m_alertsTable->horizontalHeader()->setSectionsClickable(true);
    m_alertsTable->setColumnWidth(0, 170);
    m_alertsTable->setItemDelegate(new KRImageTextCell(m_alertsTable));
    KRSortArrowStyle::applyTo(m_alertsTable->horizontalHeader());
    // Routes the Enter key to onEnterKey, which takes the same path as a double click.
    m_alertsTable->setEnterDelegate(this);
    connect(m_alertsTable->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &KRStatusTabController::sortByColumn);
    // The index serves just to ignore clicks outside a row; handleViewAlert works from the current
    // selection.
    connect(m_alertsTable, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            handleViewAlert();
    });
    // Remembers the selected alert by id and not by row, because rows move when the list is sorted
    // or changed. reloadTable uses the id to find the alert again.
    connect(m_alertsTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const std::optional<AlertFormatter> selected = selectedAlert();
        m_selectedRowId = selected ? selected->getAlertInfo().getFakeId() : QString();
    });
    for (QWidget* w : std::initializer_list<QWidget*>{m_filesRemaining, m_lastCompleted, m_problemFilesNumber})
        right->addWidget(w);
    right->addLayout(titleRow);
    right->addWidget(m_alertsNoAlert);
    right->addWidget(m_alertsTable, 1);

    // As at creation: no appliance yet.
    m_filesRemaining->setText(KRLocalizedFormat::fill(tr("KRStatusFilesRemaining"), {QStringLiteral("0")}));
    m_lastCompleted->setText(KRLocalizedFormat::fill(tr("KRStatusLastCompleted"), {QStringLiteral("none")}));
}

// Needs a non-null scope(). Subscribing comes before the fetch, so a change that arrives once the
// fetch is done already has a handler. In the other order, a change falling between the two steps
// would be missed.
void KRStatusTabController::itemWillBeSelected()
{
    KR_LOG_DEBUG(QStringLiteral("Status panel will be selected. Registering with KRServiceAccessPoint."));
    using E = KRServiceEvents;
    using T = KRStatusTabController;
    KRServiceEventsScope& events = scope()->events();
    events.follow(&E::setApplianceInfo, this, &T::setApplianceInfo);
    events.follow(&E::numberOfFilesOutOfSynchChanged, this, &T::numberOfFilesOutOfSynchChanged);
    events.follow(&E::lastCompletedDateChanged, this, &T::lastCompletedDateChanged);
    events.follow(&E::newDeviceDetected, this, &T::newDeviceDetected);
    events.follow(&E::newAlertAvailable, this, &T::newAlertAvailable);
    events.follow(&E::alertChanged, this, &T::alertChanged);
    events.follow(&E::alertDeleted, this, &T::alertDeleted);
    events.follow(&E::allAlertsDeleted, this, &T::allAlertsDeleted);
    refreshStatusTab();
}

// The body just logs. The subscriptions were made through the scope's events object and no handle
// to them is kept in this class, so there is nothing to release here.
void KRStatusTabController::itemWillBeDeselected()
{
    KR_LOG_DEBUG(QStringLiteral("Status panel will be deselected. Unregistering from KRServiceAccessPoint."));
}

void KRStatusTabController::refreshStatusTab()
{
    KRServiceFailure::guard([&] {
        m_applianceInfo.reset();
        m_kavro.reset();
        m_alerts.clear();
        m_lastCompletedDate = QDateTime();
        ServiceAccessPoint* service = ServiceAccessPoint::getInstance();
        // All five values are fetched before the first setter runs. If one of the calls throws,
        // none of the setters is reached, so the tab never shows a mix of new and old answers.
        const std::optional<ApplianceInfo> info = service->forward(&KRConnectionProtocol::getApplianceInfoFromCache);
        const std::optional<KRKavroConfiguration> dromo = service->forward(&KRConnectionProtocol::getSelectedDromo);
        const QVariantList alerts = service->forward(&KRAlertManagerProtocol::getAllAlerts);
        const QDateTime date = service->forward(&KRConnectionProtocol::getLastCompletedDate);
        const qint64 count = service->forward(&KRConnectionProtocol::getNumberOfFilesOutOfSynch);
        internalSetApplianceInfo(info);
        internalSetKavroConfiguration(dromo);
        internalSetAlerts(alerts);
        internalSetLastCompletedDate(date);
        internalSetNumberOfCompletedFiles(count);
    });
    // Building the items needs no call to the service, so this stands outside the guarded block.
    addTasksMenu();
}

// --- Stored values -----------------------------------------------------------------------

void KRStatusTabController::internalSetApplianceInfo(const std::optional<ApplianceInfo>& info)
{
    // The internalSet methods store first and redraw second, because the update methods take no
    // argument and read the member. Fetches and events both come through here, which keeps the
    // stored value and the label together.
    m_applianceInfo = info;
    updateApplianceInfoRelated();
}

void KRStatusTabController::internalSetKavroConfiguration(const std::optional<KRKavroConfiguration>& configuration)
{
    m_kavro = configuration;
    updateKavroConfigurationRelated();
}

void KRStatusTabController::internalSetAlerts(const QVariantList& alerts)
{
    m_alerts.clear();
    KRAlertFormatterBuilder* builder = KRAlertFormatterBuilder::getInstance();
    // An element that is not an AlertInfo, or for which the builder gives no record, is skipped,
    // so m_alerts can be shorter than the fetched list.
    for (const QVariant& element : alerts) {
        if (const auto* alert = codableFromVariant<AlertInfo>(element))
            if (std::optional<AlertFormatter> record = builder->alertFormatterForAlert(*alert))
                m_alerts.append(*record);
    }
    updateAlertsRelated();
}

void KRStatusTabController::internalSetLastCompletedDate(const QDateTime& date)
{
    m_lastCompletedDate = date;
    updateLastCompletedDateRelated();
}

// Despite the name, the count is the number of files out of synch, and it is displayed as the
// files remaining.
void KRStatusTabController::internalSetNumberOfCompletedFiles(qint64 count)
{
    m_numberOfCompletedFiles = count;
    updateNumberOfCompletedFilesRelated();
}

QColor KRStatusTabController::serverFreeColor(qint64 freeMegabytes, double percentage)
{
    // The absolute limit is tested first and wins over the percentage: a very large disk with
    // little space left in megabytes is red whatever its share.
    if (freeMegabytes <= qint64(minimumDromoFreeSpace))
        return QColor::fromRgbF(0.8f, 0, 0, 1);
    // The constant is a fraction while percentage runs from 0 to 100, hence the factor; a fraction
    // of 0.2, for example, would mean 20 percent. Values between the two limits come out black.
    if (percentage >= 100 * minimumPercentLowFreeSpace)
        return QColor::fromRgbF(0, 0.5f, 0, 1);
    return QColor::fromRgbF(0, 0, 0, 1);
}

void KRStatusTabController::updateApplianceInfoRelated()
{
    const qint64 clients = m_applianceInfo ? m_applianceInfo->getNumClients() : 0;
    const qint64 files = m_applianceInfo ? m_applianceInfo->getNumFiles() : 0;
    const qint64 free = m_applianceInfo ? m_applianceInfo->getDiskFree() : 0;
    const qint64 total = free + (m_applianceInfo ? m_applianceInfo->getDiskUsed() : 0);
    // Total is free plus used, and zero when there is no appliance or it reports neither, so the
    // division is skipped then. With 250 free and 750 used, total is 1000 and the percentage 25,
    // shown as 25.0.
    const double percentage = total == 0 ? 0 : double(free) * 100 / double(total);
    m_numClients->setText(KRLocalizedFormat::fill(tr("KRStatusNumClients"), {QString::number(clients)}));
    m_numFiles->setText(KRLocalizedFormat::fill(tr("KRStatusNumFiles"), {QString::number(files)}));
    // Disk figures are in megabytes and the converter takes kilobytes, hence the factor: 250
    // becomes 256000.
    m_serverFree->setText(KRLocalizedFormat::fill(
        tr("KRStatusServerDiskFree"),
        {KRConversionUtilities::convertKBytesToAproperlyWithMeasureUnit(QVariant(free * 1024)),
         QString::number(percentage, 'f', 1)}));
    QPalette palette = m_serverFree->palette();
    palette.setColor(QPalette::WindowText, serverFreeColor(free, percentage));
    m_serverFree->setPalette(palette);
    m_pieServerFree->setFillPercent(float(percentage));
    m_rightRoundedBox->update();
}

void KRStatusTabController::updateKavroConfigurationRelated()
{
    const QString name = m_kavro ? m_kavro->getHumanName() : QString();
    // With no appliance selected the line is left blank, not filled with an empty name.
    m_dromoSelected->setText(m_kavro ? KRLocalizedFormat::fill(tr("KRStatusDromoSelected"), {name}) : QString());
    m_dromoSelected->setToolTip(KRLocalizedFormat::plainToolTip(name));
}

void KRStatusTabController::updateLastCompletedDateRelated()
{
    // An invalid date, which is also the value after a reset, is shown as the word none.
    const QString date = m_lastCompletedDate.isValid() ? KRConversionUtilities::convertDateToString(m_lastCompletedDate)
                                                       : QStringLiteral("none");
    m_lastCompleted->setText(KRLocalizedFormat::fill(tr("KRStatusLastCompleted"), {date}));
}

void KRStatusTabController::updateNumberOfCompletedFilesRelated()
{
    m_filesRemaining->setText(
        KRLocalizedFormat::fill(tr("KRStatusFilesRemaining"), {QString::number(m_numberOfCompletedFiles)}));
}

// --- Alerts ------------------------------------------------------------------------------

bool KRStatusTabController::firstIsProblemFiles() const
{
    // Looks at the first entry alone, so the answer depends on the current sort order. Sort
    // m_alerts before relying on it.
    return !m_alerts.isEmpty()
           && m_alerts.first().getAlertInfo().getClassId() == QLatin1String(kProblemFilesClass);
}

void KRStatusTabController::updateAlertsRelated()
{
    // Sorting has to precede the check below, which reads the first entry, and the reload, which
    // copies the list in its present order.
    if (!m_alerts.isEmpty())
        ArraySorting::sortUsingSelectorPassingSortOrder(m_alerts, m_columnSortSelector, m_bSortAscending);
    if (firstIsProblemFiles()) {
        // The second argument holds the number to display. QStringList::value gives an empty
        // string when the list is shorter, where at() would assert or read out of range.
        const QStringList arguments = m_alerts.first().getAlertInfo().getArguments().toStringList();
        m_problemFilesNumber->setText(
            KRLocalizedFormat::fill(tr("KRStatusProblemFilesNumber"), {arguments.value(1)}));
        m_problemFilesNumber->show();
    } else {
        m_problemFilesNumber->hide();
    }
    reloadTable();
}

void KRStatusTabController::reloadTable()
{
    const QString selected = m_selectedRowId;
    // Removing and reselecting rows would otherwise fire the selectionChanged handler, which would
    // overwrite m_selectedRowId with an empty or different id halfway through the rebuild. The
    // blocker lasts until the method returns.
    const QSignalBlocker blocker(m_alertsTable->selectionModel());
    m_model->removeRows(0, m_model->rowCount());
    for (const AlertFormatter& record : m_alerts) {
        auto* date = new QStandardItem(record.getDate());
        date->setData(QIcon(QPixmap::fromImage(record.getImage())), Qt::DecorationRole);
        const bool problemFiles = record.getAlertInfo().getClassId() == QLatin1String(kProblemFilesClass);
        // A problem-files alert shows its short summary in the row, the others their message. The
        // tooltip carries the message in both cases.
        auto* description = new QStandardItem(problemFiles ? record.getSummary() : record.getMessage());
        description->setToolTip(KRLocalizedFormat::plainToolTip(record.getMessage()));
        m_model->appendRow({date, description});
    }
    m_alertsNoAlert->setVisible(m_alerts.isEmpty());
    m_alertsTable->clearSelection();
    m_selectedRowId = selected;
    if (!selected.isEmpty()) {
        // Finds the remembered alert at its new position. If it is no longer in the list, no row
        // is selected but the id is kept, so the alert is selected again should it return in a
        // later reload.
        for (int row = 0; row < m_alerts.size(); ++row) {
            if (m_alerts.at(row).isEqual(selected)) {
                m_alertsTable->selectRow(row);
                break;
            }
        }
    }
}

void KRStatusTabController::newAlertAvailable(const AlertInfo& alert)
{
    const std::optional<AlertFormatter> record = KRAlertFormatterBuilder::getInstance()->alertFormatterForAlert(alert);
    // An alert that is already listed is ignored, without a sort or reload. AlertFormatter's
    // equality decides what counts as the same alert, here as well as in alertChanged and
    // alertDeleted.
    if (record && m_alerts.contains(*record))
        return;
    // Makes room before appending, so a list of 100 goes to 99 and back to 100. The entry dropped
    // is the last in the current sort order: the oldest under the initial date sort, but possibly
    // another one after a header click.
    if (m_alerts.size() >= kMaxAlertsKept)
        m_alerts.removeLast();
    if (record)
        m_alerts.append(*record);
    updateAlertsRelated();
}

void KRStatusTabController::alertChanged(const AlertInfo& alert)
{
    const std::optional<AlertFormatter> record = KRAlertFormatterBuilder::getInstance()->alertFormatterForAlert(alert);
    if (record) {
        // Replaces the entry in place, and the sort in updateAlertsRelated then moves it if its
        // sort value changed. A changed alert that is not in the list is not added.
        const qsizetype index = m_alerts.indexOf(*record);
        if (index >= 0)
            m_alerts[index] = *record;
    }
    updateAlertsRelated();
}

void KRStatusTabController::alertDeleted(const AlertInfo& alert)
{
    const std::optional<AlertFormatter> record = KRAlertFormatterBuilder::getInstance()->alertFormatterForAlert(alert);
    if (record)
        m_alerts.removeAll(*record);
    updateAlertsRelated();
}

void KRStatusTabController::allAlertsDeleted()
{
    m_alerts.clear();
    updateAlertsRelated();
}

void KRStatusTabController::setApplianceInfo(const ApplianceInfo& info)
{
    internalSetApplianceInfo(info);
}

void KRStatusTabController::numberOfFilesOutOfSynchChanged(const QVariant& number)
{
    // toLongLong gives 0 for a variant that cannot be converted, so such a value is shown as no
    // files remaining.
    internalSetNumberOfCompletedFiles(number.toLongLong());
}

void KRStatusTabController::lastCompletedDateChanged(const QVariant& date)
{
    KR_LOG_DEBUG(QStringLiteral("Last completed date changed. New value is %1").arg(date.toString()));
    // A variant that holds no date converts to an invalid QDateTime, which the label shows as
    // none.
    internalSetLastCompletedDate(date.toDateTime());
}

void KRStatusTabController::newDeviceDetected(const KRKavroConfiguration& configuration)
{
    KR_LOG_DEBUG(QStringLiteral("New device detected. Dromo serial = %1. Dromo name = %2.")
                     .arg(configuration.getSerial(), configuration.getHumanName()));
    // Takes over new details, such as a changed name, of the appliance already selected, matched
    // by serial. Other devices are ignored, and so is any device while none is selected.
    if (m_kavro && configuration.getSerial() == m_kavro->getSerial())
        internalSetKavroConfiguration(configuration);
}

// --- Sorting and rows --------------------------------------------------------------------

void KRStatusTabController::sortByColumn(int column)
{
    if (column < 0 || column >= kColumns.size())
        return;
    // A second click on the same column reverses the order, and a new column starts ascending.
    // From the initial state, clicking date gives ascending because column 0 already counts as
    // clicked; description then gives ascending, and description again descending.
    if (column == m_lastClickedColumn)
        m_bSortAscending = !m_bSortAscending;
    else
        m_bSortAscending = true;
    m_lastClickedColumn = column;
    // A column without a comparison leaves the previous one in use, so m_columnSortSelector is
    // never set to null here.
    if (AlertFormatter::Comparison comparison = AlertFormatter::comparisonForColumn(kColumns.at(column)))
        m_columnSortSelector = comparison;
    ArraySorting::sortUsingSelectorPassingSortOrder(m_alerts, m_columnSortSelector, m_bSortAscending);
    // Sets the arrow from this class's own sort state, so it also matches when the method is
    // called without a header click.
    m_alertsTable->horizontalHeader()->setSortIndicator(column,
                                                        m_bSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    reloadTable();
}

// Maps the selected table row to m_alerts, relying on both having the same order. The range check
// covers the time when the list has been cleared or shortened but the table not yet reloaded, as
// during refreshStatusTab. The result is a copy and stays valid if an event changes the list while
// the caller uses it.
std::optional<AlertFormatter> KRStatusTabController::selectedAlert() const
{
    const QModelIndexList rows = m_alertsTable->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= m_alerts.size())
        return std::nullopt;
    return m_alerts.at(rows.first().row());
}

void KRStatusTabController::onEnterKey(QObject*)
{
    handleViewAlert();
}

void KRStatusTabController::handleViewAlert()
{
    // Problem-files alerts are the one class that opens something here; for other alerts, or with
    // no selection, Enter and double click do nothing.
    const std::optional<AlertFormatter> selected = selectedAlert();
    if (selected && selected->getAlertInfo().getClassId() == QLatin1String(kProblemFilesClass))
        showProblemFiles(*selected);
}

void KRStatusTabController::showProblemFiles(const AlertFormatter& record)
{
    // The window is opened through a hook that may be unset, in which case the request ends here
    // without calling the service.
    const auto& show = KRShellHooks::getInstance()->showProblemFiles;
    if (!show)
        return;
    KRServiceFailure::guard([&] {
        const std::optional<UserInfo> user =
            ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::getPresentUser);
        // Passes an empty id when there is no present user, and the alert's third argument, or an
        // empty string if the alert has fewer than three.
        show(user ? user->getId() : QString(), record.getAlertInfo().getArguments().toStringList().value(2));
    });
}

void KRStatusTabController::viewAlert(const AlertFormatter& record)
{
    // If events are processed while the panel is open, a second request could arrive before the
    // first returns. The flag turns it away, so panels do not stack.
    if (m_insideViewAlert)
        return;
    m_insideViewAlert = true;
    RunAlertPanel(record.getSummary(), record.getMessage(), tr("KROk"), QString(), QString(),
                  record.getMessageImage());
    m_insideViewAlert = false;
}

// --- Tasks menu --------------------------------------------------------------------------

QList<QAction*> KRStatusTabController::buildTasksMenuItems(QObject* parent)
{
    // Tag and text key of each item; a null key makes a separator. The tags must agree with the
    // switches in validateMenuItem and onTasksMenuAction. QT_TRANSLATE_NOOP just marks the keys
    // for extraction, and the translation happens below with the same context, each time the items
    // are built.
    const std::pair<int, const char*> items[] = {
        {2, QT_TRANSLATE_NOOP("KRStatusTabController", "KRStatusMenuConfigure")},
        {3, QT_TRANSLATE_NOOP("KRStatusTabController", "KRStatusMenuChangePassword")},
        {0, nullptr},
        {4, QT_TRANSLATE_NOOP("KRStatusTabController", "KRStatusMenuDismissAlert")},
        {5, QT_TRANSLATE_NOOP("KRStatusTabController", "KRStatusMenuDismissAll")},
        {0, nullptr},
        {7, QT_TRANSLATE_NOOP("KRStatusTabController", "KRCCShowProblemFiles")},
    };
    QList<QAction*> actions;
    for (const auto& [tag, key] : items) {
        // The actions belong to the given parent, so each menu built from this list gets its own
        // set. The validator below captures this without a guard, so the actions must not be
        // validated after the controller is destroyed.
        auto* action = new QAction(parent);
        if (!key) {
            action->setSeparator(true);
        } else {
            action->setText(QCoreApplication::translate("KRStatusTabController", key));
            KRMainMenu::setTag(action, tag);
            KRMainMenu::setValidator(action, [this](QAction* item) { return validateMenuItem(item); });
            // The init-capture copies tag, since a structured binding cannot be captured by name
            // before C++20.
            connect(action, &QAction::triggered, this, [this, tag = tag] { onTasksMenuAction(tag); });
        }
        actions.append(action);
    }
    return actions;
}

bool KRStatusTabController::validateMenuItem(const QAction* item) const
{
    KRShellHooks* hooks = KRShellHooks::getInstance();
    const QWidget* mainWindow = scope() ? scope()->window() : nullptr;
    // True when the main window is active or when the application has no active window at all.
    // With a dialog in front it is false, which disables the two items that open further windows.
    const bool mainWindowIsMain = !QApplication::activeWindow() || QApplication::activeWindow() == mainWindow;
    switch (KRMainMenu::tagOf(item)) {
    case 2:
        return mainWindowIsMain && m_kavro && bool(hooks->configureAppliance);
    case 3:
        return mainWindowIsMain && bool(hooks->changeRestorePassword);
    case 4: {
        const std::optional<AlertFormatter> selected = selectedAlert();
        // Needs a selected row, and a problem-files alert cannot be dismissed by itself.
        return selected && selected->getAlertInfo().getClassId() != QLatin1String(kProblemFilesClass);
    }
    case 5:
        // Disabled when the list is empty or holds nothing but the problem-files alert. With that
        // alert and one other, the size is 2 and the item is enabled.
        return !m_alerts.isEmpty() && !(m_alerts.size() == 1 && firstIsProblemFiles());
    case 7:
        // Tests the same first entry that the action for this tag opens.
        return firstIsProblemFiles() && bool(hooks->showProblemFiles);
    default:
        return false;
    }
}

void KRStatusTabController::addTasksMenu()
{
    const auto build = [this](QObject* parent) { return buildTasksMenuItems(parent); };
    // The same builder serves two menus: the scope's tasks items, when there is a scope, and the
    // tab's own action button, which is filled in either case.
    if (scope())
        scope()->showTasksItems(this, build);
    KRMainMenu::fillActionMenu(m_actionMenu, build);
}

void KRStatusTabController::onTasksMenuAction(int tag)
{
    KRServiceFailure::guard([&] {
        KRShellHooks* hooks = KRShellHooks::getInstance();
        switch (tag) {
        case 2:
            // The hook and the appliance are tested again, because this method is public and can
            // be called without going through the menu's validation.
            if (hooks->configureAppliance && m_kavro)
                hooks->configureAppliance(*m_kavro, scope() ? scope()->window() : nullptr);
            // Configuring can change the appliance's details or the selection, so everything is
            // fetched again afterwards.
            refreshStatusTab();
            break;
        case 3:
            if (hooks->changeRestorePassword)
                hooks->changeRestorePassword(scope() ? scope()->window() : nullptr);
            break;
        case 4:
            handleDismissAlert();
            break;
        case 5:
            handleDismissAllAlerts();
            break;
        case 7:
            if (!m_alerts.isEmpty())
                showProblemFiles(m_alerts.first());
            break;
        default:
            break;
        }
    });
}

void KRStatusTabController::handleDismissAlert()
{
    KRServiceFailure::guard([&] {
        // Just asks the service to remove the alert. m_alerts is not touched here; the row goes
        // when the service reports the removal through alertDeleted.
        if (const std::optional<AlertFormatter> selected = selectedAlert())
            ServiceAccessPoint::getInstance()->forward(&KRAlertManagerProtocol::removeAlert,
                                                       std::optional<AlertInfo>(selected->getAlertInfo()));
    });
}

void KRStatusTabController::handleDismissAllAlerts()
{
    KRServiceFailure::guard([&] {
        // As with a single alert, the list is left alone until the service's event arrives, here
        // allAlertsDeleted.
        ServiceAccessPoint::getInstance()->forward(&KRAlertManagerProtocol::removeAllAlerts);
    });
}
