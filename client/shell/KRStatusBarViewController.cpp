/*
 * Builds the main window's status strip and keeps its texts in step with the service.
 * setServiceState() drives it: Connected subscribes to the service's events and then reads the
 * current values, while every other state drops the subscription and hides the backup count and
 * the last activity. From then on events go through the same setters as the first read, so both
 * paths format alike. The view must exist before the first state is set, since each state shows or
 * hides its fields.
 */
#include "client/shell/KRStatusBarViewController.h"

#include "client/controls/KRAlertPanel.h"
#include "client/controls/NSCatTextField.h"
#include "client/shell/KRActivityFormatterBuilder.h"
#include "client/shell/KRLocalizedFormat.h"
#include "client/shell/KRPieView.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/KRStatusTabController.h"
#include "client/shell/ServiceAccessPoint.h"
#include "core/util/KRConversionUtilities.h"
#include "core/util/KRLog.h"
#include "platform/Codable.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>

KR_DEFINE_LOGGER("KRStatusBarViewController")

namespace {

constexpr int kLineBreakByTruncatingMiddle = 5;

} // namespace

KRStatusBarViewController* KRStatusBarViewController::controller(QObject* parent)
{
    return new KRStatusBarViewController(parent);
}

KRStatusBarViewController::KRStatusBarViewController(QObject* parent)
    : QObject(parent),
      m_fileBackupsFormatter(tr("KRSVBCFileBackupsFormatter")),
      m_lastActvitiyFormatter(tr("KRSVBCLastActivityFormatter")),
      m_serverFreeFormat(QCoreApplication::translate("KRStatusTabController", "KRStatusServerDiskFree"))
{
    buildView();
    setServiceState(Unknown);
    m_serverFree->clear();
}

KRStatusBarViewController::~KRStatusBarViewController()
{
    // The view may have gone with the main window already.
    delete m_view;
}

void KRStatusBarViewController::buildView()
{
    m_view = new QWidget;
    m_view->setAccessibleName(tr("KRSVBCStatusStrip"));
    auto makeField = [this](const char* accessibleName) {
        auto* field = new QLabel(m_view);
        // Messages and numbers are shown literally, even when a text contains something that looks
        // like markup.
        field->setTextFormat(Qt::PlainText);
        field->setAccessibleName(tr(accessibleName));
        return field;
    };
    m_fileBackupsField = makeField(QT_TR_NOOP("KRSVBCFilesToBackUp"));
    m_lastActivityField = makeField(QT_TR_NOOP("KRSVBCLastActivity"));
    m_lastActivityField->setMinimumWidth(40);
    // The label's own text width is ignored, so a long activity message cannot widen the strip or
    // the window. It takes the spare width through its stretch factor and shrinks to 40 pixels at
    // the least.
    m_lastActivityField->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_serverFree = makeField(QT_TR_NOOP("KRSVBCApplianceFreeSpace"));
    m_pieServerFree = new KRPieView(m_view);
    m_pieServerFree->setFixedSize(18, 18);

    auto* layout = new QHBoxLayout(m_view);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->addWidget(m_fileBackupsField);
    layout->addSpacing(12);
    layout->addWidget(m_lastActivityField, 1);
    layout->addSpacing(12);
    layout->addWidget(m_serverFree);
    layout->addWidget(m_pieServerFree);
}

void KRStatusBarViewController::setServiceState(int state)
{
    // Stored before the fields are rebuilt, so the new state stands even when a service call below
    // fails and the guard ends the rebuild early.
    m_serviceState = state;
    KRServiceFailure::guard([&] {
        switch (state) {
        case Connected:
            buildOptionsForConnected();
            break;
        case NotConnected:
            buildOptionsForNotConnected();
            break;
        case NotStarted:
            buildOptionsForNotStarted();
            break;
        default:
            buildOptionsForUnknown();
            break;
        }
    });
}

// Ends the event subscription as well as hiding the two fields. The free-space text and the pie
// are left alone and go on showing their last values.
void KRStatusBarViewController::leaveConnected()
{
    m_serviceEvents.reset();
    m_fileBackupsField->hide();
    m_lastActivityField->hide();
}

void KRStatusBarViewController::buildOptionsForUnknown()
{
    leaveConnected();
}

void KRStatusBarViewController::buildOptionsForNotStarted()
{
    leaveConnected();
}

void KRStatusBarViewController::buildOptionsForNotConnected()
{
    leaveConnected();
}

void KRStatusBarViewController::buildOptionsForConnected()
{
    // Setting Connected again keeps the existing scope, so no handler is connected twice, but the
    // values are still read afresh below. After a disconnection a new scope is made, with a new
    // arrival mark.
    if (!m_serviceEvents) {
        using E = KRServiceEvents;
        using C = KRStatusBarViewController;
        // Opened before the values are read: an event that arrives after the read is then still
        // delivered, and the strip does not stay on an old value.
        m_serviceEvents = std::make_unique<KRServiceEventsScope>(ServiceAccessPoint::getInstance()->events());
        m_serviceEvents->follow(&E::setApplianceInfo, this, &C::setApplianceInfo);
        m_serviceEvents->follow(&E::numberOfFilesOutOfSynchChanged, this, &C::numberOfFilesOutOfSynchChanged);
        m_serviceEvents->follow(&E::newActivityAvailable, this, &C::newActivityAvailable);
        m_serviceEvents->follow(&E::newActivitiesAvailable, this, &C::newActivitiesAvailable);
    }
    m_fileBackupsField->show();
    m_lastActivityField->show();
    doUpdateForConnected();
}

