// Save as and restore: the whole share, one folder, one file, several items or one
// version to a folder the user chooses, the conflict questions, and the revert of a file.
// Names from the appliance are checked before they are placed in the chosen folder.
#include "client/views/KRCommonTabController.h"

#include "client/shell/KRServiceFailure.h"
#include "client/views/KRBackedUpContent.h"
#include "client/views/KRBrowserDialogs.h"
#include "client/views/KRBrowserService.h"
#include "client/views/KRRestoreTarget.h"
#include "client/controls/ImageFactory.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// Turns a selection in panel 1 (the share) or panel 2 (its items) into download requests to the
// service. handleSaveAs asks for a destination, settles name conflicts and hands over to the file
// or folder saver, or to the multi-item loop, which calls those savers once for each item it
// keeps. The savers build the local path again through KRRestoreTarget::destination and send
// nothing when it comes back null. Conflict answers are plain integers, and two member flags
// remember whether to keep asking about replacing or merging. The two version handlers work on the
// one selected version row and send its own transaction.
KR_DEFINE_LOGGER("KRCommonTabController")

namespace {

// Answers of 1 and 2 both mean go ahead; 2 also stops further questions of that kind, see
// confirmSaveAsConflictType. Zero and negative answers leave the item in place untouched.
bool accepted(int answer)
{
    return answer == 1 || answer == 2;
}

} // namespace

// Builds the settings handed to the folder panel. The panel number is 1 for the whole share and 2
// for items inside it, the same values handleSaveAs branches on. The share travels in coded form
// because it has to fit into a QVariantMap.
QVariantMap KRCommonTabController::restoreFlags(int panel, bool files, bool folders, const ShareInfo& share) const
{
    return {
        {QStringLiteral("selectedPanel"), panel},
        {QStringLiteral("filesSelected"), files},
        {QStringLiteral("foldersSelected"), folders},
        {QStringLiteral("localPathOfShare"), localPathOfShare(share)},
        {QStringLiteral("shareInfo"), codableVariant(share)},
    };
}

// Clears the way for a replacement and returns false when that fails, so a caller must not start
// the download then. A failure is shown to the user here, and callers need no alert of their own.
bool KRCommonTabController::removeExisting(const QString& dest)
{
    const QFileInfo existing(dest);
    // isDir() follows symbolic links, so a link to a folder would count as a folder. Testing
    // isSymLink() as well sends it to QFile::remove, which deletes only the link;
    // removeRecursively is kept for real folders, so the contents of a link's target are not
    // wiped.
    const bool removed = existing.isDir() && !existing.isSymLink() ? QDir(dest).removeRecursively() : QFile::remove(dest);
    if (!removed && dialogs()->showSaveAsAlert)
        dialogs()->showSaveAsAlert(QStringLiteral("showAlertUnableToRemoveFile"), dest);
    return removed;
}

