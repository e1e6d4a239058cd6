/*
 * Runs a folder dialog for a whole share or selected items and refuses a destination that cannot
 * take them. What is being saved is read from m_savePanelFlags and m_selectedNodes, which must be
 * filled before the user confirms. accept asks ok, which passes the first selected folder to
 * checkDestination and shows its refusal. That check also writes: it updates m_size and leaves the
 * kind of overlap with the source in kTargetConflictTypeFlag.
 */
#include "client/dialogs/KRSaveFolderPanel.h"

#include "client/dialogs/KRSaveDestinationChecks.h"
#include "core/records/ShareInfo.h"
#include "core/util/NSCatString.h"

#include <QCoreApplication>
#include <QFileInfo>

using Checks = KRSaveDestinationChecks;
using Refusal = KRSaveAsAlertHelper::Refusal;

KRSaveFolderPanel* KRSaveFolderPanel::savePanel(QWidget* parent)
{
    return new KRSaveFolderPanel(parent);
}

KRSaveFolderPanel::KRSaveFolderPanel(QWidget* parent)
    : QFileDialog(parent)
{
    // The checks run on confirming, which the platform's own dialog would not let us see.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly);
    // Opening, not saving, makes the dialog choose an existing folder without asking for a file
    // name; the button is relabelled to match the purpose.
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, QStringLiteral("Save"));
    setAccessibleName(QStringLiteral("KRSaveFolderPanel"));
}

// checkDestination compares the window title with this text to choose its last alert, so a panel
// that restores a computer must take its title from here.
QString KRSaveFolderPanel::restoreComputerTitle()
{
    return QCoreApplication::translate("KRSaveFolderPanel", "KRCCRestoreComputerTitle");
}

namespace {

// Deleted items and versions are left out of both the size total and the largest-file test.
bool counts(const KRSaveFolderPanel::SelectedItem& item)
{
    return !item.isDeleted && !item.isVersion;
}

}

Refusal KRSaveFolderPanel::checkDestination(const QString& chosen)
{
    const QString destination = Checks::expandTilde(chosen);
    // Reset on each attempt, so an overlap found for an earlier folder does not stick.
    m_savePanelFlags.insert(kTargetConflictTypeFlag, 0);
    // A missing flag reads as 0, false or an empty string. With a panel number other than 1 or 2,
    // m_size keeps its earlier value.
    const qint32 selectedPanel = m_savePanelFlags.value(kSelectedPanelFlag).toInt();
    const bool filesSelected = m_savePanelFlags.value(kFilesSelectedFlag).toBool();
    const bool foldersSelected = m_savePanelFlags.value(kFoldersSelectedFlag).toBool();
    const QString localPathOfShare = m_savePanelFlags.value(kLocalPathOfShareFlag).toString();
    const ShareInfo* sharePointer = codableFromVariant<ShareInfo>(m_savePanelFlags.value(kShareInfoFlag));
    const ShareInfo share = sharePointer ? *sharePointer : ShareInfo();
    const QString shareName = Checks::localShareName(share.getName());

    if (selectedPanel == 2) {
        // Starts again from 0, or confirming twice would count the items twice.
        m_size = 0;
        for (const SelectedItem& item : m_selectedNodes)
            if (counts(item))
                m_size += item.size;
    } else if (selectedPanel == 1) {
        // A negative share size counts as 0, since the unsigned cast would make it larger than any
        // volume.
        m_size = quint64(qMax<qint64>(share.getSize(), 0));
    }

    if (!Checks::folderIsValidForSave(destination))
        return {KRSaveAsAlertHelper::BadMedia, {destination}};

    // An overlap with the source is refused only when no files are selected. With files in the
    // selection it is noted in the flag, 1 for the same folder and 2 for a child, and the checks
    // go on.
    if (foldersSelected && !localPathOfShare.isEmpty()) {
        // A whole share is compared under its own name: choosing /Users/me for the share Docs
        // gives /Users/me/Docs, so the parent of the original folder is caught as well.
        const QString target = selectedPanel == 1 ? destination + QLatin1Char('/') + shareName : destination;
        if (NSCatString::caseInsensitiveEqual(NSCatString::pathComponents(target).join(QLatin1Char('/')),
                                              NSCatString::pathComponents(localPathOfShare).join(QLatin1Char('/')))) {
            if (!filesSelected)
                return {KRSaveAsAlertHelper::DestFolderSame, {}};
            m_savePanelFlags.insert(kTargetConflictTypeFlag, 1);
        } else if (NSCatString::isChildFolder(target, localPathOfShare)) {
            if (!filesSelected)
                return {KRSaveAsAlertHelper::DestFolderChild, {}};
            m_savePanelFlags.insert(kTargetConflictTypeFlag, 2);
        }
    }

    if (!Checks::isWritable(destination))
        return {KRSaveAsAlertHelper::FolderNotWritableForSelectedItems, {destination}};
    if (!Checks::hasRoomFor(destination, m_size))
        return {KRSaveAsAlertHelper::NotEnoughSpaceForSelectedItems, {}};

    if (selectedPanel == 1) {
        const QString existing = destination + QLatin1Char('/') + shareName;
        // An item that does not exist yet passes; one already standing there must be writable.
        if (Checks::itemExists(existing) && !Checks::isWritable(existing))
            return {KRSaveAsAlertHelper::FileNotWritableForSelectedFolder, {existing}};
    } else if (selectedPanel == 2) {
        // The name is looked up only for a single selected folder.
        if (m_selectedNodes.size() == 1 && foldersSelected) {
            const QString name = Checks::localShareName(QFileInfo(m_selectedNodes.first().path).fileName());
            const QString existing = destination + QLatin1Char('/') + name;
            if (Checks::itemExists(existing) && !Checks::isWritable(existing))
                return {KRSaveAsAlertHelper::FileNotWritableForSelectedFolder, {existing}};
        }
        const KRFileSystem fileSystem = KRFileSystem::fileSystemWithPath(destination);
        if (const std::optional<qint64> limit = Checks::fileSizeLimitInKilobytes(fileSystem)) {
            // Folders are skipped because the limit applies to single files. A file exactly at the
            // limit passes, and one above it refuses the whole selection.
            for (const SelectedItem& item : m_selectedNodes)
                if (counts(item) && !item.isFolder && qint64(item.size) > *limit)
                    return {KRSaveAsAlertHelper::FileSizeTooBig,
                            {Checks::fileSizeLimitText(*limit), fileSystem.shortName()}};
        }
    }

    if (Checks::holdsXMLIllegalCharacters(destination)) {
        const QString shown = Checks::withoutXMLIllegalCharacters(destination);
        if (windowTitle() == restoreComputerTitle())
            return {KRSaveAsAlertHelper::RestoreContainingXMLIllegalCharacters, {shown}};
        return {KRSaveAsAlertHelper::SaveContainingXMLIllegalCharacters, {shown}};
    }
    return {};
}

// Any refusal keeps the panel open whatever the alert answers, since checkDestination never
// returns the already-exists question.
bool KRSaveFolderPanel::ok()
{
    const Refusal refusal = checkDestination(selectedFiles().value(0));
    if (refusal.alert == KRSaveAsAlertHelper::None)
        return true;
    KRSaveAsAlertHelper::show(refusal);
    return false;
}

void KRSaveFolderPanel::accept()
{
    if (ok())
        QFileDialog::accept();
}
