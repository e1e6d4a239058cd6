#include "statusitem/StatusbarObject.h"
#include "statusitem/KRDOServer.h"
#include "statusitem/KRImageMaker.h"
#include "statusitem/KRPreferencesManager.h"
#include "statusitem/tests/FakeService.h"

#include "core/util/KRConstants.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/IpcRuntime.h"
#include "testing/LogRecorder.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QSettings>

#include <cmath>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

StatusbarObject::Options standalone(bool serveClient = false)
{
    StatusbarObject::Options options;
    options.pollService = false;
    options.linkToService = false;
    options.serveClient = serveClient;
    return options;
}

// Collects this user's notifications of one name, delivered on the main thread.
class NotificationLog {
public:
    explicit NotificationLog(const QString& name)
    {
        DistributedNotificationCenter::defaultCenter()->addObserver(
            name, [this](const DistributedNotificationCenter::Notification&) { ++m_count; }, {}, &m_token);
    }
    ~NotificationLog() { DistributedNotificationCenter::defaultCenter()->removeObserver(m_token); }
    int count() const { return m_count; }

private:
    DistributedNotificationCenter::Token m_token = 0;
    int m_count = 0;
};

// Every notification posted before this one has been delivered once it arrives.
void waitForEarlierNotifications()
{
    static int round = 0;
    const QString name = QStringLiteral("StatusbarObjectTest.marker%1").arg(++round);
    NotificationLog marker(name);
    DistributedNotificationCenter::defaultCenter()->postNotification(name, {}, {}, QList<uid_t>{::getuid()});
    ASSERT_TRUE(waitFor([&] { return marker.count() == 1; }));
}

} // namespace

// Six items in order; the state item is always disabled; the titles show the setting when
// the menu opens, also after the client changed it. A fresh account stores the setting 1.
TEST(StatusbarObjectTest, MenuShowsTheSettingWhenItOpens)
{
    const auto object = StatusbarObject::statusBarObject(standalone(true));
    EXPECT_EQ(QSettings(Paths::userDefaultsFile(QStringLiteral("KavroStatusItem")), QSettings::IniFormat)
                  .value(QStringLiteral("PulsateStatusIcon")),
              QVariant(QStringLiteral("1")));
    QMenu* menu = object->statusItemMenu();
    EXPECT_EQ(menu->title(), QStringLiteral("StatusItemMenu"));
    EXPECT_FALSE(menu->accessibleName().isEmpty());
    object->menuNeedsUpdate();
    EXPECT_EQ(menuTexts(menu), (QStringList{QStringLiteral("Open Kavro..."), QStringLiteral("-"),
                                            QStringLiteral("Kavro Icon Animation: On"),
                                            QStringLiteral("Turn Kavro Icon Animation Off"), QStringLiteral("-"),
                                            QStringLiteral("Open Kavro Preferences...")}));
    EXPECT_FALSE(menu->actions().at(2)->isEnabled());
    EXPECT_TRUE(menu->actions().at(3)->isEnabled());

    KRDOServer::getInstance()->setPulsationState(0);
    object->menuNeedsUpdate();
    EXPECT_EQ(menu->actions().at(2)->text(), QStringLiteral("Kavro Icon Animation: Off"));
    EXPECT_EQ(menu->actions().at(3)->text(), QStringLiteral("Turn Kavro Icon Animation On"));
    EXPECT_FALSE(menu->actions().at(2)->isEnabled());
    // Any other stored value reads as off.
    KRDOServer::getInstance()->setPulsationState(7);
    object->menuNeedsUpdate();
    EXPECT_EQ(menu->actions().at(2)->text(), QStringLiteral("Kavro Icon Animation: Off"));
    EXPECT_EQ(KRDOServer::getInstance()->pulsationState(), 7);
}

// Grey unless the service is reachable and an appliance session runs; the image maker runs
// exactly with the session.
TEST(StatusbarObjectTest, IconAndImageMakerFollowTheSession)
{
    const auto object = StatusbarObject::statusBarObject(standalone());
    ASSERT_FALSE(object->okImage().isNull());
    ASSERT_NE(object->okImage(), object->notOkImage());
    EXPECT_EQ(object->shownImage(), object->notOkImage());

    object->connectedToDromo(); // the polling thread has not reached the service yet
    EXPECT_EQ(object->shownImage(), object->notOkImage());
    EXPECT_TRUE(object->imageMaker()->isWorking());
    object->setServiceFlags(true, true, false);
    object->updateStatusBarItem();
    EXPECT_EQ(object->shownImage(), object->okImage());
    for (void (StatusbarObject::*call)() : {&StatusbarObject::dromoIsUp, &StatusbarObject::dromoIsDown,
                                            &StatusbarObject::networkIsUp, &StatusbarObject::networkIsDown}) {
        (object.get()->*call)();
        EXPECT_EQ(object->shownImage(), object->okImage());
        EXPECT_TRUE(object->imageMaker()->isWorking());
    }
    object->notConnectedToDromo();
    EXPECT_EQ(object->shownImage(), object->notOkImage());
    EXPECT_FALSE(object->imageMaker()->isWorking());

    object->connectedToDromo();
    EXPECT_EQ(object->shownImage(), object->okImage());
    object->connectionDidDie();
    EXPECT_EQ(object->shownImage(), object->notOkImage());
    EXPECT_FALSE(object->imageMaker()->isWorking());
    EXPECT_FALSE(object->isConnectedToDromo());
}

