#pragma once

#include <QStringList>

#include <optional>

class QDragEnterEvent;
class QDragMoveEvent;
class QMimeData;
class QWidget;
class KRBackupFoldersConfirmer;

// Folders dragged from the file manager onto an outline, for backup: only existing
// folders that the backup validator accepts and that are not packages are kept, and
// handed to the owner a moment later, once the drag has ended.
class KRFolderDrop {
public:
    // The judge of folders for backup: the shell's folder validation hook (the client's disk
    // validator); without one every folder is accepted.
    static bool folderIsValidForBackup(const QString& folder);

    // A folder the client treats as one document (NSCatFileManager's rule).
    static bool isPackage(const QString& path);

    // The drag carries file names.
    static bool acceptsDrag(const QMimeData* data);
    // The kept folders of a drop; none (refuse the drop) when it carries no file names.
    static std::optional<QStringList> foldersForBackup(const QMimeData* data);
    // 0.05 s later: brings the outline's window to the front and gives the folders to the
    // confirmer, when there is one. Nothing for no folders.
    static void scheduleResolve(QWidget* outline, const QStringList& folders, KRBackupFoldersConfirmer* confirmer);
    static void resolveDraggedFolders(QWidget* outline, const QStringList& folders,
                                      KRBackupFoldersConfirmer* confirmer);

    static constexpr int kResolveDelayMilliseconds = 50;

    // The drag and drop events of an outline.
    static void dragEnterOrMove(QDragMoveEvent* event);
    static void drop(QWidget* outline, class QDropEvent* event, KRBackupFoldersConfirmer* confirmer);
};
