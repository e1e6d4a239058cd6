// Kavro Uninstaller: silent with the single argument "noUI", else its window.
#include "core/util/KRLoggerCfg.h"
#include "installer/ui/KRInstallerTexts.h"
#include "platform/ProcessTable.h"
#include "platform/TestRootTrust.h"
#include "privileged/RootAuthorization.h"
#include "uninstaller/UninstallerSilentMode.h"
#include "uninstaller/ui/UninstallerController.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <csignal>
#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (!TestRootTrust::mayRunAsRoot("KavroUninstaller"))
        return 1;
    ::signal(SIGPIPE, SIG_IGN);
    ProcessTable::setOwnName(QByteArrayLiteral("KavroUninstall"));
    RootAuthorization::getInstance()->setForm(RootAuthorization::InstallerForm);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The silent steps are root's alone: run by anyone else, each of their removals would ask
    // for a password on its own, and none of their log could be written.
    if ((UninstallerSilentMode::isRequested(arguments) || UninstallerSilentMode::isHistoryStepRequested(arguments)) &&
        ::geteuid() != 0) {
        std::fputs(UninstallerSilentMode::kNotRootReason, stderr);
        return UninstallerSilentMode::kExitException;
    }
    if (UninstallerSilentMode::isHistoryStepRequested(arguments)) {
        QCoreApplication app(argc, argv);
        KRLoggerCfg::initLogger(QStringLiteral("KavroUninstaller"), false);
        return UninstallerSilentMode::runHistoryStep(arguments);
    }
    if (UninstallerSilentMode::isRequested(arguments)) {
        QCoreApplication app(argc, argv);
        // As root: the daemons' log folder, made root:adm 2750 when missing, beside the report.
        KRLoggerCfg::initLogger(QStringLiteral("KavroUninstaller"), false);
        return UninstallerSilentMode::run();
    }
    QApplication app(argc, argv);
    // A user's window logs to its standard error; only root writes the daemons' log folder.
    KRLoggerCfg::initLogger(QStringLiteral("KavroUninstaller"), true);
    loadInstallerTexts();
    app.setQuitOnLastWindowClosed(false);
    UninstallerController controller;
    QObject::connect(&controller, &UninstallerController::quitRequested, &app, &QCoreApplication::quit);
    QWidget* window = controller.window();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->geometry().center() - window->rect().center());
    window->show();
    window->raise();
    return app.exec();
}
