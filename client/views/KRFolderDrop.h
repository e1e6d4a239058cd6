#pragma once

#include <QStringList>

#include <functional>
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
    using Validator = std::function<bool(const QString& folder)>;

    // The judge of folders for backup: the client's disk validator unless a test sets one.
    static void setBackupValidator(Validator validator);
    static bool folderIsValidForBackup(const QString& folder);
    // Offered before the folders reach the owner: the disk validator's volume ownership
    // question unless a test sets a hook.
    static void setBeforeConfirmHook(std::function<void(const QString& firstFolder)> hook);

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
