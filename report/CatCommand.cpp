#include "report/CatCommand.h"

#include "core/util/KRLog.h"

#include <QFileInfo>

KR_DEFINE_LOGGER("CatCommand")

CatCommand::CatCommand(const QString& filePath) : m_filePath(filePath), m_outputStream(filePath)
{
    if (QFile::exists(filePath) || QFileInfo(filePath).isSymLink()) {
        if (QFile::remove(filePath))
            KR_LOG_INFO(QStringLiteral("Deletion of old KavroReport.txt succeeded."));
        else
            KR_LOG_ERROR(QStringLiteral("Deletion of old KavroReport.txt failed!"));
    }
    // A new file only: never through a link or into a file left in place.
    if (!m_outputStream.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        KR_LOG_ERROR(QStringLiteral("Cannot open %1: %2").arg(filePath, m_outputStream.errorString()));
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

bool CatCommand::appendFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kChunk = 65535;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), kChunk);
        if (read <= 0)
            break;
        if (!isOpen() || m_outputStream.write(chunk.constData(), read) != read)
            break;
    }
    return true;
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
    const bool flushed = m_outputStream.flush() && m_outputStream.error() == QFileDevice::NoError;
    m_outputStream.close();
    return flushed;
}