// Handles three cases: one selected item in panel 2, two or more items there, or the whole share
// in panel 1. An empty selection or another panel does nothing. A return inside the lambda leaves
// only the lambda, and any panel code other than 1 ends the action before anything is removed or
// requested.
void KRCommonTabController::handleSaveAs(const std::optional<ShareInfo>& share, const QString& folder)
{
    KRServiceFailure::guard([&] {
        if (!share)
            return;
        KRBrowserDialogs* panels = dialogs();
        // One destination in the chosen folder, its conflict asked every time.
        auto singleConflict = [&](const QString& dest, const QString& chosen) {
            const QFileInfo existing(dest);
            // exists() is false for a symbolic link whose target is gone, yet the link still
            // occupies the name. The second test makes it count as a conflict.
            if (!existing.exists() && !existing.isSymLink())
                return true;
            const bool folderThere = existing.isDir() && !existing.isSymLink();
            // Type 2 asks about merging into a real folder, type 1 about replacing anything else.
            // The remembered flags are not consulted here, so an earlier "for all" answer does not
            // silence this question.
            const int answer = confirmSaveAsConflictType(folderThere ? 2 : 1, dest, KRRestoreTarget::lastComponent(chosen));
            if (!accepted(answer))
                return false;
            // A folder that is already there stays, since merging needs its contents; a file or
            // link must be removed first, and a failed removal counts as a refusal.
            return folderThere || removeExisting(dest);
        };
        auto unsafe = [&](const QString& name) {
            if (panels->showSaveAsAlert)
                panels->showSaveAsAlert(QStringLiteral("showAlertUnsafeName"), name);
        };
        const int focus = selectedPanel();
        if (focus == 2 && m_selectedDetailsNodes.size() == 1) {
            const KRDetailsNodePtr row = selectedDetailsRow();
            if (!row || !row->itemInfo())
                return;
            const ItemInfo& item = *row->itemInfo();
            if (item.getIsFolder()) {
                KRBrowserDialogs::SaveFolderPanel panel{tr("KRCCSaveSelectedFolderTo"), restoreFlags(2, false, true, *share),
                                                        m_selectedDetailsNodes, folder};
                const KRBrowserDialogs::SaveFolderAnswer answer = panels->runSaveFolderPanel(panel);
                if (answer.code != 1)
                    return;
                const QString name = KRRestoreTarget::decodedName(KRRestoreTarget::lastComponent(item.getPath()), true);
                // This path serves for the safety check and the conflict question only. The saver
                // gets the chosen folder, not dest, and derives the same path from it; passing
                // dest would nest the folder inside itself.
                const QString dest = KRRestoreTarget::destination(answer.filename, name);
                if (dest.isNull())
                    return unsafe(item.getPath());
                if (!singleConflict(dest, answer.filename))
                    return;
                saveAsSelectedItemFolder(*share, item, answer.filename);
            } else {
                // The saver takes its transaction from the last version, so a file without
                // versions has nothing to fetch and no panel is opened.
                if (item.getVersions().isEmpty())
                    return;
                const QString name = KRRestoreTarget::decodedName(KRRestoreTarget::lastComponent(item.getPath()), false);
                if (name.isNull())
                    return unsafe(item.getPath());
                const KRBrowserDialogs::SaveFileAnswer answer =
                    panels->runSaveFilePanel(tr("KRCCSaveSelectedFileAs"), item.getSize(), QString(), name);
                if (answer.code != 1)
                    return;
                // The panel returns a full path, and the user may have changed the name. It is
                // split so that the saver can check folder and name together: "/a/b/c.txt" becomes
                // "/a/b" and "c.txt".
                const QFileInfo chosen(answer.filename);
                saveAsSelectedItemFile(*share, item, chosen.absolutePath(), chosen.fileName());
            }
            return;
        }
        if (focus == 2 && m_selectedDetailsNodes.size() >= 2) {
            // One dot file among the selected items is enough for the notice. It only informs; the
            // save continues afterwards.
            const bool dotFiles = std::any_of(m_selectedDetailsNodes.begin(), m_selectedDetailsNodes.end(),
                                              [](const KRDetailsNodePtr& node) {
                                                  return isDotFile(KRRestoreTarget::lastComponent(node->itemPath()));
                                              });
            if (dotFiles)
                alert(tr("KRCCSaveSelectedItemsTo"), tr("KRCCDotFilesDownload"));
            KRBrowserDialogs::SaveFolderPanel panel{
                tr("KRCCSaveSelectedItemsTo"),
                restoreFlags(2, m_multipleSelectionMark[Files] >= 1, m_multipleSelectionMark[Folders] >= 1, *share),
                m_selectedDetailsNodes, folder};
            const KRBrowserDialogs::SaveFolderAnswer answer = panels->runSaveFolderPanel(panel);
            if (answer.code != 1)
                return;
            // The nodes come from the panel's answer, not from m_selectedDetailsNodes, so the
            // panel's own list decides what is saved. Conflicts are asked item by item in the
            // loop.
            saveAsMultipleSelectionNodes(answer.selectedNodes, answer.filename, answer.targetConflictType);
            return;
        }
        if (focus == 1) {
            // A folder passed in by the caller switches the title to the computer restore wording;
            // an empty one gives the ordinary save title.
            KRBrowserDialogs::SaveFolderPanel panel{
                folder.isEmpty() ? tr("KRCCSaveSelectedFolderTo") : tr("KRCCRestoreComputerTitle"),
                restoreFlags(1, false, true, *share), {}, folder};
            const KRBrowserDialogs::SaveFolderAnswer answer = panels->runSaveFolderPanel(panel);
            if (answer.code != 1)
                return;
            const QString name = KRRestoreTarget::decodedName(share->getName(), true);
            const QString dest = KRRestoreTarget::destination(answer.filename, name);
            if (dest.isNull())
                return unsafe(share->getName());
            if (!singleConflict(dest, answer.filename))
                return;
            // No item is passed, which selects the whole share: the saver reads selectedPanel()
            // again and takes the share's name and an empty relative path for panel 1.
            saveAsSelectedItemFolder(*share, std::nullopt, answer.filename);
        }
    });
}

