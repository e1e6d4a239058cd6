/*
 * Carries one entry's 12-byte descriptor between a stream and memory, where it is held in host
 * order and swapped only while passing through. The descriptor can stand alone, but work on the
 * data behind it is left to overriding subclasses. Those can call readFixedData, which finds its
 * place from the descriptor, so the descriptor has to be set or read first.
 */
#include "service/transfer/KRAppleDoubleEntry.h"

#include "service/transfer/KRAppleDoubleConversions.h"
#include "service/transfer/KRAppleDoubleStreamIO.h"
#include "service/transfer/KRAppleDoubleUtils.h"

#include <QIODevice>

#include <cstdio>

KRAppleDoubleEntry::KRAppleDoubleEntry() = default;

KRAppleDoubleEntry::KRAppleDoubleEntry(quint32 entryID)
{
    m_entryDescriptor.entryID = entryID;
}

KRAppleDoubleEntry::~KRAppleDoubleEntry() = default;

std::unique_ptr<KRAppleDoubleEntry> KRAppleDoubleEntry::appleDoubleEntry()
{
    return std::make_unique<KRAppleDoubleEntry>();
}

void KRAppleDoubleEntry::setEntryDescriptor(const ADEntryDescriptor* descriptor)
{
    if (descriptor)
        m_entryDescriptor = *descriptor;
}

void KRAppleDoubleEntry::writeHeaderToStream(QIODevice* stream) const
{
    KRAppleDoubleStreamIO::writeData(
        stream, KRAppleDoubleRecords::rawBytes(KRAppleDoubleConversions::swapADEntryDescriptorFromHostToBig(m_entryDescriptor)));
}

// The assignment comes last, so a raise leaves the previous descriptor in place. The size check
// also guards rawEntryDescriptor, which copies 12 bytes without knowing how many there are.
void KRAppleDoubleEntry::readHeaderFromStream(QIODevice* stream)
{
    KRAppleDoubleStreamIO::checkReadable(stream);
    const QByteArray bytes = KRAppleDoubleStreamIO::readUpTo(stream, adedsize);
    if (bytes.size() < adedsize)
        KRAppleDoubleStreamIO::raise(QStringLiteral("Unable to read AppleDouble Entry"));
    m_entryDescriptor = KRAppleDoubleConversions::swapADEntryDescriptorFromBigToHost(
        KRAppleDoubleRecords::rawEntryDescriptor(bytes.constData()));
}

// The data operations raise instead of being pure virtual, so that the base can be created to hold
// a bare descriptor. A subclass lacking an override therefore compiles and fails only when called.
void KRAppleDoubleEntry::setData(const void*)
{
    KRAppleDoubleStreamIO::raise(QStringLiteral("Implemented only by subclasses"));
}

void KRAppleDoubleEntry::setDataNoCopy(const void*)
{
    KRAppleDoubleStreamIO::raise(QStringLiteral("Implemented only by subclasses"));
}

void KRAppleDoubleEntry::writeDataToStream(QIODevice*)
{
    KRAppleDoubleStreamIO::raise(QStringLiteral("Implemented only by subclasses"));
}

void KRAppleDoubleEntry::readDataFromStream(QIODevice*)
{
    KRAppleDoubleStreamIO::raise(QStringLiteral("Implemented only by subclasses"));
}

void KRAppleDoubleEntry::readDataFromStreamBuffer(const char*)
{
    KRAppleDoubleStreamIO::raise(QStringLiteral("Implemented only by subclasses"));
}

QString KRAppleDoubleEntry::description() const
{
    return QStringLiteral("entryID = %1 (%2)\noffset = %3\nlength = %4\n")
        .arg(m_entryDescriptor.entryID)
        .arg(KRAppleDoubleUtils::stringForEntryID(m_entryDescriptor.entryID))
        .arg(m_entryDescriptor.offset)
        .arg(m_entryDescriptor.length);
}

// Goes through the virtual description(), so a subclass that overrides it prints its own text
// here.
void KRAppleDoubleEntry::log() const
{
    std::fputs(description().toUtf8().constData(), stdout);
}

QByteArray KRAppleDoubleEntry::readFixedData(QIODevice* stream, int size) const
{
    // A sequential stream is refused before seek is tried, because the data can lie anywhere, not
    // just ahead of the current position.
    if (!stream || stream->isSequential() || !stream->seek(m_entryDescriptor.offset))
        KRAppleDoubleStreamIO::raise(QStringLiteral("Unable to move to offset in stream"));
    const QByteArray bytes = KRAppleDoubleStreamIO::readUpTo(stream, size);
    // The size wanted comes from the caller, not from the descriptor's length, so a stream that
    // ends early is caught here.
    if (bytes.size() < size)
        KRAppleDoubleStreamIO::raise(QStringLiteral("Unable to read AppleDouble Entry"));
    return bytes;
}
