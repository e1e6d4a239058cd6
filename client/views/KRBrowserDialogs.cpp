/*
 * Provides default dialogs behind the hooks of the backup and sharing tabs. The single instance is
 * built on first use and its constructor calls reset(), so the restore panels, the conflict
 * question and the alerts work before the program installs its own. The defaults wrap modal
 * dialogs and turn their results into the codes and structures the hooks promise. reset() also
 * empties several other hooks, and invoking an empty std::function throws, so a caller has to test
 * those first.
 */
#include "client/views/KRBrowserDialogs.h"

#include "client/controls/KRAlertPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The conflict question: apply, don't apply or stop, and a box that applies the answer to
// the items that follow.
int askSaveAsConfirmation(const QString& title, const QString& applyLabel, const QString& dontApplyLabel,
                          const QString& message)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(title);
    box.setInformativeText(message);
    box.setAccessibleName(title);
    QPushButton* apply = box.addButton(applyLabel, QMessageBox::AcceptRole);
    // As the one button with the reject role, this also answers for Escape and for closing the
    // window, so both give -1, or -2 with the box ticked.
    QPushButton* dontApply = box.addButton(dontApplyLabel, QMessageBox::RejectRole);
    QPushButton* stop = box.addButton(QCoreApplication::translate("KRBrowserDialogs", "KRStop"), QMessageBox::DestructiveRole);
    apply->setAccessibleName(applyLabel);
    dontApply->setAccessibleName(dontApplyLabel);
    stop->setAccessibleName(QCoreApplication::translate("KRBrowserDialogs", "KRStop"));
    auto* all = new QCheckBox(QCoreApplication::translate("KRBrowserDialogs", "KRApplyToAll"));
    all->setAccessibleName(QCoreApplication::translate("KRBrowserDialogs", "KRApplyToAll"));
    // The message box takes ownership of the check box, so its state must be read before box goes
    // out of scope.
    box.setCheckBox(all);
    box.setDefaultButton(apply);
    box.exec();
    // For custom buttons the return value of exec() does not tell which was pressed, so
    // clickedButton() is compared instead.
    if (box.clickedButton() == apply)
        return all->isChecked() ? 2 : 1;
    if (box.clickedButton() == dontApply)
        return all->isChecked() ? -2 : -1;
    return 0;
}

// Where a panel that chooses a destination opens: the folder asked for, else the user's home
// (never the client's working folder, which is no place of the user's).
QString startingFolder(const QString& directory)
{
    return directory.isEmpty() ? QDir::homePath() : directory;
}

} // namespace

KRBrowserDialogs* KRBrowserDialogs::getInstance()
{
    static KRBrowserDialogs dialogs;
    return &dialogs;
}

void KRBrowserDialogs::reset()
{
    runSaveFolderPanel = [](const SaveFolderPanel& panel) {
        SaveFolderAnswer answer;
        answer.filename = QFileDialog::getExistingDirectory(QApplication::activeWindow(), panel.title,
                                                            startingFolder(panel.directory));
        // Cancelling returns an empty name, which becomes code 0, and the conflict test below is
        // then skipped.
        answer.code = answer.filename.isEmpty() ? 0 : 1;
        answer.selectedNodes = panel.selectedNodes;
        // A destination inside the share's own local folder restores only the files.
        const QString local = panel.flags.value(QStringLiteral("localPathOfShare")).toString();
        if (answer.code == 1 && !local.isEmpty() && panel.flags.value(QStringLiteral("filesSelected")).toBool()) {
            // Both paths are normalised so that a trailing slash or a ".." part cannot hide a
            // match.
            const QString chosen = QDir::cleanPath(answer.filename);
            const QString share = QDir::cleanPath(local);
            // With the share at /d/Docs, choosing /d/Docs gives 1 and /d/Docs/old gives 2. The
            // added slash keeps a sibling such as /d/Docs2 out, leaving the type 0.
            if (chosen == share)
                answer.targetConflictType = 1;
            else if (chosen.startsWith(share + QLatin1Char('/')))
                answer.targetConflictType = 2;
        }
        return answer;
    };
    // The file size is not used here. The proposed name is joined to the starting folder, so the
    // dialog opens there with the name filled in.
    runSaveFilePanel = [](const QString& title, qint64, const QString& directory, const QString& file) {
        SaveFileAnswer answer;
        answer.filename = QFileDialog::getSaveFileName(QApplication::activeWindow(), title,
                                                       QDir(startingFolder(directory)).filePath(file));
        answer.code = answer.filename.isEmpty() ? 0 : 1;
        return answer;
    };
    runSaveAsConfirmation = askSaveAsConfirmation;
    showSaveAsAlert = [](const QString& method, const QString& path) {
        // The keys are the method names callers pass; a name not listed becomes the alert's title
        // itself. The table is built on each call, so captions follow the translation installed at
        // that time.
        const QHash<QString, QString> captions{
            {QStringLiteral("showAlertDestFolderSame"), QCoreApplication::translate("KRBrowserDialogs", "KRSFPDestFolderSame")},
            {QStringLiteral("showAlertDestFolderChild"), QCoreApplication::translate("KRBrowserDialogs", "KRSFPDestFolderChild")},
            {QStringLiteral("showAlertUnableToRemoveFile"), QCoreApplication::translate("KRBrowserDialogs", "KRSFPUnableToRemoveFile")},
            {QStringLiteral("showAlertFolderNotWritableForSelectedFolder"), QCoreApplication::translate("KRBrowserDialogs", "KRSFPFolderNotWritable")},
            {QStringLiteral("showAlertFileNotWritableForSelectedFolder"), QCoreApplication::translate("KRBrowserDialogs", "KRSFPFileNotWritable")},
            {QStringLiteral("showAlertFolderNotWritableForSelectedFile"), QCoreApplication::translate("KRBrowserDialogs", "KRSFPFolderNotWritable")},
            {QStringLiteral("showAlertFileNotWritableForSelectedFile"), QCoreApplication::translate("KRBrowserDialogs", "KRSFPFileNotWritable")},
            {QStringLiteral("showAlertUnsafeName"), QCoreApplication::translate("KRBrowserDialogs", "KRSFPUnsafeName")},
        };
        RunAlertPanel(captions.value(method, method), path, QCoreApplication::translate("KRBrowserDialogs", "KROk"), QString(), QString(), QImage());
    };
    runAlertPanel = RunAlertPanel;
    runOtherPrivacyPwdSheet = nullptr;
    runAddFolderPanel = nullptr;
    runExclusionEditor = nullptr;
    shareFolder = nullptr;
}
