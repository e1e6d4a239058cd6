#include "client/shell/KRClientStart.h"

#include "client/controls/ImageFactory.h"
#include "client/shell/KRApplication.h"
#include "client/shell/KRWindowDump.h"
#include "client/shell/KavroMainController.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/UserPreferences.h"
#include "core/util/KRLoggerCfg.h"

#include <QTimer>

void KRClientStart::initGlobals()
{
    KRLoggerCfg::initLogger(QStringLiteral("Kavro"), false);
    ImageFactory::getInstance();
    ServiceAccessPoint::getInstance();
    UserPreferences::getInstance();
}

void KRClientStart::start()
{
    initGlobals();
    KRApplication::getInstance();
    KavroMainController* controller = KavroMainController::getInstance();
    controller->applicationDidFinishLaunching();
    // The program is active from its launch: the first activation shows the not-started
    // tabs and starts the service checker, which shows the window.
    QTimer::singleShot(0, controller, [controller] { controller->applicationDidBecomeActive(); });
    KRWindowDump::installFromEnvironment();
}
