/*
 * Brings the client up and ties its parts together. The shell and the browser views ask for
 * windows, tabs and checks through shared tables of functions, and the code here fills those
 * tables with the components that do the work. start() runs the steps in a fixed order: claim the
 * user's single client, load the texts, make the shared objects, install the hooks, check that
 * none is missing, then launch the main controller. Most hooks look up or make their component
 * only when called. The first activation and the folders to open are queued for the event loop.
 */
#include "client/app/KRClientStart.h"

#include "client/addfolders/KRAddFolderPanelController.h"
#include "client/addfolders/KRConfirmationPanelManager.h"
#include "client/addfolders/KRDiskValidator.h"
#include "client/addfolders/KRRecommendedFoldersChooser.h"
#include "client/browser/KRBackupTabController.h"
#include "client/views/KRBrowserDialogs.h"
#include "client/controls/ImageFactory.h"
#include "client/dialogs/KRExclusionPanelController.h"
#include "client/dialogs/KROtherPrivacyPwdPanelController.h"
#include "client/dialogs/KRPrivacyPasswordPanelController.h"
#include "client/dialogs/KRProblemFilesController.h"
#include "client/dialogs/KRSynchronizeConfirmPanelController.h"
#include "client/dialogs/KRSynchronizePanel.h"
#include "client/discovery/KRDiscoveryTabController.h"
#include "client/discovery/KRKavroHyperlinks.h"
#include "client/shell/KRSetupFoldersChooser.h"
#include "client/discovery/KRSoftwareSetupController.h"
#include "client/discovery/KRUpgradePanelController.h"
#include "client/sharing/KRShareFolderAction.h"
#include "client/sharing/KRShareTabController.h"
#include "client/shell/KRAlertUserNotifier.h"
#include "client/shell/KRApplication.h"
#include "client/shell/KRClientInstance.h"
#include "client/shell/KRExclusionEditing.h"
#include "client/shell/KRPreferencesController.h"
#include "client/shell/KRSetupFoldersChooser.h"
#include "client/shell/KRShellHooks.h"
#include "client/shell/KRShellResources.h"
#include "client/shell/KRWindowDump.h"
#include "client/shell/KavroMainController.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/ServiceCallBackAccessPoint.h"
#include "client/shell/UserPreferences.h"
#include "client/views/KRBrowserDialogs.h"
#include "client/webaccess/KRWebAccessTabController.h"
#include "core/util/KRLog.h"
#include "core/util/KRLoggerCfg.h"
#include "privileged/RootAuthorization.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

#include <memory>

KR_DEFINE_LOGGER("KRClientStart")

void KRClientStart::initGlobals()
{
    KRLoggerCfg::initLogger(QStringLiteral("Kavro"), false);
    // The results are dropped: the calls are made so that these shared objects exist from here on.
    // The preferences come after the texts because start() installs those before it calls this
    // method.
    ImageFactory::getInstance();
    ServiceAccessPoint::getInstance();
    UserPreferences::getInstance();
}

// Fills the hooks for choosing, checking and confirming backup folders. The panel manager and the
// disk validator are fetched inside the lambdas, so installing them makes neither; that happens on
// the first request.
void KRClientStart::installFolderHooks()
{
    KRShellHooks* hooks = KRShellHooks::getInstance();
    KRSetupFoldersChooser::factory() = &KRRecommendedFoldersChooser::make;
    hooks->addMonitoredFolders = [](const QList<KRMonitoredFolder>& folders) {
        KRConfirmationPanelManager::confirmationPanelManager()->addMonitoredFolders(folders);
    };
    hooks->folderIsValidForBackup = [](const QString& folder) {
        return KRDiskValidator::getInstance()->folderIsValidForBackup(folder);
    };
    hooks->showIgnoreOwnershipDialogIfNeeded = [](const QString& folder) {
        KRDiskValidator::getInstance()->showIgnoreOwnershipDialogIfNeeded(folder);
    };
    hooks->folderIsValidForSave = [](const QString& folder) {
        return KRDiskValidator::getInstance()->folderIsValidForSave(folder);
    };
    // Each request gets an editor of its own, and the unique_ptr hands its ownership to whoever
    // asked.
    KRExclusionEditing::editorFactory() = [] {
        return std::unique_ptr<KRExclusionEditing>(KRExclusionPanelController::controller());
    };
    // The Backup and Restore tab's dialogs; the folders it adds go on to addMonitoredFolders.
    KRBrowserDialogs* dialogs = KRBrowserDialogs::getInstance();
    dialogs->runOtherPrivacyPwdSheet = [](QWidget* window, const QString& userId, const QString& userName,
                                          const QString& clientName) {
        return KROtherPrivacyPwdPanelController::controller()->runSheetModalForWindow(window, userId, userName,
                                                                                      clientName);
    };
    dialogs->runAddFolderPanel = [](const QStringList& alreadyAddedFolders, bool recommended) {
        const std::unique_ptr<KRAddFolderPanelController> panel(KRAddFolderPanelController::controller());
        panel->setAlreadyAddedFolders(alreadyAddedFolders);
        // A result other than 1 counts as a cancel and gives an empty list, so the caller needs no
        // separate flag. The selected folders are taken into the return value before the
        // unique_ptr deletes the panel.
        return panel->runModalWithRecommended(recommended) == 1 ? panel->getSelectedFolders() : QStringList();
    };
    dialogs->runExclusionEditor = [](const KRBrowserDialogs::ExclusionEditor& editor) {
        return KRExclusionPanelController::editRelpaths(editor.window, editor.message, editor.excludedRelpaths,
                                                        editor.basePath, editor.localSharePaths);
    };
}

