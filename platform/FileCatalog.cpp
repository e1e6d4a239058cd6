/*
 * Reads and writes the Mac metadata of files and lists folders together with it. The metadata
 * lives either in an item's user.* extended attributes or in an AppleDouble side file, named "._"
 * plus the item's name. Reading prefers a valid side file unless the caller asks for the
 * attributes alone; writing tries the attributes first and falls back to the side file. A listing
 * opens its folder once, sorts the names and looks up each item relative to that descriptor,
 * reading just the few values it shows. All-zero Finder info counts as none throughout, so that
 * both stores compare alike.
 */
#include "platform/FileCatalog.h"

#include "platform/PropertyList.h"

#include <QFile>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr int kFinderInfoSize = 32;
constexpr quint32 kAppleDoubleMagic = 0x00051607;
constexpr quint32 kAppleDoubleVersion = 0x00020000;
// Magic and version (4 bytes each), 16 filler bytes and the 2-byte entry count at offset 24.
constexpr int kHeaderSize = 26;
// Three big-endian 32-bit numbers: entry id, offset from the start of the file, length.
constexpr int kDescriptorSize = 12;
constexpr quint32 kResourceForkEntry = 2;
constexpr quint32 kFinderInfoEntry = 9;
constexpr quint32 kMacFileInfoEntry = 10;
// The extended-attribute block that follows the Finder info inside its entry.
constexpr quint32 kAttrMagic = 0x41545452; // "ATTR"
// Five 32-bit fields, 12 reserved bytes, then 16-bit flags and the 16-bit attribute count at
// offset 34: 20 + 12 + 4 = 36.
constexpr int kAttrHeaderSize = 36;
constexpr int kAttrEntryFixedSize = 11; // offset, length, flags, name length

// MacMetadata::attributes holds names without this prefix; it is cut off on reading and put back
// on writing.
const QByteArray kUserPrefix = QByteArrayLiteral("user.");
const QByteArray kFinderInfoAttribute = QByteArrayLiteral("user.com.apple.FinderInfo");
const QByteArray kFileInfoAttribute = QByteArrayLiteral("user.com.apple.MacFileInfo");
const QByteArray kResourceForkAttribute = QByteArrayLiteral("user.com.apple.ResourceFork");

// Takes errno as it stands, so no call that may change it can come between the failure and this
// one. The three texts go into one arg() call, which keeps a "%1" inside a path from being taken
// for a placeholder.
QString errnoText(const char* what, const QByteArray& path)
{
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1String(what), QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
}

