/*
 * Passes a backup's details on to the KRBackupDetailsView that controller() creates. The setters
 * only forward their values; refreshDetailsView() is the separate step that fits the sizes and
 * repaints.
 */
#include "client/views/KRBackupController.h"

#include "client/controls/KRGradientView.h"
#include "client/views/KRBackupDetailsView.h"

std::shared_ptr<KRBackupController> KRBackupController::controller()
{
    std::shared_ptr<KRBackupController> controller(new KRBackupController);
    controller->loadViews(new KRBackupDetailsView);
    controller->m_isDoingUpload = true;
    return controller;
}

// The cast is unchecked: it relies on m_shareDetailsView being the view that controller() handed
// to loadViews().
KRBackupDetailsView* KRBackupController::backupDetailsView() const
{
    return static_cast<KRBackupDetailsView*>(m_shareDetailsView);
}

void KRBackupController::setBackUpState(unsigned percent, const QDateTime& date)
{
    backupDetailsView()->setBackUpState(percent, date);
}

void KRBackupController::setFolderState(int sizeKB, unsigned files, unsigned folders)
{
    backupDetailsView()->setFolderState(sizeKB, files, folders);
}

void KRBackupController::setSyncState(bool synchronised, const QString& path)
{
    backupDetailsView()->setSyncState(synchronised, path);
}

void KRBackupController::setSharedState(bool shared)
{
    backupDetailsView()->setSharedState(shared);
}

void KRBackupController::setLocalPathState(const QString& path)
{
    backupDetailsView()->setLocalPathState(path);
}

void KRBackupController::setExcludingFoldersState(const QVariantList& exclusions)
{
    backupDetailsView()->setExcludingFoldersState(exclusions);
}

void KRBackupController::setNewBackupState(const QDateTime& date)
{
    backupDetailsView()->setNewBackupState(date);
}

// The refresh comes last, so that the sizes are worked out after the details and the progress have
// been hidden.
void KRBackupController::showNameAndSizeAlone()
{
    backupDetailsView()->showSizeAlone();
    setIsProgressHidden(true);
    refreshDetailsView();
}

// The controls are resized before the view around them, and the repaint follows once both are
// done.
void KRBackupController::refreshDetailsView()
{
    m_shareDetailsView->resizeControls();
    resizeShareView();
    m_shareDetailsView->update();
}
