// The main controller's file-manager requests, folders opened on the program, and the
// console's logins and logouts.
#include "client/shell/KRApplication.h"
#include "client/shell/KRFinderRequestTargets.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/KRShellHooks.h"
#include "client/shell/KavroMainController.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/ServiceCallBackAccessPoint.h"
#include "client/shell/UserPreferences.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/RunLoop.h"

#include <QFileInfo>
#include <QMainWindow>

// Turns file-manager requests, folders opened on the program and login events into calls on the
// backup and sharing tabs or the service. A menu request first brings the window forward and drops
// any waiting request, then selects its tab. An awake tab gets the folders at once; otherwise they
// wait in m_finderOptionContext, which holds one request, until that tab reports that it is awake.
// Folders opened outside a session gather in m_newFoldersToBackup instead.
KR_DEFINE_LOGGER("KavroMainController")

namespace {

// The pending request's options.
enum FinderOption { AddFoldersToBackup = 1, ViewFolder = 2, ShareViaWeb = 3, ShareViaLAN = 4 };

// The code that stores a waiting request and the wake-up handlers that read it back share these
// keys; a key that does not match would read as an invalid value.
const QString kOption = QStringLiteral("option");
const QString kFolders = QStringLiteral("folders");
const QString kFolder = QStringLiteral("folder");
const QString kShareId = QStringLiteral("shareId");
const QString kSubscriptionId = QStringLiteral("subscriptionId");
const QString kController = QStringLiteral("controller");

// Null when no hook is installed or the hook returns none, so callers test the result. The tab is
// asked for anew on each request.
KRBackupTabRequests* backupTab()
{
    const auto& make = KRShellHooks::getInstance()->backupTabController;
    return make ? make() : nullptr;
}

KRShareTabRequests* shareTab()
{
    const auto& make = KRShellHooks::getInstance()->shareTabController;
    return make ? make() : nullptr;
}

void offerIgnoreOwnership(const QStringList& folders)
{
    const auto& offer = KRShellHooks::getInstance()->showIgnoreOwnershipDialogIfNeeded;
    // Only the first folder is passed on; first() needs an element, so an empty list stops here.
    if (offer && !folders.isEmpty())
        offer(folders.first());
}

}

void KavroMainController::prepareForFinderRequest(const QString& logLine)
{
    KR_LOG_DEBUG(logLine);
    KRApplication::getInstance()->activateIgnoringOtherApps();
    showMainWindow();
    // A newer request replaces the waiting one, even if the newer one is served at once and stores
    // nothing.
    m_finderOptionContext.clear();
}

void KavroMainController::contextualMenuAddFoldersToBackup(const QVariant& folderList)
{
    const QStringList folders = folderList.toStringList();
    prepareForFinderRequest(QStringLiteral("Adding folder %1 from Finder's context menu").arg(folders.join(QStringLiteral(", "))));
    addFoldersToBackup(folders);
}

void KavroMainController::addFoldersToBackup(const QStringList& folders)
{
    // The tab is selected before it is asked whether it is awake, so a tab that wakes during the
    // selection gets the folders directly.
    selectTab(KRTab::BackupRestore);
    offerIgnoreOwnership(folders);
    KRBackupTabRequests* tab = backupTab();
    if (tab && tab->isAwake())
        tab->confirmBackupForFolders(folders);
    else
        m_finderOptionContext = {{kOption, AddFoldersToBackup}, {kFolders, folders}};
}

void KavroMainController::contextualMenuViewFolder(const QVariant& folder, const QVariant& shareId,
                                                   const QVariant& subscriptionId, const QVariant& shareType)
{
    prepareForFinderRequest(QStringLiteral("Viewing folder %1 from Finder's context menu").arg(folder.toString()));
    // Without this test a missing type would count as 0, since toInt() gives 0 for a null value,
    // and the request would open the backup tab.
    if (!shareType.isValid() || shareType.isNull())
        return;
    const int type = shareType.toInt();
    if (type == 0 || type == 1) {
        selectTab(type == 0 ? KRTab::BackupRestore : KRTab::Sharing);
        if (type == 0) {
            if (KRBackupTabRequests* tab = backupTab(); tab && tab->isAwake())
                tab->handleContextualMenuViewFolder(folder.toString(), shareId.toString(), subscriptionId.toString());
        } else if (KRShareTabRequests* tab = shareTab(); tab && tab->isAwake()) {
            tab->handleContextualMenuViewFolder(folder.toString(), shareId.toString(), subscriptionId.toString());
        }
        return;
    }
    // No tab shows shares of another type: the request waits without a tab to serve it.
    m_finderOptionContext = {{kOption, ViewFolder},
                             {kFolder, folder},
                             {kShareId, shareId},
                             {kSubscriptionId, subscriptionId},
                             {kController, QVariant()}};
}

void KavroMainController::contextualMenuAddSharesViaWeb(const QVariant& folderList)
{
    prepareForFinderRequest(
        QStringLiteral("Sharing via Web from Finder's context menu the following folders:\n%1")
            .arg(folderList.toStringList().join(QLatin1Char('\n'))));
    addShares(folderList.toStringList(), false);
}