// Fills the hooks for sharing and synchronizing. It works on the same two tables as
// installFolderHooks() but on other entries, so neither undoes what the other has set.
void KRClientStart::installSharingHooks()
{
    KRShellHooks* hooks = KRShellHooks::getInstance();
    hooks->tabControllers.insert(KRTab::Sharing, [] { return KRShareTabController::getInstance(); });
    // The same object as the Sharing tab above, handed out as its request interface, so a request
    // acts on the tab the user sees. The cast also fixes the lambda's return type.
    hooks->shareTabController = [] { return static_cast<KRShareTabRequests*>(KRShareTabController::getInstance()); };
    KRBrowserDialogs* dialogs = KRBrowserDialogs::getInstance();
    dialogs->shareFolder = [](const ShareInfo& share, bool viaLocal) {
        // The share records are asked from the backup tab at the time of the call, so they are
        // current. The last argument is the step that brings the Sharing tab forward, for the
        // action to call.
        KRShareFolderAction::shareFolder(share, viaLocal, KRBackupTabController::getInstance()->sharingRecords(), nullptr,
                                         [] { KavroMainController::getInstance()->selectTab(KRTab::Sharing); });
    };
    dialogs->runSynchronizeConfirm = [] { return KRSynchronizeConfirmPanelController::controller()->runModal(); };
    dialogs->runSynchronizePanel = [](const KRBrowserDialogs::SynchronizePanel& request) {
        const std::unique_ptr<KRSynchronizePanel> panel(KRSynchronizePanel::synchronizePanel());
        panel->setWindowTitle(request.title);
        panel->setLabelText(QFileDialog::Accept, request.command);
        panel->setFileMode(QFileDialog::Directory);
        panel->setOption(QFileDialog::ShowDirsOnly, true);
        panel->setShareSize(qint32(request.share.getSize()));
        panel->setShareName(request.shareName);
        panel->setSubscriptions(request.subscriptions);
        panel->setDirectory(QDir::homePath());
        // The dialog is modal, so this waits for the user. An empty string tells the caller that
        // no place was chosen.
        return panel->exec() == QDialog::Accepted ? panel->synchronizationFilename() : QString();
    };
}

