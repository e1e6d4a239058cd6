#pragma once

#include "service/transfer/KRSubscriptionPath.h"

#include <QString>

#include <mutex>

#include <sys/types.h>

// The folder that downloads put their files into, with its root-only work folder (where a
// download's temporary items live until they go into place), kept open from one download
// to the next while they go into the same folder: walking to the folder from its volume
// and making, noting and removing the work folder for every file cost about a fifth of
// the service's time for each small file restored. The transfer thread closes it when its
// queue runs dry; an operation run on its own keeps one for its attempt only.
//
// A kept folder serves only while it is still the folder at its path: one removed,
// replaced or moved away meanwhile is walked to afresh. Each download still checks its
// rights in the folder for itself; a right taken on the folders above counts from the
// next walk on. While the work folder exists a note names it (KRWorkFolderNotes), so that
// after a kill the next start of the service removes it.
class KRDownloadFolder {
public:
    KRDownloadFolder() = default;
    // Closes it.
    ~KRDownloadFolder();
    KRDownloadFolder(const KRDownloadFolder&) = delete;
    KRDownloadFolder& operator=(const KRDownloadFolder&) = delete;

    // The folder opened for the user as KRSubscriptionPath::openFolderAsUser opens it with
    // these arguments (another folder first closes the kept one): a descriptor the caller
    // closes, or -1 with errno.
    int open(const QString& folderPath, const QString& checkedFrom, uid_t uid, gid_t gid,
             KRSubscriptionPath::Missing missing, mode_t createMode);
    // The work folder in the opened folder, made and noted at first use (a leftover of the
    // service's own is emptied first; anything else under its name is left alone): a
    // descriptor the caller closes, or -1 with errno.
    int workFolder();
    // Removes the work folder, with everything in it, and its note, and lets the folder
    // go. The note stays when the work folder could not be removed.
    void close();

private:
    struct Key {
        QString path;
        QString checkedFrom;
        uid_t uid = 0;
        gid_t gid = 0;
        KRSubscriptionPath::Missing missing = KRSubscriptionPath::Missing::Refuse;
        mode_t createMode = 0;
        bool operator==(const Key&) const = default;
    };
    bool folderStillAtItsPath() const;
    bool workFolderStillInPlace() const;
    void closeLocked();

    std::mutex m_lock;
    Key m_key;
    int m_folderFd = -1;
    int m_workFd = -1;
    bool m_workFolderMade = false;
    QString m_note; // while the work folder may exist
};
