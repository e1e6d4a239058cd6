#include "client/shell/KRClientStart.h"

#include "client/browser/KRBackupTabController.h"

#include "client/controls/ImageFactory.h"
#include "client/shell/KRApplication.h"
#include "client/shell/KRShellHooks.h"
#include "client/shell/KRShellResources.h"
#include "client/shell/KRWindowDump.h"
#include "client/shell/KavroMainController.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/UserPreferences.h"
#include "core/util/KRLog.h"
#include "core/util/KRLoggerCfg.h"

#include <QTimer>

KR_DEFINE_LOGGER("KRClientStart")

void KRClientStart::initGlobals()
{
    KRLoggerCfg::initLogger(QStringLiteral("Kavro"), false);
    ImageFactory::getInstance();
    ServiceAccessPoint::getInstance();
    UserPreferences::getInstance();
}

void KRClientStart::start()
{
    // Before anything takes a text: the preferences' defaults are texts too.
    const bool textsInstalled = KRShellResources::installTexts();
    initGlobals();
    if (!textsInstalled)
        KR_LOG_ERROR(QStringLiteral("The English texts could not be loaded; screens show their keys."));
    KRApplication::getInstance();
    KRShellHooks::getInstance()->tabPages.insert(KRBackupTabIdentifier, KRBackupTabController::tabPage);
    KavroMainController* controller = KavroMainController::getInstance();
    controller->applicationDidFinishLaunching();
    // The program is active from its launch: the first activation shows the not-started
    // tabs and starts the service checker, which shows the window.
    QTimer::singleShot(0, controller, [controller] { controller->applicationDidBecomeActive(); });
    KRWindowDump::installFromEnvironment();
}
