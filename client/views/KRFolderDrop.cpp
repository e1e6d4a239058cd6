/*
 * Turns folders dragged onto an outline into a backup request. While the drag hovers, only the
 * presence of URLs is checked; the paths are examined at the drop, which accepts the event,
 * filters the folders and starts a short timer. When it fires, the window comes forward and the
 * confirmer receives the list.
 */
#include "client/views/KRFolderDrop.h"

#include "client/shell/KRShellHooks.h"
#include "client/views/KRContainerControllerDelegate.h"
#include "core/util/NSCatFileManager.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

bool KRFolderDrop::folderIsValidForBackup(const QString& folder)
{
    const auto& validate = KRShellHooks::getInstance()->folderIsValidForBackup;
    return !validate || validate(folder);
}

bool KRFolderDrop::isPackage(const QString& path)
{
    return NSCatFileManager::isPackage(path);
}

bool KRFolderDrop::acceptsDrag(const QMimeData* data)
{
    return data && data->hasUrls();
}

// No value means the drop is refused; an empty list means it is accepted but nothing follows. A
// drop of two files and one valid folder yields just the folder.
std::optional<QStringList> KRFolderDrop::foldersForBackup(const QMimeData* data)
{
    if (!acceptsDrag(data))
        return std::nullopt;
    QStringList folders;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // A link to a folder is not the folder: what is backed up is what lies at the path.
        const QFileInfo info(path);
        // isDir() follows links and would be true for a link to a folder, so links are tested
        // separately.
        if (info.isSymLink() || !info.isDir())
            continue;
        if (folderIsValidForBackup(path) && !isPackage(path))
            folders.append(path);
    }
    return folders;
}

void KRFolderDrop::scheduleResolve(QWidget* outline, const QStringList& folders, KRBackupFoldersConfirmer* confirmer)
{
    QPointer<QWidget> guard(outline);
    // With the outline as the timer's context, the call is dropped if the outline is destroyed
    // during the delay.
    QTimer::singleShot(kResolveDelayMilliseconds, outline, [guard, folders, confirmer] {
        if (guard)
            resolveDraggedFolders(guard, folders, confirmer);
    });
}

void KRFolderDrop::resolveDraggedFolders(QWidget* outline, const QStringList& folders,
                                         KRBackupFoldersConfirmer* confirmer)
{
    // Returns before the window is raised, so a drop without usable folders does not pull the
    // application forward.
    if (folders.isEmpty())
        return;
    QWidget* window = outline->window();
    window->raise();
    window->activateWindow();
    // The volume's ownership question comes before the confirmation.
    if (const auto& offer = KRShellHooks::getInstance()->showIgnoreOwnershipDialogIfNeeded)
        offer(folders.first());
    if (confirmer)
        confirmer->confirmBackupForFolders(folders);
}

void KRFolderDrop::dragEnterOrMove(QDragMoveEvent* event)
{
    if (acceptsDrag(event->mimeData())) {
        // Copy is set explicitly instead of taking the proposed action, which could be a move and
        // lead the drag's source to remove its files.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void KRFolderDrop::drop(QWidget* outline, QDropEvent* event, KRBackupFoldersConfirmer* confirmer)
{
    const std::optional<QStringList> folders = foldersForBackup(event->mimeData());
    if (!folders) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    scheduleResolve(outline, *folders, confirmer);
}
