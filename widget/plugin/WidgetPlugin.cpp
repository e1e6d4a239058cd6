/*
 * Gives the widget's script the backup service's state and figures, kept as members that the
 * getters read. m_serviceState drives it: 1 while checking, 2 when the service is unreachable, 3
 * when it is reachable without a session, 4 with one. A repeating timer calls daemonChecker until
 * the service answers; from then on notificationDispatcher updates the figures from the service's
 * events. When the connection dies, the proxy is dropped and the timer starts again. Some getters
 * also ask the service through the proxy, with failures turned into empty answers.
 */
#include "widget/plugin/WidgetPlugin.h"

#include "core/protocols/KRClientEvents.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "core/records/ApplianceInfo.h"
#include "core/records/KRKavroConfiguration.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRConversionUtilities.h"
#include "core/util/KRException.h"
#include "core/util/KRInstallationRecord.h"
#include "platform/Clock.h"
#include "platform/SystemLog.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/IpcRuntime.h"

#include <QFont>
#include <QFontMetricsF>

#include <cmath>
#include <functional>

#include <csignal>

#include <syslog.h>
#include <unistd.h>

namespace {

const QString kUninstalledText = QStringLiteral(
    "The Kavro software has been uninstalled.<br>To close this widget, press the Escape key<br>or click the Close (x) "
    "button that appears in the<br>top, left corner of the widget.");

QFont boldFont(int pointSize)
{
    QFont font(QStringLiteral("Helvetica"), pointSize);
    font.setBold(true);
    return font;
}

// A script method's answer; a failing service link gives the empty answer and a log line
// instead of an exception thrown through the script engine.
template <typename Answer>
Answer guarded(const Answer& empty, const std::function<Answer()>& ask)
{
    try {
        return ask();
    } catch (const KRException& e) {
        SystemLog::write(LOG_ERR, QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2.")
                                      .arg(e.name(), e.reason()));
        return empty;
    }
}

// Measures in the bold font and rounds to the nearest whole number, so 80.5 gives 81.
int roundedWidth(const QString& text, int pointSize)
{
    return int(std::lround(QFontMetricsF(boldFont(pointSize)).horizontalAdvance(text)));
}

} // namespace

WidgetPlugin::WidgetPlugin(QObject* parent) : QObject(parent)
{
    // The mask clears the lowest hex digit, so 0x1048 becomes 0x1040 and the comparisons work on
    // the release without its last digit.
    m_OSVersion = KRComputerUtils::getOSVersionNumeric() & 0xFFF0;
    // Subscribing comes before the first check, so that an event sent between the two is not
    // missed.
    registerToServiceNotifications();
    startServiceChecker();
    // On 10.4 the uninstaller asks every widget's process to end.
    if (m_OSVersion >= 0x1040 && m_OSVersion <= 0x104F) {
        DistributedNotificationCenter::Token token = 0;
        if (DistributedNotificationCenter::defaultCenter()->addObserver(
                kKavroWidgetShouldDestoryItselfNotif, [this](const DistributedNotificationCenter::Notification&) { destroyInstance(); },
                {IpcRuntime::rootUid(), ::geteuid()}, &token))
            m_destroyRequests = token;
    }
}

WidgetPlugin::~WidgetPlugin()
{
    if (m_destroyRequests)
        DistributedNotificationCenter::defaultCenter()->removeObserver(*m_destroyRequests);
    unregisterFromServiceNotifications();
    dropServerProxy();
}

QString WidgetPlugin::convertToNonBreakingString(const QString& text)
{
    QString result = text;
    return result.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
}

void WidgetPlugin::registerToServiceNotifications()
{
    // A second registration would overwrite the token, and the first observer could then no longer
    // be removed.
    if (m_serviceEvents)
        return;
    DistributedNotificationCenter::Token token = 0;
    // Only the service, the owner of the root runtime folder, is listened to.
    if (DistributedNotificationCenter::defaultCenter()->addObserver(
            KRClientEvents::kNotificationName, [this](const DistributedNotificationCenter::Notification& n) { notificationDispatcher(n); },
            {IpcRuntime::rootUid()}, &token))
        m_serviceEvents = token;
}

