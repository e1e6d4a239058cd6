#pragma once

#include <QString>

// A download's root-only work folder (".kavro_unzip_folder") stands in a user's folder,
// where the user cannot remove it. While one exists, a note naming its folder waits in
// the daemon's temporary folder, so that after a kill the next start of the service
// removes what was left behind.
class KRWorkFolderNotes {
public:
    // Notes that a work folder is about to be made in folderPath. Answers the note's path,
    // empty when it could not be written.
    static QString add(const QString& folderPath);
    // Removes a note once its work folder is gone.
    static void remove(const QString& note);
    // At start, before any download: for every note, the work folder it names, when it is
    // still a folder of that name owned by the service (reached from "/" without following
    // a link), goes with everything in it; then the note goes.
    static void removeLeftovers();

    // Removes the work folder in the open folder, when it is a folder of the service's own,
    // with everything in it. Answers whether none is left there; false (errno set) when
    // something else stands under that name, which is left as it is.
    static bool removeOwnWorkFolder(int folderFd);
};