// "/a//" becomes "/a", while "/" stays as it is.
QByteArray trimmedPath(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// Cuts to whole milliseconds. The nanoseconds count forward even before 1970: -1 s and 500000000
// ns give -1000 + 500 = -500 ms.
FileDate dateOf(const timespec& t)
{
    return FileDate::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

// Gives Finder info one form: exactly 32 bytes, longer input cut and shorter input filled with
// zeros (10 bytes get 22 more), or empty when every byte is zero. Comparisons and the tests for
// "has none" rely on this.
QByteArray normalisedFinderInfo(QByteArray info)
{
    if (info.isEmpty())
        return info;
    info = info.left(kFinderInfoSize);
    info.append(QByteArray(kFinderInfoSize - info.size(), '\0'));
    return info.count('\0') == kFinderInfoSize ? QByteArray() : info;
}

void putBE32(QByteArray& out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

void putBE16(QByteArray& out, quint16 v)
{
    char b[2];
    qToBigEndian(v, b);
    out.append(b, 2);
}

// Does not check bounds: the caller makes sure that four bytes are there from at on.
quint32 be32(const QByteArray& in, qsizetype at)
{
    return qFromBigEndian<quint32>(in.constData() + at);
}

quint16 be16(const QByteArray& in, qsizetype at)
{
    return qFromBigEndian<quint16>(in.constData() + at);
}

// Rounds up to a multiple of 4: 70 becomes 72, 72 stays 72.
qsizetype align4(qsizetype n)
{
    return (n + 3) & ~qsizetype(3);
}

// ---- extended attributes ----

enum class XattrResult { Ok, Unsupported, Failed };

// The names of the item's attributes; Unsupported when its file system or kind has none.
XattrResult listAttributes(const QByteArray& path, QList<QByteArray>* names)
{
    names->clear();
    for (;;) {
        const ssize_t size = ::llistxattr(path.constData(), nullptr, 0);
        if (size < 0)
            return (errno == ENOTSUP || errno == EPERM) ? XattrResult::Unsupported : XattrResult::Failed;
        QByteArray buffer(size, '\0');
        // The size is asked for first, then the list fetched. An empty list is not fetched,
        // because a call with size 0 would be another question for the size.
        const ssize_t got = size == 0 ? 0 : ::llistxattr(path.constData(), buffer.data(), size_t(size));
        if (got < 0 && errno == ERANGE)
            continue; // grew in between
        if (got < 0)
            return XattrResult::Failed;
        // The names come back to back, each ended by a zero byte. The empty piece after the last
        // one and the names of other namespaces fail the prefix test.
        for (const QByteArray& name : buffer.left(got).split('\0'))
            if (name.startsWith(kUserPrefix))
                names->append(name);
        return XattrResult::Ok;
    }
}

// On nullopt the caller looks at errno to tell a missing attribute from a real failure. A value
// that grows between the two calls is measured again.
std::optional<QByteArray> getAttribute(const QByteArray& path, const QByteArray& name)
{
    for (;;) {
        const ssize_t size = ::lgetxattr(path.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(size, '\0');
        const ssize_t got = size == 0 ? 0 : ::lgetxattr(path.constData(), name.constData(), value.data(), size_t(size));
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return std::nullopt;
        // The value may have shrunk since it was measured.
        value.truncate(got);
        return value;
    }
}

// ---- attributes of a listed item, looked up relative to its open folder ----

// The *at forms of the attribute calls (Linux 6.13) spare a lookup of the whole path for
// every listed item; the C library does not declare them yet.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr long kGetxattrat = 464;
constexpr long kListxattrat = 465;
#else
// A negative number makes haveRelativeCalls answer false before any system call, so these builds
// use the path calls.
constexpr long kGetxattrat = -1;
constexpr long kListxattrat = -1;
#endif

// The kernel reads this layout directly: the buffer's address as a 64-bit number on every
// architecture, its size, and the flags, which stay 0 for reading.
struct XattrArgs { // struct xattr_args
    quint64 value;
    quint32 size;
    quint32 flags;
};
// The size is handed to the kernel with each call, so the fields (8 + 4 + 4 bytes) must leave no
// padding.
static_assert(sizeof(XattrArgs) == 16);

// Relaxed order is enough on reading: the switch guards no other data and merely picks one of two
// ways to the same answer.
std::atomic<bool> gRelativeCallsAllowed{true};

// Probed once: an older kernel answers ENOSYS, a sandbox may answer EPERM.
bool haveRelativeCalls()
{
    // The static is initialised once, even with several threads, so the probe is not repeated for
    // each item. The switch is read at every call and can therefore still change the way later.
    static const bool available = [] {
        if (kListxattrat < 0)
            return false;
        const auto refused = [](long result) { return result < 0 && (errno == ENOSYS || errno == EPERM || errno == EINVAL); };
        if (refused(::syscall(kListxattrat, AT_FDCWD, "/", AT_SYMLINK_NOFOLLOW, nullptr, size_t(0))))
            return false;
        XattrArgs args{0, 0, 0};
        // The attribute need not exist: a failure such as ENODATA still shows that the kernel
        // knows the call. Only the errno values in refused count against it.
        return !refused(::syscall(kGetxattrat, AT_FDCWD, "/", AT_SYMLINK_NOFOLLOW, "user.kavro.probe", &args, sizeof args));
    }();
    return available && gRelativeCallsAllowed.load(std::memory_order_relaxed);
}

// One item of a listing: its name in the open folder, its path built only when the
// path calls or its side file need it.
struct ListedItem {
    int folderFd;          // AT_FDCWD when name is the whole path
    // Borrowed, like prefix: both must outlive the item.
    const char* name;
    const QByteArray* prefix; // the folder's path with a trailing "/", or null

    QByteArray path() const { return prefix ? *prefix + name : QByteArray(name); }
    // The path for a path call, made in buffer (PATH_MAX bytes) rather than allocated for
    // every item; a path too long for it is made whole in spare.
    const char* callPath(char* buffer, QByteArray& spare) const
    {
        if (!prefix)
            return name;
        const size_t folderLength = size_t(prefix->size());
        const size_t nameLength = std::strlen(name);
        // The comparison keeps a byte for the closing zero: where PATH_MAX is 4096, a path of 4095
        // characters is the longest that goes into buffer.
        if (folderLength + nameLength >= PATH_MAX) {
            // The answer then points into spare, which is why the caller supplies it and must keep
            // it until the path call is done.
            spare = path();
            return spare.constData();
        }
        std::memcpy(buffer, prefix->constData(), folderLength);
        // One byte more than the name, to take its closing zero along.
        std::memcpy(buffer + folderLength, name, nameLength + 1);
        return buffer;
    }
};

// Answers as llistxattr does by either way: the length of the list, or -1 with errno. A link is
// asked about itself, not its target.
ssize_t listAttributeNames(const ListedItem& item, char* list, size_t size)
{
    if (haveRelativeCalls())
        return ::syscall(kListxattrat, item.folderFd, item.name, AT_SYMLINK_NOFOLLOW, list, size);
    char buffer[PATH_MAX];
    QByteArray spare;
    return ::llistxattr(item.callPath(buffer, spare), list, size);
}

// As lgetxattr: with size 0 the value is left unread and its length answered, which
// getListedAttribute uses to measure a large one.
ssize_t getAttributeValue(const ListedItem& item, const char* name, void* value, size_t size)
{
    if (haveRelativeCalls()) {
        XattrArgs args{quint64(quintptr(value)), quint32(size), 0};
        return ::syscall(kGetxattrat, item.folderFd, item.name, AT_SYMLINK_NOFOLLOW, name, &args, sizeof args);
    }
    char buffer[PATH_MAX];
    QByteArray spare;
    return ::lgetxattr(item.callPath(buffer, spare), name, value, size);
}

// As getAttribute, for a listed item; a small value is read in one call.
std::optional<QByteArray> getListedAttribute(const ListedItem& item, const QByteArray& name)
{
    // Finder info (32 bytes) and the file-info word (4) both fit, which spares the question for
    // the size. A longer value fails with ERANGE and goes through the measuring loop below.
    char small[64];
    const ssize_t got = getAttributeValue(item, name.constData(), small, sizeof small);
    if (got >= 0)
        return QByteArray(small, got);
    if (errno != ERANGE)
        return std::nullopt;
    for (;;) {
        const ssize_t size = getAttributeValue(item, name.constData(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(size, '\0');
        const ssize_t read = size == 0 ? 0 : getAttributeValue(item, name.constData(), value.data(), size_t(size));
        if (read < 0 && errno == ERANGE)
            continue;
        if (read < 0)
            return std::nullopt;
        value.truncate(read);
        return value;
    }
}

// Has three outcomes: the values; an empty map with *result Unsupported, where the item cannot
// have attributes; or nullopt with errno for a real failure. Callers that write need *result to
// tell the first two apart.
std::optional<QMap<QByteArray, QByteArray>> readAttributes(const QByteArray& path, XattrResult* result)
{
    QList<QByteArray> names;
    *result = listAttributes(path, &names);
    QMap<QByteArray, QByteArray> values;
    if (*result != XattrResult::Ok)
        return *result == XattrResult::Unsupported ? std::optional(values) : std::nullopt;
    for (const QByteArray& name : names) {
        if (auto value = getAttribute(path, name))
            values.insert(name, *value);
        else if (errno != ENODATA) // removed in between is fine
            return std::nullopt;
    }
    return values;
}

// Three names have fields of their own; the others go into the map without "user.". A file-info
// value that is not exactly 4 bytes counts as 0, the same as having none.
MacMetadata metadataFromAttributes(const QMap<QByteArray, QByteArray>& attributes)
{
    MacMetadata metadata;
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        if (it.key() == kFinderInfoAttribute)
            metadata.finderInfo = normalisedFinderInfo(it.value());
        else if (it.key() == kFileInfoAttribute)
            metadata.fileInfo = it.value().size() == 4 ? be32(it.value(), 0) : 0;
        else if (it.key() == kResourceForkAttribute)
            metadata.resourceFork = it.value();
        else
            metadata.attributes.insert(it.key().mid(kUserPrefix.size()), it.value());
    }
    return metadata;
}

// The reverse of metadataFromAttributes. All-zero Finder info, a zero word and an empty fork
// produce no attribute, so replaceAttributes removes one that the item had before.
QMap<QByteArray, QByteArray> attributesFromMetadata(const MacMetadata& metadata)
{
    QMap<QByteArray, QByteArray> attributes;
    for (auto it = metadata.attributes.constBegin(); it != metadata.attributes.constEnd(); ++it)
        attributes.insert(kUserPrefix + it.key(), it.value());
    const QByteArray finderInfo = normalisedFinderInfo(metadata.finderInfo);
    if (!finderInfo.isEmpty())
        attributes.insert(kFinderInfoAttribute, finderInfo);
    if (metadata.fileInfo != 0) {
        QByteArray word;
        putBE32(word, metadata.fileInfo);
        attributes.insert(kFileInfoAttribute, word);
    }
    if (!metadata.resourceFork.isEmpty())
        attributes.insert(kResourceForkAttribute, metadata.resourceFork);
    return attributes;
}

// Makes the item's user.* attributes exactly the given ones; false with errno on the first failure.
bool replaceAttributes(const QByteArray& path, const QMap<QByteArray, QByteArray>& current,
                       const QMap<QByteArray, QByteArray>& wanted)
{
    // Removing comes first and so frees attribute space before new values are set. An attribute
    // that is already gone is no failure, which also lets a half-finished change be undone with
    // this function.
    for (auto it = current.constBegin(); it != current.constEnd(); ++it)
        if (!wanted.contains(it.key()) && ::lremovexattr(path.constData(), it.key().constData()) != 0 && errno != ENODATA)
            return false;
    // Unchanged values are not written again. QMap::value gives an empty value for a missing key,
    // so contains is needed as well: otherwise a wanted attribute with an empty value would not be
    // created.
    for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it)
        if (current.value(it.key()) != it.value() || !current.contains(it.key()))
            if (::lsetxattr(path.constData(), it.key().constData(), it.value().constData(), size_t(it.value().size()), 0) != 0)
                return false;
    return true;
}

// The failures that mean "these attributes do not fit here": the side file takes them.
bool attributesDoNotFit(int error)
{
    return error == ENOSPC || error == E2BIG || error == ERANGE || error == ENOTSUP || error == EPERM ||
           error == EDQUOT;
}

// lstat judges the name itself: a link is not a regular file here, even when it leads to one.
bool isRegularFile(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Nullopt covers a missing, unreadable or malformed side file alike; readMetadataOf then turns to
// the attributes.
std::optional<MacMetadata> readSideFile(const QByteArray& side)
{
    if (!isRegularFile(side))
        return std::nullopt;
    QFile file(QFile::decodeName(side));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return FileCatalog::decodeAppleDouble(file.readAll());
}

// Decodes AppleDouble bytes that read(offset, length) gives (fewer only when they cannot be
// had), size being their total. With fork, the resource fork's bytes stay unread and fork
// tells where they lie.
template <class Read>
std::optional<MacMetadata> decodeAppleDoubleFrom(qint64 size, const Read& read, FileCatalog::ForkPlace* fork)
{
    // Cleared at once, so a file without a resource fork entry does not leave the place from an
    // earlier call.
    if (fork)
        *fork = {};
    const QByteArray header = size < kHeaderSize ? QByteArray() : read(0, kHeaderSize);
    if (header.size() < kHeaderSize || be32(header, 0) != kAppleDoubleMagic || be32(header, 4) != kAppleDoubleVersion)
        return std::nullopt;
    const int count = be16(header, 24);
    // The table must lie inside the file before it is read: three entries need 26 + 3 * 12 = 62
    // bytes.
    if (kHeaderSize + qint64(count) * kDescriptorSize > size)
        return std::nullopt;
    const QByteArray table = read(kHeaderSize, qint64(count) * kDescriptorSize);
    if (table.size() < qsizetype(count) * kDescriptorSize)
        return std::nullopt;
    MacMetadata metadata;
    for (int i = 0; i < count; ++i) {
        const qsizetype at = qsizetype(i) * kDescriptorSize;
        const quint32 id = be32(table, at);
        // The 32-bit numbers are kept in 64 bits, so the sums below cannot overflow.
        const qint64 offset = be32(table, at + 4);
        const qint64 length = be32(table, at + 8);
        // Once offset is known to be within size, the subtraction cannot go negative. With size
        // 100 and offset 90, a length of 20 exceeds the 10 bytes left and the file is refused.
        if (offset > size || length > size - offset)
            return std::nullopt;
        if (id == kResourceForkEntry) {
            // The bounds were checked above, so the place lies within the size given, though its
            // bytes were not read.
            if (fork) {
                *fork = {offset, length};
                continue;
            }
            metadata.resourceFork = read(offset, length);
            if (metadata.resourceFork.size() < length)
                return std::nullopt;
        } else if (id == kMacFileInfoEntry) {
            const QByteArray word = length < 4 ? QByteArray() : read(offset, 4);
            if (word.size() < 4)
                return std::nullopt;
            metadata.fileInfo = be32(word, 0);
        } else if (id == kFinderInfoEntry) {
            // Read whole, not just its first 32 bytes, because the attribute block sits in the
            // same entry.
            const QByteArray entry = length < kFinderInfoSize ? QByteArray() : read(offset, length);
            if (entry.size() < qsizetype(length) || length < kFinderInfoSize)
                return std::nullopt;
            metadata.finderInfo = normalisedFinderInfo(entry.left(kFinderInfoSize));
            // Positions below are the file's; the entry holds [offset, end).
            const qint64 headerAt = align4(offset + kFinderInfoSize);
            const qint64 end = offset + length;
            // An entry without the block is valid. With one descriptor the Finder info covers
            // bytes 38 to 70 and the block would start at 72; an entry of just 32 bytes ends
            // before that.
            if (headerAt + kAttrHeaderSize > end || be32(entry, headerAt - offset) != kAttrMagic)
                continue;
            const int attributeCount = be16(entry, headerAt - offset + 34);
            qint64 entryAt = headerAt + kAttrHeaderSize;
            for (int a = 0; a < attributeCount; ++a) {
                if (entryAt + kAttrEntryFixedSize > end)
                    return std::nullopt;
                // Value positions count from the start of the file, unlike the index into entry,
                // which needs offset taken off.
                const qint64 valueAt = be32(entry, entryAt - offset);
                const qint64 valueLength = be32(entry, entryAt - offset + 4);
                const int nameLength = quint8(entry.at(entryAt - offset + 10));
                // The length must leave room for the name within the entry, but the value need
                // only lie within the file.
                if (nameLength < 1 || entryAt + kAttrEntryFixedSize + nameLength > end || valueAt > size ||
                    valueLength > size - valueAt)
                    return std::nullopt;
                QByteArray name = entry.mid(entryAt - offset + kAttrEntryFixedSize, nameLength);
                // The stored length normally counts the closing zero, so "abc" has length 4; a
                // name stored without it is taken as well.
                if (name.endsWith('\0'))
                    name.chop(1);
                // A zero byte within the name would cut it short once it is passed to the C calls.
                if (name.isEmpty() || name.contains('\0'))
                    return std::nullopt;
                // A value inside the entry is copied from the bytes at hand; one that lies
                // elsewhere costs a read of its own.
                const bool inEntry = valueAt >= offset && valueAt + valueLength <= end;
                const QByteArray value = inEntry ? entry.mid(valueAt - offset, valueLength) : read(valueAt, valueLength);
                if (value.size() < valueLength)
                    return std::nullopt;
                metadata.attributes.insert(name, value);
                // Entries start at multiples of 4 counted from the start of the file: one at 108
                // with a name length of 6 ends at 125, and the next starts at 128.
                entryAt = align4(entryAt + kAttrEntryFixedSize + nameLength);
            }
        }
    }
    return metadata;
}

// Only the Finder info and the file-info word of a side file: a scan need not read the fork.
std::optional<MacMetadata> readSideFileFlags(const QByteArray& side)
{
    // Makes the same header and descriptor checks as the full decoder, but seeks straight to the
    // two values and does not look at the attribute block. writeMetadata also uses a nullopt from
    // here as the sign that a "._" file is not a metadata file.
    if (!isRegularFile(side))
        return std::nullopt;
    QFile file(QFile::decodeName(side));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray header = file.read(kHeaderSize);
    if (header.size() < kHeaderSize || be32(header, 0) != kAppleDoubleMagic || be32(header, 4) != kAppleDoubleVersion)
        return std::nullopt;
    const qsizetype count = be16(header, 24);
    const QByteArray table = file.read(count * kDescriptorSize);
    if (table.size() < count * kDescriptorSize)
        return std::nullopt;
    const qint64 size = file.size();
    MacMetadata metadata;
    for (qsizetype i = 0; i < count; ++i) {
        const quint32 id = be32(table, i * kDescriptorSize);
        const qint64 offset = be32(table, i * kDescriptorSize + 4);
        const qint64 length = be32(table, i * kDescriptorSize + 8);
        if (offset > size || length > size - offset)
            return std::nullopt;
        // Comes after the bounds check, so an entry of another kind that reaches past the end
        // still makes the file invalid.
        if (id != kFinderInfoEntry && id != kMacFileInfoEntry)
            continue;
        // Longer entries are accepted; just the leading bytes are read.
        const qint64 wanted = id == kFinderInfoEntry ? kFinderInfoSize : 4;
        if (length < wanted || !file.seek(offset))
            return std::nullopt;
        const QByteArray bytes = file.read(wanted);
        if (bytes.size() < wanted)
            return std::nullopt;
        if (id == kFinderInfoEntry)
            metadata.finderInfo = normalisedFinderInfo(bytes);
        else
            metadata.fileInfo = be32(bytes, 0);
    }
    return metadata;
}

}

// ---- MacMetadata, CatalogInfo ----

bool MacMetadata::isEmpty() const
{
    // Judges by content: 32 zero bytes of Finder info are as empty as none.
    return normalisedFinderInfo(finderInfo).isEmpty() && fileInfo == 0 && resourceFork.isEmpty() && attributes.isEmpty();
}

quint16 MacMetadata::finderFlags() const
{
    // The flags are the 16-bit number in bytes 8 and 9; shorter Finder info, the empty form
    // included, has none set.
    return finderInfo.size() >= 10 ? be16(finderInfo, 8) : 0;
}

bool MacMetadata::operator==(const MacMetadata& other) const
{
    // Both sides are normalised, so Finder info that differs only in zeros missing at its end
    // compares equal.
    return normalisedFinderInfo(finderInfo) == normalisedFinderInfo(other.finderInfo) && fileInfo == other.fileInfo &&
           resourceFork == other.resourceFork && attributes == other.attributes;
}

bool CatalogInfo::isFolder() const
{
    return S_ISDIR(mode);
}

bool CatalogInfo::isSymbolicLink() const
{
    return S_ISLNK(mode);
}

// ---- FileCatalog ----

QByteArray FileCatalog::sideFilePath(const QByteArray& path)
{
    // "/a/b/" gives "/a/._b". Without a slash lastIndexOf answers -1, the folder part is empty and
    // "b" gives "._b".
    const QByteArray trimmed = trimmedPath(path);
    const qsizetype slash = trimmed.lastIndexOf('/');
    return trimmed.left(slash + 1) + "._" + trimmed.mid(slash + 1);
}

bool FileCatalog::isSideFile(const QByteArray& folder, const QByteArray& name)
{
    // A bare "._" has no item to belong to.
    if (!name.startsWith("._") || name.size() < 3)
        return false;
    // The name alone does not decide: "._x" is a side file only while "x" exists beside it, and
    // otherwise an ordinary file. lstat lets a dangling link count as existing.
    struct stat st {};
    return ::lstat((trimmedPath(folder) + '/' + name.mid(2)).constData(), &st) == 0;
}

void FileCatalog::setFolderRelativeAttributeCalls(bool allowed)
{
    gRelativeCallsAllowed = allowed;
}

std::optional<CatalogInfo> FileCatalog::catalogInfo(const QByteArray& path)
{
    // With AT_FDCWD and no prefix, the name is the whole path.
    return catalogInfoOf(AT_FDCWD, path.constData(), nullptr, true);
}

// mayHaveSideFile spares the lookup of the side file when a listing has already seen that there is
// none. On nullopt errno tells why the status could not be had.
std::optional<CatalogInfo> FileCatalog::catalogInfoOf(int folderFd, const char* name, const QByteArray* prefix,
                                                      bool mayHaveSideFile)
{
    // One call gives the status and the birth time; relative to an open folder when the
    // caller lists one, so that the path is not looked up again for every item.
    const ListedItem item{folderFd, name, prefix};
    struct statx sx {};
    if (::statx(folderFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    const auto stamp = [](const statx_timestamp& t) { return dateOf(timespec{time_t(t.tv_sec), long(t.tv_nsec)}); };
    CatalogInfo info;
    info.mode = mode_t(sx.stx_mode);
    info.ownerId = sx.stx_uid;
    info.groupId = sx.stx_gid;
    // A link's data fork is its target path, as on the designed platform.
    info.dataSize = (S_ISREG(info.mode) || S_ISLNK(info.mode)) ? quint64(sx.stx_size) : 0;
    info.fileNumber = sx.stx_ino;
    info.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    info.modificationDate = stamp(sx.stx_mtime);
    info.attributeModificationDate = stamp(sx.stx_ctime);
    info.accessDate = stamp(sx.stx_atime);
    // A file system without birth times leaves the mask bit unset, and a time of zero is treated
    // the same way: creationDate then keeps its default.
    if ((sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0))
        info.creationDate = stamp(sx.stx_btime);

    if (mayHaveSideFile) {
        // Looked for relative to the open folder: most items have none, and the lookup of a
        // missing name costs less than a walk of the whole path.
        const bool inFolder = folderFd != AT_FDCWD;
        const QByteArray sideName = inFolder ? QByteArray("._") + name : sideFilePath(item.path());
        struct stat sideStat {};
        if (::fstatat(folderFd, sideName.constData(), &sideStat, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(sideStat.st_mode)) {
            // The whole path is built only now that a side file is known to be there, because
            // readSideFileFlags opens by path.
            const QByteArray side = inFolder ? sideFilePath(item.path()) : sideName;
            // A valid side file settles the matter and the attributes are not asked. An invalid
            // one is passed over, its dates included.
            if (auto metadata = readSideFileFlags(side)) {
                // The later date wins, so a change to the metadata alone shows as a change to the
                // item.
                info.modificationDate = std::max(info.modificationDate, dateOf(sideStat.st_mtim));
                info.attributeModificationDate = std::max(info.attributeModificationDate, dateOf(sideStat.st_ctim));
                info.finderFlags = metadata->finderFlags();
                info.fileType = metadata->finderInfo.size() >= 4 ? be32(metadata->finderInfo, 0) : 0;
                info.fileInfo = metadata->fileInfo;
                return info;
            }
        }
    }
    // Most items have no attributes at all: one listing call saves asking for each. A list
    // that fits tells which of the two are there; otherwise each is asked for.
    char names[256];
    // Links skip the call, as Linux allows no user.* attributes on them. 0 means no attributes; a
    // negative answer means that the list was too long for names or could not be had, and
    // listedName then says yes to both.
    const ssize_t listed = S_ISLNK(info.mode) ? 0 : listAttributeNames(item, names, sizeof names);
    if (listed != 0) {
        const auto listedName = [&](const QByteArray& wanted) {
            if (listed < 0)
                return true;
            for (qsizetype at = 0; at < listed;) {
                // strnlen stays within the part that was filled in; the extra 1 below steps over
                // the zero byte between names.
                const qsizetype length = qsizetype(::strnlen(names + at, size_t(listed - at)));
                if (QByteArrayView(names + at, length) == wanted)
                    return true;
                at += length + 1;
            }
            return false;
        };
        MacMetadata metadata;
        if (listedName(kFinderInfoAttribute))
            if (auto finderInfo = getListedAttribute(item, kFinderInfoAttribute))
                metadata.finderInfo = normalisedFinderInfo(*finderInfo);
        // A value of another length is ignored and the word stays 0, as in metadataFromAttributes.
        if (listedName(kFileInfoAttribute))
            if (auto word = getListedAttribute(item, kFileInfoAttribute); word && word->size() == 4)
                metadata.fileInfo = be32(*word, 0);
        info.finderFlags = metadata.finderFlags();
        info.fileType = metadata.finderInfo.size() >= 4 ? be32(metadata.finderInfo, 0) : 0;
        info.fileInfo = metadata.fileInfo;
    }
    return info;
}

// For a single item there is no list of names to consult, so the side file is looked for each
// time.
std::optional<CatalogInfo> FileCatalog::catalogInfoAt(int folderFd, const QByteArray& name, const QByteArray& folder)
{
    const QByteArray prefix = trimmedPath(folder) + '/';
    return catalogInfoOf(folderFd, name.constData(), &prefix, true);
}

// The caller owns the descriptor answered. For a folder below base, each component is opened from
// the one before without following links: base "/srv/x" and folder "/srv/x/a/b" open "/srv/x",
// then "a", then "b". A link is thus refused anywhere below base, though base itself may be
// reached through one. Otherwise only the last component of folder is kept from being a link.
int FileCatalog::openFolder(const QByteArray& folder, const QByteArray& base, int* error)
{
    const QByteArray top = trimmedPath(base);
    int fd = -1;
    if (!top.isEmpty() && folder.startsWith(top + '/')) {
        fd = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (const QByteArray& component : folder.mid(top.size() + 1).split('/')) {
            // After a failure the remaining components are skipped with errno intact. Empty ones
            // come from doubled or trailing slashes.
            if (fd < 0 || component.isEmpty())
                continue;
            const int next = openSubfolder(fd, component);
            // close may change errno, which has to survive for the report after the loop.
            const int code = errno;
            ::close(fd);
            fd = next;
            errno = code;
        }
    } else {
        fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // A link refused by O_NOFOLLOW can show up as ELOOP; the caller gets the same answer as for
    // anything else that is not a folder.
    if (fd < 0 && error)
        *error = errno == ELOOP ? ENOTDIR : errno;
    return fd;
}

int FileCatalog::openSubfolder(int parentFd, const QByteArray& name)
{
    return ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::optional<QList<FileCatalog::Entry>> FileCatalog::listEntries(const QByteArray& folder, int* error,
                                                                  const QByteArray& base)
{
    const int fd = openFolder(folder, base, error);
    if (fd < 0)
        return std::nullopt;
    // listEntriesOf leaves the descriptor open, so it is closed here whether the listing succeeded
    // or not.
    auto entries = listEntriesOf(fd, folder, error);
    ::close(fd);
    return entries;
}

// Reading goes on from the descriptor's position and moves it, so fd must stand at the start of
// the folder for a full listing. folder must be the path of that same folder: it is used for
// whatever is still looked up by path.
std::optional<QList<FileCatalog::Entry>> FileCatalog::listEntriesOf(int fd, const QByteArray& folder, int* error)
{
    const auto failed = [error](int code) -> std::optional<QList<Entry>> {
        if (error)
            *error = code;
        return std::nullopt;
    };
    // Read straight from the open folder into a buffer on the stack: a directory stream
    // would allocate its own buffer and ask the descriptor's flags and status again for
    // every folder listed.
    QList<QByteArray> names;
    // Noted while reading, so that a folder without any "._" name skips the searches for every
    // item.
    bool withSideNames = false;
    // The kernel's records are read in place, which needs the buffer aligned for dirent64.
    alignas(dirent64) char buffer[8192];
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got < 0)
            return failed(errno);
        if (got == 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            // Records vary in length. The step is taken before the "." and ".." test, whose
            // continue would otherwise stay on the same record.
            at += entry->d_reclen;
            const char* raw = entry->d_name;
            if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
                continue;
            withSideNames = withSideNames || (raw[0] == '.' && raw[1] == '_' && raw[2] != '\0');
            names.append(QByteArray(raw));
        }
    }
    // The binary search below needs this order and compares by the same byte order. The entries
    // answered are sorted by it too.
    std::sort(names.begin(), names.end());
    // The sorted names answer "is there such a name" by halving.
    const auto present = [&names](QByteArrayView name) {
        return std::binary_search(names.cbegin(), names.cend(), name,
                                  [](QByteArrayView a, QByteArrayView b) { return a < b; });
    };
    // One buffer serves all the names: each round cuts it back to "._" and appends the next one.
    QByteArray sideName("._");

    // Items are looked up relative to the open folder.
    const int folderFd = fd;
    const QByteArray prefix = trimmedPath(folder) + '/';
    QList<Entry> entries;
    entries.reserve(names.size());
    for (const QByteArray& name : names) {
        bool hasSideFile = false;
        if (withSideNames) {
            // A side file is left out only when its item is listed: "._a", "._b" and "a" give the
            // entries "._b" and "a".
            if (name.startsWith("._") && name.size() > 2 && present(QByteArrayView(name).sliced(2)))
                continue;
            sideName.truncate(2);
            sideName.append(name);
            hasSideFile = present(sideName);
        }
        auto info = catalogInfoOf(folderFd, name.constData(), &prefix, hasSideFile);
        // One item that cannot be read fails the listing as a whole, so the caller does not get a
        // partial list.
        if (!info)
            return failed(errno != 0 ? errno : ENOENT);
        entries.append(Entry{name, *info});
    }
    return entries;
}

// Names only, in the order the directory gives them, without the sorting of listEntriesOf.
std::optional<QList<QByteArray>> FileCatalog::list(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return std::nullopt;
    QList<QByteArray> names;
    QSet<QByteArray> present;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        names.append(name);
        present.insert(name);
    }
    ::closedir(dir);
    // Waits until all names are known, because "._x" may be read before "x".
    names.removeIf([&present](const QByteArray& name) {
        return name.startsWith("._") && name.size() > 2 && present.contains(name.mid(2));
    });
    return names;
}

std::optional<MacMetadata> FileCatalog::readMetadata(const QByteArray& path, QString* error)
{
    return readMetadataOf(path, true, error);
}

std::optional<MacMetadata> FileCatalog::readAttributeMetadata(const QByteArray& path, QString* error)
{
    return readMetadataOf(path, false, error);
}

std::optional<MacMetadata> FileCatalog::readMetadataOf(const QByteArray& path, bool withSideFile, QString* error)
{
    // Comes first so that a missing item is an error even when its side file is still there.
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (error)
            *error = errnoText("cannot read", path);
        return std::nullopt;
    }
    if (withSideFile)
        if (auto fromSide = readSideFile(sideFilePath(path)))
            return fromSide;
    // A link without a side file has empty metadata, which is a valid answer and no error.
    if (S_ISLNK(st.st_mode))
        return MacMetadata();
    XattrResult result;
    const auto attributes = readAttributes(path, &result);
    if (!attributes) {
        if (error)
            *error = errnoText("cannot read the extended attributes of", path);
        return std::nullopt;
    }
    return metadataFromAttributes(*attributes);
}

// Writes everything to one store and clears the other. Names are checked before anything is
// touched; then the attributes are tried, and the side file is used where they do not fit or do
// not exist. When a step fails before the side file is in place, the attributes changed so far are
// set back.
bool FileCatalog::writeMetadata(const QByteArray& path, const MacMetadata& metadata, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    // The three reserved names have fields of their own and would collide with them. The limit of
    // 250 plus the 5 bytes of "user." makes 255, the longest attribute name Linux takes, and also
    // fits the single length byte of the side file.
    for (const QByteArray& name : metadata.attributes.keys()) {
        const QByteArray full = kUserPrefix + name;
        if (name.isEmpty() || name.contains('\0') || full == kFinderInfoAttribute || full == kFileInfoAttribute ||
            full == kResourceForkAttribute || name.size() > 250)
            return fail(QStringLiteral("\"%1\" cannot name an extended attribute").arg(QString::fromUtf8(name)));
    }
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return fail(errnoText("cannot write the metadata of", path));
    const bool isLink = S_ISLNK(st.st_mode);
    const QByteArray side = sideFilePath(path);
    // A "._" file that is not an AppleDouble file is somebody's own: never replaced or removed.
    struct stat sideStat {};
    const bool sideExists = ::lstat(side.constData(), &sideStat) == 0;
    const bool sideIsForeign = sideExists && !readSideFileFlags(side);
    // True when nothing is left to do as well: no side file, one that is somebody's own, or one
    // that vanished in the meantime.
    const auto removeSide = [&] {
        return !sideExists || sideIsForeign || ::unlink(side.constData()) == 0 || errno == ENOENT;
    };

    QMap<QByteArray, QByteArray> current;
    // Stays so for a link, which sends it straight to the side file.
    XattrResult result = XattrResult::Unsupported;
    if (!isLink) {
        auto read = readAttributes(path, &result);
        if (!read)
            return fail(errnoText("cannot read the extended attributes of", path));
        current = *read;
    }
    const QMap<QByteArray, QByteArray> wanted = attributesFromMetadata(metadata);

    if (result == XattrResult::Ok) {
        // Once the attributes hold everything, an old side file has to go: reading prefers it and
        // would hide the new values.
        if (replaceAttributes(path, current, wanted)) {
            if (!removeSide())
                return fail(errnoText("cannot remove", side));
            return true;
        }
        // Kept because undoing the change makes further calls that may set errno.
        const int cause = errno;
        if (!attributesDoNotFit(cause)) {
            // Undoes the attempt by taking the wanted state as the present one. That works
            // wherever it stopped: attributes not yet added are missing without harm, and each old
            // value that differs is set again.
            replaceAttributes(path, wanted, current);
            errno = cause;
            return fail(errnoText("cannot write the extended attributes of", path));
        }
    } else if (metadata.isEmpty()) {
        // Empty metadata needs no side file where attributes are not available.
        if (!removeSide())
            return fail(errnoText("cannot remove", side));
        return true;
    }

    // The side file holds everything; its owner and permissions follow the file's.
    if (sideIsForeign) {
        // Nothing can be stored in this case, so the half-made attribute change is undone before
        // the failure is reported.
        if (result == XattrResult::Ok)
            replaceAttributes(path, wanted, current);
        return fail(QStringLiteral("%1 is not a metadata file and is left as it is").arg(QFile::decodeName(side)));
    }
    QString reason;
    // The execute bits are dropped: a 0755 file gets a 0644 side file. A link's own mode says
    // nothing useful, so a fixed one is used.
    const mode_t mode = isLink ? 0644 : (st.st_mode & 0666);
    if (!PropertyList::writeFileAtomically(QFile::decodeName(side), encodeAppleDouble(metadata), mode, &reason)) {
        if (result == XattrResult::Ok)
            replaceAttributes(path, wanted, current);
        return fail(reason);
    }
    // Only a privileged process may give a file away, so EPERM leaves the side file with its
    // present owner.
    if (::lchown(side.constData(), st.st_uid, st.st_gid) != 0 && errno != EPERM)
        return fail(errnoText("cannot give the side file its owner:", side));
    // The attributes go only after the side file is in place. They are read afresh because the
    // earlier attempt may have stopped half-way, and neither current nor wanted then describes
    // them.
    if (result == XattrResult::Ok) {
        QMap<QByteArray, QByteArray> now;
        if (auto read = readAttributes(path, &result))
            now = *read;
        replaceAttributes(path, now, {});
    }
    return true;
}

// Layout: header; entries 9 (Finder info, followed by the attribute block when there are
// other attributes), 10 (file-info word, when not zero) and 2 (resource fork, when not empty).
QByteArray FileCatalog::encodeAppleDouble(const MacMetadata& metadata)
{
    const bool withFileInfo = metadata.fileInfo != 0;
    const bool withFork = !metadata.resourceFork.isEmpty();
    const int count = 1 + (withFileInfo ? 1 : 0) + (withFork ? 1 : 0);
    // Each entry adds a descriptor before the data: one entry puts the Finder info at 38, three at
    // 62.
    const qsizetype finderInfoOffset = kHeaderSize + kDescriptorSize * count;

    QByteArray finderEntry = normalisedFinderInfo(metadata.finderInfo);
    // The Finder info entry is always written, with zeros when there is none, because the
    // attribute block has to follow it.
    if (finderEntry.isEmpty())
        finderEntry = QByteArray(kFinderInfoSize, '\0');
    if (!metadata.attributes.isEmpty()) {
        // Fills up to a multiple of 4 counted from the start of the file: with three entries 62 +
        // 32 = 94, so two bytes are added and the block starts at 96.
        finderEntry.append(QByteArray(align4(finderInfoOffset + kFinderInfoSize) - finderInfoOffset - kFinderInfoSize, '\0'));
        const qsizetype headerAt = finderInfoOffset + finderEntry.size();
        qsizetype tableSize = 0;
        // Adds up the table with the same rounding as the writing loop below. With the block at
        // 96, a 5-letter name ends at 96 + 36 + 11 + 6 = 149, rounded to 152, and tableSize
        // becomes 20.
        for (const QByteArray& name : metadata.attributes.keys())
            tableSize = align4(headerAt + kAttrHeaderSize + tableSize + kAttrEntryFixedSize + name.size() + 1) -
                        headerAt - kAttrHeaderSize;
        const qsizetype dataStart = headerAt + kAttrHeaderSize + tableSize;
        qsizetype dataLength = 0;
        for (const QByteArray& value : metadata.attributes)
            dataLength += value.size();
        const qsizetype afterAttributes = dataStart + dataLength; // the block's "total size"

        putBE32(finderEntry, kAttrMagic);
        putBE32(finderEntry, 0);
        putBE32(finderEntry, quint32(afterAttributes));
        putBE32(finderEntry, quint32(dataStart));
        putBE32(finderEntry, quint32(dataLength));
        finderEntry.append(QByteArray(12, '\0'));
        putBE16(finderEntry, 0);
        putBE16(finderEntry, quint16(metadata.attributes.size()));
        // Positions count from the start of the file. They are handed out in map order, and the
        // values are appended in that same order after the table.
        qsizetype valueAt = dataStart;
        for (auto it = metadata.attributes.constBegin(); it != metadata.attributes.constEnd(); ++it) {
            putBE32(finderEntry, quint32(valueAt));
            putBE32(finderEntry, quint32(it.value().size()));
            putBE16(finderEntry, 0);
            // Counts the closing zero, which is written after the name.
            finderEntry.append(char(it.key().size() + 1));
            finderEntry.append(it.key()).append('\0');
            // Must round just as tableSize did, or the values would not begin at dataStart.
            finderEntry.append(QByteArray(align4(finderInfoOffset + finderEntry.size()) - finderInfoOffset - finderEntry.size(), '\0'));
            valueAt += it.value().size();
        }
        for (const QByteArray& value : metadata.attributes)
            finderEntry.append(value);
    }

    QByteArray out;
    putBE32(out, kAppleDoubleMagic);
    putBE32(out, kAppleDoubleVersion);
    out.append(QByteArray(16, '\0'));
    putBE16(out, quint16(count));
    qsizetype offset = finderInfoOffset;
    // Each descriptor takes the running offset and moves it on by its length, so the data further
    // down must be appended in the order of these calls.
    const auto descriptor = [&out, &offset](quint32 id, qsizetype length) {
        putBE32(out, id);
        putBE32(out, quint32(offset));
        putBE32(out, quint32(length));
        offset += length;
    };
    descriptor(kFinderInfoEntry, finderEntry.size());
    if (withFileInfo)
        descriptor(kMacFileInfoEntry, 4);
    if (withFork)
        descriptor(kResourceForkEntry, metadata.resourceFork.size());
    out.append(finderEntry);
    if (withFileInfo)
        putBE32(out, metadata.fileInfo);
    // An empty fork adds nothing, so it needs no test here.
    out.append(metadata.resourceFork);
    return out;
}

// mid gives fewer bytes at the end of the input, which the decoder notices by their number.
// Without a ForkPlace the resource fork is copied into the result.
std::optional<MacMetadata> FileCatalog::decodeAppleDouble(const QByteArray& bytes)
{
    return decodeAppleDoubleFrom(
        bytes.size(), [&bytes](qint64 offset, qint64 length) { return bytes.mid(offset, length); }, nullptr);
}

// The caller keeps fd, and its position does not move because pread is used. With fork given, the
// resource fork is not loaded: the caller learns its offset and length and can read it from the
// same descriptor.
std::optional<MacMetadata> FileCatalog::decodeAppleDoubleFile(int fd, ForkPlace* fork)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const auto read = [fd](qint64 offset, qint64 length) {
        QByteArray bytes(length, Qt::Uninitialized);
        qint64 done = 0;
        while (done < length) {
            const ssize_t got = ::pread(fd, bytes.data() + done, size_t(length - done), off_t(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            // An error or the end of the file, for instance when it shrank after fstat, ends the
            // loop with what was read; the decoder then refuses the short result.
            if (got <= 0)
                break;
            done += got;
        }
        bytes.truncate(done);
        return bytes;
    };
    return decodeAppleDoubleFrom(qint64(st.st_size), read, fork);
}
