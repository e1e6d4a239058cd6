/*
 * Keeps a restore order in a file and works through it entry by entry, so that a restarted service
 * can go on where it stopped. A Writer appends coded entries to a temporary file; commit adds the
 * header, syncs and renames. A reader then repeats next, claim and finish: finish moves the stored
 * resume position, and a claim without its finish shows up after reopening. askAgain moves such an
 * entry into a mark file, and answerEnded removes the mark, then the order once nothing is left.
 * m_lock guards the reader's positions and its read buffer.
 */
#include "service/transfer/KRRestoreOrder.h"

#include "core/util/KRLog.h"
#include "platform/Codable.h"
#include "platform/DescriptorWrites.h"
#include "platform/FolderTree.h"
#include "platform/Paths.h"
#include "platform/SequentialCoder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

KR_DEFINE_LOGGER("KRRestoreOrder")

namespace {

constexpr char kMagic[4] = {'K', 'R', 'R', 'O'};
constexpr quint32 kVersion = 1;
// The last field starts at 48 and takes 8 bytes, so bytes 56 to 63 stay zero.
constexpr quint64 kHeaderSize = 64;
// Header fields, each a little-endian 64-bit number.
constexpr quint64 kCountField = 8;
// This field and the next must stay adjacent, because finish writes both with one 16-byte call.
// The info offset and length are paired in the same way for setInfo.
constexpr quint64 kDoneField = 16;
constexpr quint64 kDoneOffsetField = 24;
constexpr quint64 kClaimField = 32;
constexpr quint64 kInfoOffsetField = 40;
constexpr quint64 kInfoLengthField = 48;
constexpr qsizetype kBufferSize = 256 * 1024;
const QString kOrderSuffix = QStringLiteral(".order");
const QByteArray kPartSuffix = ".part";
const QString kMarkSuffix = QStringLiteral(".again");

void put64(char* at, quint64 value)
{
    qToLittleEndian(value, at);
}

quint64 get64(const char* at)
{
    return qFromLittleEndian<quint64>(at);
}

// Reads errno, so it must be called before anything else can change it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A rename lasts through a power loss only once the folder holding the name is synced. A failure
// is ignored, since the file already has its name by then.
void syncFolderOf(const QString& path)
{
    const int folderFd =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

// The whole file, written beside it, synced, then named: a crash leaves the old one or
// the new one.
bool replaceWhole(const QString& path, const QByteArray& data)
{
    const QByteArray local = QFile::encodeName(path);
    const QByteArray temporary = local + kPartSuffix;
    // A temporary file left by an earlier attempt is truncated and used again. A symbolic link
    // under that name makes the open fail instead of being followed.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = writeWhole(fd, data.constData(), size_t(data.size())) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), local.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    syncFolderOf(path);
    return true;
}

std::optional<QVariantMap> readMark(const QString& path)
{
    QFile file(path);
    // A mark wraps an entry together with its path, index and count, so the bound is twice that of
    // an entry, 32 MiB.
    if (!file.open(QIODevice::ReadOnly) || file.size() > qint64(KRRestoreOrder::kMaxEntryBytes) * 2)
        return std::nullopt;
    try {
        // An archive that is readable but not a map gives an empty map, not none; askedAgain then
        // drops it because its order path does not match.
        return SequentialArchive::unarchiveObjectWithData(file.readAll()).toMap();
    } catch (const ArchiveError&) {
        return std::nullopt;
    }
}

}

// ---------------------------------------------------------------- writing

std::unique_ptr<KRRestoreOrder::Writer> KRRestoreOrder::Writer::create(const QString& folder, quint64 byteLimit,
                                                                       QString* reason)
{
    std::unique_ptr<Writer> writer(new Writer);
    writer->m_folder = folder;
    writer->m_byteLimit = byteLimit;
    writer->m_temporaryPath = QFile::encodeName(folder) + "/XXXXXX" + kPartSuffix;
    // The six X characters before the suffix are replaced in place, so m_temporaryPath holds the
    // real name afterwards and commit can take its unique part from there.
    writer->m_fd = ::mkostemps(writer->m_temporaryPath.data(), int(kPartSuffix.size()), O_CLOEXEC);
    if (writer->m_fd < 0) {
        if (reason)
            *reason = QStringLiteral("Cannot make a file in %1: %2").arg(folder, systemError());
        writer->m_temporaryPath.clear();
        return nullptr;
    }
    // Room for the header, written at the commit.
    writer->m_buffer = QByteArray(qsizetype(kHeaderSize), '\0');
    return writer;
}

KRRestoreOrder::Writer::~Writer()
{
    discard();
}

// Both members are reset, so a second call does nothing. A successful commit or finishUnnamed has
// cleared them too, which is why the destructor leaves a finished file in place.
void KRRestoreOrder::Writer::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporaryPath.isEmpty())
        ::unlink(m_temporaryPath.constData());
    m_temporaryPath.clear();
}

