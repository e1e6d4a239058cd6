/*
 * Runs a save dialog that closes only when the chosen path passes its checks. Confirming calls
 * accept, which asks ok; ok hands the first selected path to checkPath and shows the refusal, if
 * there is one. checkPath shows nothing itself and goes from the folder to the item, so the first
 * failing test decides the alert. The file size has to be set before confirming, or it counts as
 * 0.
 */
#include "client/dialogs/KRSaveFilePanel.h"

#include "client/dialogs/KRSaveDestinationChecks.h"
#include "core/util/NSCatFileManager.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using Checks = KRSaveDestinationChecks;
using Refusal = KRSaveAsAlertHelper::Refusal;

KRSaveFilePanel* KRSaveFilePanel::savePanel(QWidget* parent)
{
    return new KRSaveFilePanel(parent);
}

KRSaveFilePanel::KRSaveFilePanel(QWidget* parent)
    : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setAccessibleName(QStringLiteral("KRSaveFilePanel"));
}

// The root folder has no last component: for /a.txt the parent is "/", its fileName is empty and
// the volume's name is used.
QString KRSaveFilePanel::parentAtPath(const QString& path)
{
    const QString parent = QFileInfo(path).absolutePath();
    const QString name = QFileInfo(parent).fileName();
    return name.isEmpty() ? NSCatFileManager::getVolumeNameForPath(parent) : name;
}

Refusal KRSaveFilePanel::checkPath(const QString& chosen) const
{
    const QString path = Checks::expandTilde(chosen);
    const QString folder = QFileInfo(path).absolutePath();
    const QString fileName = QFileInfo(path).fileName();
    // A negative size counts as 0; cast directly it would become a huge number and fail the room
    // test.
    const quint64 size = m_fileSize < 0 ? 0 : quint64(m_fileSize);

    if (!Checks::folderIsValidForSave(folder))
        return {KRSaveAsAlertHelper::BadMedia, {folder}};
    if (!Checks::isWritable(folder))
        return {KRSaveAsAlertHelper::FolderNotWritableForSelectedFile, {folder}};
    if (!Checks::hasRoomFor(folder, size))
        return {KRSaveAsAlertHelper::NotEnoughSpaceForSelectedFile, {}};
    const KRFileSystem fileSystem = KRFileSystem::fileSystemWithPath(folder);
    if (const std::optional<qint64> limit = Checks::fileSizeLimitInKilobytes(fileSystem); limit && qint64(size) > *limit)
        return {KRSaveAsAlertHelper::FileSizeTooBig, {Checks::fileSizeLimitText(*limit), fileSystem.shortName()}};
    if (Checks::holdsXMLIllegalCharacters(folder))
        return {KRSaveAsAlertHelper::SaveContainingXMLIllegalCharacters, {Checks::withoutXMLIllegalCharacters(folder)}};

    struct stat item {};
    // lstat sees a link itself, and stat then tells whether its target exists. An existing file
    // that passes is left to QFileDialog's own overwrite question, but a dangling link looks
    // absent to that dialog, so it is asked about here.
    if (::lstat(QFile::encodeName(path).constData(), &item) == 0) {
        if (S_ISLNK(item.st_mode)) {
            struct stat target {};
            if (::stat(QFile::encodeName(path).constData(), &target) != 0)
                return {KRSaveAsAlertHelper::FileAlreadyExists, {fileName, parentAtPath(path)}};
        } else if (!Checks::isWritable(path)) {
            return {KRSaveAsAlertHelper::FileNotWritableForSelectedFile, {fileName}};
        }
    }
    return {};
}

bool KRSaveFilePanel::ok()
{
    const Refusal refusal = checkPath(selectedFiles().value(0));
    if (refusal.alert == KRSaveAsAlertHelper::None)
        return true;
    // The question for a dangling link: Replace confirms the name.
    const int answer = KRSaveAsAlertHelper::show(refusal);
    // Both conditions are needed: a plain refusal also answers 1 when acknowledged, and must not
    // close the panel.
    return refusal.alert == KRSaveAsAlertHelper::FileAlreadyExists && answer == 1;
}

void KRSaveFilePanel::accept()
{
    if (ok())
        QFileDialog::accept();
}