void WidgetPlugin::unregisterFromServiceNotifications()
{
    if (m_serviceEvents)
        DistributedNotificationCenter::defaultCenter()->removeObserver(*m_serviceEvents);
    m_serviceEvents.reset();
}

void WidgetPlugin::destroyInstance()
{
    ::kill(::getpid(), SIGTERM);
}

void WidgetPlugin::logMessage(const QString& message)
{
    SystemLog::write(LOG_NOTICE, QStringLiteral("JavaScript says: %1").arg(message));
}

// State 1 differs from every state daemonChecker can find, so its next finding counts as a change.
// The timer starts before the direct call because that call may stop it again; in the other order
// it would keep running although the service was found.
void WidgetPlugin::startServiceChecker()
{
    m_serviceState = 1;
    if (!m_checker)
        m_checker = std::make_unique<ClockTimer>([this] { daemonChecker(); });
    m_checker->start(kCheckSeconds, true);
    daemonChecker();
}

void WidgetPlugin::daemonChecker()
{
    try {
        if (!tryConnectToServer()) {
            // Only the first failed attempt changes the state. The timer keeps running, so later
            // ticks try again.
            if (m_serviceState != 2) {
                m_serviceState = 2;
                constructConnectionState();
            }
            return;
        }
        const int state = m_serverProxy->isSessionStarted() ? 4 : 3;
        // Once the service is reachable its events keep the figures current.
        if (m_serviceState != state) {
            // Reached only after isSessionStarted() has answered. If that call throws, the state
            // stays as it was and the timer goes on, so the next tick asks again.
            m_checker->stop();
            m_serviceState = state;
            constructConnectionState();
        }
    } catch (const KRException& e) {
        SystemLog::write(LOG_ERR, QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2.")
                                      .arg(e.name(), e.reason()));
    }
}

bool WidgetPlugin::tryConnectToServer()
{
    // An existing proxy counts as connected without being tested; its end is learned from the
    // death notification.
    if (m_serverProxy)
        return true;
    try {
        std::shared_ptr<Connection> connection = Connection::connectionWithRegisteredName(kKavroServiceConnectionName);
        if (!connection)
            return false;
        connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        m_serverProxy = connection->rootProxy<KRConnectionProtocol>();
        m_connection = connection;
        // Observes this one connection only. The token is kept so that dropServerProxy can remove
        // the observer, whose lambda holds a plain pointer to this object.
        m_deathObservation = NotificationCenter::defaultCenter()->addObserver(
            Connection::DidDieNotification, connection.get(),
            [this](const NotificationCenter::Notification&) {
                // Told on the connection's thread; the checker lives on this object's.
                QMetaObject::invokeMethod(this, [this] { connectionToServiceDidDie(); }, Qt::QueuedConnection);
            });
        return true;
    } catch (const KRException&) {
        dropServerProxy();
        return false;
    }
}

// The observer goes first, so that invalidating the connection here cannot be reported as a death
// and start the checker again. It may be called with nothing connected, since each part is tested
// or reset harmlessly.
void WidgetPlugin::dropServerProxy()
{
    if (m_deathObservation)
        NotificationCenter::defaultCenter()->removeObserver(*m_deathObservation);
    m_deathObservation.reset();
    m_serverProxy.reset();
    if (m_connection)
        m_connection->invalidate();
    m_connection.reset();
}

// The proxy has to go first: tryConnectToServer returns true as long as one is held, so the
// checker would otherwise use the dead connection.
void WidgetPlugin::connectionToServiceDidDie()
{
    dropServerProxy();
    startServiceChecker();
}

