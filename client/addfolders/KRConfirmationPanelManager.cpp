/*
 * Turns chosen folders into open confirmation panels and settles each panel's end, either as a
 * backup request to the service or as a cancel. The list of open controllers is the shared state:
 * it prevents a second panel for the same path, its length sets the cascade offset, and a request
 * from a controller no longer on it is only logged. A new panel is listed, run at its offset, then
 * laid out with the others. Confirming takes the panel off the list, gathers the volume's facts
 * and forwards the completed record.
 */
#include "client/addfolders/KRConfirmationPanelManager.h"

#include "client/addfolders/KRConfirmationFolder.h"
#include "client/addfolders/KRConfirmationPanelController.h"
#include "client/controls/KRAlertPanel.h"
#include "client/shell/ServiceAccessPoint.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

KR_DEFINE_LOGGER("KRConfirmationPanelManager");

namespace {

constexpr int kMaxBackupNameLength = 255;
constexpr int kCascadeStep = 20;
// Between panels laid out side by side; below a panel, room for the next one's title bar too.
constexpr int kColumnGap = 20;
constexpr int kRowGap = 40;

// Call it only from inside a catch block: it describes the exception being handled at that moment,
// which catch (...) gives no other handle on.
void logException()
{
    const auto [name, reason] = describeCurrentException();
    KR_LOG_ERROR(QStringLiteral("Exception caught. Exception name = %1. Exception reason = %2.").arg(name, reason));
}

}

KRConfirmationPanelManager* KRConfirmationPanelManager::confirmationPanelManager()
{
    static KRConfirmationPanelManager* manager = new KRConfirmationPanelManager();
    return manager;
}

void KRConfirmationPanelManager::addMonitoredFolders(const QList<KRMonitoredFolder>& folders)
{
    for (const KRMonitoredFolder& folder : folders)
        addMonitoredFolder(folder);
}

QPoint KRConfirmationPanelManager::computeOffsetPoint() const
{
    const int n = int(m_confirmationControllers.size());
    return {kCascadeStep * n, kCascadeStep * n};
}

void KRConfirmationPanelManager::addMonitoredFolder(const KRMonitoredFolder& folder)
{
    // A folder proposed again while its panel is open (the setup's folders sent once more,
    // the same folder added twice) gets that panel forward, never a second one over it.
    for (KRConfirmationPanelController* open : m_confirmationControllers) {
        // A controller that has no confirmation folder is passed over. Paths are compared as the
        // records give them, with no links resolved here.
        const KRConfirmationFolder* shown = open->getConfirmationFolder();
        if (shown && shown->getMonitoredFolder().getPath() == folder.getPath()) {
            open->window()->raise();
            open->window()->activateWindow();
            return;
        }
    }
    // Taken before the new controller joins the list, so the first panel starts at (0, 0) and the
    // third at (40, 40).
    const QPoint offset = computeOffsetPoint();
    auto* controller = KRConfirmationPanelController::confirmationPanelController();
    // Listed before it runs, so that a cancel raised while the panel is starting still finds it,
    // and so that the layout below counts it.
    m_confirmationControllers.append(controller);
    controller->runWithMonitoredFolder(folder, offset);
    layOutSideBySide();
}

void KRConfirmationPanelManager::layOutSideBySide() const
{
    const int count = int(m_confirmationControllers.size());
    QScreen* screen = QGuiApplication::primaryScreen();
    // A single panel stays where its offset put it.
    if (count < 2 || !screen)
        return;
    const QRect area = screen->availableGeometry();
    // Grows in width and height separately, so one cell fits the widest and the tallest panel even
    // when those are two different ones.
    QSize panel;
    for (KRConfirmationPanelController* open : m_confirmationControllers)
        panel = panel.expandedTo(open->window()->frameGeometry().size());
    // A row of n panels has only n - 1 gaps, so one gap is added to the screen width before
    // dividing. With 1920 across and panels 460 wide, 1940 / 480 gives 4 columns, which take 1900.
    const int columns = std::min(count, (area.width() + kColumnGap) / (panel.width() + kColumnGap));
    // Zero columns means a panel wider than the screen; going on would divide by zero just below.
    if (columns < 1)
        return;
    // Rounds up: 5 panels in 4 columns need (5 + 3) / 4 = 2 rows.
    const int rows = (count + columns - 1) / columns;
    const QSize block(columns * (panel.width() + kColumnGap) - kColumnGap, rows * (panel.height() + kRowGap) - kRowGap);
    if (block.height() > area.height())
        return; // they keep their cascade
    const QPoint origin = area.center() - QPoint(block.width() / 2, block.height() / 2);
    // Fills row by row in opening order: with 4 columns, index 5 lands in column 1 of row 1.
    // Panels opened earlier move too, even from a place the user dragged them to.
    for (int i = 0; i < count; ++i)
        m_confirmationControllers.at(i)->window()->move(
            origin + QPoint((i % columns) * (panel.width() + kColumnGap), (i / columns) * (panel.height() + kRowGap)));
}

