/*
 * Decides whether a share's folder may be made inside the folder the user picked, and keeps the
 * dialog open when it may not. accept() joins the picked folder and the share's name, isValidFile
 * asks checkFile for the first refusal and shows it, and the base class closes the dialog when
 * nothing is left to refuse. Name, size and subscriptions must be set before confirming, and the
 * path checked must end in the same share name, since checkFile reads the name from the member as
 * well.
 */
#include "client/dialogs/KRSynchronizePanel.h"

#include "client/dialogs/KRSaveDestinationChecks.h"
#include "core/records/SubscriptionInfo.h"
#include "core/util/NSCatFileManager.h"

#include <QFileInfo>

using Checks = KRSaveDestinationChecks;
using Helper = KRSynchronizePanelAlertHelper;

KRSynchronizePanel* KRSynchronizePanel::synchronizePanel(QWidget* parent)
{
    return new KRSynchronizePanel(parent);
}

KRSynchronizePanel::KRSynchronizePanel(QWidget* parent)
    : QFileDialog(parent)
{
    // The checks run on confirming, which the platform's own dialog would not let us see.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly);
    setAccessibleName(QStringLiteral("KRSynchronizePanel"));
}

QString KRSynchronizePanel::synchronizationFilename(const QString& chosenFolder) const
{
    return Checks::expandTilde(chosenFolder) + QLatin1Char('/') + m_shareName;
}

QString KRSynchronizePanel::synchronizationFilename() const
{
    return synchronizationFilename(selectedFiles().value(0));
}

Helper::Refusal KRSynchronizePanel::checkFile(const QString& path, bool dotNameAccepted) const
{
    // Most checks concern this parent, which has to exist already; the path itself is still to be
    // made.
    const QString folder = QFileInfo(path).absolutePath();
    // A share's name is one folder name: a name that would lead elsewhere is no name.
    if (m_shareName.contains(QLatin1Char('/')) || m_shareName.contains(QChar(0)))
        return {Helper::PathNameContainingXMLIllegalCharacters, {m_shareName}};
    if (!Checks::folderIsValidForSave(folder))
        return {Helper::BadMedia, {folder}};
    if (!Checks::isWritable(folder))
        return {Helper::FolderNotWritable, {folder}};
    if (SubscriptionInfoArrayAdditions::areParentsOfPath(m_subscriptions, path, nullptr))
        return {Helper::FolderAlreadyAdded, {}};
    if (Checks::itemExists(path)) {
        if (QFileInfo(path).isDir())
            return {Helper::FolderAlreadyExists, {m_shareName}};
        return {Helper::FileAlreadyExists, {m_shareName}};
    }
    // This stands after the checks for existing items, so the user is not asked about a dot name
    // that would be refused anyway.
    if (!dotNameAccepted && NSCatFileManager::fileIsDot(m_shareName))
        return {Helper::DotFolder, {}};
    // A negative size counts as 0; cast directly, -1 would become an enormous unsigned number and
    // refuse every volume.
    if (!Checks::hasRoomFor(folder, m_shareSize < 0 ? 0 : quint64(m_shareSize)))
        return {Helper::NotEnoughSpace, {}};
    if (Checks::holdsXMLIllegalCharacters(folder))
        return {Helper::PathNameContainingXMLIllegalCharacters, {Checks::withoutXMLIllegalCharacters(folder)}};
    return {};
}

bool KRSynchronizePanel::isValidFile(const QString& path) const
{
    Helper::Refusal refusal = checkFile(path, false);
    if (refusal.alert == Helper::DotFolder) {
        // Its default button declines the dot name.
        if (Helper::show(refusal) == 1)
            return false;
        // The space and character checks come after the dot-name return, so they have not run yet;
        // accepting the name repeats the whole check to reach them.
        refusal = checkFile(path, true);
    }
    if (refusal.alert == Helper::None)
        return true;
    Helper::show(refusal);
    return false;
}

void KRSynchronizePanel::accept()
{
    if (isValidFile(synchronizationFilename()))
        QFileDialog::accept();
}