// Returns 1 or 2 for yes, 0 to stop, and other values for no. Without a dialog callback it returns
// 0, so nothing is overwritten unasked.
int KRCommonTabController::confirmSaveAsConflictType(int type, const QString& item, const QString& location)
{
    if (!dialogs()->runSaveAsConfirmation)
        return 0;
    const int answer = type == 1
        ? dialogs()->runSaveAsConfirmation(tr("KRSFPFileOrFolderReplaceCaption").arg(item), tr("KRReplace"),
                                           tr("KRDontReplace"), tr("KRSFPFileOrFolderReplaceBody").arg(location))
        : dialogs()->runSaveAsConfirmation(tr("KRSFPFolderMergeCaption").arg(item), tr("KRMerge"), tr("KRDontMerge"),
                                           tr("KRSFPFolderMergeBody").arg(location));
    // 2 and -2 are the yes and no that hold for later items too. Only the flag of the type just
    // asked is cleared, so settling replacements leaves merge questions on.
    if (answer == 2 || answer == -2)
        (type == 1 ? m_displaySaveAsReplaceConfirmation : m_displaySaveAsMergeConfirmation) = false;
    return answer;
}

void KRCommonTabController::saveAsMultipleSelectionNodes(const QList<KRDetailsNodePtr>& nodes, const QString& target,
                                                        int conflictType)
{
    // Both questions are switched on again for each run, so an answer given for all items of an
    // earlier save does not carry over.
    m_displaySaveAsReplaceConfirmation = true;
    m_displaySaveAsMergeConfirmation = true;
    const std::optional<ShareInfo> share = currentShare();
    if (selectedPanel() != 2 || !share)
        return;
    KRBrowserDialogs* panels = dialogs();
    if (conflictType == 1 && panels->showSaveAsAlert)
        panels->showSaveAsAlert(QStringLiteral("showAlertDestFolderSame"), QString());
    if (conflictType == 2 && panels->showSaveAsAlert)
        panels->showSaveAsAlert(QStringLiteral("showAlertDestFolderChild"), QString());
    int remembered = 0;
    for (const KRDetailsNodePtr& node : nodes) {
        // With a conflict type above 0 the target is the same as, or inside, a selected folder, so
        // folders are skipped while files still go through. Deleted items and version rows are
        // skipped in every case.
        if (!node || !node->itemInfo() || node->isItemDeleted() || node->isVersionRow()
            || (node->isFolder() && conflictType > 0))
            continue;
        const ItemInfo& item = *node->itemInfo();
        const QString name =
            KRRestoreTarget::decodedName(KRRestoreTarget::lastComponent(item.getPath()), item.getIsFolder());
        const QString dest = KRRestoreTarget::destination(target, name);
        if (dest.isNull()) {
            if (panels->showSaveAsAlert)
                panels->showSaveAsAlert(QStringLiteral("showAlertUnsafeName"), item.getPath());
            // A refused name costs only this item; the loop goes on with the next.
            continue;
        }
        const QFileInfo existing(dest);
        if (existing.exists() || existing.isSymLink()) {
            const bool folderThere = existing.isDir() && !existing.isSymLink();
            // Tested before any question, so the user is not asked to replace something that
            // cannot be written. The alert depends on both sides: a selected folder meeting a
            // read-only file gives showAlertFileNotWritableForSelectedFolder.
            if (!existing.isWritable()) {
                const QString method = item.getIsFolder()
                    ? (folderThere ? QStringLiteral("showAlertFolderNotWritableForSelectedFolder")
                                   : QStringLiteral("showAlertFileNotWritableForSelectedFolder"))
                    : (folderThere ? QStringLiteral("showAlertFolderNotWritableForSelectedFile")
                                   : QStringLiteral("showAlertFileNotWritableForSelectedFile"));
                if (panels->showSaveAsAlert)
                    panels->showSaveAsAlert(method, dest);
                continue;
            }
            // Merging needs a folder on both sides. A selected folder that meets a file of the
            // same name is a replacement, type 1.
            const int type = item.getIsFolder() && folderThere ? 2 : 1;
            const bool ask = type == 1 ? m_displaySaveAsReplaceConfirmation : m_displaySaveAsMergeConfirmation;
            if (ask) {
                // The answer outlives this pass. If three files conflict and the first is answered
                // 2, the flag goes off and the other two are replaced without a question; after -2
                // they are skipped.
                remembered = confirmSaveAsConflictType(type, name, KRRestoreTarget::lastComponent(target));
                // Zero ends the whole run, not just this item. Downloads requested for earlier
                // items are not taken back.
                if (remembered == 0)
                    return;
            }
            if (!accepted(remembered))
                continue;
            if (!folderThere && !removeExisting(dest))
                continue;
        }
        if (item.getIsFolder())
            saveAsSelectedItemFolder(*share, item, target);
        else
            saveAsSelectedItemFile(*share, item, target, QString());
    }
}

