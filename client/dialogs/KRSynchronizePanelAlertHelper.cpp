/*
 * Turns a refusal of the synchronize panel into a translated alert and returns the button's
 * result. A refusal carries its kind and the words for the message; keysOf maps the kind to a
 * caption key and a text key, title() and message() translate them, and show() picks the buttons.
 * The showAlert functions build a refusal and pass it to show(), so a new kind needs its entry in
 * keysOf before it can display any text.
 */
#include "client/dialogs/KRSynchronizePanelAlertHelper.h"

#include "client/controls/KRAlertPanel.h"
#include "client/shell/KRLocalizedFormat.h"

#include <QCoreApplication>
#include <QImage>

namespace {

// The context given here must equal the one in the QT_TRANSLATE_NOOP marks below, or the lookup
// finds no translation and returns the bare key.
QString translated(const char* key)
{
    return QCoreApplication::translate("KRSynchronizePanelAlertHelper", key);
}

// Keys are returned untranslated, so the language is looked up when an alert is shown.
// QT_TRANSLATE_NOOP changes nothing at run time; it lets Qt's tools collect the strings, which
// they could not do from the variable passed to translated().
std::pair<const char*, const char*> keysOf(KRSynchronizePanelAlertHelper::Alert alert)
{
    using H = KRSynchronizePanelAlertHelper;
    // There is no default branch, so a compiler that warns about unhandled enum values can point
    // out a new alert without keys.
    switch (alert) {
    case H::BadMedia:
        return {QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRCommonBadMediaCaption"),
                QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRCommonBadMedia")};
    case H::FolderNotWritable:
        return {QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRSPSynchCannotUseFolderCaption"),
                QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRCCFolderNotWritable")};
    case H::FolderAlreadyAdded:
        return {QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRSPSynchCannotUseFolderCaption"),
                QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRSCShareAlreadyAdded")};
    case H::NotEnoughSpace:
        return {QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRSPSynchCannotUseFolderCaption"),
                QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRCCNotEnoughSpace")};
    case H::FolderAlreadyExists:
        return {QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRSCShareWithTheSameName"),
                QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRSCShareOverwriteQuestion")};
    case H::FileAlreadyExists:
        return {QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRSPSynchFileExistsCaption"),
                QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRSPSynchFileExistsBody")};
    case H::DotFolder:
        return {QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRSPSynchDotFolderCaption"),
                QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRSPSynchDotFolderText")};
    case H::PathNameContainingXMLIllegalCharacters:
        return {QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRSPSynchXMLIllegalCaption"),
                QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRSPSynchXMLIllegalMessage")};
    case H::None:
        break;
    }
    // Null keys mean there is no text, and title() and message() turn them into empty strings.
    return {nullptr, nullptr};
}

}

QString KRSynchronizePanelAlertHelper::title(const Refusal& refusal)
{
    const char* key = keysOf(refusal.alert).first;
    return key ? translated(key) : QString();
}

QString KRSynchronizePanelAlertHelper::message(const Refusal& refusal)
{
    // The arguments fill the placeholders in order: FolderAlreadyExists with {"Photos"} puts
    // Photos in the place of the first one.
    const char* key = keysOf(refusal.alert).second;
    if (!key)
        return {};
    // The bad-media alert does not show the folder.
    return KRLocalizedFormat::fill(translated(key), refusal.alert == BadMedia ? QStringList() : refusal.arguments);
}

int KRSynchronizePanelAlertHelper::show(const Refusal& refusal)
{
    // Nothing to refuse answers 1 without opening a panel, the same value as a pressed default
    // button.
    if (refusal.alert == None)
        return 1;
    // Cancel is the default button here, so 1 means the dot name was declined and 0 that it was
    // accepted. That is the reverse of a usual confirmation, and isValidFile depends on it.
    if (refusal.alert == DotFolder)
        return RunAlertPanel(title(refusal), message(refusal), translated(QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRCancel")),
                             translated(QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KRSPSynchDotFolderUseDot")),
                             QString(), QImage());
    return RunAlertPanel(title(refusal), message(refusal),
                         translated(QT_TRANSLATE_NOOP("KRSynchronizePanelAlertHelper", "KROk")), QString(), QString(),
                         QImage());
}

int KRSynchronizePanelAlertHelper::showAlertBadMedia(const QString& folder) { return show({BadMedia, {folder}}); }
int KRSynchronizePanelAlertHelper::showAlertFolderNotWritable(const QString& folder)
{
    return show({FolderNotWritable, {folder}});
}
int KRSynchronizePanelAlertHelper::showAlertFolderAlreadyAdded() { return show({FolderAlreadyAdded, {}}); }
int KRSynchronizePanelAlertHelper::showAlertNotEnoughSpace() { return show({NotEnoughSpace, {}}); }
int KRSynchronizePanelAlertHelper::showAlertFolderAlreadyExists(const QString& shareName)
{
    return show({FolderAlreadyExists, {shareName}});
}
int KRSynchronizePanelAlertHelper::showAlertFileAlreadyExists(const QString& shareName)
{
    return show({FileAlreadyExists, {shareName}});
}
int KRSynchronizePanelAlertHelper::showAlertDotFolder() { return show({DotFolder, {}}); }
int KRSynchronizePanelAlertHelper::showAlertPathNameContainingXMLIllegalCharacters(const QString& folder)
{
    return show({PathNameContainingXMLIllegalCharacters, {folder}});
}