bool KRRestoreOrder::Writer::append(const QVariant& entry)
{
    if (m_fd < 0)
        return false;
    SequentialEncoder encoder;
    try {
        encoder.encodeObject(entry);
    } catch (const ArchiveError& e) {
        m_reason = QStringLiteral("An order cannot be kept: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    const QByteArray& coded = encoder.data();
    if (quint64(coded.size()) > kMaxEntryBytes) {
        m_reason = QStringLiteral("An order takes %1 bytes, more than %2").arg(coded.size()).arg(kMaxEntryBytes);
        return false;
    }
    // bytes() includes the 64 header bytes, and 4 more go to the length prefix. With a limit of
    // 100, a first entry of 32 coded bytes just fits (64 + 4 + 32) and one of 33 is refused. The
    // test comes before anything is added, so a refused entry leaves the order as it was.
    if (bytes() + 4 + quint64(coded.size()) > m_byteLimit) {
        m_reason = QStringLiteral("The restore order is larger than the %1 bytes it may take on disk (%2 entries kept)")
                       .arg(m_byteLimit)
                       .arg(m_count);
        return false;
    }
    char length[4];
    qToLittleEndian(quint32(coded.size()), length);
    m_buffer.append(length, 4);
    m_buffer.append(coded);
    ++m_count;
    // Below 256 KiB the entry stays in memory, so true does not mean that it is on disk; a write
    // error may only show at a later append or at the commit.
    return m_buffer.size() < kBufferSize || flush();
}

bool KRRestoreOrder::Writer::flush()
{
    if (m_buffer.isEmpty())
        return true;
    if (!writeWhole(m_fd, m_buffer.constData(), size_t(m_buffer.size()))) {
        m_reason = QStringLiteral("Cannot write the restore order: %1").arg(systemError());
        return false;
    }
    // The bytes move from the buffer's size to m_written, so bytes() gives the same sum before and
    // after a flush.
    m_written += quint64(m_buffer.size());
    m_buffer.clear();
    return true;
}

// Flushes the remaining entries, then writes over the reserved bytes at offset 0. Until then the
// magic is zero and open refuses the file. The finished count and the info fields stay zero, and
// the first unfinished entry is set to begin right after the header.
bool KRRestoreOrder::Writer::writeHeader()
{
    char header[kHeaderSize] = {};
    std::memcpy(header, kMagic, 4);
    qToLittleEndian(kVersion, header + 4);
    put64(header + kCountField, m_count);
    put64(header + kDoneOffsetField, kHeaderSize);
    // A zero here would be a claim on entry 0, so having no claim needs a value of its own.
    put64(header + kClaimField, kNoClaim);
    if (flush() && pwriteWhole(m_fd, header, kHeaderSize, 0))
        return true;
    m_reason = QStringLiteral("Cannot write the restore order: %1").arg(systemError());
    return false;
}

QString KRRestoreOrder::Writer::finishUnnamed()
{
    if (m_fd < 0 || !writeHeader()) {
        discard();
        return QString();
    }
    ::close(m_fd);
    m_fd = -1;
    // Taking the path out of the member keeps the destructor from deleting the file that is handed
    // to the caller.
    return QFile::decodeName(std::exchange(m_temporaryPath, QByteArray()));
}

QString KRRestoreOrder::Writer::commit()
{
    if (m_fd < 0)
        return QString();
    bool written = writeHeader();
    // Synced before it takes its name, so that a name always stands for a whole order.
    if (written && ::fsync(m_fd) != 0) {
        m_reason = QStringLiteral("Cannot sync the restore order: %1").arg(systemError());
        written = false;
    }
    if (!written) {
        discard();
        return QString();
    }
    ::close(m_fd);
    m_fd = -1;
    // Named by the time it was made, so that orders sort oldest first.
    const QByteArray unique = m_temporaryPath.mid(m_temporaryPath.size() - kPartSuffix.size() - 6, 6);
    // The leading zeros make text order match time order: 999 becomes 0000000000000999 and sorts
    // before 0000000000001000. The six characters tell apart orders made within the same
    // millisecond.
    const QString path = m_folder
        + QStringLiteral("/%1-%2").arg(QDateTime::currentMSecsSinceEpoch(), 16, 10, QLatin1Char('0'))
              .arg(QString::fromLatin1(unique))
        + kOrderSuffix;
    if (::rename(m_temporaryPath.constData(), QFile::encodeName(path).constData()) != 0) {
        m_reason = QStringLiteral("Cannot name the restore order: %1").arg(systemError());
        discard();
        return QString();
    }
    m_temporaryPath.clear();
    // The name itself is synced with the folder.
    const int folderFd = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return path;
}

// ---------------------------------------------------------------- reading

QString KRRestoreOrder::folder()
{
    // The path is returned even when the folder cannot be made or is not a folder; the caller
    // learns of it only when its own use of the path fails.
    const QString path = Paths::location(Paths::RestoreOrdersFolder);
    const QByteArray local = QFile::encodeName(path);
    if (!QDir().mkpath(path)) {
        KR_LOG_ERROR(QStringLiteral("Cannot make the folder %1").arg(path));
        return path;
    }
    struct stat status {};
    // lstat does not follow a symbolic link, so a link to a folder is rejected here as well.
    if (::lstat(local.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        KR_LOG_ERROR(QStringLiteral("%1 is not a folder").arg(path));
        return path;
    }
    // mkpath leaves the mode to the umask, and a folder that was there before may have any mode.
    if ((status.st_mode & 07777) != 0700)
        ::chmod(local.constData(), 0700);
    return path;
}

// Lists and cleans up in one pass. Names ending in the part suffix are deleted outright, so a
// Writer still at work in this folder would lose its file to a listing.
QStringList KRRestoreOrder::ordersIn(const QString& folder)
{
    QStringList orders;
    const QByteArray local = QFile::encodeName(folder);
    const int folderFd = ::open(local.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return orders;
    QList<QByteArray> marks;
    for (const QByteArray& name : FolderTree::names(folderFd)) {
        if (name.endsWith(kPartSuffix))
            ::unlinkat(folderFd, name.constData(), 0);
        else if (name.endsWith(QFile::encodeName(kOrderSuffix)))
            orders.append(folder + QLatin1Char('/') + QFile::decodeName(name));
        else if (name.endsWith(QFile::encodeName(kMarkSuffix)))
            marks.append(name);
    }
    // A mark whose order is gone is left over.
    for (const QByteArray& mark : std::as_const(marks)) {
        // Cutting at the last dash gives back the order's name:
        // 0000000000001000-Ab12Cd-00000000000000000007.again leads to
        // 0000000000001000-Ab12Cd.order. Without a dash the position is -1, and the maximum turns
        // that into an empty name part.
        const QByteArray order = mark.left(std::max<qsizetype>(0, mark.lastIndexOf('-'))) + QFile::encodeName(kOrderSuffix);
        struct stat status {};
        if (::fstatat(folderFd, order.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            ::unlinkat(folderFd, mark.constData(), 0);
    }
    ::close(folderFd);
    orders.sort();
    return orders;
}

// Any failure gives 0, and with that limit append refuses even the first entry.
quint64 KRRestoreOrder::byteLimitIn(const QString& folder)
{
    const QByteArray local = QFile::encodeName(folder);
    struct statvfs volume {};
    if (::statvfs(local.constData(), &volume) != 0)
        return 0;
    const int folderFd = ::open(local.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return 0;
    // What the kept orders (and their marks, and a write under way) take on the volume.
    quint64 kept = 0;
    for (const QByteArray& name : FolderTree::names(folderFd)) {
        struct stat status {};
        if (::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            kept += std::max(quint64(status.st_size), quint64(status.st_blocks) * 512);
    }
    ::close(folderFd);
    // What is kept is added back to the free space, so that kept orders do not shrink their own
    // allowance. With 30 GiB free and 2 GiB kept, a quarter of 32 is 8, capped at 4, which leaves
    // 2 GiB. With 6 GiB free and 2 GiB kept, the quarter is 2 and nothing is left.
    const quint64 allowed = std::min(kMaxKeptBytes, (quint64(volume.f_bavail) * quint64(volume.f_frsize) + kept) / 4);
    return allowed > kept ? allowed - kept : 0;
}

std::shared_ptr<KRRestoreOrder> KRRestoreOrder::open(const QString& path, QString* reason)
{
    const auto refuse = [&](const QString& why) {
        if (reason)
            *reason = QStringLiteral("The restore order %1 cannot be read: %2").arg(path, why);
        return nullptr;
    };
    // The object owns the descriptor from the start, so a refusal further down closes it through
    // the destructor.
    std::shared_ptr<KRRestoreOrder> order(new KRRestoreOrder);
    order->m_path = path;
    // Opened for writing too, because progress, claims and info are noted in this same file.
    order->m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (order->m_fd < 0)
        return refuse(systemError());
    struct stat status {};
    if (::fstat(order->m_fd, &status) != 0 || !S_ISREG(status.st_mode))
        return refuse(QStringLiteral("not a file"));
    // Must be set before the first readAt, which checks its range against it.
    order->m_fileSize = quint64(status.st_size);
    char header[kHeaderSize];
    if (order->m_fileSize < kHeaderSize || !order->readAt(0, header, kHeaderSize))
        return refuse(QStringLiteral("too short"));
    if (std::memcmp(header, kMagic, 4) != 0 || qFromLittleEndian<quint32>(header + 4) != kVersion)
        return refuse(QStringLiteral("not an order of this version"));
    // These values come from disk and are checked before use. A file of 72 bytes can hold at most
    // (72 - 64) / 4 = 2 entries. The info range is compared by subtraction, so that a huge offset
    // plus length cannot wrap around. The claim is not checked here; unfinishedClaim tests its
    // range.
    order->m_count = get64(header + kCountField);
    order->m_done = get64(header + kDoneField);
    order->m_doneOffset = get64(header + kDoneOffsetField);
    order->m_claim = get64(header + kClaimField);
    order->m_infoOffset = get64(header + kInfoOffsetField);
    order->m_infoLength = get64(header + kInfoLengthField);
    // Each entry takes at least its length's 4 bytes.
    if (order->m_count > (order->m_fileSize - kHeaderSize) / 4 || order->m_done > order->m_count
        || order->m_doneOffset < kHeaderSize || order->m_doneOffset > order->m_fileSize
        || (order->m_infoOffset != 0
            && (order->m_infoOffset < kHeaderSize || order->m_infoLength > order->m_fileSize
                || order->m_infoOffset > order->m_fileSize - order->m_infoLength)))
        return refuse(QStringLiteral("its header is damaged"));
    // Reading starts at the first unfinished entry, so an entry that was cut short is the first
    // one next gives.
    order->m_readIndex = order->m_done;
    order->m_readOffset = order->m_doneOffset;
    return order;
}

KRRestoreOrder::~KRRestoreOrder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Succeeds only when the whole range can be read. Though const, it changes the shared buffer, so
// callers hold m_lock; open can do without it because nobody else has the object yet.
bool KRRestoreOrder::readAt(quint64 offset, char* into, quint64 length) const
{
    if (offset > m_fileSize || length > m_fileSize - offset)
        return false;
    // Sequential entries come from the buffer; anything else is read directly.
    if (length > quint64(kBufferSize)) {
        while (length > 0) {
            const ssize_t got = ::pread(m_fd, into, length, off_t(offset));
            if (got < 0 && errno == EINTR)
                continue;
            // A read of 0 bytes means the file is now shorter than m_fileSize says; failing here
            // keeps the loop from running forever.
            if (got <= 0)
                return false;
            into += got;
            length -= quint64(got);
            offset += quint64(got);
        }
        return true;
    }
    // With 500 bytes buffered from offset 1000, a request for 4 bytes at 1498 would end at 1502,
    // past 1500, so the buffer is filled again starting at 1498.
    if (offset < m_bufferOffset || offset + length > m_bufferOffset + quint64(m_buffer.size())) {
        m_buffer.resize(kBufferSize);
        ssize_t got = 0;
        do
            got = ::pread(m_fd, m_buffer.data(), size_t(kBufferSize), off_t(offset));
        while (got < 0 && errno == EINTR);
        // A failed read empties the buffer, so that old bytes are not taken for those at the new
        // offset.
        if (got < 0)
            got = 0;
        m_buffer.resize(qsizetype(got));
        m_bufferOffset = offset;
        if (quint64(got) < length)
            return false;
    }
    std::memcpy(into, m_buffer.constData() + (offset - m_bufferOffset), length);
    return true;
}

// A failure is only logged: the transfer goes on, but a restart would then go by the older value
// in the file.
void KRRestoreOrder::writeHeaderField(quint64 offset, quint64 value)
{
    char bytes[8];
    put64(bytes, value);
    if (!pwriteWhole(m_fd, bytes, 8, off_t(offset)))
        KR_LOG_ERROR(QStringLiteral("Cannot note the progress of the restore order %1: %2").arg(m_path, systemError()));
}

quint64 KRRestoreOrder::doneCount() const
{
    std::lock_guard locker(m_lock);
    return m_done;
}

std::optional<quint64> KRRestoreOrder::unfinishedClaim() const
{
    std::lock_guard locker(m_lock);
    // finish does not clear the claim; it only moves m_done past it. With claim 4 and 4 entries
    // finished, entry 4 was cut short; after finish(4) the count is 5 and the same claim no longer
    // counts.
    if (m_claim == kNoClaim || m_claim < m_done || m_claim >= m_count)
        return std::nullopt;
    return m_claim;
}

QVariantMap KRRestoreOrder::info() const
{
    std::lock_guard locker(m_lock);
    // Offset 0 lies in the header and so stands for no info. The length is bounded before memory
    // is taken for it.
    if (m_infoOffset == 0 || m_infoLength == 0 || m_infoLength > kMaxEntryBytes)
        return {};
    QByteArray coded(qsizetype(m_infoLength), Qt::Uninitialized);
    if (!readAt(m_infoOffset, coded.data(), m_infoLength))
        return {};
    try {
        return SequentialArchive::unarchiveObjectWithData(coded).toMap();
    } catch (const ArchiveError&) {
        return {};
    }
}

bool KRRestoreOrder::setInfo(const QVariantMap& info)
{
    std::lock_guard locker(m_lock);
    QByteArray coded;
    try {
        coded = SequentialArchive::archivedDataWithRootObject(info);
    } catch (const ArchiveError&) {
        return false;
    }
    // After everything else; the header names it only once it is written.
    const quint64 offset = m_fileSize;
    if (!pwriteWhole(m_fd, coded.constData(), size_t(coded.size()), off_t(offset)))
        return false;
    // The file size must grow here or readAt would refuse the new range. A second call appends
    // after the first, whose bytes stay in the file without anything pointing to them.
    m_fileSize += quint64(coded.size());
    m_infoOffset = offset;
    m_infoLength = quint64(coded.size());
    char fields[16];
    put64(fields, m_infoOffset);
    put64(fields + 8, m_infoLength);
    return pwriteWhole(m_fd, fields, 16, off_t(kInfoOffsetField));
}

bool KRRestoreOrder::next(QVariant* entry, quint64* index)
{
    std::lock_guard locker(m_lock);
    if (m_readIndex >= m_count)
        return false;
    char lengthBytes[4];
    const auto damaged = [&] {
        KR_LOG_ERROR(QStringLiteral("The restore order %1 is damaged at its entry %2: the rest of it is dropped.")
                         .arg(m_path)
                         .arg(m_readIndex));
        // Ends the reading for this object only: m_done is not moved, so the order is not recorded
        // as through.
        m_readIndex = m_count;
        return false;
    };
    if (!readAt(m_readOffset, lengthBytes, 4))
        return damaged();
    const quint32 length = qFromLittleEndian<quint32>(lengthBytes);
    // append keeps to the same limit, so a larger length can only come from damage; it is caught
    // before the memory is taken.
    if (length > kMaxEntryBytes)
        return damaged();
    QByteArray coded(qsizetype(length), Qt::Uninitialized);
    if (!readAt(m_readOffset + 4, coded.data(), length))
        return damaged();
    try {
        SequentialDecoder decoder(coded);
        *entry = decoder.decodeObject();
    } catch (const ArchiveError&) {
        return damaged();
    }
    *index = m_readIndex;
    // Positions move only after the entry was decoded. An entry at offset 64 with 32 coded bytes
    // ends at 64 + 4 + 32 = 100, which is both where the next one starts and what finish will
    // store.
    m_givenIndex = m_readIndex;
    m_readOffset += 4 + length;
    m_givenEnd = m_readOffset;
    ++m_readIndex;
    return true;
}

// Must be called before the transfer starts; otherwise a stop during it would leave no trace in
// the file.
void KRRestoreOrder::claim(quint64 index)
{
    std::lock_guard locker(m_lock);
    m_claim = index;
    writeHeaderField(kClaimField, index);
}

void KRRestoreOrder::finish(quint64 index)
{
    std::lock_guard locker(m_lock);
    // Only the end of the entry given last is known, so no other index can be finished. A repeated
    // call for the same entry is ignored because m_done is already past it.
    if (index != m_givenIndex || index < m_done)
        return;
    m_done = index + 1;
    m_doneOffset = m_givenEnd;
    // One write for both, so that they never disagree.
    char fields[16];
    put64(fields, m_done);
    put64(fields + 8, m_doneOffset);
    if (!pwriteWhole(m_fd, fields, 16, off_t(kDoneField)))
        KR_LOG_ERROR(QStringLiteral("Cannot note the progress of the restore order %1: %2").arg(m_path, systemError()));
}

void KRRestoreOrder::remove()
{
    std::lock_guard locker(m_lock);
    if (!m_path.isEmpty()) {
        // The order first: a mark without its order is removed at the next listing.
        ::unlink(QFile::encodeName(m_path).constData());
        for (const QString& mark : marksOf(m_path))
            ::unlink(QFile::encodeName(mark).constData());
    }
    // The descriptor stays open until the object goes, so next has to be told that nothing is
    // left.
    m_readIndex = m_count;
}

bool KRRestoreOrder::completeUnlessAwaiting()
{
    // The marks are looked up before the lock is taken, and remove is called without it, because
    // remove locks m_lock itself and a std::mutex cannot be locked twice by one thread.
    if (!marksOf(m_path).isEmpty()) {
        std::lock_guard locker(m_lock);
        m_readIndex = m_count;
        return false;
    }
    remove();
    return true;
}

QString KRRestoreOrder::markPrefix(const QString& orderPath)
{
    const QString base = orderPath.endsWith(kOrderSuffix) ? orderPath.chopped(kOrderSuffix.size()) : orderPath;
    // The closing dash keeps an order from matching the marks of another whose name merely begins
    // with the same characters.
    return base + QLatin1Char('-');
}

QStringList KRRestoreOrder::marksOf(const QString& orderPath)
{
    QStringList marks;
    if (orderPath.isEmpty())
        return marks;
    const QString prefix = QFileInfo(markPrefix(orderPath)).fileName();
    const QString folder = QFileInfo(orderPath).absolutePath();
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return marks;
    for (const QByteArray& local : FolderTree::names(folderFd)) {
        const QString name = QFile::decodeName(local);
        if (name.startsWith(prefix) && name.endsWith(kMarkSuffix))
            marks.append(folder + QLatin1Char('/') + name);
    }
    ::close(folderFd);
    marks.sort();
    return marks;
}

// The entry must be the one next gave last, or finish will not move on. If the service stops
// between the mark and finish, the entry comes up again at the next start and its mark is written
// anew under the same name.
bool KRRestoreOrder::askAgain(quint64 index, const QVariant& entry)
{
    // Twenty digits hold any 64-bit number, so sorting the marks by name sorts them by index.
    const QString mark = markPrefix(m_path) + QStringLiteral("%1").arg(index, 20, 10, QLatin1Char('0')) + kMarkSuffix;
    // A mark left by an earlier start keeps its count of asks.
    int asks = 0;
    if (const std::optional<QVariantMap> earlier = readMark(mark))
        asks = earlier->value(QStringLiteral("asks")).toInt();
    QByteArray coded;
    try {
        coded = SequentialArchive::archivedDataWithRootObject(
            QVariantMap{{QStringLiteral("order"), m_path},
                        {QStringLiteral("index"), QVariant::fromValue(qulonglong(index))},
                        {QStringLiteral("entry"), entry},
                        {QStringLiteral("asks"), asks}});
    } catch (const ArchiveError&) {
        return false;
    }
    if (!replaceWhole(mark, coded)) {
        KR_LOG_ERROR(QStringLiteral("Cannot note that the restore order %1 asks again for its entry %2: %3")
                         .arg(m_path)
                         .arg(index)
                         .arg(systemError()));
        return false;
    }
    // Only once the mark is kept does the order go on after the entry.
    finish(index);
    return true;
}

QList<KRRestoreOrder::AskedAgain> KRRestoreOrder::askedAgain() const
{
    QList<AskedAgain> asked;
    for (const QString& mark : marksOf(m_path)) {
        const std::optional<QVariantMap> held = readMark(mark);
        // The path inside the mark must be that of this order, so a mark that only has a fitting
        // name is dropped too.
        if (!held || held->value(QStringLiteral("order")).toString() != m_path) {
            KR_LOG_ERROR(QStringLiteral("The restore order's mark %1 is damaged: it is dropped.").arg(mark));
            ::unlink(QFile::encodeName(mark).constData());
            continue;
        }
        asked.append(AskedAgain{held->value(QStringLiteral("index")).toULongLong(), held->value(QStringLiteral("entry")),
                                held->value(QStringLiteral("asks")).toInt(), mark});
    }
    return asked;
}

bool KRRestoreOrder::noteAsked(const AskedAgain& asked)
{
    const std::optional<QVariantMap> held = readMark(asked.markPath);
    if (!held)
        return false;
    QVariantMap counted = *held;
    // The new count comes from the caller's copy, not from the file: with asks at 1, two calls
    // with the same record both write 2. The other fields are kept as the mark holds them.
    counted.insert(QStringLiteral("asks"), asked.asks + 1);
    try {
        return replaceWhole(asked.markPath, SequentialArchive::archivedDataWithRootObject(counted));
    } catch (const ArchiveError&) {
        return false;
    }
}

void KRRestoreOrder::answerEnded(const QString& markPath)
{
    // Only a mark of the service's own folder.
    if (!markPath.endsWith(kMarkSuffix) || QFileInfo(markPath).absolutePath() != folder())
        return;
    // Read before it is deleted, because the mark's contents name the order. It has to be gone
    // before marksOf is asked below, or it would count as an answer still awaited.
    const std::optional<QVariantMap> held = readMark(markPath);
    ::unlink(QFile::encodeName(markPath).constData());
    if (!held)
        return;
    const QString orderPath = held->value(QStringLiteral("order")).toString();
    // The path was read from a file and may lead to a deletion, so it must name an order in the
    // service's own folder.
    if (QFileInfo(orderPath).absolutePath() != folder() || !orderPath.endsWith(kOrderSuffix))
        return;
    // An order that cannot be opened gives null and its file is left where it is.
    const std::shared_ptr<KRRestoreOrder> order = open(orderPath, nullptr);
    // The order through and its last answer in: nothing of it is left to do.
    if (order && order->doneCount() == order->count() && marksOf(orderPath).isEmpty()) {
        KR_LOG_INFO(QStringLiteral("The restore order %1 is through: the last file it asked for again has ended.")
                        .arg(orderPath));
        order->remove();
    }
}
