// Kavro Installer: the splash, the start-up checks and the wizard.
#include "core/util/KRLoggerCfg.h"
#include "installer/KRInstallLayout.h"
#include "installer/KRInstallerChecks.h"
#include "installer/ui/InstallerController.h"
#include "installer/ui/SplashWindow.h"
#include "installer/ui/KRInstallerTexts.h"
#include "platform/Authorization.h"
#include "platform/ProcessTable.h"
#include "platform/TestRootTrust.h"
#include "privileged/RootAuthorization.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QWidget>

#include <csignal>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (!TestRootTrust::mayRunAsRoot("KavroInstaller"))
        return 1;
    ::signal(SIGPIPE, SIG_IGN);
    ProcessTable::setOwnName(KRInstallerChecks::kProcessName);
    QApplication app(argc, argv);
    // The installing user's session: the lines go to standard error.
    KRLoggerCfg::initLogger(QStringLiteral("KavroInstaller"), true);
    loadInstallerTexts();
    app.setQuitOnLastWindowClosed(false);
    RootAuthorization::getInstance()->setForm(RootAuthorization::InstallerForm);

    // The installed runner may not exist yet: the kit's own runs the install, started
    // through pkexec for a user and directly for root.
    const QString bundle = QCoreApplication::applicationDirPath();
    Authorization::getInstance()->setRunner(std::make_unique<Authorization::ProcessRunner>(
        QFile::encodeName(bundle + QLatin1Char('/') + KRInstallLayout::kKitFolderName +
                          QStringLiteral("/libexec/kavro-root-runner")),
        ::geteuid() == 0 ? QByteArray() : Authorization::launcherPath()));

    InstallerController controller(bundle);
    QObject::connect(&controller, &InstallerController::quitRequested, &app, &QCoreApplication::exit);
    SplashWindow splash;
    QObject::connect(&splash, &SplashWindow::didClose, &controller, [&] {
        // A refusal (said in its alert) is a failure for whoever started the installer.
        if (!controller.splashWindowDidClose()) {
            QCoreApplication::exit(InstallerController::Refused);
            return;
        }
        QWidget* window = controller.window();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->geometry().center() - window->rect().center());
        window->show();
        window->raise();
    });
    splash.showSplash();
    return app.exec();
}
