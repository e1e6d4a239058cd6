#pragma once

#include "core/protocols/KRStatusbarObjectProtocol.h"
#include "platform/NotificationCenter.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class ClockTimer;
class KRImageMaker;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The status item: the tray icon (grey unless linked to a running appliance session, pulsing
// while the service transfers), its menu, the image maker it runs with the session, and the
// receiver of the service's callbacks. Main thread, but for the service polling thread.
class StatusbarObject : public QObject,
                        public KRStatusbarObjectProtocol,
                        public std::enable_shared_from_this<StatusbarObject> {
    Q_OBJECT

public:
    struct Options {
        // Tests leave out what they drive themselves.
        bool pollService = true;
        bool linkToService = true;
        bool serveClient = true;
    };
    // Made and started (init): icons, menu, timers, the polling thread, the service link,
    // the client's server.
    static std::shared_ptr<StatusbarObject> statusBarObject(const Options& options);
    static std::shared_ptr<StatusbarObject> statusBarObject() { return statusBarObject(Options()); }
    ~StatusbarObject() override;

    // KRStatusbarObjectProtocol
    void connectedToDromo() override;
    void notConnectedToDromo() override;
    void startApplication(const QString& path) override;
    void kavroWasRestoredFromAnotherComputer() override;
    void dromoIsUp() override {}
    void dromoIsDown() override {}
    void networkIsUp() override {}
    void networkIsDown() override {}
    void addImageRequest(const KRImageRequestInfo& request) override;
    void addImageRequests(const QVariantList& requests) override;
    void purgeImageRequestsWithShareId(const QString& shareId) override;

    // Used by the service link.
    void setConnectedToDromo(bool connected) { m_connectedToDromo = connected; }
    void updateStatusBarItem();
    void connectionDidDie();

    // Menu actions.
    void onOpenKavro();
    void onSetPulsationState();
    void onOpenKavroPreferences();
    void menuNeedsUpdate();

    void updatePulsationCheckTimerState();
    bool idleStatusForPulsation() const;
    void onIdleCheckTimer();
    void onPulsateTimer();
    // The colour icon's opacity over the grey one, t seconds into the pulsing: a triangle
    // wave of period 1 s between 0 and 1, never below 0.3.
    static double pulseOpacity(double seconds);

    // What the icon and the menu show, for tests.
    QSystemTrayIcon* statusItem() const { return m_statusItem; }
    QMenu* statusItemMenu() const { return m_statusItemMenu; }
    const QImage& shownImage() const { return m_shownImage; }
    const QImage& okImage() const { return m_okStatusbarKavroImage; }
    const QImage& notOkImage() const { return m_notOkStatusbarKavroImage; }
    double lastPulseOpacity() const { return m_lastPulseOpacity; }
    bool isConnectedToDromo() const { return m_connectedToDromo; }
    const ClockTimer* idleCheckTimer() const { return m_idleCheckTimer.get(); }
    bool hasPulsateTimer() const { return m_pulsateTimer != nullptr; }
    KRImageMaker* imageMaker() const { return m_imageMaker.get(); }
    // What the polling thread last heard from the service; tests without one set them.
    void setServiceFlags(bool processorIdle, bool reporterIdle, bool proxyNil);
    // The client program beside this one.
    static QString clientApplicationPath();

    static constexpr double kIdleCheckInterval = 3.0;
    static constexpr double kPulsateInterval = 0.1;
    static constexpr double kPollingInterval = 2.0;
    static constexpr int kIconSize = 16;

private:
    StatusbarObject();
    void init(const Options& options);
    static QImage loadImage(const QString& file);
    void setShownImage(const QImage& image);
    void servicePollingThread();

    QImage m_notOkStatusbarKavroImage;
    QImage m_okStatusbarKavroImage;
    QSystemTrayIcon* m_statusItem = nullptr;
    bool m_connectedToDromo = false;
    std::unique_ptr<KRImageMaker> m_imageMaker;
    QMenu* m_statusItemMenu = nullptr;
    QAction* m_stateItem = nullptr;
    QAction* m_switchItem = nullptr;
    std::unique_ptr<ClockTimer> m_idleCheckTimer;
    std::unique_ptr<ClockTimer> m_pulsateTimer;
    bool m_startingPulsate = false;
    qint64 m_pulsateStartingOffset = 0; // milliseconds since 1970
    std::atomic<bool> m_fileTransferProcessorIsIdle{true};
    std::atomic<bool> m_fileTransferReporterIsIdle{true};
    std::atomic<bool> m_isServiceProxyNil{true};
    std::atomic<bool> m_abortServicePollingThread{false};
    std::mutex m_servicePollingThreadLock;
    std::condition_variable m_servicePollingWake;
    std::thread m_servicePollingThread;
    NotificationCenter::Token m_pulsationObservation = 0;
    bool m_linkedToService = false;

    QImage m_shownImage;
    double m_lastPulseOpacity = 0;
};