void KavroMainController::contextualMenuAddSharesViaLAN(const QVariant& folderList)
{
    prepareForFinderRequest(
        QStringLiteral("Sharing via Lan from Finder's context menu the following folders:\n%1")
            .arg(folderList.toStringList().join(QLatin1Char('\n'))));
    addShares(folderList.toStringList(), true);
}

void KavroMainController::addShares(const QStringList& folders, bool viaLocal)
{
    selectTab(KRTab::Sharing);
    KRShareTabRequests* tab = shareTab();
    // viaLocal survives the wait as the option number: true is stored as 4 and false as 3, and
    // shareControllerDidAwake turns it back.
    if (tab && tab->isAwake())
        tab->contextualMenuAddShares(folders, viaLocal);
    else
        m_finderOptionContext = {{kOption, viaLocal ? ShareViaLAN : ShareViaWeb}, {kFolders, folders}};
}

void KavroMainController::backupControllerDidAwake()
{
    KRBackupTabRequests* tab = backupTab();
    if (!tab || m_finderOptionContext.isEmpty())
        return;
    const int option = m_finderOptionContext.value(kOption).toInt();
    // Options 3 and 4 belong to the sharing tab, so they stay in the map when the backup tab wakes
    // first.
    if (option == AddFoldersToBackup) {
        const QStringList folders = m_finderOptionContext.value(kFolders).toStringList();
        // The folders are copied out first because clearing drops them; clearing before the call
        // keeps a second wake-up from delivering the same request again.
        m_finderOptionContext.clear();
        offerIgnoreOwnership(folders);
        tab->confirmBackupForFolders(folders);
    }
    // A view request names no tab (see contextualMenuViewFolder): it stays.
}

void KavroMainController::shareControllerDidAwake()
{
    KRShareTabRequests* tab = shareTab();
    if (!tab || m_finderOptionContext.isEmpty())
        return;
    const int option = m_finderOptionContext.value(kOption).toInt();
    if (option == ShareViaWeb || option == ShareViaLAN) {
        const QStringList folders = m_finderOptionContext.value(kFolders).toStringList();
        m_finderOptionContext.clear();
        tab->contextualMenuAddShares(folders, option == ShareViaLAN);
    }
}

// --- Folders opened on the program ---------------------------------------------------------

QStringList KavroMainController::validateFolders(const QStringList& paths) const
{
    const auto& isValid = KRShellHooks::getInstance()->folderIsValidForBackup;
    QStringList folders;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // Without the hook every existing directory passes. Links to directories count too, as
        // QFileInfo follows them; order and repeated paths are kept.
        if (info.exists() && info.isDir() && (!isValid || isValid(path)))
            folders.append(path);
    }
    return folders;
}

void KavroMainController::applicationOpenFiles(const QStringList& paths)
{
    const QStringList folders = validateFolders(paths);
    if (m_serviceState == Connected) {
        if (!folders.isEmpty())
            contextualMenuAddFoldersToBackup(folders);
        return;
    }
    // The list is created even when no folder passed the check, so a value here does not prove
    // that there are folders. Later opens add to it.
    if (!m_newFoldersToBackup)
        m_newFoldersToBackup = QStringList();
    m_newFoldersToBackup->append(folders);
}

void KavroMainController::applicationLaunchedAgain(const QStringList& folders)
{
    KR_LOG_INFO(QStringLiteral("Kavro was opened again with %1 folder(s).").arg(folders.size()));
    // Still starting: its first activation shows the window.
    if (m_firstActivationDone) {
        KRApplication* application = KRApplication::getInstance();
        // Read before the activation, which may itself bring windows up and so change the answer.
        const bool hadVisibleWindows = application->hasVisibleWindows();
        application->activateIgnoringOtherApps();
        if (folders.isEmpty())
            applicationShouldHandleReopen(hadVisibleWindows);
    }
    // As the file manager's requests, the folders wait for an open panel to end.
    if (!folders.isEmpty())
        RunLoop::performOutsideModalSessions(this, [this, folders] { applicationOpenFiles(folders); });
}

// --- Logins and logouts --------------------------------------------------------------------

void KavroMainController::loginFunction(const QVariant& userName, const QVariant& uid)
{
    KRServiceFailure::guard([&] {
        KR_LOG_INFO(QStringLiteral("Current user's id: %1").arg(uid.toString()));
        ServiceCallBackAccessPoint::getInstance()->updateCurrentUser(uid_t(uid.toLongLong()));
        // Only a login under the client's own user name registers with the service again; another
        // user's login puts the client in the not-connected state.
        if (userName.toString() == getUserName()) {
            ServiceAccessPoint* service = ServiceAccessPoint::getInstance();
            service->registerToServer();
            // Connecting is allowed here only if the wizard has been seen; otherwise the
            // permission comes from controllerClosedWindow.
            service->forward(&KRConnectionProtocol::setCanConnectToDromos,
                             UserPreferences::getInstance()->getSoftwareSetupWasSeen());
        } else {
            serviceNotConnectedToServer();
        }
    });
}

void KavroMainController::logoutFunction()
{
    // No user name is given, so the effect is the same whoever logs out; loginFunction registers
    // again when the client's user returns.
    serviceNotConnectedToServer();
    ServiceAccessPoint::getInstance()->unregisterCallBackObjectFromServer();
}
