/*
 * Builds a share row around a KRShareDetailsView and passes the row's status values on to it,
 * while font size and progress go through the common controller.
 */
#include "client/sharing/KRShareController.h"

#include "client/sharing/KRShareDetailsView.h"

std::shared_ptr<KRShareController> KRShareController::controller()
{
    std::shared_ptr<KRShareController> controller(new KRShareController);
    // shareDetailsView casts without a check, so the view loaded here must be a
    // KRShareDetailsView.
    controller->loadViews(new KRShareDetailsView);
    controller->m_isDoingUpload = true;
    return controller;
}

KRShareDetailsView* KRShareController::shareDetailsView() const
{
    return static_cast<KRShareDetailsView*>(m_shareDetailsView);
}

void KRShareController::setFolderStatus(int sizeKB)
{
    shareDetailsView()->setFolderStatus(sizeKB);
}

void KRShareController::setEnclosingFolderOn(const QString& path)
{
    shareDetailsView()->setEnclosingFolderOn(path);
}

void KRShareController::setShareUserList(const QStringList& names)
{
    shareDetailsView()->setShareUserList(names);
}

void KRShareController::setLastChanged(const QDateTime& date)
{
    shareDetailsView()->setLastChanged(date);
}

void KRShareController::setSynchronizedStatus(const QString& path)
{
    shareDetailsView()->setSynchronizedStatus(path);
}

void KRShareController::showNameAndSizeAlone()
{
    shareDetailsView()->showSizeAlone();
    setIsProgressHidden(true);
    m_shareDetailsView->update();
}

void KRShareController::setFontSize(int size)
{
    if (size == m_fontSize)
        return;
    // The field starts at 0, so a first size other than 0 gets through to the common row.
    m_fontSize = size;
    KRCommonShareController::setFontSize(size);
}

void KRShareController::refreshDetailsView()
{
    // The recipient line is measured before the repaint, so that the repaint shows its new height.
    shareDetailsView()->resizeShareUsersListTextField();
    m_shareDetailsView->update();
}
