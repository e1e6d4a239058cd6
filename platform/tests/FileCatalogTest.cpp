/*
 * Exercises FileCatalog on real files: Mac metadata is written, read back and looked for in its
 * two places, user extended attributes on the item or a "._" side file beside it. The helpers
 * build files and count attributes with plain system calls, so these checks do not rest on the
 * code they test. Tests keep to names of their own under the folder in KAVRO_ROOT, which must be
 * writable. Others cover the side file's bytes and the folder listings, whose answers have to
 * agree with what catalogInfo says of the single item.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstring>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/FileCatalog.h"
#include "testing/ChildProcess.h"
#include "testing/PrivateMount.h"

namespace {

// With KAVRO_ROOT unset the prefix is empty, and the paths would start at the root of the file
// system.
QByteArray rootPath(const char* name)
{
    return qgetenv("KAVRO_ROOT") + '/' + name;
}

// Names are bytes: written with open(2), so names that are not UTF-8 stay as they are.
void makeFile(const QByteArray& path, const QByteArray& content = "data")
{
    // Truncating keeps an existing file's inode and extended attributes; only the contents are
    // replaced.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed ASSERT returns from this helper alone. The calling test goes on and meets the
    // missing file in its own checks.
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

bool exists(const QByteArray& path)
{
    // lstat asks about the link itself, so a link counts as existing even when its target does
    // not.
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

int userAttributeCount(const QByteArray& path)
{
    char names[4096];
    // The names come back to back, each closed by a NUL. On failure, also when the list needs more
    // than 4096 bytes, size is -1, the loop does not run and the count is 0.
    const ssize_t size = ::llistxattr(path.constData(), names, sizeof names);
    int count = 0;
    // Each step skips one name and its NUL: "user.a" and "user.b" fill 14 bytes and are visited at
    // 0 and 7. Names outside "user.", such as a security label, are not counted.
    for (ssize_t i = 0; i < size; i += ssize_t(std::strlen(names + i)) + 1)
        count += std::strncmp(names + i, "user.", 5) == 0;
    return count;
}

// Finder info with the given Finder flags (type "TEXT", creator "ttxt").
QByteArray finderInfoWithFlags(quint16 flags)
{
    // 8 bytes of type and creator, 2 of flags and 22 zeros make the 32 bytes of a Finder info. The
    // flags go in high byte first, so 0x4000 becomes 40 00 at offset 8.
    QByteArray info("TEXTttxt", 8);
    info.append(char(flags >> 8)).append(char(flags & 0xff));
    info.append(QByteArray(22, '\0'));
    return info;
}

MacMetadata smallMetadata()
{
    // Every part set here has a value that differs from empty, so a part lost on the way to disk
    // and back shows up when the whole is compared.
    MacMetadata metadata;
    metadata.finderInfo = finderInfoWithFlags(0x4000);
    metadata.fileInfo = MacMetadata::kLockedBit;
    metadata.resourceFork = "fork";
    metadata.attributes.insert("com.apple.metadata:kMDItemWhereFroms", "http://example.invalid");
    return metadata;
}

MacMetadata largeMetadata()
{
    // Only the fork differs from the small set, so tests can expect the same Finder flags and
    // locked bit whichever place the metadata went to.
    MacMetadata metadata = smallMetadata();
    metadata.resourceFork = QByteArray(100000, 'r'); // beyond any file system's attribute size
    return metadata;
}

}

TEST(FileCatalog, MetadataGoesToAttributesWhileItFitsElseToTheSideFile)
{
    const QByteArray dir = rootPath("meta");
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(dir)));
    const QByteArray target = dir + "/target";
    makeFile(target);
    const QByteArray link = dir + "/link";
    // The target is given relative to the link's own folder, so it means dir/target.
    ASSERT_EQ(::symlink("target", link.constData()), 0);
    const QByteArray folder = dir + "/folder";
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(folder)));

    // The first two rows differ by size alone. Linux allows user attributes on regular files and
    // folders but not on symbolic links, so the link needs a side file even for small metadata.
    const struct {
        const char* what;
        QByteArray path;
        MacMetadata metadata;
        bool inSideFile;
    } cases[] = {
        {"small, regular file", dir + "/small", smallMetadata(), false},
        {"too large for attributes", dir + "/large", largeMetadata(), true},
        {"symbolic link", link, smallMetadata(), true},
        {"folder", folder, smallMetadata(), false},
    };
    for (const auto& c : cases) {
        // The link and the folder are there already. Opening the link for writing would follow it
        // and rewrite the target, which has to stay untouched.
        if (!exists(c.path))
            makeFile(c.path);
        QString error;
        ASSERT_TRUE(FileCatalog::writeMetadata(c.path, c.metadata, &error)) << c.what << error.toStdString();
        // This check and the next go together: the metadata must be in exactly one of the two
        // places, never in both or neither.
        EXPECT_EQ(exists(FileCatalog::sideFilePath(c.path)), c.inSideFile) << c.what;
        EXPECT_EQ(userAttributeCount(c.path) > 0, !c.inSideFile) << c.what;
        const auto back = FileCatalog::readMetadata(c.path);
        ASSERT_TRUE(back.has_value()) << c.what;
        EXPECT_TRUE(*back == c.metadata) << c.what;
        // catalogInfo has to find the flags and the locked bit in either place without being told
        // which one holds them.
        const auto info = FileCatalog::catalogInfo(c.path);
        ASSERT_TRUE(info.has_value()) << c.what;
        EXPECT_EQ(info->finderFlags, 0x4000) << c.what;
        EXPECT_EQ(info->fileInfo, MacMetadata::kLockedBit) << c.what;
    }
    // The link's target is untouched.
    EXPECT_EQ(userAttributeCount(target), 0);
    // A write that followed the link would have left its traces on the target, as attributes or as
    // "._target".
    EXPECT_FALSE(exists(FileCatalog::sideFilePath(target)));

    // Moving between the two places leaves nothing behind in the other.
    const QByteArray moving = dir + "/large";
    // The loop left this file's metadata in "._large". The small set fits into attributes, so the
    // side file has to go.
    ASSERT_TRUE(FileCatalog::writeMetadata(moving, smallMetadata()));
    EXPECT_FALSE(exists(FileCatalog::sideFilePath(moving)));
    EXPECT_TRUE(*FileCatalog::readMetadata(moving) == smallMetadata());
    // Now the other way round: the attributes written a moment ago must all be cleared once the
    // side file holds everything.
    ASSERT_TRUE(FileCatalog::writeMetadata(moving, largeMetadata()));
    EXPECT_EQ(userAttributeCount(moving), 0);
    // Writing empty metadata is the way to remove it, here from the side file.
    ASSERT_TRUE(FileCatalog::writeMetadata(moving, MacMetadata()));
    EXPECT_FALSE(exists(FileCatalog::sideFilePath(moving)));
    EXPECT_EQ(userAttributeCount(moving), 0);
    // A file without metadata still gives a value, an empty one. No value at all is the answer for
    // a path that cannot be read, such as a missing file.
    EXPECT_TRUE(FileCatalog::readMetadata(moving)->isEmpty());
}

TEST(FileCatalog, FileSystemWithoutUserAttributesUsesTheSideFile)
{
    const QByteArray mount = rootPath("ramfs");
    QString reason;
    // Mounting may be refused, depending on the rights of the test run; the test is then skipped
    // with the reason rather than failed.
    if (!mountPrivately("ramfs", mount, &reason))
        GTEST_SKIP() << reason.toStdString();
    const QByteArray file = mount + "/f";
    // The file must be made after the mount. Made before, it would lie in the folder beneath and
    // be hidden by it.
    makeFile(file);
    // The same small set goes to attributes elsewhere, so here the file system decides and not the
    // size.
    ASSERT_TRUE(FileCatalog::writeMetadata(file, smallMetadata(), &reason)) << reason.toStdString();
    EXPECT_TRUE(exists(mount + "/._f"));
    EXPECT_TRUE(*FileCatalog::readMetadata(file) == smallMetadata());
    EXPECT_EQ(FileCatalog::catalogInfo(file)->finderFlags, 0x4000);
    ASSERT_TRUE(FileCatalog::writeMetadata(file, MacMetadata()));
    EXPECT_FALSE(exists(mount + "/._f"));
}

TEST(FileCatalog, BadRequestsFailWithAReasonAndChangeNothing)
{
    const QByteArray file = rootPath("kept");
    makeFile(file);
    ASSERT_TRUE(FileCatalog::writeMetadata(file, smallMetadata()));
    MacMetadata reserved;
    // The resource fork has a field of its own in MacMetadata, so its name is refused among the
    // free attributes.
    reserved.attributes.insert("com.apple.ResourceFork", "x");
    QString error;
    EXPECT_FALSE(FileCatalog::writeMetadata(file, reserved, &error));
    EXPECT_FALSE(error.isEmpty());
    // The refusal must come before anything is written: the earlier metadata is still complete,
    // not half replaced.
    EXPECT_TRUE(*FileCatalog::readMetadata(file) == smallMetadata());
    // Somebody's own "._" file is never replaced or removed.
    const QByteArray own = rootPath("own");
    makeFile(own);
    // The name is the one a side file for "own" would have, but the contents are not in the side
    // file format.
    makeFile(rootPath("._own"), "not metadata");
    // The large set needs a side file and its name is taken, so the write fails and the message
    // names the file in the way.
    EXPECT_FALSE(FileCatalog::writeMetadata(own, largeMetadata(), &error));
    EXPECT_TRUE(error.contains("._own"));
    // The small set goes to attributes and has no need of the taken name, so the foreign file is
    // no obstacle.
    EXPECT_TRUE(FileCatalog::writeMetadata(own, smallMetadata()));
    // Clearing removes the attributes. It also succeeds with "._own" present, which must not be
    // taken for a side file to delete.
    EXPECT_TRUE(FileCatalog::writeMetadata(own, MacMetadata()));
    QFile ownSide(QFile::decodeName(rootPath("._own")));
    ASSERT_TRUE(ownSide.open(QIODevice::ReadOnly));
    EXPECT_EQ(ownSide.readAll(), QByteArray("not metadata"));
    EXPECT_FALSE(FileCatalog::writeMetadata(rootPath("missing"), smallMetadata(), &error));
    EXPECT_FALSE(FileCatalog::readMetadata(rootPath("missing"), &error).has_value());
    EXPECT_FALSE(FileCatalog::catalogInfo(rootPath("missing")).has_value());
}

TEST(FileCatalog, ListingHidesSideFilesOfExistingCompanionsOnly)
{
    const QByteArray dir = rootPath("listing");
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(dir)));
    // All of these hold plain "data", so the names and the companions decide what is hidden. "._a"
    // goes because "a" exists, "._orphan" stays for lack of an "orphan", and a bare "._" stays
    // since no name follows the prefix.
    for (const char* name : {"a", "._a", "._orphan", "b", "._", "\xff\xfe"})
        makeFile(dir + '/' + name);
    auto names = FileCatalog::list(dir);
    ASSERT_TRUE(names.has_value());
    // The order of list() is not part of the check. Byte order puts "._" before the longer
    // "._orphan" and the bytes above 0x7f last.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (QList<QByteArray>{"._", "._orphan", "a", "b", "\xff\xfe"}));
    EXPECT_TRUE(FileCatalog::isSideFile(dir, "._a"));
    EXPECT_FALSE(FileCatalog::isSideFile(dir, "._orphan"));
    EXPECT_FALSE(FileCatalog::list(dir + "/none").has_value());
}

TEST(FileCatalog, ChangedSideFileMakesAChangedFile)
{
    const QByteArray file = rootPath("dated");
    makeFile(file);
    // The large set is used because it forces a side file, whose date can then be set apart from
    // the file's own.
    ASSERT_TRUE(FileCatalog::writeMetadata(file, largeMetadata()));
    // The first element is the access time, the second the modification time.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.constData(), old, AT_SYMLINK_NOFOLLOW), 0);
    const timespec newer[2] = {{1500000000, 0}, {1500000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, FileCatalog::sideFilePath(file).constData(), newer, 0), 0);
    // The file itself says 1000000000 and its side file 1500000000; the newer one is reported, so
    // a change to the metadata alone is noticed.
    EXPECT_EQ(FileCatalog::catalogInfo(file)->modificationDate.toDateTime(), QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC));
    // Removing the side file leaves the file's own modification time alone, so the next check gets
    // the old date back.
    ASSERT_TRUE(FileCatalog::writeMetadata(file, MacMetadata()));
    EXPECT_EQ(FileCatalog::catalogInfo(file)->modificationDate.toDateTime(), QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC));
}

TEST(FileCatalog, SideFileCodecRefusesEveryTruncationAndSurvivesDamage)
{
    MacMetadata metadata = smallMetadata();
    // An attribute with an empty value exists all the same and must come back as present.
    metadata.attributes.insert("a", "");
    // The name's length takes one unsigned byte in the layout. 200 is above 127, so reading it as
    // a signed number would break the round trip.
    metadata.attributes.insert(QByteArray(200, 'n'), "value");
    const QByteArray bytes = FileCatalog::encodeAppleDouble(metadata);
    ASSERT_TRUE(FileCatalog::decodeAppleDouble(bytes).has_value());
    EXPECT_TRUE(*FileCatalog::decodeAppleDouble(bytes) == metadata);
    // Every shorter prefix is refused, from no bytes at all up to one byte missing. The last byte
    // must therefore belong to something that the decoder checks.
    for (qsizetype n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(FileCatalog::decodeAppleDouble(bytes.left(n)).has_value()) << n;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        QByteArray damaged = bytes;
        // All eight bits of one byte are flipped at a time. The result is not looked at, since a
        // changed byte inside a value can still leave a valid file.
        damaged[i] = char(damaged[i] ^ 0xff);
        FileCatalog::decodeAppleDouble(damaged); // must not crash or read out of bounds
    }
    // Read from an open side file: the same metadata, the fork left in the file where it says.
    const int fd = ::open(rootPath("._open").constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    FileCatalog::ForkPlace place;
    std::optional<MacMetadata> fromFile = FileCatalog::decodeAppleDoubleFile(fd, &place);
    ASSERT_TRUE(fromFile.has_value());
    // An empty fork in the result does not mean that the file has none: the caller has to look at
    // place for it.
    EXPECT_EQ(fromFile->resourceFork, QByteArray());
    // The offset counts from the start of the file, so it serves just as well as an index into the
    // encoded bytes.
    EXPECT_EQ(bytes.mid(place.offset, place.length), metadata.resourceFork);
    // The fork is put back by hand so that one comparison covers everything else that was read.
    fromFile->resourceFork = metadata.resourceFork;
    EXPECT_TRUE(*fromFile == metadata);
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        ASSERT_EQ(::ftruncate(fd, n), 0);
        EXPECT_FALSE(FileCatalog::decodeAppleDoubleFile(fd, &place).has_value()) << n;
    }
    ::close(fd);
    // A side file with nothing but Finder info is the smallest valid one.
    MacMetadata finderOnly;
    finderOnly.finderInfo = finderInfoWithFlags(0x8000);
    // 26 bytes of header, one table entry of 12 and the 32 bytes of Finder info: 70 in all, with
    // no attribute block when there are no attributes.
    EXPECT_EQ(FileCatalog::encodeAppleDouble(finderOnly).size(), 26 + 12 + 32);
    // 0x8000 sets the top bit of the two flag bytes, which would show a mistake in sign or byte
    // order.
    EXPECT_EQ(FileCatalog::decodeAppleDouble(FileCatalog::encodeAppleDouble(finderOnly))->finderFlags(), 0x8000);
}

// An independent reader of the published layout (header, entry table, attribute block
// after the Finder info) must find in our side file what we put there.
TEST(FileCatalog, SideFileFollowsThePublishedLayout)
{
    MacMetadata metadata = smallMetadata();
    // The explicit length is needed because the value starts with a NUL, which would otherwise end
    // it at once.
    metadata.attributes.insert("com.example.two", QByteArray("\0\1\2", 3));
    const QByteArray path = rootPath("._layout");
    {
        // The inner block closes the file, and so flushes it, before the other process opens it.
        QFile file(QFile::decodeName(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(FileCatalog::encodeAppleDouble(metadata));
    }
    QByteArray output;
    // The script reads all numbers high byte first. It looks for the attribute block at the first
    // multiple of four behind the Finder info: with that at offset 62, (62 + 35) & ~3 is 96.
    // Attribute entries are 11 bytes plus the name, again rounded up to four, while value offsets
    // count from the start of the file.
    const int status = ChildProcess::run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
magic, version, count = struct.unpack('>II16xH', b[:26])
assert (magic, version) == (0x00051607, 0x00020000)
out = []
for i in range(count):
    eid, off, length = struct.unpack('>III', b[26 + 12 * i: 38 + 12 * i])
    data = b[off:off + length]
    if eid == 9:
        out.append('finder %s flags %04x' % (data[:8].decode(), struct.unpack('>H', data[8:10])[0]))
        at = (off + 32 + 3) & ~3
        if b[at:at + 4] == b'ATTR':
            total, start, dlen = struct.unpack('>III', b[at + 8:at + 20])
            nattrs, = struct.unpack('>H', b[at + 34:at + 36])
            e = at + 36
            for _ in range(nattrs):
                aoff, alen, flags, nlen = struct.unpack('>IIHB', b[e:e + 11])
                name = b[e + 11:e + 11 + nlen].rstrip(b'\0').decode()
                out.append('attr %s=%s' % (name, b[aoff:aoff + alen].hex()))
                e = (e + 11 + nlen + 3) & ~3
    elif eid == 10:
        out.append('info %d' % struct.unpack('>I', data)[0])
    elif eid == 2:
        out.append('fork ' + data.decode())
print('\n'.join(out))
)"), QFile::decodeName(path)}, 30000, &output);
    // A wrong magic number or version stops the script at its assert, so the status is not 0 and
    // no output is compared.
    ASSERT_EQ(status, 0);
    // The lines follow the entry table, so the order is checked too: Finder info, file info, and
    // the fork last. Values are printed as hex, which keeps the NUL of the second attribute
    // visible.
    EXPECT_EQ(output,
              QByteArray("finder TEXTttxt flags 4000\n"
                         "attr com.apple.metadata:kMDItemWhereFroms=" +
                         QByteArray("http://example.invalid").toHex() +
                         "\nattr com.example.two=000102\ninfo 1\nfork fork\n"));
}

TEST(FileCatalog, CreationDateIsTheBirthTimeOrUnknown)
{
    const QByteArray file = rootPath("born");
    makeFile(file);
    // An old modification and access time must not show through as the creation date.
    const timespec times[2] = {{946684800, 0}, {946684800, 0}}; // 2000-01-01
    // utimensat sets access and modification time but has no way to set the birth time, so the
    // three can be told apart.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    const auto info = FileCatalog::catalogInfo(file);
    ASSERT_TRUE(info);
    const QDateTime y2k = QDateTime::fromSecsSinceEpoch(946684800, Qt::UTC);
    EXPECT_EQ(info->modificationDate.toDateTime(), y2k);
    EXPECT_EQ(info->accessDate.toDateTime(), y2k);
    // Not every file system records a birth time; the date is then null and not replaced by
    // another one.
    if (!info->creationDate.isNull()) {
        // The file was made just now, so its birth lies after 2020. A date borrowed from the times
        // set above would be in 2000.
        EXPECT_GT(info->creationDate.toDateTime(), y2k.addYears(20));
    }
}

TEST(FileCatalog, EntryListingGivesCompanionsTheirSideFilesAndNeverFollowsLinks)
{
    const QByteArray dir = rootPath("entries");
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(dir + "/sub")));
    makeFile(dir + "/b");
    makeFile(dir + "/a");
    makeFile(dir + "/._orphan");
    ASSERT_TRUE(FileCatalog::writeMetadata(dir + "/a", largeMetadata())); // goes to "._a"
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    // With the file's own date this old, a newer one in the listing can only come from "._a".
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/a").constData(), old, 0), 0);
    ASSERT_EQ(::symlink("sub", (dir + "/link").constData()), 0);

    int error = 0;
    const auto entries = FileCatalog::listEntries(dir, &error);
    ASSERT_TRUE(entries.has_value()) << error;
    QList<QByteArray> names;
    for (const auto& entry : *entries)
        names << entry.name;
    // The entries come sorted by name, which the numbered lookups below rely on. "._a" is absent
    // because its contents are folded into the entry of "a".
    EXPECT_EQ(names, (QList<QByteArray>{"._orphan", "a", "b", "link", "sub"}));
    const CatalogInfo& a = entries->at(1).info;
    EXPECT_GT(a.modificationDate.toDateTime(), QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC)); // the side file's date
    EXPECT_EQ(a.fileType, 0x54455854u);                                                 // "TEXT"
    EXPECT_EQ(a.finderFlags, 0x4000);
    // The link is described as a link, although it leads to a folder.
    EXPECT_TRUE(entries->at(3).info.isSymbolicLink());
    EXPECT_TRUE(entries->at(4).info.isFolder());

    // A folder reached through a link, a file and a missing path are refused with their errno.
    const struct {
        QByteArray path;
        int error;
    } refused[] = {{dir + "/link", ENOTDIR}, {dir + "/b", ENOTDIR}, {dir + "/none", ENOENT}};
    for (const auto& row : refused) {
        // The reset keeps the errno of one row from passing for the answer to the next.
        error = 0;
        EXPECT_FALSE(FileCatalog::listEntries(row.path, &error).has_value()) << row.path.constData();
        EXPECT_EQ(error, row.error) << row.path.constData();
    }

    // Walked down from a base folder, a link anywhere on the way is refused.
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(dir + "/sub/inner")));
    // Without a base folder only the last part of the path may not be a link; "link" in the middle
    // is followed.
    EXPECT_TRUE(FileCatalog::listEntries(dir + "/link/inner").has_value());
    EXPECT_TRUE(FileCatalog::listEntries(dir + "/sub/inner", &error, dir).has_value());
    error = 0;
    // With a base, each step below it is opened without following links, so the same path fails.
    // The base may end in a slash or not.
    EXPECT_FALSE(FileCatalog::listEntries(dir + "/link/inner", &error, dir + "/").has_value());
    EXPECT_EQ(error, ENOTDIR);

    // Opened from the open parent, a folder is listed as by its path; a link or a file is
    // never opened as one.
    const int top = FileCatalog::openFolder(dir, QByteArray());
    // The descriptor belongs to the caller, which has to close it.
    ASSERT_GE(top, 0);
    const int sub = FileCatalog::openSubfolder(top, "sub");
    ASSERT_GE(sub, 0);
    // The path is passed along with the descriptor. The descriptor stays the caller's and is
    // closed here after the listing.
    const auto fromHandle = FileCatalog::listEntriesOf(sub, dir + "/sub");
    ::close(sub);
    ASSERT_TRUE(fromHandle.has_value());
    ASSERT_EQ(fromHandle->size(), 1);
    EXPECT_EQ(fromHandle->first().name, "inner");
    EXPECT_TRUE(fromHandle->first().info.isFolder());
    // "link" leads to a folder that could be opened by its own name, and is refused all the same.
    EXPECT_LT(FileCatalog::openSubfolder(top, "link"), 0);
    EXPECT_LT(FileCatalog::openSubfolder(top, "b"), 0);
    ::close(top);
}

// Every field a listing answers, folder-relative or by path, against catalogInfo's own.
TEST(FileCatalog, AFolderLargerThanOneReadOfItsEntriesIsListedWhole)
{
    // Long names: a few hundred take several reads of the folder.
    const QByteArray dir = rootPath("large");
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(dir)));
    QList<QByteArray> expected;
    // The numbers run from 1000 to 1699, all with four digits, so the order of creation is also
    // the sorted order. Each name has 64 bytes, which makes 44800 bytes of names alone.
    for (int i = 0; i < 700; ++i) {
        const QByteArray name = QByteArray::number(1000 + i) + QByteArray(60, 'n');
        makeFile(dir + '/' + name);
        expected << name;
    }
    int error = 0;
    const auto entries = FileCatalog::listEntries(dir, &error);
    ASSERT_TRUE(entries.has_value()) << error;
    QList<QByteArray> names;
    for (const auto& entry : *entries)
        names << entry.name;
    // Comparing the whole list shows an entry lost or given twice where one read ends and the next
    // begins.
    EXPECT_EQ(names, expected);
}

TEST(FileCatalog, ListedItemsAnswerAsTheirOwnCatalogInfoWithOrWithoutFolderRelativeCalls)
{
    const QByteArray dir = rootPath("listed");
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(dir + "/folder")));
    for (const char* name : {"attrs", "crowded", "long", "other", "plain", "sided", "._orphan"})
        makeFile(dir + '/' + name);
    ASSERT_TRUE(FileCatalog::writeMetadata(dir + "/attrs", smallMetadata()));
    MacMetadata crowded = smallMetadata(); // more attribute names than a small list holds
    // The twelve come on top of what the small set already needs.
    for (int i = 0; i < 12; ++i)
        crowded.attributes.insert("com.example.a-rather-long-attribute-name-" + QByteArray::number(i), "v");
    ASSERT_TRUE(FileCatalog::writeMetadata(dir + "/crowded", crowded));
    // This makes sure that the set really went to attributes. In a side file the count would be 0
    // and the row would test something else.
    ASSERT_GT(userAttributeCount(dir + "/crowded"), 12);
    ASSERT_TRUE(FileCatalog::writeMetadata(dir + "/folder", smallMetadata()));
    ASSERT_TRUE(FileCatalog::writeMetadata(dir + "/sided", largeMetadata()));
    // A Finder info longer than its 32 bytes (read past any small buffer) and an attribute
    // that is not Mac metadata at all.
    const QByteArray longInfo = finderInfoWithFlags(0x0100) + QByteArray(200, 'x');
    // Written past the catalog so that the overlong value of 232 bytes is on disk as it stands.
    // The flags at offset 8 must still be read from it.
    ASSERT_EQ(::lsetxattr((dir + "/long").constData(), "user.com.apple.FinderInfo", longInfo.constData(),
                          size_t(longInfo.size()), 0),
              0);
    ASSERT_EQ(::lsetxattr((dir + "/other").constData(), "user.xdg.comment", "c", 1, 0), 0);
    ASSERT_EQ(::symlink("attrs", (dir + "/link").constData()), 0);
    ASSERT_TRUE(FileCatalog::writeMetadata(dir + "/link", smallMetadata())); // a link's goes to "._link"

    // The rows are in sorted order because they are compared with the listing by index. "._sided"
    // and "._link" have no row, as they are hidden behind their companions.
    const struct {
        QByteArray name;
        quint16 finderFlags;
        quint32 fileInfo;
    } expected[] = {{"._orphan", 0, 0}, {"attrs", 0x4000, MacMetadata::kLockedBit},
                    {"crowded", 0x4000, MacMetadata::kLockedBit},
                    {"folder", 0x4000, MacMetadata::kLockedBit}, {"link", 0x4000, MacMetadata::kLockedBit},
                    {"long", 0x0100, 0}, {"other", 0, 0}, {"plain", 0, 0},
                    {"sided", 0x4000, MacMetadata::kLockedBit}};
    const int folderFd = FileCatalog::openFolder(dir, QByteArray());
    ASSERT_GE(folderFd, 0);
    // Both ways of asking for attributes must give the same answers, so the whole table is run
    // with each.
    for (const bool relative : {true, false}) {
        FileCatalog::setFolderRelativeAttributeCalls(relative);
        int error = 0;
        const auto entries = FileCatalog::listEntries(dir, &error);
        // One item asked about relative to its open folder, its side file looked for there.
        std::vector<std::optional<CatalogInfo>> atFolder;
        // This has to happen while the switch is still set for the round. If the listing failed,
        // the loop is passed over and the ASSERT below reports it.
        if (entries)
            for (const FileCatalog::Entry& entry : *entries)
                atFolder.push_back(FileCatalog::catalogInfoAt(folderFd, entry.name, dir));
        // The switch is shared by the whole process. It goes back on before the first ASSERT,
        // which could leave the test early and pass the setting on to later tests.
        FileCatalog::setFolderRelativeAttributeCalls(true);
        ASSERT_TRUE(entries.has_value()) << error;
        ASSERT_EQ(entries->size(), qsizetype(std::size(expected)));
        for (qsizetype i = 0; i < entries->size(); ++i) {
            const FileCatalog::Entry& entry = entries->at(i);
            const auto& want = expected[i];
            const std::string what = want.name.toStdString() + (relative ? " (relative)" : " (by path)");
            ASSERT_EQ(entry.name, want.name) << what;
            EXPECT_EQ(entry.info.finderFlags, want.finderFlags) << what;
            EXPECT_EQ(entry.info.fileInfo, want.fileInfo) << what;
            EXPECT_EQ(entry.info.fileType, want.finderFlags ? 0x54455854u : 0u) << what; // "TEXT"
            // The reference is asked for with the switch back on, in both rounds, so the by-path
            // answers are measured against the same yardstick.
            const auto own = FileCatalog::catalogInfo(dir + '/' + entry.name);
            ASSERT_TRUE(own.has_value()) << what;
            const auto fields = [](const CatalogInfo& c) {
                // A field added to CatalogInfo has to be added here as well, or a difference in it
                // goes unnoticed.
                return std::make_tuple(c.mode, c.ownerId, c.groupId, c.dataSize, c.fileNumber, c.device,
                                       c.modificationDate, c.attributeModificationDate, c.creationDate, c.accessDate,
                                       c.finderFlags, c.fileType, c.fileInfo);
            };
            EXPECT_TRUE(fields(entry.info) == fields(*own)) << what;
            ASSERT_TRUE(atFolder.at(size_t(i)).has_value()) << what;
            EXPECT_TRUE(fields(*atFolder.at(size_t(i))) == fields(*own)) << what;
        }
    }
    ::close(folderFd);
}
