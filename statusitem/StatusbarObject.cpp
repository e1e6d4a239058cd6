/*
 * Shows by a coloured or grey tray icon whether a session is up, and cross-fades between the two
 * while transfers run. A polling thread asks the service for its state and leaves the answers in
 * three atomic flags; on the main thread the idle check reads them and makes or drops the pulse
 * timer, whose ticks draw the frames. Session callbacks set the connected flag, start or stop the
 * image maker and redraw the icon. The stored preference decides whether the idle check runs, and
 * a notification has it read again. Destruction ends the thread before the members it uses go.
 */
#include "statusitem/StatusbarObject.h"

#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatString.h"
#include "platform/Clock.h"
#include "statusitem/KRDOServer.h"
#include "statusitem/KRImageMaker.h"
#include "statusitem/KRPreferencesManager.h"
#include "statusitem/KRServiceProxy.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QSystemTrayIcon>

#include <cmath>

KR_DEFINE_LOGGER("StatusbarObject")

namespace {

const QString kStatusItemMenuTitle = QStringLiteral("StatusItemMenu");
constexpr double kOpacityFloor = 0.3;

qint64 millisecondsSince1970()
{
    return Clock::now().toMSecsSinceEpoch();
}

}

// The icons live in the program's static library, whose resource initialiser the linker
// would otherwise drop.
static void initStatusItemResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands outside the
    // unnamed one above.
    Q_INIT_RESOURCE(statusitem);
}

std::shared_ptr<StatusbarObject> StatusbarObject::statusBarObject(const Options& options)
{
    // Must come before init(), which loads the icons from these resources; unregistered, they
    // would come out transparent.
    initStatusItemResources();
    // The private constructor rules out std::make_shared. init() runs only once the shared_ptr
    // holds the object, so shared_from_this() would already work in it.
    std::shared_ptr<StatusbarObject> object(new StatusbarObject);
    object->init(options);
    return object;
}

StatusbarObject::StatusbarObject() = default;

void StatusbarObject::init(const Options& options)
{
    m_okStatusbarKavroImage = loadImage(QStringLiteral(":/statusitem/Genie.svg"));
    m_notOkStatusbarKavroImage = loadImage(QStringLiteral(":/statusitem/GrayscaleGenie.svg"));
    m_connectedToDromo = false;
    m_imageMaker = std::make_unique<KRImageMaker>();

    m_statusItem = new QSystemTrayIcon(this);
    m_statusItem->setToolTip(tr("Kavro"));

    // The menu has no parent and setContextMenu() does not take ownership, so the destructor
    // deletes it; the tray icon is a child of this object and goes with it.
    m_statusItemMenu = new QMenu;
    m_statusItemMenu->setTitle(kStatusItemMenuTitle);
    m_statusItemMenu->setObjectName(kStatusItemMenuTitle);
    m_statusItemMenu->setAccessibleName(tr("Kavro"));
    QAction* open = m_statusItemMenu->addAction(tr("Open Kavro..."));
    connect(open, &QAction::triggered, this, [this] { onOpenKavro(); });
    m_statusItemMenu->addSeparator();
    // The state item has no action, so the menu always shows it disabled.
    m_stateItem = m_statusItemMenu->addAction(QString());
    m_stateItem->setEnabled(false);
    m_switchItem = m_statusItemMenu->addAction(QString());
    connect(m_switchItem, &QAction::triggered, this, [this] { onSetPulsationState(); });
    m_statusItemMenu->addSeparator();
    QAction* preferences = m_statusItemMenu->addAction(tr("Open Kavro Preferences..."));
    connect(preferences, &QAction::triggered, this, [this] { onOpenKavroPreferences(); });
    connect(m_statusItemMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(); });
    m_statusItem->setContextMenu(m_statusItemMenu);
    // Set before show(), as a tray icon needs an image to appear. This bypasses setShownImage(),
    // so shownImage() stays null until the first redraw.
    m_statusItem->setIcon(QIcon(QPixmap::fromImage(m_notOkStatusbarKavroImage)));
    m_statusItem->show();

    m_pulsationObservation = NotificationCenter::defaultCenter()->addObserver(
        kKLDUpdatePulsationCheckTimerNotification, nullptr,
        [this](const NotificationCenter::Notification&) { updatePulsationCheckTimerState(); });
    // The observer hears only later changes; this call applies the preference as it is stored now.
    updatePulsationCheckTimerState();

    m_abortServicePollingThread = false;
    if (options.pollService)
        m_servicePollingThread = std::thread([this] { servicePollingThread(); });

    if (options.linkToService) {
        KRServiceProxy* service = KRServiceProxy::getInstance();
        service->registerStatusbarObject(this);
        service->setIsMainThread(true);
        service->startServiceDiscoveryTimer();
        m_linkedToService = true;
    } else {
        updateStatusBarItem();
    }

    if (options.serveClient)
        KRDOServer::getInstance();
}

