#include "report/ReportArchive.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include <sys/stat.h>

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

bool writeZip(const QString& textPath, const QString& target, QString* error)
{
    QFile text(textPath);
    if (!text.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(textPath, text.errorString());
        return false;
    }
    std::unique_ptr<archive, ArchiveFree> out(archive_write_new());
    if (archive_write_set_format_zip(out.get()) != ARCHIVE_OK
        || archive_write_open_filename(out.get(), QFile::encodeName(target).constData()) != ARCHIVE_OK) {
        *error = archiveError(out.get());
        return false;
    }
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), QFileInfo(textPath).fileName().toUtf8().constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), text.size());
    archive_entry_set_mtime(entry.get(), QDateTime::currentSecsSinceEpoch(), 0);
    if (archive_write_header(out.get(), entry.get()) != ARCHIVE_OK) {
        *error = archiveError(out.get());
        return false;
    }
    for (;;) {
        const QByteArray chunk = text.read(1 << 16);
        if (chunk.isEmpty())
            break;
        if (archive_write_data(out.get(), chunk.constData(), size_t(chunk.size())) != chunk.size()) {
            *error = archiveError(out.get());
            return false;
        }
    }
    if (text.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot read %1: %2").arg(textPath, text.errorString());
        return false;
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
        *error = archiveError(out.get());
        return false;
    }
    return true;
}

} // namespace

bool ReportArchive::create(const QString& textPath, const QString& archivePath, QString* error)
{
    QTemporaryFile partial(archivePath + QStringLiteral(".XXXXXX"));
    if (!partial.open()) {
        *error = QStringLiteral("cannot create a file beside %1: %2").arg(archivePath, partial.errorString());
        return false;
    }
    partial.close();
    if (!writeZip(textPath, partial.fileName(), error))
        return false;
    if (::chmod(QFile::encodeName(partial.fileName()).constData(), 0444) != 0) {
        *error = QStringLiteral("cannot make %1 read-only").arg(partial.fileName());
        return false;
    }
    // The earlier archive is replaced in one step, once the new one is whole.
    if (::rename(QFile::encodeName(partial.fileName()).constData(), QFile::encodeName(archivePath).constData()) != 0) {
        *error = QStringLiteral("cannot rename the archive into %1").arg(archivePath);
        return false;
    }
    partial.setAutoRemove(false);
    return true;
}