// An empty fileName means the name is taken from the item's path and decoded; a given one is used
// as the user typed it, cut to its last component. The last entry in the version list supplies the
// transaction.
void KRCommonTabController::saveAsSelectedItemFile(const ShareInfo& share, const std::optional<ItemInfo>& item,
                                                  const QString& folder, const QString& fileName)
{
    KRServiceFailure::guard([&] {
        if (!item || item->getVersions().isEmpty())
            return;
        const QString name = fileName.isEmpty()
            ? KRRestoreTarget::decodedName(KRRestoreTarget::lastComponent(item->getPath()), false)
            : KRRestoreTarget::lastComponent(fileName);
        const QString localPath = KRRestoreTarget::destination(folder, name);
        if (localPath.isNull()) {
            KR_LOG_ERROR(QStringLiteral("Refusing to restore %1 outside %2.").arg(item->getPath(), folder));
            return;
        }
        service()->downloadFile(share.getId(), localPath, item->getPath(), item->getVersions().last().getTransaction());
    });
}

// Which source is used depends on the panel selected at the time of the call, not on the item
// alone. If neither branch applies, name stays null and nothing is requested.
void KRCommonTabController::saveAsSelectedItemFolder(const ShareInfo& share, const std::optional<ItemInfo>& item,
                                                    const QString& folder)
{
    KRServiceFailure::guard([&] {
        QString name;
        QString relpath;
        if (selectedPanel() == 1) {
            name = share.getName();
            // An empty path relative to the share stands for the share's root.
            relpath = QStringLiteral("");
        } else if (selectedPanel() == 2 && item) {
            name = KRRestoreTarget::lastComponent(item->getPath());
            relpath = item->getPath();
        }
        if (name.isNull())
            return;
        const QString localPath = KRRestoreTarget::destination(folder, KRRestoreTarget::decodedName(name, true));
        if (localPath.isNull()) {
            KR_LOG_ERROR(QStringLiteral("Refusing to restore %1 outside %2.").arg(name, folder));
            return;
        }
        KRMonitoredFolder monitored = KRMonitoredFolder::monitoredFolder();
        // The folder record keeps the name as the share or path gives it; only the local path uses
        // the decoded form.
        monitored.setName(name);
        monitored.setShareId(share.getId());
        monitored.setMonitorId(share.getMonitorId());
        monitored.setPath(localPath);
        // The attributes are read from the parent because the destination itself may not exist
        // yet, and a new folder lands on its parent's volume.
        const QString parent = QFileInfo(localPath).absolutePath();
        const QVariantMap attributes = NSCatFileManager::importantFileAttributesForBackupSaveSync(parent);
        // Without these attributes the mount name and free space would be blank, so the request is
        // abandoned by an exception that leaves the lambda into guard.
        if (attributes.isEmpty())
            throw KRException(QStringLiteral("NULL pointer"), QStringLiteral("Unable to get important attributes for path %1").arg(parent));
        // Ownership is that of the user at the console, which can differ from the account the
        // process runs under.
        monitored.setOwnerId(QVariant::fromValue(quint32(KRComputerUtils::getCurrentConsoleUserUID())));
        monitored.setGroupId(QVariant::fromValue(quint32(KRComputerUtils::getCurrentConsoleUserGID())));
        monitored.setMountName(attributes.value(QStringLiteral("mountPath")).toString());
        monitored.setVolumeFreeSpace(attributes.value(QStringLiteral("volumeFreeSpace")));
        monitored.setVolumeIgnoresOwnership(attributes.value(QStringLiteral("volumeIgnoresOwnership")));
        service()->downloadFolder(monitored, relpath);
    });
}