// True means the caller should go on to run the event loop. False means the process should end
// with *exitStatus, which is written only in that case.
bool KRClientStart::start(int* exitStatus)
{
    // One client per user: a second start only hands its arguments to the first, and
    // ends before it makes a window or registers with the service.
    KRLoggerCfg::initLogger(QStringLiteral("Kavro"), false);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // Handing over ends with status 0, because the first client has taken the arguments and the
    // second start has done its job. A failed claim ends with 1. Nothing that follows runs in
    // either case.
    switch (KRClientInstance::claim(arguments)) {
    case KRClientInstance::Start::First:
        break;
    case KRClientInstance::Start::HandedOver:
        *exitStatus = 0;
        return false;
    case KRClientInstance::Start::Failed:
        *exitStatus = 1;
        return false;
    }
    // Before anything takes a text: the preferences' defaults are texts too.
    const bool textsInstalled = KRShellResources::installTexts();
    initGlobals();
    if (!textsInstalled)
        KR_LOG_ERROR(QStringLiteral("The English texts could not be loaded; screens show their keys."));
    // The client runs only the tools of its own, reduced list as root.
    RootAuthorization::getInstance()->setForm(RootAuthorization::ClientForm);
    // The lambda keeps its own share of the notifier, so it lives on after start() returns, for as
    // long as the callback is kept.
    auto notifier = std::make_shared<KRAlertUserNotifier>();
    ServiceCallBackAccessPoint::getInstance()->setUserNotifier(
        [notifier](const AlertInfo& alert) { notifier->notifyUser(alert); });
    KRShellHooks* hooks = KRShellHooks::getInstance();
    hooks->showPreferences = [] {
        // Made on the first request and kept until the client quits.
        static KRPreferencesController* const preferences = KRPreferencesController::controller();
        preferences->showPreferences();
    };
    hooks->stopServices = [] { KavroMainController::getInstance()->onStopServices(); };
    hooks->restartServices = [] { KavroMainController::getInstance()->onRestartServices(); };
    hooks->tabControllers.insert(KRTab::WebAccess, [] {
        // Made with the main window and kept for the life of the process.
        static KRWebAccessTabController* const tab = new KRWebAccessTabController;
        return tab;
    });
    KRApplication::getInstance();
    hooks->changeRestorePassword = &KRPrivacyPasswordPanelController::changeRestorePassword;
    hooks->showProblemFiles = &KRProblemFilesController::showProblemFiles;
    hooks->tabControllers.insert(KRTab::Discovery, [] { return KRDiscoveryTabController::getInstance(); });
    hooks->configureAppliance = [](const KRKavroConfiguration& configuration, QWidget* window) {
        KRDiscoveryTabController::getInstance()->onDromoConfigureWithKavroConfiguration(configuration, window);
    };
    hooks->openHelpTopic = &KRKavroHyperlinks::openHelpTopic;
    // The main controller keeps the wizard it makes until the client quits.
    hooks->softwareSetupController = [] { return KRSoftwareSetupController::controller().release(); };
    hooks->runUpgradePanel = [](const QString& text) {
        const std::unique_ptr<KRUpgradePanelController> panel = KRUpgradePanelController::controller();
        // Without a panel nothing is shown and the caller gets 0, the same type of answer
        // runModal() gives.
        if (!panel)
            return 0;
        panel->setTextOne(text);
        return panel->runModal();
    };
    installFolderHooks();
    hooks->tabControllers.insert(KRTab::BackupRestore, [] { return KRBackupTabController::getInstance(); });
    // Gives the object of the hook above as its request interface, as installSharingHooks() does
    // for the Sharing tab.
    hooks->backupTabController = [] {
        return static_cast<KRBackupTabRequests*>(KRBackupTabController::getInstance());
    };
    // Has to come before the check below, as do all the other hooks: missingHooks() looks at what
    // is set at that moment, and a hook installed later would be logged as missing.
    installSharingHooks();
    // A window or request left without its component would fail silently later: say so now.
    if (const QStringList missing = hooks->missingHooks(); !missing.isEmpty())
        KR_LOG_ERROR(QStringLiteral("The client was built without: %1").arg(missing.join(QStringLiteral(", "))));
    // Some hooks above name the main controller too, but they fetch it only when called. Launching
    // it after all of them are set means that whatever it asks for during its launch is already in
    // place.
    KavroMainController* controller = KavroMainController::getInstance();
    controller->applicationDidFinishLaunching();
    // The program is active from its launch: the first activation shows the not-started
    // tabs and starts the service checker, which shows the window.
    QTimer::singleShot(0, controller, [controller] { controller->applicationDidBecomeActive(); });
    // Folders the program is opened with (dropped on its icon, or given by the file manager)
    // are offered for backup.
    if (const QStringList opened = KRClientInstance::foldersIn(arguments); !opened.isEmpty())
        QTimer::singleShot(0, controller, [controller, opened] { controller->applicationOpenFiles(opened); });
    KRWindowDump::installFromEnvironment();
    // The zero timers above fire only once the caller runs the event loop, so start() returns
    // before the first activation and before the opened folders are offered. They are bound to the
    // controller and do not fire if it is gone.
    return true;
}
