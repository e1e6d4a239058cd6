#pragma once

#include <QString>

class QIODevice;
class UserFolder;

// The report's archive: one zip member, written into the folder under a temporary name,
// made readable by its owner only (0400: it names the user's folders and files, and a home
// may be readable by every user) and renamed into place whole.
class ReportArchive {
public:
    // Replaces an earlier archive of that name in the folder. False with the reason when
    // no whole archive could be made (the earlier one stays then).
    static bool create(QIODevice* text, const QString& memberName, const UserFolder& folder,
                       const QString& archiveName, QString* error);
};