// Brings the stored figures in line with the state just entered. State 3 clears them and state 4
// fetches them from the service. State 2 changes nothing, so the last known figures stay. Calls on
// the proxy may throw KRException, which both callers catch.
void WidgetPlugin::constructConnectionState()
{
    if (m_serviceState == 3) {
        m_lastCompletedDate = QDateTime();
        m_remainingFiles = QVariant(qint64(0));
        m_folderUploadInfo.reset();
    } else if (m_serviceState == 4 && m_serverProxy) {
        m_lastCompletedDate = m_serverProxy->getLastCompletedDate();
        m_remainingFiles = QVariant(m_serverProxy->getNumberOfFilesOutOfSynch());
    }
}

void WidgetPlugin::notificationDispatcher(const DistributedNotificationCenter::Notification& notification)
{
    const QVariantMap& info = notification.userInfo;
    const std::optional<KRClientEvent> event =
        KRClientEvents::eventNamed(info.value(KRClientEvents::kSelectorNameKey).toString());
    // A name that is not a known event is dropped without a log line.
    if (!event)
        return;
    try {
        switch (*event) {
        case KRClientEvent::UploadProgressForFolder: {
            KRFolderTransferInformation progress;
            progress.initWithDictionary(info.value(KRClientEvents::kFolderUploadInfoKey).toMap());
            m_folderUploadInfo = progress;
            break;
        }
        case KRClientEvent::ServiceDidConnectToDromo:
            m_serviceState = 4;
            // A new session may have changed the figures while no events came, so they are fetched
            // afresh.
            constructConnectionState();
            break;
        case KRClientEvent::SessionEnded:
            m_serviceState = 3;
            constructConnectionState();
            break;
        case KRClientEvent::NumberOfFilesOutOfSynchChanged:
            // A missing key leaves an invalid value here, which getFilesRemaining answers as "0".
            m_remainingFiles = info.value(KRClientEvents::kNumberKey);
            break;
        case KRClientEvent::LastCompletedDateChanged:
            m_lastCompletedDate = info.value(KRClientEvents::kDateKey).toDateTime();
            break;
        default:
            break;
        }
    } catch (const KRException& e) {
        SystemLog::write(LOG_ERR, QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2.")
                                      .arg(e.name(), e.reason()));
    }
}

// Dereferences the proxy unchecked, so callers must test m_serverProxy first. No value means that
// the service gave none or that the call failed.
std::optional<ApplianceInfo> WidgetPlugin::applianceInfo() const
{
    return guarded<std::optional<ApplianceInfo>>(std::nullopt, [this] { return m_serverProxy->getApplianceInfoFromCache(); });
}

int WidgetPlugin::isConnected() const
{
    return m_serviceState == 4 ? 1 : 0;
}

// State 1, while the first check is still open, falls to the default and gives an empty text.
QString WidgetPlugin::getServiceStateText() const
{
    switch (m_serviceState) {
    case 3:
        return QStringLiteral("Kavro Service started but not connected");
    case 4:
        return QStringLiteral("Kavro Service started and connected");
    case 2: {
        if (m_OSVersion <= 0x104F)
            return QStringLiteral("Kavro Service not started");
        // Installed while the record names a product folder that is still there.
        if (!KRInstallationRecord::installedProductFolder().isNull())
            return QStringLiteral("Kavro Service not started");
        return kUninstalledText;
    }
    default:
        return QString(QLatin1String(""));
    }
}

// Shortens the name from the end, one character at a time, until it fits width less kNameMargin in
// 14 point bold. The dots are added after the measuring, so their own width is not counted. Spaces
// become non-breaking last, because the entities would otherwise be measured and cut as text.
QString WidgetPlugin::getDromoName(int width) const
{
    if (!m_serverProxy)
        return QString(QLatin1String(""));
    const std::optional<KRKavroConfiguration> selected = guarded<std::optional<KRKavroConfiguration>>(
        std::nullopt, [this] { return m_serverProxy->getSelectedDromo(); });
    QString name = selected ? selected->getHumanName() : QString();
    const int limit = width - kNameMargin;
    bool cut = false;
    // Below the margin even an empty name is too wide: the trimming stops at the empty name.
    while (!name.isEmpty() && roundedWidth(name, 14) > limit) {
        name.chop(1);
        cut = true;
    }
    if (cut)
        name += QStringLiteral("...");
    return convertToNonBreakingString(name);
}

