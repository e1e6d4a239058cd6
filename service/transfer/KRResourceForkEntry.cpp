/*
 * Carries a resource fork between memory, a file and a stream. When writing, a set file path wins
 * and the fork is read from that file; otherwise the bytes at m_data go out. The pointer has no
 * length of its own, so the entry descriptor's length must be set before setData copies and must
 * keep matching the memory afterwards.
 */
#include "service/transfer/KRResourceForkEntry.h"

#include "service/transfer/KRAppleDoubleStreamIO.h"
#include "service/transfer/KRAppleDoubleUtils.h"

KRResourceForkEntry::KRResourceForkEntry() : KRAppleDoubleEntry(kADResourceForkEntryID) {}

std::unique_ptr<KRResourceForkEntry> KRResourceForkEntry::resourceForkEntry()
{
    return std::make_unique<KRResourceForkEntry>();
}

QByteArray KRResourceForkEntry::resourceForkBytes() const
{
    // The result shares m_data's memory and is valid only as long as that memory is.
    return m_data ? QByteArray::fromRawData(m_data, qsizetype(m_entryDescriptor.length)) : QByteArray();
}

void KRResourceForkEntry::setData(const void* data)
{
    m_ownedData = data ? QByteArray(static_cast<const char*>(data), qsizetype(m_entryDescriptor.length)) : QByteArray();
    m_data = data ? m_ownedData.constData() : nullptr;
    m_dataCopy = true;
}

void KRResourceForkEntry::setDataNoCopy(const void* data)
{
    m_ownedData.clear();
    m_data = static_cast<const char*>(data);
    m_dataCopy = false;
}

void KRResourceForkEntry::writeDataToStream(QIODevice* stream)
{
    KRAppleDoubleStreamIO::checkWritable(stream);
    if (!m_filePath.isEmpty()) {
        KRAppleDoubleUtils::readResourceFork(m_filePath, m_entryDescriptor.length, stream);
        return;
    }
    // A null pointer is accepted only for a fork of length 0, which writes no bytes.
    if (m_entryDescriptor.length > 0 && !m_data)
        KRAppleDoubleStreamIO::raise(QStringLiteral("NULL param"));
    KRAppleDoubleStreamIO::writeData(stream, resourceForkBytes());
}

void KRResourceForkEntry::readDataFromStream(QIODevice*)
{
    // The decoder copies the fork straight from the stream into the file.
}

void KRResourceForkEntry::readDataFromStreamBuffer(const char* buffer)
{
    if (!buffer)
        KRAppleDoubleStreamIO::raise(QStringLiteral("NULL buffer"));
    setDataNoCopy(buffer);
}

QString KRResourceForkEntry::description() const
{
    return KRAppleDoubleEntry::description() + QStringLiteral("\tBinary data. Not showing the resource fork.");
}
