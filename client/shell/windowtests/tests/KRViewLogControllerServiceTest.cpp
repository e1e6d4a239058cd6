// The log viewer with the process-wide service link to a fake service.
#include "client/shell/KRViewLogController.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/tests/LogFiles.h"
#include "client/testing/FakeKavroService.h"
#include "core/util/KRLoggerCfg.h"
#include "platform/Paths.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QSlider>
#include <QTextEdit>

#include <memory>

using namespace logfiles;

TEST(KRViewLogController, LevelsOfTheDaemonsAreReadAndSetThroughTheServiceAndTheClientsInItsOwnConfiguration)
{
    const QString folder = Paths::location(Paths::DaemonLogFolder);
    for (const auto& [name, line] : {std::pair{"/KavroService.log", "ERROR - service line\n"},
                                     std::pair{"/KavroMonitor.log", " WARN - monitor line\n"}}) {
        // The log files outlast a run, and lines left in them would spoil the exact comparisons
        // below.
        QFile::remove(folder + QLatin1String(name));
        append(folder + QLatin1String(name), line);
    }
    // The client's level is read from this logger further down, so it has to be set up first.
    KRLoggerCfg::initLogger(QStringLiteral("Kavro"), false);
    auto service = FakeKavroService::start();
    ASSERT_TRUE(service);
    ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());

    std::unique_ptr<KRViewLogController> viewer(KRViewLogController::controller());
    QSlider* slider = viewer->window()->findChild<QSlider*>();
    QTextEdit* view = textView(*viewer);
    viewer->show();
    EXPECT_EQ(viewer->getLoggedApplicationIndex(), KRViewLogController::Service);
    // The slider holds a tenth of the level: position 3 stands for 30.
    EXPECT_EQ(slider->value() * 10, 30);
    ASSERT_TRUE(waitFor([&] { return view->toPlainText() == QStringLiteral("ERROR - service line\n"); }))
        << view->toPlainText().toStdString();
    // Written while the viewer is open, so the view must pick up growth of the file without being
    // asked.
    append(folder + QStringLiteral("/KavroService.log"), " INFO - appended while shown\n");
    ASSERT_TRUE(waitFor([&] {
        return view->toPlainText() == QStringLiteral("ERROR - service line\n INFO - appended while shown\n");
    }));
    slider->setValue(1);
    viewer->onKavroMonitorLog();
    // Changing logs empties the view at once; the text of the new one arrives later and is waited
    // for.
    EXPECT_EQ(view->toPlainText(), QString());
    ASSERT_TRUE(waitFor([&] { return view->toPlainText() == QStringLiteral(" WARN - monitor line\n"); }));
    slider->setValue(5);
    // Setting a level is a oneway message.
    const QStringList levelCalls{"getLogLevelForApp:KavroService", "setLogLevel:10:forApp:KavroService",
                                 "getLogLevelForApp:KavroMonitor", "setLogLevel:50:forApp:KavroMonitor"};
    EXPECT_TRUE(waitFor([&] { return service->calls().filter(QStringLiteral("LogLevel")) == levelCalls; }))
        << service->calls().join(' ').toStdString();

    viewer->onKavroClientLog();
    EXPECT_EQ(slider->value() * 10, KRLoggerCfg::getLogger()->getLevel());
    slider->setValue(2);
    EXPECT_EQ(KRLoggerCfg::getLogger()->getLevel(), 20);
    // Still the four calls from before: the client's level went to its own logger and not to the
    // service.
    EXPECT_EQ(service->calls().filter(QStringLiteral("LogLevel")).size(), 4);

    // Without the service the daemon's log is not shown, and may be chosen again later.
    service->setFailing(true);
    service->stop();
    // The viewer has to be asked after the link is known to be down, or it might still take the
    // service for present.
    ASSERT_TRUE(waitFor([&] { return !ServiceAccessPoint::getInstance()->isConnected(); }));
    viewer->onKavroServiceLog();
    EXPECT_EQ(viewer->getLoggedApplicationIndex(), KRViewLogController::None);
    EXPECT_EQ(view->toPlainText(), QString());
    // start() runs before the assignment destroys the old fake, which was stopped above.
    service = FakeKavroService::start();
    ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
    // The failed attempt left None as the choice, so the same log counts as a new one and is
    // loaded in full, the appended line included.
    viewer->onKavroServiceLog();
    EXPECT_EQ(viewer->getLoggedApplicationIndex(), KRViewLogController::Service);
    ASSERT_TRUE(waitFor([&] {
        return view->toPlainText() == QStringLiteral("ERROR - service line\n INFO - appended while shown\n");
    }));

    // Closing the window stops everything; opening it again shows the log from its offset.
    viewer->window()->close();
    EXPECT_EQ(viewer->getLoggedApplicationIndex(), KRViewLogController::None);
    EXPECT_EQ(view->toPlainText(), QString());
    // No log is chosen in between, so show() itself has to return to the service's log, as it did
    // on first opening.
    viewer->show();
    EXPECT_EQ(viewer->getLoggedApplicationIndex(), KRViewLogController::Service);
    ASSERT_TRUE(waitFor([&] {
        return view->toPlainText() == QStringLiteral("ERROR - service line\n INFO - appended while shown\n");
    }));
}