QString KRConfirmationPanelManager::windowsLegalBackupName(const QString& name)
{
    QString cut = name;
    // The length is measured on the converted form but the cut is made on the original, because
    // conversion may change the length. At least one character is kept. If conversion leaves the
    // length alone, a 300-character name loses its last 45.
    while (NSCatFileManager::convertToWindowsLegalPath(cut).size() > kMaxBackupNameLength && cut.size() > 1)
        cut.chop(1);
    return NSCatFileManager::convertToWindowsLegalPath(cut);
}

// Returns false for a controller that isn't listed, so deletion is scheduled once at most, however
// often a panel reports its end.
bool KRConfirmationPanelManager::takeController(KRConfirmationPanelController* controller)
{
    if (!m_confirmationControllers.removeOne(controller))
        return false;
    // It lives until the event that closed it is done.
    controller->deleteLater();
    return true;
}

void KRConfirmationPanelManager::controllerIsRequestingBackup(KRConfirmationPanelController* controller)
{
    // The panel must have its confirmation folder by now; a cancel also copes without one.
    KRMonitoredFolder record = controller->getConfirmationFolder()->getMonitoredFolder();
    if (!m_confirmationControllers.contains(controller)) {
        KR_LOG_ERROR(QStringLiteral("Controller for folder with path %1 not found.").arg(record.getPath()));
    } else {
        try {
            const QString name = record.getName();
            record.setName(windowsLegalBackupName(name));
            KR_LOG_DEBUG(QStringLiteral("Trying to add folder with path %1 and name %2 to backup. Converted name is %3")
                             .arg(record.getPath(), name, record.getName()));
            // Off the list before the volume is examined, so whatever fails afterwards, this panel
            // is finished and its folder can be proposed again in a new one.
            takeController(controller);
            const QVariantMap facts = NSCatFileManager::importantFileAttributesForBackupSaveSync(record.getPath());
            // Without the volume's facts nothing is sent to the service; the user is told and the
            // panel is not reopened.
            if (facts.isEmpty()) {
                RunAlertPanel(QString(),
                              QCoreApplication::translate("KRConfirmationPanelManager",
                                                          "Unable to add the selected folder to backup."),
                              QCoreApplication::translate("KRConfirmationPanelController", "KROk"), QString(),
                              QString(), QImage());
                // This return skips the stop at the end of the method, so it is made here as well.
                controller->stopFollowingServiceEvents();
                return;
            }
            record.setMountName(facts.value(QStringLiteral("mountPath")).toString());
            record.setVolumeFreeSpace(facts.value(QStringLiteral("volumeFreeSpace")));
            record.setVolumeIgnoresOwnership(facts.value(QStringLiteral("volumeIgnoresOwnership")));
            record.setOwnerId(uint(KRComputerUtils::getCurrentConsoleUserUID()));
            record.setGroupId(uint(KRComputerUtils::getCurrentConsoleUserGID()));
            ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::addFolderToBackup, record.getPath(),
                                                       std::optional<KRMonitoredFolder>(record));
        } catch (...) {
            logException();
        }
    }
    // In a try of its own, so it runs for an unlisted controller and after a logged failure too.
    // The controller is still alive here because its deletion is deferred.
    try {
        controller->stopFollowingServiceEvents();
    } catch (...) {
        logException();
    }
}

void KRConfirmationPanelManager::controllerIsRequestingCancel(KRConfirmationPanelController* controller)
{
    try {
        // A panel can be cancelled before it has a confirmation folder; an empty record then
        // serves for the log lines.
        const KRMonitoredFolder record = controller->getConfirmationFolder()
                                             ? controller->getConfirmationFolder()->getMonitoredFolder()
                                             : KRMonitoredFolder();
        if (takeController(controller))
            KR_LOG_DEBUG(QStringLiteral("Cancelling folder with path %1 and name %2 to backup.")
                             .arg(record.getPath(), record.getName()));
        else
            KR_LOG_ERROR(QStringLiteral("Controller for folder with path %1 not found.").arg(record.getPath()));
        controller->stopFollowingServiceEvents();
    } catch (...) {
        logException();
    }
}
