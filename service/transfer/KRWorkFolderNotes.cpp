/*
 * Keeps a small file for each work folder, whose content is the path of the folder it stands in,
 * and removes at start what such files still name. add() writes one and answers its path, which
 * remove() takes back later. removeLeftovers() reads the notes that were never taken back, opens
 * each named folder and passes the descriptor to removeOwnWorkFolder(), which deletes only a
 * folder owned by the process's effective user.
 */
#include "service/transfer/KRWorkFolderNotes.h"

#include "core/util/KRConstants.h"
#include "core/util/KRLog.h"
#include "platform/FolderTree.h"
#include "platform/Paths.h"
#include "service/transfer/KRSubscriptionPath.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

KR_DEFINE_LOGGER("KRWorkFolderNotes")

namespace {

const QByteArray kNotePrefix = "work-folder.";

QString notesFolder()
{
    return Paths::location(Paths::DaemonTemporaryFolder);
}

} // namespace

QString KRWorkFolderNotes::add(const QString& folderPath)
{
    const QString folder = notesFolder();
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return QString();
    // mkstemp writes its chosen letters over the X's in place, so name then holds the path of the
    // note.
    QByteArray name = QFile::encodeName(folder) + '/' + kNotePrefix + "XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return QString();
    const QByteArray content = QFile::encodeName(folderPath);
    // A short write counts as a failure: half a path could name another folder.
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    if (!written) {
        ::unlink(name.constData());
        return QString();
    }
    return QFile::decodeName(name);
}

void KRWorkFolderNotes::remove(const QString& note)
{
    if (!note.isEmpty())
        ::unlink(QFile::encodeName(note).constData());
}

void KRWorkFolderNotes::removeLeftovers()
{
    const QByteArray folder = QFile::encodeName(notesFolder());
    const int notesFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (notesFd < 0)
        return;
    const QByteArray workName = QFile::encodeName(kKavroUnzipFolder);
    for (const QByteArray& name : FolderTree::names(notesFd)) {
        if (!name.startsWith(kNotePrefix))
            continue;
        // An unreadable or empty note gives an empty path: no folder is opened, yet the note is
        // deleted.
        QFile note(QFile::decodeName(folder + '/' + name));
        const QString folderPath = note.open(QIODevice::ReadOnly) ? QFile::decodeName(note.readAll()) : QString();
        note.close();
        const int parentFd = folderPath.isEmpty()
                                 ? -1
                                 : KRSubscriptionPath::openFolderAsUser(folderPath, QStringLiteral("/"), 0, 0,
                                                                        KRSubscriptionPath::Missing::Refuse);
        if (parentFd >= 0) {
            // removeOwnWorkFolder() also answers true when nothing is there, so this check keeps
            // the log to real removals.
            if (::faccessat(parentFd, workName.constData(), F_OK, AT_SYMLINK_NOFOLLOW) == 0
                && removeOwnWorkFolder(parentFd))
                KR_LOG_INFO(QStringLiteral("Removed the work folder left in %1").arg(folderPath));
            ::close(parentFd);
        }
        ::unlinkat(notesFd, name.constData(), 0);
    }
    ::close(notesFd);
}

bool KRWorkFolderNotes::removeOwnWorkFolder(int folderFd)
{
    const QByteArray name = QFile::encodeName(kKavroUnzipFolder);
    const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link or a plain file under the name fails with another errno and so answers false.
    if (fd < 0)
        return errno == ENOENT;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        // Set after close(), which could change errno.
        errno = EPERM;
        return false;
    }
    // Emptied through the folder opened and checked, so that a folder swapped in under
    // its name meanwhile loses nothing.
    for (const QByteArray& child : FolderTree::names(fd))
        FolderTree::remove(fd, child);
    ::close(fd);
    return ::unlinkat(folderFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}
