/*
 * Adapts the recommended-folders controller to the wizard's chooser interface by forwarding its
 * calls. The controller is created without a QObject parent, so the unique_ptr here is its sole
 * owner.
 */
#include "client/addfolders/KRRecommendedFoldersChooser.h"

#include "client/addfolders/KRRecommendedFoldersViewController.h"

KRRecommendedFoldersChooser::KRRecommendedFoldersChooser(const QString& applicationFolder)
    : m_controller(KRRecommendedFoldersViewController::controllerForFilePath(applicationFolder))
{
}

// Defaulted here because destroying the unique_ptr needs the controller's complete type, which the
// header merely declares.
KRRecommendedFoldersChooser::~KRRecommendedFoldersChooser() = default;

QWidget* KRRecommendedFoldersChooser::view()
{
    return m_controller->getScrollerView();
}

QStringList KRRecommendedFoldersChooser::getSelectedFolders() const
{
    return m_controller->getSelectedFolders();
}

void KRRecommendedFoldersChooser::updateWithAlreadyAddedFolders(const QStringList& paths)
{
    m_controller->updateWithAlreadyAddedFolders(paths);
}

std::unique_ptr<KRSetupFoldersChooser> KRRecommendedFoldersChooser::make(const QString& applicationFolder)
{
    return std::make_unique<KRRecommendedFoldersChooser>(applicationFolder);
}