// Saves the selected version under a name the user picks. The size shown and the transaction sent
// both belong to that version, not to the file's last one.
void KRCommonTabController::handleVersionSaveAs()
{
    KRServiceFailure::guard([&] {
        const std::optional<ShareInfo> share = currentShare();
        const KRDetailsNodePtr row = selectedDetailsRow();
        if (!share || !row || !row->itemInfo() || !row->versionInfo())
            return;
        const QString name = KRRestoreTarget::decodedName(KRRestoreTarget::lastComponent(row->itemPath()), false);
        if (name.isNull())
            return;
        const KRBrowserDialogs::SaveFileAnswer answer =
            dialogs()->runSaveFilePanel(tr("KRCCSaveSelectedVersionAs"), row->versionInfo()->getSize(), QString(), name);
        if (answer.code != 1)
            return;
        const QFileInfo chosen(answer.filename);
        const QString localPath = KRRestoreTarget::destination(chosen.absolutePath(), chosen.fileName());
        if (localPath.isNull())
            return;
        service()->downloadFile(share->getId(), localPath, row->itemPath(), row->versionInfo()->getTransaction());
    });
}

// Puts the selected version back in the file's own place, by a revert on the service or by a
// direct download. Both routes send the same transaction.
void KRCommonTabController::handleVersionRestore()
{
    KRServiceFailure::guard([&] {
        const std::optional<ShareInfo> share = currentShare();
        const KRDetailsNodePtr row = selectedDetailsRow();
        if (!share || !row || !row->itemInfo() || !row->versionInfo())
            return;
        const QString name = KRRestoreTarget::lastComponent(row->itemPath());
        if (isDotFile(name))
            alert(tr("KRCCRestoreVersion"), tr("KRCCDotFilesDownload"));
        // The version takes the file's place on this computer: what is there now and was
        // never backed up is replaced only when the user says so.
        const QString root = localPathOfShare(*share);
        // With no local path for the share there is no local copy to compare, and the request goes
        // straight to revertFile.
        if (!root.isEmpty()) {
            const QString local = localPathOfItem(*share, row->itemPath(), root);
            if (!KRBackedUpContent::isBackedUp(local, row->itemInfo()->getVersions())) {
                // The question names the file and its immediate parent folder: for "/a/Docs/x.txt"
                // these are "x.txt" and "Docs". A refusal leaves both the local file and the
                // service untouched.
                if (!accepted(confirmSaveAsConflictType(1, QFileInfo(local).fileName(), QFileInfo(local).dir().dirName())))
                    return;
                // The appliance's revert puts the version back only where the file has no
                // changes it lacks, so it would skip this one: the version is saved into the
                // file's place instead, and backed up from there as the file's newest.
                service()->downloadFile(share->getId(), local, row->itemPath(), row->versionInfo()->getTransaction());
                return;
            }
        }
        service()->revertFile(share->getId(), row->itemPath(), row->versionInfo()->getTransaction());
    });
}