StatusbarObject::~StatusbarObject()
{
    // Comes first, so that no notification reaches an object that is being taken apart.
    NotificationCenter::defaultCenter()->removeObserver(m_pulsationObservation);
    {
        // Set without the lock, the flag could change between the thread's test of it and its
        // wait; the wake would be lost and join() would sit out the polling interval.
        std::lock_guard guard(m_servicePollingThreadLock);
        m_abortServicePollingThread = true;
    }
    m_servicePollingWake.notify_all();
    // Without pollService no thread was started, and join() on such a std::thread throws.
    if (m_servicePollingThread.joinable())
        m_servicePollingThread.join();
    m_pulsateTimer.reset();
    m_idleCheckTimer.reset();
    if (m_linkedToService) {
        KRServiceProxy* service = KRServiceProxy::getInstance();
        service->registerStatusbarObject(nullptr);
        service->cleanup();
    }
    delete m_statusItemMenu;
    // Goes after the service link is undone, because addImageRequest() and its siblings use
    // m_imageMaker without testing it.
    m_imageMaker.reset();
}

QImage StatusbarObject::loadImage(const QString& file)
{
    // Drawn whole into a 16 x 16 image; a missing file gives an empty (transparent) icon.
    QImage icon(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QImageReader reader(file);
    reader.setScaledSize(QSize(kIconSize, kIconSize));
    const QImage source = reader.read();
    if (!source.isNull()) {
        QPainter painter(&icon);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRect(0, 0, kIconSize, kIconSize), source);
    }
    return icon;
}

void StatusbarObject::setShownImage(const QImage& image)
{
    m_shownImage = image;
    m_statusItem->setIcon(QIcon(QPixmap::fromImage(image)));
}

void StatusbarObject::connectedToDromo()
{
    KR_LOG_DEBUG(QStringLiteral("Connected to dromo"));
    m_connectedToDromo = true;
    // A repeated connect leaves a running maker alone.
    if (!m_imageMaker->isWorking())
        m_imageMaker->run();
    updateStatusBarItem();
}

void StatusbarObject::notConnectedToDromo()
{
    KR_LOG_DEBUG(QStringLiteral("Not connected to dromo"));
    m_connectedToDromo = false;
    m_imageMaker->stop();
    updateStatusBarItem();
}

// From here on idleStatusForPulsation() is true, so the next idle check ends any pulsing.
void StatusbarObject::connectionDidDie()
{
    m_imageMaker->stop();
    m_connectedToDromo = false;
    updateStatusBarItem();
}

QString StatusbarObject::clientApplicationPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(kKavroApplicationName);
}