QString WidgetPlugin::getComputersBackedUp() const
{
    if (!m_serverProxy || m_serviceState != 4)
        return QString(QLatin1String(""));
    const std::optional<ApplianceInfo> info = applianceInfo();
    return info ? QString::number(info->getNumClients()) : QString(QLatin1String(""));
}

QString WidgetPlugin::getFilesBackedUp() const
{
    if (!m_serverProxy || m_serviceState != 4)
        return QString(QLatin1String(""));
    const std::optional<ApplianceInfo> info = applianceInfo();
    return info ? QString::number(info->getNumFiles()) : QString(QLatin1String(""));
}

QString WidgetPlugin::getLastCompleted() const
{
    const QString text = m_lastCompletedDate.isValid() ? KRConversionUtilities::convertDateToString(m_lastCompletedDate)
                                                       : QStringLiteral("none");
    return convertToNonBreakingString(text);
}

// True while a folder's upload has moved past zero and its report carries no valid finish date.
// getPercentage() also needs a proxy and remaining files, so without either this is false.
bool WidgetPlugin::isInitialFilesBackupInProgress() const
{
    return getPercentage() > 0 && m_folderUploadInfo && !m_folderUploadInfo->getFinishDate().isValid();
}

bool WidgetPlugin::isFilesBackupInProgress() const
{
    return m_remainingFiles.toLongLong() > 0;
}

QString WidgetPlugin::getFilesRemaining() const
{
    if (m_serverProxy && m_serviceState == 4 && m_remainingFiles.isValid())
        return m_remainingFiles.toString();
    return QStringLiteral("0");
}

// Gives a fraction, not a percentage: 250 bytes of 1000 give 0.25. A folder size of 0 gives 0
// instead of a division by zero.
double WidgetPlugin::getPercentage() const
{
    if (!m_serverProxy || !m_folderUploadInfo || m_remainingFiles.toLongLong() == 0)
        return 0;
    const double size = m_folderUploadInfo->getFolderSize().toDouble();
    return size == 0 ? 0 : m_folderUploadInfo->getCompletedBytes().toDouble() / size;
}

QString WidgetPlugin::getPercentageValueAsString() const
{
    if (m_remainingFiles.toLongLong() == 0 || !m_serverProxy)
        return QString(QLatin1String(""));
    // The fraction is scaled here, so 0.25 reads "25.00 %".
    return QString::asprintf("%.2f %%", std::fabs(getPercentage()) * 100);
}

QString WidgetPlugin::getFreeSpaceValueAsString() const
{
    if (!m_serverProxy || m_serviceState != 4)
        return QString(QLatin1String(""));
    const std::optional<ApplianceInfo> info = applianceInfo();
    const double freeMB = info ? double(info->getDiskFree()) : 0;
    const double usedMB = info ? double(info->getDiskUsed()) : 0;
    const double gigabytes = KRConversionUtilities::convertKBytesToMega(freeMB).toDouble();
    // The share of free space in the total: 250 free and 750 used give 25. Without appliance
    // information both amounts are 0, and the fixed value avoids dividing by zero.
    const double percent = freeMB + usedMB == 0 ? 0.2 : freeMB * 100 / (freeMB + usedMB);
    return QString::asprintf("%.2f GB (%.2f %%)", gigabytes, percent);
}

// Measures the date as plain text, before getLastCompleted's non-breaking entities, in 12 point
// bold. Without a valid date there is nothing to measure and a fixed width is used.
int WidgetPlugin::getNeededWidth() const
{
    if (!m_lastCompletedDate.isValid())
        return kWidthWithoutDate;
    return roundedWidth(KRConversionUtilities::convertDateToString(m_lastCompletedDate), 12);
}
