/*
 * Turns a refusal, an alert kind with its arguments, into an alert panel and its result. The
 * showAlert methods pack their parameters into a Refusal and pass it to show, which gets the texts
 * from title and message and runs the panel. Both look the kind up in one table of translation
 * keys, translate the key and fill in the arguments. The save panels build refusals themselves and
 * call show directly, so the order of the arguments is an agreement with them as well. Nothing is
 * kept between calls.
 */
#include "client/dialogs/KRSaveAsAlertHelper.h"

#include "client/controls/KRAlertPanel.h"
#include "client/shell/KRLocalizedFormat.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>

namespace {

// Holds untranslated keys as pointers to string literals, so a copy costs little and nothing has
// to be freed. Null pointers mark a kind without texts.
struct AlertTexts {
    const char* title;
    const char* message;
    bool lastComponentOnly; // the message names the argument's last path component
};

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new Alert without texts. QT_TRANSLATE_NOOP only marks a key for the translation tools and leaves
// the literal as it is. The lookup comes later in translated, whose context string must match the
// one given here or the key is not found.
AlertTexts textsOf(KRSaveAsAlertHelper::Alert alert)
{
    using H = KRSaveAsAlertHelper;
    switch (alert) {
    case H::BadMedia:
        return {QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCommonBadMediaCaption"),
                QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCommonBadMedia"), false};
    case H::FileNotWritableForSelectedFile:
        return {QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCSaveSelectedFileAs"),
                QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCFileNotWritable"), false};
    case H::FileNotWritableForSelectedFolder:
        return {QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCSaveSelectedFolderTo"),
                QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCFileNotWritable"), false};
    // The argument is a full path, but the flag makes message cut it: /Volumes/Disk/Out is shown
    // as Out.
    case H::FolderNotWritableForSelectedFile:
        return {QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCSaveSelectedFileAs"),
                QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCFolderNotWritable"), true};
    // Uses the same message key as the selected-file case, but with the flag off, so the whole
    // path is shown.
    case H::FolderNotWritableForSelectedFolder:
        return {QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCSaveSelectedFolderTo"),
                QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCFolderNotWritable"), false};
    case H::FileAlreadyExists:
        return {QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRSFPFileExistsCaption"),
                QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRSFPFileExistsBody"), false};
    case H::NotEnoughSpaceForSelectedFile:
        return {QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCSaveSelectedFileAs"),
                QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCNotEnoughSpace"), false};
    case H::FileSizeTooBig:
        return {QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCSaveSelectedFileAs"),
                QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRSFPFileTooBig"), false};
    case H::DestFolderSame:
        return {QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCSaveSelectedItems"),
                QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCCDestFolderCannotBeSame"), false};
    case H::DestFolderChild:
        return {QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCSaveSelectedItems"),
                QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCCDestFolderCannotBeChild"), false};
    case H::FolderNotWritableForSelectedItems:
        return {QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCSaveSelectedItems"),
                QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCFolderNotWritable"), true};
    case H::NotEnoughSpaceForSelectedItems:
        return {QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCSaveSelectedItems"),
                QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCNotEnoughSpace"), false};
    case H::UnableToRemoveFile:
        return {QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRCCSaveSelectedItems"),
                QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRSFPUnableToRemoveFile"), false};
    case H::SaveContainingXMLIllegalCharacters:
        return {QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRSFPSaveXMLIllegalCaption"),
                QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRSFPSaveXMLIllegalMessage"), false};
    case H::RestoreContainingXMLIllegalCharacters:
        return {QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRSFPRestoreXMLIllegalCaption"),
                QT_TRANSLATE_NOOP("KRSaveAsAlertHelper", "KRSFPRestoreXMLIllegalMessage"), false};
    // None and a value outside the enumeration both end with null keys, which translated turns
    // into empty strings.
    case H::None:
        break;
    }
    return {nullptr, nullptr, false};
}

// A null key gives a null string and is not passed to Qt. When no installed translation has the
// key, Qt returns the key itself, and the alert would show that.
QString translated(const char* key)
{
    return key ? QCoreApplication::translate("KRSaveAsAlertHelper", key) : QString();
}

}

// Other kinds ignore their arguments here. value(0) gives an empty string for a missing argument,
// where indexing would be out of range.
QString KRSaveAsAlertHelper::title(const Refusal& refusal)
{
    const AlertTexts texts = textsOf(refusal.alert);
    // The already-exists caption names the file.
    if (refusal.alert == FileAlreadyExists)
        return KRLocalizedFormat::fill(translated(texts.title), {refusal.arguments.value(0)});
    return translated(texts.title);
}

// Edits a copy of the arguments, so the refusal stays as title reads it. For FileAlreadyExists
// with report.txt and Documents, the title is filled with report.txt and the message with
// Documents.
QString KRSaveAsAlertHelper::message(const Refusal& refusal)
{
    const AlertTexts texts = textsOf(refusal.alert);
    QStringList arguments = refusal.arguments;
    switch (refusal.alert) {
    case BadMedia: // the path is not shown
        arguments.clear();
        break;
    case FileAlreadyExists: // the caption names the file, the message its folder
        arguments = QStringList{refusal.arguments.value(1)};
        break;
    default:
        // The emptiness test guards the write to arguments[0], which would be out of range on an
        // empty list. Arguments after the first stay as they are.
        if (texts.lastComponentOnly && !arguments.isEmpty())
            arguments[0] = QFileInfo(arguments[0]).fileName();
        break;
    }
    return KRLocalizedFormat::fill(translated(texts.message), arguments);
}

// None runs no panel and answers 1, the same as the default button. As an acknowledged refusal
// gives 1 too, a caller that must tell them apart has to look at the alert kind, as the save
// panels do.
int KRSaveAsAlertHelper::show(const Refusal& refusal)
{
    if (refusal.alert == None)
        return 1;
    const QString ok = QCoreApplication::translate("KRSaveAsAlertHelper", "KROk");
    // The first label is the default button, so a result of 1 means here that the user agreed to
    // replace the item.
    if (refusal.alert == FileAlreadyExists)
        return RunAlertPanel(title(refusal), message(refusal),
                             QCoreApplication::translate("KRSaveAsAlertHelper", "KRReplace"),
                             QCoreApplication::translate("KRSaveAsAlertHelper", "KRCancel"), QString(), QImage());
    return RunAlertPanel(title(refusal), message(refusal), ok, QString(), QString(), QImage());
}

// The path travels in the refusal although message drops it before filling the text.
int KRSaveAsAlertHelper::showAlertBadMedia(const QString& path) { return show({BadMedia, {path}}); }
int KRSaveAsAlertHelper::showAlertFileNotWritableForSelectedFile(const QString& file)
{
    return show({FileNotWritableForSelectedFile, {file}});
}
int KRSaveAsAlertHelper::showAlertFileNotWritableForSelectedFolder(const QString& file)
{
    return show({FileNotWritableForSelectedFolder, {file}});
}
int KRSaveAsAlertHelper::showAlertFolderNotWritableForSelectedFile(const QString& folder)
{
    return show({FolderNotWritableForSelectedFile, {folder}});
}
int KRSaveAsAlertHelper::showAlertFolderNotWritableForSelectedFolder(const QString& folder)
{
    return show({FolderNotWritableForSelectedFolder, {folder}});
}
// The order matters: title reads the first argument and message the second.
int KRSaveAsAlertHelper::showAlertFileAlreadyExists(const QString& fileName, const QString& parentName)
{
    return show({FileAlreadyExists, {fileName, parentName}});
}
int KRSaveAsAlertHelper::showAlertNotEnoughSpaceForSelectedFile() { return show({NotEnoughSpaceForSelectedFile, {}}); }
// The save panels build the same refusal with the limit in whole gigabytes first and the file
// system's short name second.
int KRSaveAsAlertHelper::showAlertFileSizeTooBig(const QString& sizeText, const QString& fileSystemType)
{
    return show({FileSizeTooBig, {sizeText, fileSystemType}});
}
int KRSaveAsAlertHelper::showAlertDestFolderSame() { return show({DestFolderSame, {}}); }
int KRSaveAsAlertHelper::showAlertDestFolderChild() { return show({DestFolderChild, {}}); }
// Takes the full path, since message does the cutting to the last component.
int KRSaveAsAlertHelper::showAlertFolderNotWritableForSelectedItems(const QString& folder)
{
    return show({FolderNotWritableForSelectedItems, {folder}});
}
int KRSaveAsAlertHelper::showAlertNotEnoughSpaceForSelectedItems() { return show({NotEnoughSpaceForSelectedItems, {}}); }
int KRSaveAsAlertHelper::showAlertUnableToRemoveFile(const QString& file) { return show({UnableToRemoveFile, {file}}); }
// The save panels pass the folder with the illegal characters already removed; nothing is removed
// from the path here.
int KRSaveAsAlertHelper::showAlertSaveContainingXMLIllegalCharacters(const QString& path)
{
    return show({SaveContainingXMLIllegalCharacters, {path}});
}
int KRSaveAsAlertHelper::showAlertRestoreContainingXMLIllegalCharacters(const QString& path)
{
    return show({RestoreContainingXMLIllegalCharacters, {path}});
}
