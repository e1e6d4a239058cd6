/*
 * Reads an AppleDouble stream and puts its resource fork and Finder information on an existing
 * target file. A setter supplies the stream and its size first; decodeForTargetFile then takes one
 * of two routes. The seekable route goes back to the fork's offset and copies from the stream,
 * while the other reads all that follows the descriptor table into one memory block. Both read and
 * check the stream before they touch the target, and apply the Finder information last. A decode
 * closes the stream, so the next one needs a new call to a setter.
 */
#include "service/transfer/KRAppleDoubleDecoder.h"

#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"
#include "service/transfer/KRAppleDoubleHeader.h"
#include "service/transfer/KRAppleDoubleStreamIO.h"
#include "service/transfer/KRAppleDoubleUtils.h"
#include "service/transfer/KRCompleteFinderInfoEntry.h"
#include "service/transfer/KRResourceForkEntry.h"

#include <QBuffer>
#include <QFile>
#include <QFile>

#include <cerrno>
#include <new>
#include <sys/stat.h>

KR_DEFINE_LOGGER("KRAppleDoubleDecoder")

namespace {

// The catalogue fields that the Finder-information entry changes.
constexpr unsigned kFinderInfoField = 0x0800;
constexpr unsigned kFinderXInfoField = 0x1000;

}

KRAppleDoubleDecoder::KRAppleDoubleDecoder() = default;

KRAppleDoubleDecoder::~KRAppleDoubleDecoder()
{
    closeStream();
}

void KRAppleDoubleDecoder::setAppleDoubleHeaderDataFile(const QString& path)
{
    struct stat st {};
    // A failed stat is recorded as size 0. The size matters because checkEntriesFit measures the
    // entries against it.
    m_streamSize = ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : 0;
    auto file = std::make_unique<QFile>(path);
    file->open(QIODevice::ReadOnly);
    closeStream();
    m_inputStream = std::move(file);
    m_seekableStream = true;
}

// Takes the in-memory block route although a QBuffer could seek. The buffer holds its own
// QByteArray, so the caller's may go away before the decode.
void KRAppleDoubleDecoder::setAppleDoubleHeaderData(const QByteArray& bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    closeStream();
    m_inputStream = std::move(buffer);
    m_streamSize = bytes.size();
    m_seekableStream = false;
}

// Takes ownership of the stream and opens it if needed. streamSize must count from the start of
// the AppleDouble header, because the block route subtracts the descriptor table from it and
// raises when fewer bytes arrive.
void KRAppleDoubleDecoder::setAppleDoubleHeaderInputStream(std::unique_ptr<QIODevice> stream, qint64 streamSize)
{
    closeStream();
    m_inputStream = std::move(stream);
    if (m_inputStream && !m_inputStream->isOpen())
        m_inputStream->open(QIODevice::ReadOnly);
    m_streamSize = streamSize;
}

// Does nothing without a stream or with a closed one, so the setters, the decodes and the
// destructor can call it in any state. The device object itself is kept until it is replaced.
void KRAppleDoubleDecoder::closeStream()
{
    if (m_inputStream && m_inputStream->isOpen())
        m_inputStream->close();
}

void KRAppleDoubleDecoder::decodeForTargetFile(const QString& targetPath)
{
    try {
        if (m_seekableStream)
            handleSeekableStream(targetPath);
        else
            handleNonSeekableStream(targetPath);
    } catch (...) {
        closeStream();
        throw;
    }
    closeStream();
}

void KRAppleDoubleDecoder::checkedTarget(const QString& targetPath)
{
    // The item itself, as the writes that follow reach it: by this path, a link at its end
    // not followed. (Resolving the folders above first cost a read of every one of them
    // for each file restored, and the writes never used what it found.) Only its type
    // counts here: one lstat, not the catalog's status, side file and attribute list.
    const QString leaf = targetPath.mid(targetPath.lastIndexOf(QLatin1Char('/')) + 1);
    struct stat status {};
    // A path ending in a slash has an empty last part and is refused, as are "." and "..". Without
    // a slash lastIndexOf gives -1, so the part starts at 0 and is the whole path. A link whose
    // destination is missing passes, since lstat looks at the link itself.
    const bool found = !leaf.isEmpty() && leaf != QLatin1String(".") && leaf != QLatin1String("..")
        && ::lstat(QFile::encodeName(targetPath).constData(), &status) == 0;
    if (!found || S_ISDIR(status.st_mode))
        KRAppleDoubleStreamIO::raise(
            QStringLiteral("Cannot create the FSRef for file %1 or this file is directory").arg(targetPath));
}

void KRAppleDoubleDecoder::applyFinderInfo(const QString& targetPath, const KRAppleDoubleHeader& header)
{
    const KRCompleteFinderInfoEntry* finderInfo = nullptr;
    for (qsizetype i = 0; i < header.entriesCount(); ++i)
        if (header.entryAtIndex(i)->getEntryID() == kADFinderInfoEntryID)
            finderInfo = static_cast<const KRCompleteFinderInfoEntry*>(header.entryAtIndex(i));
    if (!finderInfo)
        return;
    // Both halves are set in one write; for a link the designed platform set them in two calls.
    const CompleteFinderInfo info = finderInfo->completeFinderInfo();
    const bool isSymLink = info.finfo.fdType == kSymLinkFileType;
    // Cleared first so that the log cannot show an error left by an earlier call, and copied right
    // after the failure, before building the message can change it. A failure is only logged: the
    // decode still counts as successful.
    errno = 0;
    if (!KRAppleDoubleUtils::setFinderInfo(&info, targetPath)) {
        const int error = errno;
        // The bitmap serves the message alone. The | binds tighter than the ?:, so a link shows
        // 0x1000, printed as 4096, and other files 0x0800 | 0x1000, printed as 6144.
        KR_LOG_ERROR(QStringLiteral("Unable to FSSetCatalogInfo for %1. Bitmap = %2. Err = %3")
                         .arg(targetPath)
                         .arg(isSymLink ? kFinderXInfoField : kFinderInfoField | kFinderXInfoField)
                         .arg(error));
    }
}