TEST(StatusbarObjectTest, PulseOpacityIsATriangleWaveWithAFloor)
{
    const struct {
        double seconds, opacity;
    } cases[] = {{0, 0.3}, {0.25, 0.5}, {0.5, 1.0}, {0.75, 0.5}, {1.0, 0.3}, {0.1, 0.3}, {0.2, 0.4}, {1.5, 1.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(StatusbarObject::pulseOpacity(c.seconds), c.opacity) << c.seconds;
}

// Under the test clock: pulsing starts at the idle check after the service got busy, steps
// every 0.1 s from its start, and stops at the idle check after the service is idle again, or
// at once when the setting goes to 0.
TEST(StatusbarObjectTest, PulsatesWhileTheServiceIsBusy)
{
    Clock::useTestClock();
    const auto object = StatusbarObject::statusBarObject(standalone(true));
    const ClockTimer* idleCheck = object->idleCheckTimer();
    ASSERT_NE(idleCheck, nullptr);
    object->updatePulsationCheckTimerState(); // setting 1 again: the same timer goes on
    EXPECT_EQ(object->idleCheckTimer(), idleCheck);

    object->setServiceFlags(false, true, false);
    object->connectedToDromo();
    EXPECT_FALSE(object->hasPulsateTimer());
    Clock::advance(3.0);
    ASSERT_TRUE(object->hasPulsateTimer());

    QList<double> opacities;
    for (int step = 0; step < 11; ++step) {
        Clock::advance(0.1);
        opacities << object->lastPulseOpacity();
        if (step == 5) { // 0.5 s from the first step: the colour icon whole
            EXPECT_EQ(object->shownImage(), object->okImage());
        }
    }
    const double expected[] = {0.3, 0.3, 0.4, 0.6, 0.8, 1.0, 0.8, 0.6, 0.4, 0.3, 0.3};
    for (int i = 0; i < 11; ++i)
        EXPECT_DOUBLE_EQ(opacities.at(i), expected[i]) << i;

    object->setServiceFlags(true, true, false);
    Clock::advance(3.0);
    EXPECT_FALSE(object->hasPulsateTimer());
    EXPECT_EQ(object->shownImage(), object->okImage());

    // Busy again, then the client switches the animation off: everything stops at once.
    object->setServiceFlags(true, false, false);
    Clock::advance(3.0);
    ASSERT_TRUE(object->hasPulsateTimer());
    KRDOServer::getInstance()->setPulsationState(0);
    EXPECT_FALSE(object->hasPulsateTimer());
    EXPECT_EQ(object->idleCheckTimer(), nullptr);
    EXPECT_EQ(object->shownImage(), object->okImage());
    Clock::advance(10.0);
    EXPECT_EQ(object->shownImage(), object->okImage());

    // The link dies while pulsing: the next idle check stops it.
    KRDOServer::getInstance()->setPulsationState(1);
    Clock::advance(3.0);
    ASSERT_TRUE(object->hasPulsateTimer());
    object->connectionDidDie();
    Clock::advance(3.0);
    EXPECT_FALSE(object->hasPulsateTimer());
    EXPECT_EQ(object->shownImage(), object->notOkImage());
    Clock::useSystemClock();
}

// The menu's switch flips the setting and tells an open preferences panel; the preferences
// item asks the client at once and once more when it reports that it has opened.
TEST(StatusbarObjectTest, MenuCommandsPostTheClientsNotifications)
{
    const auto object = StatusbarObject::statusBarObject(standalone(true));
    const QString uid = QString::number(::getuid());
    NotificationLog adjust(kKavroShouldAdjustPulsationPrefsNotifPrefix + uid);
    NotificationLog open(kKavroShouldOpenPrefsWindowNotifPrefix + uid);

    object->onSetPulsationState();
    EXPECT_EQ(KRPreferencesManager::getInstance()->pulsationState(), 0);
    EXPECT_EQ(object->idleCheckTimer(), nullptr);
    object->onSetPulsationState();
    EXPECT_EQ(KRPreferencesManager::getInstance()->pulsationState(), 1);
    EXPECT_NE(object->idleCheckTimer(), nullptr);

    const std::shared_ptr<KRDOServer> server = KRDOServer::getInstance();
    server->clientOpened(); // nothing asked for
    waitForEarlierNotifications();
    EXPECT_EQ(adjust.count(), 2);
    EXPECT_EQ(open.count(), 0);

    object->onOpenKavroPreferences();
    EXPECT_TRUE(server->requestOpenPreferencesWindow());
    server->clientOpened();
    EXPECT_FALSE(server->requestOpenPreferencesWindow());
    server->clientOpened();
    waitForEarlierNotifications();
    EXPECT_EQ(open.count(), 2);
}

// The client reads and sets the setting over "KavroStatusItem" + uid; setting 0 stops the
// animation at once. Another user cannot reach the name.
TEST(StatusbarObjectTest, ClientReachesTheSettingOverItsConnection)
{
    const auto object = StatusbarObject::statusBarObject(standalone(true));
    const QString name = KRDOServer::connectionName();
    EXPECT_EQ(name, QStringLiteral("KavroStatusItem") + QString::number(::getuid()));
    ASSERT_NE(object->idleCheckTimer(), nullptr);

    std::atomic<bool> done{false};
    qint32 before = -1;
    qint32 after = -1;
    std::thread client([&] {
        auto connection = Connection::connectionWithRegisteredName(name);
        if (connection) {
            connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
            auto proxy = connection->rootProxy<KRStatusbarPreferencesProtocol>();
            before = proxy->pulsationState();
            proxy->setPulsationState(0);
            after = proxy->pulsationState();
            proxy->clientOpened();
        }
        done = true;
    });
    EXPECT_TRUE(waitFor([&] { return bool(done); }));
    client.join();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(object->idleCheckTimer(), nullptr);

    if (::getuid() != 0)
        GTEST_SKIP() << "a caller of another uid needs root";
    const QByteArray socketPath = QFile::encodeName(IpcRuntime::folderForName(name) + QLatin1Char('/') + name);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
        ::_exit(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another user reached the status item's name";
}

// With the service: the item registers under its uid, turns coloured when the service reports
// a session and the polling thread reaches it, turns grey when the service dies, and
// registers again once it is back (the connect timer, every 5.0 s).
TEST(StatusbarObjectTest, FollowsTheServiceLink)
{
    Clock::useTestClock();
    const auto service = FakeService::make();
    ASSERT_TRUE(service->serve());
    StatusbarObject::Options options;
    options.serveClient = false;
    const auto object = StatusbarObject::statusBarObject(options);
    ASSERT_TRUE(waitFor([&] { return service->registrations().size() == 1; }));
    EXPECT_EQ(service->registrations().first(), QString::number(::getuid()));
    service->statusItem()->connectedToDromo();
    ASSERT_TRUE(waitFor([&] { return object->isConnectedToDromo(); }));
    EXPECT_TRUE(object->imageMaker()->isWorking());
    ASSERT_TRUE(waitFor([&] {
        object->updateStatusBarItem();
        return object->shownImage() == object->okImage();
    }));

    LogRecorder log;
    service->end();
    ASSERT_TRUE(waitFor([&] { return log.hasMessage(QStringLiteral("Connection to service is down.")); }));
    EXPECT_EQ(object->shownImage(), object->notOkImage());
    EXPECT_FALSE(object->imageMaker()->isWorking());

    const auto again = FakeService::make();
    ASSERT_TRUE(again->serve());
    Clock::advance(5.0);
    ASSERT_TRUE(waitFor([&] { return again->registrations().size() == 1; }));
    again->statusItem()->connectedToDromo();
    ASSERT_TRUE(waitFor([&] { return object->isConnectedToDromo(); }));
    again->statusItem()->notConnectedToDromo();
    ASSERT_TRUE(waitFor([&] { return !object->isConnectedToDromo(); }));
    EXPECT_EQ(object->shownImage(), object->notOkImage());
    EXPECT_FALSE(object->imageMaker()->isWorking());
    again->end();
    Clock::useSystemClock();
}

namespace {

// WCAG's relative luminance of a colour.
double luminance(QColor colour)
{
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(QColor a, QColor b)
{
    const double x = luminance(a) + 0.05;
    const double y = luminance(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

// The part of the icon's visible pixels that stand out from the panel by the contrast small
// text needs (4.5:1): on 16 pixels the lamp is as small as a letter.
double standingOut(const QImage& icon, QColor panel)
{
    QImage shown(icon.size(), QImage::Format_RGB32);
    shown.fill(panel);
    QPainter painter(&shown);
    painter.drawImage(0, 0, icon);
    painter.end();
    int visible = 0;
    int standing = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            if (qAlpha(icon.pixel(x, y)) < 128)
                continue;
            ++visible;
            if (contrast(shown.pixelColor(x, y), panel) >= 4.5)
                ++standing;
        }
    }
    return visible ? double(standing) / visible : 0.0;
}

}

// Both icons read on a light panel and on a dark one: a good part of each stands out from
// either.
TEST(StatusbarObjectTest, BothIconsReadOnALightAndADarkPanel)
{
    const auto object = StatusbarObject::statusBarObject(standalone());
    const struct {
        const char* panel;
        QColor colour;
    } panels[] = {
        {"white", QColor(0xff, 0xff, 0xff)}, {"light grey", QColor(0xf6, 0xf5, 0xf4)},
        {"dark grey", QColor(0x30, 0x30, 0x30)}, {"black", QColor(0, 0, 0)},
    };
    for (const auto& [name, image] : {std::pair{"grey", object->notOkImage()}, std::pair{"coloured", object->okImage()}}) {
        for (const auto& panel : panels)
            EXPECT_GE(standingOut(image, panel.colour), 0.35) << name << " icon on a " << panel.panel << " panel";
    }
}
