/*
 * Packs the report text into a zip with a single member by way of a temporary file in the target
 * folder. create() makes that file, writeZip() streams the text into it through libarchive, and
 * create() then sets the mode, syncs and renames it. A failure at any of these steps fills error
 * and removes the temporary file, so the final name keeps its earlier content.
 */
#include "report/ReportArchive.h"

#include "report/UserFolder.h"

#include <QDateTime>
#include <QIODevice>
#include <QRandomGenerator>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ArchiveFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

QString archiveError(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown archive error");
}

// Reads errno, so it has to be called before another call can change it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The text must stand at its start, because the bytes copied are compared with its full size. The
// descriptor stays open on return and remains the caller's to close.
bool writeZip(QIODevice* text, const QString& memberName, int fd, QString* error)
{
    std::unique_ptr<archive, ArchiveFree> out(archive_write_new());
    if (archive_write_set_format_zip(out.get()) != ARCHIVE_OK || archive_write_open_fd(out.get(), fd) != ARCHIVE_OK) {
        *error = archiveError(out.get());
        return false;
    }
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), memberName.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0600);
    archive_entry_set_size(entry.get(), text->size());
    archive_entry_set_mtime(entry.get(), QDateTime::currentSecsSinceEpoch(), 0);
    if (archive_write_header(out.get(), entry.get()) != ARCHIVE_OK) {
        *error = archiveError(out.get());
        return false;
    }
    qint64 copied = 0;
    for (;;) {
        const QByteArray chunk = text->read(1 << 16);
        if (chunk.isEmpty())
            break;
        // The header has already declared the size, so a text that grew meanwhile is cut to it by
        // the library, and the shorter count fails here, as a negative error code does.
        if (archive_write_data(out.get(), chunk.constData(), size_t(chunk.size())) != chunk.size()) {
            *error = archiveError(out.get());
            return false;
        }
        copied += chunk.size();
    }
    // read() returns nothing both at the end and on an error; only the count tells the two apart.
    if (copied != text->size()) {
        *error = QStringLiteral("cannot read the report: %1").arg(text->errorString());
        return false;
    }
    // Closing writes the zip's directory. The deleter would close too, but would lose the error.
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
        *error = archiveError(out.get());
        return false;
    }
    return true;
}

} // namespace

bool ReportArchive::create(QIODevice* text, const QString& memberName, const UserFolder& folder,
                           const QString& archiveName, QString* error)
{
    if (!text || !text->isReadable()) {
        *error = QStringLiteral("the report cannot be read");
        return false;
    }
    QString partial;
    int fd = -1;
    // Only a name already taken leads to another try, with a new random suffix such as
    // ".0000beef"; other errors end the loop.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        partial = QStringLiteral(".%1.%2").arg(archiveName).arg(QRandomGenerator::global()->generate(), 8, 16,
                                                                  QLatin1Char('0'));
        fd = folder.createFile(partial, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *error = QStringLiteral("cannot create a file in %1: %2").arg(folder.path(), systemError());
        return false;
    }
    bool made = writeZip(text, memberName, fd, error);
    // The mode is narrowed only now, and the data is synced before the rename makes it visible.
    if (made && (::fchmod(fd, 0400) != 0 || ::fsync(fd) != 0)) {
        *error = QStringLiteral("cannot finish %1: %2").arg(folder.filePath(partial), systemError());
        made = false;
    }
    ::close(fd);
    // The earlier archive is replaced in one step, once the new one is whole.
    if (made && !folder.renameEntry(partial, archiveName)) {
        *error = QStringLiteral("cannot rename the archive into %1: %2").arg(folder.filePath(archiveName), systemError());
        made = false;
    }
    if (!made)
        folder.removeEntry(partial);
    return made;
}