// Starts the program detached and without arguments, so it outlives this process. A path that
// getFSRef() rejects, or that names no executable file, ends the call silently. For example,
// "/opt/Kavro.app" loses its last four characters and "/opt/Kavro" is started.
void StatusbarObject::startApplication(const QString& path)
{
    // A bundle name of the design ("Kavro.app") stands for the program of that name.
    QString program = path;
    if (program.endsWith(QStringLiteral(".app")))
        program.chop(4);
    if (!NSCatString::getFSRef(program, false))
        return;
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable())
        return;
    QProcess::startDetached(program, {});
}

void StatusbarObject::kavroWasRestoredFromAnotherComputer()
{
    onOpenKavro();
}

void StatusbarObject::addImageRequest(const KRImageRequestInfo& request)
{
    m_imageMaker->addImageRequest(request);
}

void StatusbarObject::addImageRequests(const QVariantList& requests)
{
    m_imageMaker->addImageRequests(requests);
}

void StatusbarObject::purgeImageRequestsWithShareId(const QString& shareId)
{
    m_imageMaker->purgeImageRequestsWithShareId(shareId);
}

// Colour needs both a proxy and a connected session. The nil flag starts as true, so the icon
// stays grey until the polling thread or setServiceFlags() has reported a proxy.
void StatusbarObject::updateStatusBarItem()
{
    setShownImage(m_isServiceProxyNil || !m_connectedToDromo ? m_notOkStatusbarKavroImage : m_okStatusbarKavroImage);
}

// Connected to aboutToShow, so the texts need no upkeep while the menu is closed. The switch item
// names the opposite of the current state; a state other than 1 counts as off.
void StatusbarObject::menuNeedsUpdate()
{
    if (KRDOServer::getInstance()->pulsationState() == 1) {
        m_stateItem->setText(tr("Kavro Icon Animation: On"));
        m_switchItem->setText(tr("Turn Kavro Icon Animation Off"));
    } else {
        m_stateItem->setText(tr("Kavro Icon Animation: Off"));
        m_switchItem->setText(tr("Turn Kavro Icon Animation On"));
    }
}

void StatusbarObject::onSetPulsationState()
{
    const std::shared_ptr<KRDOServer> server = KRDOServer::getInstance();
    // Stored before the server posts, so that a receiver of the notification can read the new
    // value.
    KRPreferencesManager::getInstance()->setPulsationState(server->pulsationState() == 1 ? 0 : 1);
    server->postNotificationShouldAdjustPulsationState();
}

void StatusbarObject::onOpenKavro()
{
    startApplication(clientApplicationPath());
}

void StatusbarObject::onOpenKavroPreferences()
{
    onOpenKavro();
    // The client is a process of its own, started without arguments, so the wish for its
    // preferences window is left with the server.
    KRDOServer::getInstance()->setRequestOpenPreferencesWindow(true);
}

// Brings the timers in line with the preference: 1 starts the idle check, 0 ends it together with
// any pulsing, other values change nothing. A repeated 1 keeps the running timer and its rhythm.
void StatusbarObject::updatePulsationCheckTimerState()
{
    const qint32 state = KRPreferencesManager::getInstance()->pulsationState();
    if (state == 1) {
        if (m_idleCheckTimer)
            return;
        m_idleCheckTimer = std::make_unique<ClockTimer>([this] { onIdleCheckTimer(); });
        m_idleCheckTimer->start(kIdleCheckInterval, true);
        // Checked at once, so that a transfer already running does not wait 3 s for its pulsing.
        onIdleCheckTimer();
    } else if (state == 0) {
        m_pulsateTimer.reset();
        m_idleCheckTimer.reset();
        // The last frame may have been a blend, so a plain icon is put back.
        updateStatusBarItem();
    }
}

// One busy side, processor or reporter, is enough to pulse; without a proxy or a session the two
// transfer flags do not count.
bool StatusbarObject::idleStatusForPulsation() const
{
    return m_isServiceProxyNil || !m_connectedToDromo || (m_fileTransferProcessorIsIdle && m_fileTransferReporterIsIdle);
}

