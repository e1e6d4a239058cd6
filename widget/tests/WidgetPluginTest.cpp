// The widget plug-in's sixteen methods called from QML script, against a fake
// KavroService in each link state and as the service's events arrive.
#include "widget/plugin/WidgetPlugin.h"
#include "widget/tests/WidgetScript.h"

#include "core/records/ApplianceInfo.h"
#include "core/records/KRKavroConfiguration.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRConversionUtilities.h"
#include "core/util/KRInstallationRecord.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "service/core/tests/ConnectionProtocolStub.h"
#include "testing/ChildProcess.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetricsF>
#include <QMetaMethod>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <atomic>
#include <csignal>

namespace {

// The product folder and the record naming the folder it is in, as the installer leaves them.
void installProductFolder()
{
    // The asserts here leave this helper alone: after a failed one the calling test still runs on,
    // without a folder or a record.
    ASSERT_TRUE(QDir().mkpath(Paths::location(Paths::ProgramsFolder)));
    ASSERT_TRUE(QDir().mkpath(Paths::location(Paths::InstallerFolder)));
    // The record names the folder above ProgramsFolder: QFileInfo::path() drops the last part, so
    // "/x/Programs" would be written as "/x".
    ASSERT_TRUE(PropertyList::writeFile(
        KRInstallationRecord::recordFile(),
        QVariantMap{{"installFolder", QFileInfo(Paths::location(Paths::ProgramsFolder)).path()}}, 0644));
}

// Fixed and in UTC. The expected texts are made from it with convertDateToString, so no test
// spells out a date format.
const QDateTime kLastCompleted = QDateTime(QDate(2026, 11, 2), QTime(9, 30), Qt::UTC);

// KavroService as far as the widget asks it.
class FakeService : public RecordingConnection {
public:
    bool isSessionStarted() override { return sessionStarted; }
    // Always 17, with or without a session. A "0" in the widget therefore comes from its link
    // state or from an event, not from this answer.
    qint64 getNumberOfFilesOutOfSynch() override { return 17; }
    QDateTime getLastCompletedDate() override { return kLastCompleted; }
    std::optional<KRKavroConfiguration> getSelectedDromo() override
    {
        KRKavroConfiguration dromo;
        // The space in the name matters: it shows the "&nbsp;" conversion, and it falls inside the
        // part kept when the name is cut.
        dromo.setHumanName(QStringLiteral("Big Basement"));
        return dromo;
    }
    std::optional<ApplianceInfo> getApplianceInfoFromCache() override
    {
        ApplianceInfo info;
        info.setNumClients(3);
        info.setNumFiles(1234);
        // Read at each call, so a test can change the disk figures between two looks. At the
        // start, 2048 free of 2048 + 6144 makes a share of 25 %.
        info.setDiskFree(diskFree);
        info.setDiskUsed(diskUsed);
        return info;
    }
    // Atomic because the test's thread writes these while the connection's own thread, started in
    // serve(), answers from them.
    std::atomic<bool> sessionStarted{false};
    std::atomic<qint64> diskFree{2048};
    std::atomic<qint64> diskUsed{6144};
};

class WidgetPluginTest : public ::testing::Test {
protected:
    // With the test clock in place, time for the checker moves when a test calls Clock::advance,
    // so no test waits out the 2.0 s for real.
    void SetUp() override { Clock::useTestClock(); }
    void TearDown() override
    {
        // Null in the tests that never call serve(). The scripts are locals of the test body and
        // are gone by now, so no widget still uses the connection.
        if (server)
            server->invalidate();
        Clock::useSystemClock();
    }
    // Called before a widget is made, the service is found as the widget starts; called
    // afterwards, it takes a check, and so an advance of the clock. Root object and delegate are
    // set before the thread runs, so that no request is taken without them.
    void serve()
    {
        server = Connection::registerName(kKavroServiceConnectionName);
        ASSERT_TRUE(server);
        server->setRootObject<KRConnectionProtocol>(service);
        server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        server->runInNewThread();
    }
    // An event of the service, as the service posts it; waits until the script sees it.
    void post(const QVariantMap& userInfo, const std::function<bool()>& seen)
    {
        // Delivery is asynchronous, so the result is polled through the script instead of being
        // read straight after the post. A timeout ends this helper but not the test that called
        // it.
        DistributedNotificationCenter::defaultCenter()->postNotification(QStringLiteral("KavroClientNotification"), {},
                                                                          userInfo);
        ASSERT_TRUE(waitFor(seen)) << userInfo.value("selectorName").toString().toStdString();
    }

