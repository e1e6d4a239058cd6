#pragma once

#include <QString>
#include <QStringList>

// The alerts of the synchronize panel: one button "KROk" and the application icon, but the
// dot-folder question (Cancel, Use the dot name). Each answers the alert's result, 1 for the
// default button, 0 for the alternate.
class KRSynchronizePanelAlertHelper {
public:
    enum Alert {
        None,
        BadMedia,
        FolderNotWritable,
        FolderAlreadyAdded,
        NotEnoughSpace,
        FolderAlreadyExists,
        FileAlreadyExists,
        DotFolder,
        PathNameContainingXMLIllegalCharacters,
    };
    struct Refusal {
        Alert alert = None;
        QStringList arguments;
        bool operator==(const Refusal&) const = default;
    };

    static int show(const Refusal& refusal);
    static QString title(const Refusal& refusal);
    static QString message(const Refusal& refusal);

    static int showAlertBadMedia(const QString& folder);
    static int showAlertFolderNotWritable(const QString& folder);
    static int showAlertFolderAlreadyAdded();
    static int showAlertNotEnoughSpace();
    static int showAlertFolderAlreadyExists(const QString& shareName);
    static int showAlertFileAlreadyExists(const QString& shareName);
    static int showAlertDotFolder();
    static int showAlertPathNameContainingXMLIllegalCharacters(const QString& folder);
};
