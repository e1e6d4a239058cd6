/*
 * Writes a report into one new file and lets it be read back through the same open handle. The
 * constructor clears the old entry and opens the file, the append methods add text, raw bytes or
 * whole files in order, and close() ends the writing without closing the handle. That separate
 * m_closed state is what lets readBack() work after close().
 */
#include "report/CatCommand.h"

#include "core/util/KRLog.h"
#include "report/UserFolder.h"

#include <cstring>
#include <unistd.h>

KR_DEFINE_LOGGER("CatCommand")

CatCommand::CatCommand(const UserFolder& folder, const QString& fileName) : m_filePath(folder.filePath(fileName))
{
    if (!folder.isOpen())
        return;
    if (folder.hasEntry(fileName)) {
        if (folder.removeEntry(fileName))
            KR_LOG_INFO(QStringLiteral("Deletion of old KavroReport.txt succeeded."));
        else
            KR_LOG_ERROR(QStringLiteral("Deletion of old KavroReport.txt failed!"));
    }
    // A new file only: never through a link or into a file left in place.
    const int fd = folder.createFile(fileName, 0600);
    // Opened for reading too, because readBack() uses this same handle. The stream takes over the
    // descriptor only when open succeeds; otherwise it is closed below.
    if (fd < 0 || !m_outputStream.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        KR_LOG_ERROR(QStringLiteral("Cannot open %1: %2").arg(m_filePath, QString::fromLocal8Bit(std::strerror(errno))));
        if (fd >= 0)
            ::close(fd);
    }
}

void CatCommand::appendSection(const QString& heading)
{
    appendString(QStringLiteral("------------------------ %1 -------------------\n\n").arg(heading));
}

void CatCommand::appendString(const QString& text)
{
    if (text.isNull())
        return;
    const QByteArray bytes = text.toUtf8();
    appendBuffer(bytes.constData(), bytes.size());
}

void CatCommand::appendFrom(QFile& file)
{
    constexpr qint64 kChunk = 65535;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), kChunk);
        // 0 is the end of the file and -1 a read error; both end the copy, keeping what was
        // already written.
        if (read <= 0)
            break;
        if (!isOpen() || m_outputStream.write(chunk.constData(), read) != read)
            break;
    }
}

bool CatCommand::appendFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    appendFrom(file);
    return true;
}

void CatCommand::appendOpenFile(int fd)
{
    QFile file;
    // A failed open leaves the descriptor with this method, which closes it so that the caller
    // need not in either case.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    appendFrom(file);
}

void CatCommand::appendBuffer(const char* bytes, qint64 length)
{
    if (isOpen() && length > 0)
        m_outputStream.write(bytes, length);
}

bool CatCommand::close()
{
    if (!isOpen())
        return false;
    // From here isOpen() is false and appends do nothing, while the stream stays open.
    m_closed = true;
    return m_outputStream.flush() && m_outputStream.error() == QFileDevice::NoError;
}

QIODevice* CatCommand::readBack()
{
    // Asks the stream and not isOpen(), which is false after close(). The returned device still
    // belongs to this object.
    if (!m_outputStream.isOpen() || !m_outputStream.seek(0))
        return nullptr;
    return &m_outputStream;
}