    std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
    std::shared_ptr<Connection> server;
};

TEST_F(WidgetPluginTest, OnlyTheSixteenMethodsAreOpenToTheScript)
{
    QStringList invokable;
    const QMetaObject& meta = WidgetPlugin::staticMetaObject;
    // Starting at methodOffset() leaves out what QObject brings along. Signals, slots and private
    // methods are filtered out too, so a further public Q_INVOKABLE makes the comparison fail
    // until it is listed here.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Method && meta.method(i).access() == QMetaMethod::Public)
            invokable << QString::fromLatin1(meta.method(i).name());
    invokable.sort();
    EXPECT_EQ(invokable, (QStringList{"getComputersBackedUp", "getDromoName", "getFilesBackedUp", "getFilesRemaining",
                                      "getFreeSpaceValueAsString", "getLastCompleted", "getNeededWidth", "getPercentage",
                                      "getPercentageValueAsString", "getServiceStateText", "isConnected",
                                      "isFilesBackupInProgress", "isInitialFilesBackupInProgress", "logMessage",
                                      "registerToServiceNotifications", "unregisterFromServiceNotifications"}));
    // No field is visible to the script.
    EXPECT_EQ(meta.propertyCount(), meta.propertyOffset());
}

TEST_F(WidgetPluginTest, WithoutTheServiceTheFiguresAreEmpty)
{
    // All the figures but the state text, which is the one that depends on the product folder. The
    // maps are compared whole, so a missing or additional figure fails as well. The width 168 is
    // kWidthWithoutDate.
    const QVariantMap empty{{"isConnected", 0}, {"getDromoName", ""}, {"getComputersBackedUp", ""},
                            {"getFilesBackedUp", ""}, {"getLastCompleted", "none"},
                            {"isInitialFilesBackupInProgress", false}, {"isFilesBackupInProgress", false},
                            {"getFilesRemaining", "0"}, {"getPercentage", 0}, {"getPercentageValueAsString", ""},
                            {"getFreeSpaceValueAsString", ""}, {"getNeededWidth", 168}};
    {
        // Without the product's folder the widget says the software has gone.
        WidgetScript script;
        ASSERT_TRUE(script.isReady()) << script.errors().toStdString();
        QVariantMap expected = empty;
        expected.insert("getServiceStateText",
                        "The Kavro software has been uninstalled.<br>To close this widget, press the Escape key<br>or "
                        "click the Close (x) button that appears in the<br>top, left corner of the widget.");
        EXPECT_EQ(script.figures(), expected);
    }
    // Made after the first widget has gone. The service is absent in both cases, so the folder and
    // its record alone turn "uninstalled" into "not started".
    installProductFolder();
    WidgetScript script;
    QVariantMap expected = empty;
    expected.insert("getServiceStateText", "Kavro Service not started");
    EXPECT_EQ(script.figures(), expected);
    // logMessage returns nothing; the true comes from the script helper, not from the plug-in.
    EXPECT_EQ(script.call("logMessage", "hello"), true);
}

TEST_F(WidgetPluginTest, TheFiguresFollowTheLinkStateAndTheServicesEvents)
{
    WidgetScript script;
    ASSERT_TRUE(script.isReady()) << script.errors().toStdString();
    EXPECT_EQ(script.figures().value("isConnected"), 0);

    // The service comes up without a session: the next check finds it.
    serve();
    // One full period brings the next check due, which takes the link from state 2 to state 3.
    Clock::advance(WidgetPlugin::kCheckSeconds);
    QVariantMap figures = script.figures();
    EXPECT_EQ(figures.value("getServiceStateText"), "Kavro Service started but not connected");
    // State 3 still counts as not connected: the script gets 1 in state 4 alone. The appliance
    // name is there without a session all the same.
    EXPECT_EQ(figures.value("isConnected"), 0);
    EXPECT_EQ(figures.value("getFilesRemaining"), "0");
    EXPECT_EQ(figures.value("getFreeSpaceValueAsString"), "");
    EXPECT_EQ(figures.value("getDromoName"), "Big&nbsp;Basement");
    // The checker has stopped: a session that starts now is told by the service's event.
    service->sessionStarted = true;
    // Ten periods, 20 s, with the session already started: a checker still running would find it
    // and report 1.
    Clock::advance(10 * WidgetPlugin::kCheckSeconds);
    EXPECT_EQ(script.figures().value("isConnected"), 0);

    post({{"selectorName", "serviceDidConnectToDromo:"}}, [&] { return script.figures().value("isConnected") == 1; });
    // The shown text has "&nbsp;" for its spaces, but the width below is measured on the plain
    // text, as the six characters of the entity are drawn as one space. Font, size and weight must
    // match those the plug-in measures with.
    const QString lastCompleted =
        WidgetPlugin::convertToNonBreakingString(KRConversionUtilities::convertDateToString(kLastCompleted));
    QFont font(QStringLiteral("Helvetica"), 12);
    font.setBold(true);
    const int neededWidth = qRound(QFontMetricsF(font).horizontalAdvance(KRConversionUtilities::convertDateToString(kLastCompleted)));
    // Files remain but no progress event has come yet, hence "0.00 %" and not an empty text. Free
    // space: 2048 / 1024 = 2.00, and 2048 / 8192 = 25.00 %.
    EXPECT_EQ(script.figures(), (QVariantMap{{"isConnected", 1},
                                             {"getServiceStateText", "Kavro Service started and connected"},
                                             {"getDromoName", "Big&nbsp;Basement"},
                                             {"getComputersBackedUp", "3"},
                                             {"getFilesBackedUp", "1234"},
                                             {"getLastCompleted", lastCompleted},
                                             {"isInitialFilesBackupInProgress", false},
                                             {"isFilesBackupInProgress", true},
                                             {"getFilesRemaining", "17"},
                                             {"getPercentage", 0},
                                             {"getPercentageValueAsString", "0.00 %"},
                                             {"getFreeSpaceValueAsString", "2.00 GB (25.00 %)"},
                                             {"getNeededWidth", neededWidth}}));

    // 250 of 1000 bytes gives 0.25, shown as "25.00 %". The same event turns
    // isInitialFilesBackupInProgress from false to true.
    post({{"selectorName", "uploadProgressForFolder:"},
          {"folderUploadInfo", QVariantMap{{"folderSize", 1000}, {"completedBytes", 250}}}},
         [&] { return script.figures().value("getPercentage").toDouble() > 0; });
    figures = script.figures();
    EXPECT_EQ(figures.value("getPercentage"), 0.25);
    EXPECT_EQ(figures.value("getPercentageValueAsString"), "25.00 %");
    EXPECT_EQ(figures.value("isInitialFilesBackupInProgress"), true);

    // The fake service would still answer 17, so the 0 can come from the event alone. With no
    // files left the percentage is cleared too, although no new progress event arrives.
    post({{"selectorName", "numberOfFilesOutOfSynchChanged:"}, {"number", 0}},
         [&] { return script.figures().value("getFilesRemaining") == "0"; });
    figures = script.figures();
    EXPECT_EQ(figures.value("isFilesBackupInProgress"), false);
    EXPECT_EQ(figures.value("getPercentage"), 0);
    EXPECT_EQ(figures.value("getPercentageValueAsString"), "");

    // A nil date travels as no date at all.
    post({{"selectorName", "lastCompletedDateChanged:"}},
         [&] { return script.figures().value("getLastCompleted") == "none"; });
    // Without a date there is no text to measure, and the width falls back to kWidthWithoutDate.
    EXPECT_EQ(script.figures().value("getNeededWidth"), 168);

    // No event announces this change: the disk figures are asked of the service at each call. Free
    // and used add up to zero here, so there is no total to take a share of.
    service->diskFree = 0;
    service->diskUsed = 0;
    EXPECT_EQ(script.figures().value("getFreeSpaceValueAsString"), "0.00 GB (0.20 %)");

    // Leads back to state 3, not 2, as the service itself is still there. sessionStarted stays
    // true in the fake, so the event decides and not a fresh question to the service.
    post({{"selectorName", "sessionEnded"}}, [&] { return script.figures().value("isConnected") == 0; });
    figures = script.figures();
    EXPECT_EQ(figures.value("getServiceStateText"), "Kavro Service started but not connected");
    EXPECT_EQ(figures.value("getFilesRemaining"), "0");
    EXPECT_EQ(figures.value("getLastCompleted"), "none");

    // Without the service's events nothing changes any more.
    EXPECT_EQ(script.call("unregisterFromServiceNotifications"), true);
    // The very event that led to state 4 before. A widget still listening would report 1 again.
    DistributedNotificationCenter::defaultCenter()->postNotification(QStringLiteral("KavroClientNotification"), {},
                                                                      {{"selectorName", "serviceDidConnectToDromo:"}});
    EXPECT_TRUE(DistributedNotificationCenter::defaultCenter()->flush(testBudget(5000)));
    // That nothing happens cannot be waited for, so the condition is never true and the call just
    // gives a stray delivery 200 ms to arrive. Its result is of no use.
    waitFor([] { return false; }, 200);
    EXPECT_EQ(script.figures().value("isConnected"), 0);
}

TEST_F(WidgetPluginTest, ALongApplianceNameIsCutToTheWidth)
{
    // Served before the widget is made, so the name is available without advancing the clock.
    serve();
    WidgetScript script;
    ASSERT_TRUE(script.isReady()) << script.errors().toStdString();
    QFont font(QStringLiteral("Helvetica"), 14);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    // The plug-in takes the margin of 162 off the width first, which leaves exactly the room "Big
    // Bas" needs. A width of 100 would leave -62, hence the bare dots expected at the end.
    const int width = WidgetPlugin::kNameMargin + qRound(metrics.horizontalAdvance("Big Bas"));
    const QString cut = script.call("getDromoName", width).toString();
    ASSERT_TRUE(cut.endsWith("...")) << cut.toStdString();
    // Undoes the plug-in's additions, so that "Big&nbsp;Bas..." becomes "Big Bas" and can be
    // compared and measured as a plain beginning of the name.
    const QString kept = cut.chopped(3).replace("&nbsp;", " ");
    EXPECT_TRUE(QStringLiteral("Big Basement").startsWith(kept));
    EXPECT_LE(qRound(metrics.horizontalAdvance(kept)), width - WidgetPlugin::kNameMargin);
    // Together with the check above, this proves the cut is the longest that fits: one more
    // character, such as "Big Base" after "Big Bas", must be too wide. The dots are not counted in
    // the width.
    EXPECT_GT(qRound(metrics.horizontalAdvance(QStringLiteral("Big Basement").left(kept.size() + 1))),
              width - WidgetPlugin::kNameMargin);
    // Below the margin nothing of the name is left.
    EXPECT_EQ(script.call("getDromoName", 100), "...");
}

TEST_F(WidgetPluginTest, TheWidgetInEachStateIsKeptAsAScreenshot)
{
    // Qt accepts this choice only before its scene graph is set up, so it comes ahead of the first
    // window here. The software renderer lets grabWindow() work without a GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const QString folder = QStringLiteral(KAVRO_ARTEFACTS_DIR) + QStringLiteral("/KavroWidget");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Each picture gets a new engine and so a new widget, which finds the link state as it loads;
    // the clock is never advanced. A failed assert leaves the lambda, and the next picture is
    // still tried.
    auto shoot = [&](const QString& name, const QString& expectedState) {
        QQmlApplicationEngine engine;
        engine.load(QUrl::fromLocalFile(QStringLiteral(KAVRO_WIDGET_QML)));
        ASSERT_EQ(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_TRUE(window);
        // Posted after loading, because progress reaches the widget through events and one sent
        // earlier would be missed. 400 of 1000 bytes puts the bar at 0.4.
        if (name == "4-connected")
            post({{"selectorName", "uploadProgressForFolder:"},
                  {"folderUploadInfo", QVariantMap{{"folderSize", 1000}, {"completedBytes", 400}}}},
                 [&] {
                     // Refreshed on each poll, so that the progress property is read from the
                     // current figures and not from those of the last refresh.
                     QMetaObject::invokeMethod(window, "refresh");
                     return window->property("progress").toDouble() > 0;
                 });
        QMetaObject::invokeMethod(window, "refresh");
        // Does not stop the run, so a wrong state still leaves a picture to look at.
        EXPECT_EQ(window->property("stateText").toString(), expectedState) << name.toStdString();
        const QImage shot = window->grabWindow();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(folder + "/" + name + ".png"));
    };
    // The three pictures build on each other: first the folder, then the service, then the
    // session. Their order cannot be changed.
    installProductFolder();
    shoot("2-service-not-started", "Kavro Service not started");
    serve();
    shoot("3-started-not-connected", "Kavro Service started but not connected");
    service->sessionStarted = true;
    shoot("4-connected", "Kavro Service started and connected");
}

TEST_F(WidgetPluginTest, OnTenFourTheUninstallerEndsTheWidget)
{
    ChildProcess::Options options;
    // Both children run the same program and differ in KAVRO_OS_VERSION alone, so a difference in
    // behaviour comes from the version.
    options.environment = {{"QT_QPA_PLATFORM", "offscreen"}, {"KAVRO_OS_VERSION", "10.4.11"}};
    options.errors = ChildProcess::Stream::Discard;
    ChildProcess tiger;
    ASSERT_TRUE(tiger.start(QStringLiteral(KAVRO_BINARY_DIR "/widget/KavroWidget"), {}, options));
    options.environment.insert("KAVRO_OS_VERSION", "10.5.8");
    ChildProcess leopard;
    ASSERT_TRUE(leopard.start(QStringLiteral(KAVRO_BINARY_DIR "/widget/KavroWidget"), {}, options));
    // Asked until the widget listens and ends.
    EXPECT_TRUE(waitFor(
        [&] {
            // Posted again on each round, because a notification sent before the child has
            // registered for it is lost. waitForExit(100) sets the pace between posts.
            DistributedNotificationCenter::defaultCenter()->postNotification(kKavroWidgetShouldDestoryItselfNotif);
            return tiger.waitForExit(100);
        },
        30000));
    // The widget ends by a signal, not by returning from its main function, so the signal is
    // checked and not an exit code.
    EXPECT_EQ(tiger.exitSignal(), SIGTERM);
    // Pushes out the remaining posts before the 10.5.8 widget is looked at, which must outlive the
    // same notifications.
    EXPECT_TRUE(DistributedNotificationCenter::defaultCenter()->flush(testBudget(5000)));
    EXPECT_TRUE(leopard.isRunning());
}

} // namespace
