#pragma once

// The dialogs the Backup and Restore and the Sharing tabs open that other components
// provide, reached through hooks named after the calls the tabs make: the restore
// destination panels, the save-as conflict question and its alerts, the other user's
// restore-password sheet, the Add Folder panel, the exclusion editor (the folders chosen
// go on to the shell's confirmation hook, KRShellHooks::addMonitoredFolders), the
// synchronise panels and the sharing panel. The program fills them at start.
// The restore panels, the question and the alerts have plain defaults; a hook left empty
// elsewhere answers as a cancelled dialog. Tests answer them. Main thread only.

#include "client/views/KRDetailsNode.h"
#include "core/records/ShareInfo.h"

#include <QImage>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class QWidget;

class KRBrowserDialogs {
public:
    static KRBrowserDialogs* getInstance();

    // KRSaveFolderPanel: the restore destination chooser.
    struct SaveFolderPanel {
        QString title;
        QVariantMap flags; // the restore flags ("selectedPanel", "filesSelected", ...)
        QList<KRDetailsNodePtr> selectedNodes;
        QString directory;
    };
    struct SaveFolderAnswer {
        int code = 0;
        QString filename;
        QList<KRDetailsNodePtr> selectedNodes;
        int targetConflictType = 0;
    };
    std::function<SaveFolderAnswer(const SaveFolderPanel&)> runSaveFolderPanel;

    // KRSaveFilePanel: a file name to restore one file or version as.
    struct SaveFileAnswer {
        int code = 0;
        QString filename;
    };
    std::function<SaveFileAnswer(const QString& title, qint64 fileSize, const QString& directory, const QString& file)>
        runSaveFilePanel;

    // KRSaveAsConfirmationController: 1 apply, 2 apply to all, -1 don't, -2 don't to all, 0 stop.
    std::function<int(const QString& title, const QString& applyLabel, const QString& dontApplyLabel,
                      const QString& message)>
        runSaveAsConfirmation;

    // KRSaveAsAlertHelper: one alert per method name ("showAlertDestFolderSame", ...),
    // with the destination path where the method takes one.
    std::function<void(const QString& method, const QString& path)> showSaveAsAlert;

    // RunAlertPanel, as the browser's questions and notices call it.
    std::function<int(const QString& title, const QString& message, const QString& defaultButton,
                      const QString& alternateButton, const QString& otherButton, const QImage& icon)>
        runAlertPanel;

    // KROtherPrivacyPwdPanelController runSheetModalForWindow:userId:userName:clientName:.
    std::function<int(QWidget* window, const QString& userId, const QString& userName, const QString& clientName)>
        runOtherPrivacyPwdSheet;

    // KRAddFolderPanelController: the chosen folders, empty when the panel was not confirmed.
    std::function<QStringList(const QStringList& alreadyAddedFolders, bool recommended)> runAddFolderPanel;

    // KRExclusionPanelController: the edited relative paths, or nothing when cancelled.
    struct ExclusionEditor {
        QString message;
        QStringList excludedRelpaths;
        QString basePath;
        QStringList localSharePaths;
        QWidget* window = nullptr;
    };
    std::function<std::optional<QStringList>(const ExclusionEditor&)> runExclusionEditor;

    // KRSynchronizeConfirmPanelController: 1 to synchronise a received share.
    std::function<int()> runSynchronizeConfirm;

    // KRSynchronizePanel: the folder to make for a synchronised share (null when cancelled).
    struct SynchronizePanel {
        QString title;
        QString command;
        ShareInfo share;
        QString shareName;
        QVariantList subscriptions;
    };
    std::function<QString(const SynchronizePanel&)> runSynchronizePanel;

    // The sharing panel for a new share of a backed-up folder (via the local network or
    // the web); it sends the share itself.
    std::function<void(const ShareInfo& share, bool viaLocal)> shareFolder;

    // The hooks put back to their defaults.
    void reset();

private:
    KRBrowserDialogs() { reset(); }
};
