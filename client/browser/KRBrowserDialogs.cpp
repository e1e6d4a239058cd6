/*
 * Offers the browser's dialogs as replaceable hooks on one shared object, so that callers use a
 * hook instead of opening a window themselves. reset() fills the hooks that standard dialogs can
 * serve and clears those that have to be installed from elsewhere. The two save panels answer with
 * code 1 and a file name, or with code 0 when the user cancelled.
 */
#include "client/browser/KRBrowserDialogs.h"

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

// Free functions have no tr() of a QObject to call, so the keys are looked up in this fixed
// context.
QString tr(const char* key)
{
    return QCoreApplication::translate("KRBrowserDialogs", key);
}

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
    // As the only button with the reject role it also stands for Escape and for closing the
    // window, which therefore give -1, or -2 with the box ticked.
    QPushButton* dontApply = box.addButton(dontApplyLabel, QMessageBox::RejectRole);
    QPushButton* stop = box.addButton(tr("KRStop"), QMessageBox::DestructiveRole);
    apply->setAccessibleName(applyLabel);
    dontApply->setAccessibleName(dontApplyLabel);
    stop->setAccessibleName(tr("KRStop"));
    auto* all = new QCheckBox(tr("KRApplyToAll"));
    all->setAccessibleName(tr("KRApplyToAll"));
    box.setCheckBox(all);
    box.setDefaultButton(apply);
    box.exec();
    if (box.clickedButton() == apply)
        return all->isChecked() ? 2 : 1;
    if (box.clickedButton() == dontApply)
        return all->isChecked() ? -2 : -1;
    return 0;
}

} // namespace

KRBrowserDialogs* KRBrowserDialogs::getInstance()
{
    static KRBrowserDialogs dialogs;
    return &dialogs;
}

// Replaces whatever these hooks held before. A null hook means the feature is absent: the Tasks
// menu disables adding folders without runAddFolderPanel and excluding without runExclusionEditor.
void KRBrowserDialogs::reset()
{
    runSaveFolderPanel = [](const SaveFolderPanel& panel) {
        SaveFolderAnswer answer;
        answer.filename = QFileDialog::getExistingDirectory(QApplication::activeWindow(), panel.title, panel.directory);
        answer.code = answer.filename.isEmpty() ? 0 : 1;
        answer.selectedNodes = panel.selectedNodes;
        // A destination inside the share's own local folder restores only the files.
        const QString local = panel.flags.value(QStringLiteral("localPathOfShare")).toString();
        if (answer.code == 1 && !local.isEmpty() && panel.flags.value(QStringLiteral("filesSelected")).toBool()) {
            // The slash in the prefix test keeps siblings apart: for the share /home/a/Docs,
            // choosing that folder gives 1, /home/a/Docs/Old gives 2, and /home/a/Docs2 leaves the
            // type untouched.
            const QString chosen = QDir::cleanPath(answer.filename);
            const QString share = QDir::cleanPath(local);
            if (chosen == share)
                answer.targetConflictType = 1;
            else if (chosen.startsWith(share + QLatin1Char('/')))
                answer.targetConflictType = 2;
        }
        return answer;
    };
    runSaveFilePanel = [](const QString& title, qint64, const QString& directory, const QString& file) {
        SaveFileAnswer answer;
        // An empty directory falls back to the home folder, and the given file name is the
        // suggestion.
        answer.filename = QFileDialog::getSaveFileName(QApplication::activeWindow(), title,
                                                       QDir(directory.isEmpty() ? QDir::homePath() : directory).filePath(file));
        answer.code = answer.filename.isEmpty() ? 0 : 1;
        return answer;
    };
    runSaveAsConfirmation = askSaveAsConfirmation;
    showSaveAsAlert = [](const QString& method, const QString& path) {
        // Built on each call, so the captions follow the language installed at that moment. A
        // method without an entry appears under its own name.
        const QHash<QString, QString> captions{
            {QStringLiteral("showAlertDestFolderSame"), tr("KRSFPDestFolderSame")},
            {QStringLiteral("showAlertDestFolderChild"), tr("KRSFPDestFolderChild")},
            {QStringLiteral("showAlertUnableToRemoveFile"), tr("KRSFPUnableToRemoveFile")},
            {QStringLiteral("showAlertFolderNotWritableForSelectedFolder"), tr("KRSFPFolderNotWritable")},
            {QStringLiteral("showAlertFileNotWritableForSelectedFolder"), tr("KRSFPFileNotWritable")},
            {QStringLiteral("showAlertFolderNotWritableForSelectedFile"), tr("KRSFPFolderNotWritable")},
            {QStringLiteral("showAlertFileNotWritableForSelectedFile"), tr("KRSFPFileNotWritable")},
            {QStringLiteral("showAlertUnsafeName"), tr("KRSFPUnsafeName")},
        };
        RunAlertPanel(captions.value(method, method), path, tr("KROk"), QString(), QString(), QImage());
    };
    runAlertPanel = RunAlertPanel;
    runOtherPrivacyPwdSheet = nullptr;
    runAddFolderPanel = nullptr;
    addMonitoredFolders = nullptr;
    runExclusionEditor = nullptr;
}