void KRStatusBarViewController::doUpdateForConnected()
{
    ServiceAccessPoint* service = ServiceAccessPoint::getInstance();
    qint64 filesOutOfSynch = 0;
    std::optional<KRActivityInfo> lastActivity;
    // A failure here leaves what was read so far. If the count came back as 7 and the activities
    // call raises, the strip shows 7 and the "none" text; if the first call raises, it shows 0 and
    // "none".
    KRServiceFailure::guard([&] {
        filesOutOfSynch = service->forward(&KRConnectionProtocol::getNumberOfFilesOutOfSynch);
        const QVariantList activities = service->forward(&KRActivityManagerProtocol::getAllActivities);
        // The last element is taken as the latest activity. One that does not hold a
        // KRActivityInfo counts as no activity.
        if (!activities.isEmpty())
            if (const auto* activity = codableFromVariant<KRActivityInfo>(activities.last()))
                lastActivity = *activity;
    });
    setFileBackupsInProgressText(int(filesOutOfSynch));
    setLastActivityText(lastActivity);
    // Outside the guard above: a failure here ends at the guard in setServiceState(), after both
    // texts have been set. With no cached appliance the free space shown stays as it was.
    if (const std::optional<ApplianceInfo> appliance = service->forward(&KRConnectionProtocol::getApplianceInfoFromCache))
        setPieAndServerDiskFreeSpace(*appliance);
}

void KRStatusBarViewController::setPieAndServerDiskFreeSpace(const ApplianceInfo& applianceInfo)
{
    const qint64 free = applianceInfo.getDiskFree();
    const qint64 total = free + applianceInfo.getDiskUsed();
    // Free 250 and used 750 give a total of 1000 and 25.0 percent. An appliance that reports zero
    // for both gives 0 instead of a division by zero.
    const double percentage = total == 0 ? 0 : double(free) * 100 / double(total);
    m_serverFree->setText(KRLocalizedFormat::fill(
        m_serverFreeFormat,
        {KRConversionUtilities::convertTruncatedKBytesToAproperlyWithMeasureUnit(QVariant(free * 1024)),
         QString::number(percentage, 'f', 1)}));
    // The colour is chosen from the unrounded percentage, not from the one-decimal text. Changing
    // a copy of the label's palette leaves its other colours as they are.
    QPalette palette = m_serverFree->palette();
    palette.setColor(QPalette::WindowText, KRStatusTabController::serverFreeColor(free, percentage));
    m_serverFree->setPalette(palette);
    m_pieServerFree->setFillPercent(float(percentage));
}

void KRStatusBarViewController::setApplianceInfo(const ApplianceInfo& applianceInfo)
{
    setPieAndServerDiskFreeSpace(applianceInfo);
}

void KRStatusBarViewController::setFileBackupsInProgressText(int count)
{
    m_fileInBackups = count;
    m_fileBackupsField->setText(KRLocalizedFormat::fill(m_fileBackupsFormatter, {QString::number(count)}));
}

void KRStatusBarViewController::numberOfFilesOutOfSynchChanged(const QVariant& number)
{
    bool isNumber = false;
    const int count = number.toInt(&isNumber);
    // A value that does not convert to a number leaves the current count in place instead of
    // showing 0.
    if (isNumber)
        setFileBackupsInProgressText(count);
}

void KRStatusBarViewController::setLastActivityText(const std::optional<KRActivityInfo>& activity)
{
    if (!activity) {
        NSCatTextField::setStringValue(m_lastActivityField,
                                       KRLocalizedFormat::fill(m_lastActvitiyFormatter, {tr("KRSVBCNone")}),
                                       kLineBreakByTruncatingMiddle);
        return;
    }
    const std::optional<ActivityFormatter> record = KRActivityFormatterBuilder::getInstance()->activityFormatterForActivity(*activity);
    // Without a formatter the strip keeps the previous activity's text, and the log tells which
    // class had none.
    if (!record) {
        KR_LOG_ERROR(QStringLiteral("Unable to build a formatter for activity: %1").arg(activity->getClassId()));
        return;
    }
    // Only a null message is skipped, keeping the previous text; an empty but non-null one is
    // still shown.
    if (record->getMessage().isNull())
        return;
    NSCatTextField::setStringValue(m_lastActivityField,
                                   KRLocalizedFormat::fill(m_lastActvitiyFormatter, {record->getMessage()}),
                                   kLineBreakByTruncatingMiddle);
}

void KRStatusBarViewController::newActivityAvailable(const KRActivityInfo& activity)
{
    // The strip is updated for every activity, and before the panel is put up; only displayable
    // ones go on to the panel.
    setLastActivityText(activity);
    if (!activity.getDisplayable())
        return;
    const std::optional<ActivityFormatter> record = KRActivityFormatterBuilder::getInstance()->activityFormatterForActivity(activity);
    // A missing formatter needs no log line here, since setLastActivityText() has just reported it
    // for the same activity.
    if (record)
        RunAlertPanelWithParentWindow(record->getMessage(), QString(), tr("KROk"), QString(), QString(),
                                      record->getAlertImage(), m_view ? m_view->window() : nullptr);
}

// A batch shows only its last activity and puts up no alert panel, even for displayable ones. An
// empty batch sets the "none" text.
void KRStatusBarViewController::newActivitiesAvailable(const QList<KRActivityInfo>& activities)
{
    setLastActivityText(activities.isEmpty() ? std::nullopt : std::optional<KRActivityInfo>(activities.last()));
}
