#pragma once

#include <QString>
#include <QStringList>

// The alerts of the restore destination panels and of the restore code: one button "KROk"
// and the application icon, but the already-exists question (Replace, Cancel). Each answers
// the alert's result, 1 for the default button.
class KRSaveAsAlertHelper {
public:
    enum Alert {
        None,
        BadMedia,
        FileNotWritableForSelectedFile,
        FileNotWritableForSelectedFolder,
        FolderNotWritableForSelectedFile,
        FolderNotWritableForSelectedFolder,
        FileAlreadyExists,
        NotEnoughSpaceForSelectedFile,
        FileSizeTooBig,
        DestFolderSame,
        DestFolderChild,
        FolderNotWritableForSelectedItems,
        NotEnoughSpaceForSelectedItems,
        UnableToRemoveFile,
        SaveContainingXMLIllegalCharacters,
        RestoreContainingXMLIllegalCharacters,
    };
    // A panel's answer to a chosen destination: the alert that refuses it (None: accepted)
    // and the alert's arguments as its method takes them.
    struct Refusal {
        Alert alert = None;
        QStringList arguments;
        bool operator==(const Refusal&) const = default;
    };

    static int show(const Refusal& refusal);
    // The title and the message the alert shows.
    static QString title(const Refusal& refusal);
    static QString message(const Refusal& refusal);

    static int showAlertBadMedia(const QString& path);
    static int showAlertFileNotWritableForSelectedFile(const QString& file);
    static int showAlertFileNotWritableForSelectedFolder(const QString& file);
    static int showAlertFolderNotWritableForSelectedFile(const QString& folder);
    static int showAlertFolderNotWritableForSelectedFolder(const QString& folder);
    static int showAlertFileAlreadyExists(const QString& fileName, const QString& parentName);
    static int showAlertNotEnoughSpaceForSelectedFile();
    static int showAlertFileSizeTooBig(const QString& sizeText, const QString& fileSystemType);
    static int showAlertDestFolderSame();
    static int showAlertDestFolderChild();
    static int showAlertFolderNotWritableForSelectedItems(const QString& folder);
    static int showAlertNotEnoughSpaceForSelectedItems();
    static int showAlertUnableToRemoveFile(const QString& file);
    static int showAlertSaveContainingXMLIllegalCharacters(const QString& path);
    static int showAlertRestoreContainingXMLIllegalCharacters(const QString& path);
};