void KRAppleDoubleDecoder::handleSeekableStream(const QString& targetPath)
{
    if (targetPath.isEmpty())
        KRAppleDoubleStreamIO::raise(QStringLiteral("NULL target path"));
    QIODevice* stream = m_inputStream.get();
    auto header = KRAppleDoubleHeader::appleDoubleHeader();
    header->readHeaderFromStream(stream);
    header->readEntriesFromStream(stream);
    // The lengths and offsets come from the stream, so they are checked against its size before
    // any entry data is read by them.
    header->checkEntriesFit(m_streamSize);
    header->readEntriesDataFromStream(stream);
    checkedTarget(targetPath);

    for (qsizetype i = 0; i < header->entriesCount(); ++i) {
        const KRAppleDoubleEntry* entry = header->entryAtIndex(i);
        if (entry->getEntryID() != kADResourceForkEntryID)
            continue;
        // Entry offsets count from the start of the stream, and reading the entries' data has
        // moved the position, so the fork has to be sought again before it is copied.
        if (!stream->seek(entry->getOffset()))
            KRAppleDoubleStreamIO::raise(QStringLiteral("Unable to move to offset in stream"));
        KRAppleDoubleUtils::writeResourceFork(targetPath, entry->getLength(), stream);
    }
    applyFinderInfo(targetPath, *header);
}

// Reads header, table and data in one forward pass, without seeking. The entries are handed
// pointers into *block, so the caller keeps the block alive for as long as it uses the returned
// header.
std::unique_ptr<KRAppleDoubleHeader> KRAppleDoubleDecoder::readNonSeekable(QByteArray* block)
{
    QIODevice* stream = m_inputStream.get();
    auto header = KRAppleDoubleHeader::appleDoubleHeader();
    header->readHeaderFromStream(stream);
    header->readEntriesFromStream(stream);
    header->checkEntriesFit(m_streamSize);

    const qint64 tableEnd = header->descriptorTableEnd();
    // Keeps the block size from going negative; a stream that ends right at the table gives an
    // empty block. With a size of 1000 and a table end of 50, the block takes 950 bytes.
    if (m_streamSize < tableEnd)
        KRAppleDoubleStreamIO::raise(QStringLiteral("Unable to read AppleDouble data from the stream"));
    const qint64 blockSize = m_streamSize - tableEnd;
    try {
        *block = KRAppleDoubleStreamIO::readUpTo(stream, blockSize);
    } catch (const std::bad_alloc&) {
        KRAppleDoubleStreamIO::raise(
            QStringLiteral("Unable to alloc a buffer of %1 bytes to hold all AppleDouble data").arg(blockSize));
    }
    // A short read has to stop here, because the entries were checked against the announced size
    // and not against what arrived.
    if (block->size() < blockSize)
        KRAppleDoubleStreamIO::raise(QStringLiteral("Unable to read AppleDouble data from the stream"));
    // checkEntriesFit has placed every entry inside the block.
    for (qsizetype i = 0; i < header->entriesCount(); ++i) {
        KRAppleDoubleEntry* entry = header->entryAtIndex(i);
        // Offsets count from the start of the stream, but the block starts at the table's end:
        // with a table end of 50, an entry at offset 82 begins at byte 32 of the block.
        entry->readDataFromStreamBuffer(block->constData() + (qint64(entry->getOffset()) - tableEnd));
    }
    return header;
}

void KRAppleDoubleDecoder::handleNonSeekableStream(const QString& targetPath)
{
    if (targetPath.isEmpty())
        KRAppleDoubleStreamIO::raise(QStringLiteral("NULL target path"));
    // Declared before the header so that it is destroyed after it.
    QByteArray block;
    const auto header = readNonSeekable(&block);
    checkedTarget(targetPath);

    for (qsizetype i = 0; i < header->entriesCount(); ++i) {
        const KRAppleDoubleEntry* entry = header->entryAtIndex(i);
        // An empty fork is passed over, which leaves the fork of the target as it is.
        if (entry->getEntryID() != kADResourceForkEntryID || entry->getLength() == 0)
            continue;
        const auto* fork = static_cast<const KRResourceForkEntry*>(entry);
        if (!KRAppleDoubleUtils::setResourceFork(fork->getResourceForkData(), fork->getLength(), targetPath))
            KRAppleDoubleStreamIO::raise(QStringLiteral("Unable to write data to resource fork"));
    }
    // Reached only when no fork write has failed, so a failed one leaves the Finder information
    // unchanged.
    applyFinderInfo(targetPath, *header);
}

// Needs no target and writes to none. It uses the block route for every kind of source, a file
// too, since that route only reads forward.
void KRAppleDoubleDecoder::decodeAndLog()
{
    try {
        QByteArray block;
        readNonSeekable(&block)->log();
    } catch (...) {
        closeStream();
        throw;
    }
    closeStream();
}