// Acts only on a change: while busy, a pulse timer that exists is kept, since a new one would
// restart the wave.
void StatusbarObject::onIdleCheckTimer()
{
    const bool idle = idleStatusForPulsation();
    if (!m_pulsateTimer && !idle) {
        m_pulsateTimer = std::make_unique<ClockTimer>([this] { onPulsateTimer(); });
        m_pulsateTimer->start(kPulsateInterval, true);
        m_startingPulsate = true;
    } else if (m_pulsateTimer && idle) {
        m_pulsateTimer.reset();
        updateStatusBarItem();
    }
}

// The fraction of the second is folded at 0.5 and doubled: 2.25 s gives 0.25 and so 0.5, 0.5 s
// gives 1, and 0.9 s folds to 0.1, giving 0.2, which is lifted to 0.3. A negative time, as after
// the clock was set back, also ends at 0.3.
double StatusbarObject::pulseOpacity(double seconds)
{
    double fraction = seconds - std::trunc(seconds);
    if (fraction > 0.5)
        fraction = 1 - fraction;
    const double amplitude = 2 * fraction;
    return amplitude >= kOpacityFloor ? amplitude : kOpacityFloor;
}

void StatusbarObject::onPulsateTimer()
{
    QImage frame = m_notOkStatusbarKavroImage.copy();
    // The wave's origin is taken at the first tick, so each pulsing begins near opacity 0.3.
    if (m_startingPulsate) {
        m_pulsateStartingOffset = millisecondsSince1970();
        m_startingPulsate = false;
    }
    m_lastPulseOpacity = pulseOpacity(double(millisecondsSince1970() - m_pulsateStartingOffset) / 1000.0);
    QPainter painter(&frame);
    // With Source, the opacity mixes both images, alpha included: at 0.3 a pixel is 30% colour and
    // 70% grey. SourceOver would leave the grey in full wherever the colour icon is transparent.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setOpacity(m_lastPulseOpacity);
    painter.drawImage(QRect(0, 0, kIconSize, kIconSize), m_okStatusbarKavroImage);
    painter.end();
    setShownImage(frame);
}

// Stores the flags without redrawing; they take effect at the next idle check or icon update.
void StatusbarObject::setServiceFlags(bool processorIdle, bool reporterIdle, bool proxyNil)
{
    m_fileTransferProcessorIsIdle = processorIdle;
    m_fileTransferReporterIsIdle = reporterIdle;
    m_isServiceProxyNil = proxyNil;
}

// Writes only the atomic flags and touches no icon or menu, as those belong to the main thread.
void StatusbarObject::servicePollingThread()
{
    KRServiceProxy* service = KRServiceProxy::getInstance();
    service->registerStatusbarObject(nullptr);
    service->setIsMainThread(false);
    std::unique_lock guard(m_servicePollingThreadLock);
    while (!m_abortServicePollingThread) {
        // The service calls run unlocked, so that the destructor can set the abort flag while one
        // of them takes its time.
        guard.unlock();
        try {
            if (service->isProxyNil())
                service->tryConnectToServer();
            m_fileTransferProcessorIsIdle = service->fileTransferProcessorIdle();
            m_fileTransferReporterIsIdle = service->fileTransferReporterIdle();
            // Read after the connection attempt, so that its outcome counts in the same round.
            m_isServiceProxyNil = service->isProxyNil();
        } catch (...) {
            // An exception leaving the thread would end the process. Here the round is given up,
            // flags not yet written keep their old values, and the next round tries again.
            const auto [name, reason] = describeCurrentException();
            KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2").arg(name, reason));
        }
        guard.lock();
        // Waits 2 s between rounds, but returns at once when the flag is set, even if the wake
        // came before the wait.
        m_servicePollingWake.wait_for(guard, std::chrono::duration<double>(kPollingInterval),
                                      [this] { return bool(m_abortServicePollingThread); });
    }
    guard.unlock();
    service->cleanupConnection();
}
