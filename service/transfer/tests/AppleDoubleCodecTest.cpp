/*
 * Builds metadata set on one file into an AppleDouble stream, decodes that onto another file and
 * compares what the target then holds. decode() hands the decoder the same bytes as a file, as a
 * byte array or through a pipe, so a test can hold the ways of input to one result. Damaged
 * streams are put together by hand, and their test compares both the reason of the refusal and the
 * target's metadata. A header takes 26 bytes and a table row 12, so the data begin at 38, 50 or 62
 * for one, two or three entries; the offsets below rest on that.
 */
#include "service/transfer/tests/AppleDoubleTestSupport.h"

#include "service/transfer/KRAppleDoubleBuilder.h"
#include "service/transfer/KRAppleDoubleDecoder.h"
#include "service/transfer/KRAppleDoubleHeader.h"
#include "service/transfer/KRAppleDoubleUtils.h"

#include <QBuffer>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

enum class Path { File, Bytes, Pipe };

const char* pathName(Path path)
{
    return path == Path::File ? "file" : path == Path::Bytes ? "bytes" : "pipe";
}

// The builder gets the buffer closed and must leave it closed again; a QBuffer keeps its bytes
// after closing, so they can still be read here.
QByteArray buildStream(const QString& path)
{
    QBuffer buffer;
    KRAppleDoubleBuilder().buildForTargetFile(path, &buffer);
    EXPECT_FALSE(buffer.isOpen());
    return buffer.data();
}

// A pipe's read end as a stream; a thread writes the bytes and closes the write end.
std::unique_ptr<QIODevice> pipeStream(const QByteArray& bytes, std::thread* writer)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    *writer = std::thread([fds, bytes] {
        qsizetype done = 0;
        // write() may take fewer bytes than asked, so each round goes on from what is done. An
        // error ends the loop, and the reader then meets an early end of the data.
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(fds[1], bytes.constData() + done, size_t(bytes.size() - done));
            if (wrote <= 0)
                break;
            done += wrote;
        }
        ::close(fds[1]);
    });
    auto file = std::make_unique<QFile>();
    // AutoCloseHandle makes the QFile the owner of the read end, which is closed with it.
    file->open(fds[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    return file;
}

// Decodes the stream onto the target the chosen way; the pipe declares declaredSize (the
// stream's own size when negative).
void decode(Path path, const QByteArray& stream, const QString& target, qint64 declaredSize = -1)
{
    KRAppleDoubleDecoder decoder;
    std::thread writer;
    switch (path) {
    case Path::File: {
        // In the test's own root: the target may be empty or a folder.
        const QString file = testFolder(QStringLiteral("streams")) + QStringLiteral("/stream");
        makeFile(file, stream);
        decoder.initWithAppleDoubleHeaderFile(file);
        EXPECT_TRUE(decoder.isSeekableStream());
        break;
    }
    case Path::Bytes:
        decoder.initWithAppleDoubleHeaderData(stream);
        break;
    case Path::Pipe:
        decoder.initWithAppleDoubleHeaderStream(pipeStream(stream, &writer), declaredSize < 0 ? stream.size() : declaredSize);
        break;
    }
    // Joins the writer also when decodeForTargetFile() throws, as the refusal tests expect: a
    // std::thread destroyed while joinable ends the program. Being declared last, join is
    // destroyed first, while writer still exists. For a file or bytes no thread was started and
    // nothing is joined.
    struct Join {
        std::thread& t;
        ~Join()
        {
            if (t.joinable())
                t.join();
        }
    } join {writer};
    decoder.decodeForTargetFile(target);
}

// Test bytes that differ from one 256-byte block to the next. i * 31 alone would repeat every 256
// bytes; i / 256 shifts each block by one more: byte 0 is 0, byte 256 is 1 and byte 8192 is 32. A
// block doubled or put in its neighbour's place therefore shows in the comparison.
QByteArray forkOf(int size)
{
    QByteArray fork;
    for (int i = 0; i < size; ++i)
        fork.append(char(i * 31 + i / 256));
    return fork;
}

MacMetadata sampleMetadata(const QByteArray& fork)
{
    MacMetadata metadata;
    metadata.finderInfo = fromHex("54455854 74747874 0100 000a fffe 0003 1234 aabbccddeeff 81 42 5678 01020304");
    metadata.resourceFork = fork;
    return metadata;
}

// What a decoded target holds of the source: its Finder info with the reserved words zero.
QByteArray withoutReserved(QByteArray finderInfo)
{
    // The six reserved bytes come after 18 bytes of type, creator, flags, location, folder and
    // icon: 4 + 4 + 2 + 4 + 2 + 2.
    finderInfo.replace(18, 6, QByteArray(6, '\0'));
    return finderInfo;
}

} // namespace

// Each source goes through the three inputs onto a target that already has data and an attribute
// of its own, and both must survive. The parts are compared one by one, so a failure tells which
// was lost.
TEST(AppleDoubleCodec, RoundTripThroughEveryDecoderPath)
{
    // The fork sizes sit around a block of 8192 bytes: 100 is less than one, 16384 is exactly two,
    // and 3 * 8192 + 17 = 24593 leaves 17 bytes after three.
    const struct {
        const char* name;
        MacMetadata metadata;
    } sources[] = {
        {"finder info only", sampleMetadata({})},
        {"small fork", sampleMetadata(forkOf(100))},
        {"two whole blocks", sampleMetadata(forkOf(16384))},                  // no remainder write
        {"fork in the side file", sampleMetadata(forkOf(3 * 8192 + 17))},      // too large for attributes
        {"no finder info", MacMetadata {QByteArray(), 0, forkOf(9), {}}},
    };
    const QString folder = testFolder(QStringLiteral("roundtrip"));
    int n = 0;
    for (const auto& source : sources) {
        for (Path path : {Path::File, Path::Bytes, Path::Pipe}) {
            SCOPED_TRACE(std::string(source.name) + " via " + pathName(path));
            const QString original = folder + QStringLiteral("/original%1").arg(n);
            const QString restored = folder + QStringLiteral("/restored%1").arg(n++);
            makeFile(original);
            setMetadata(original, source.metadata);
            makeFile(restored, "restored data");
            MacMetadata own;
            own.attributes.insert("org.example.kept", "value"); // the target's own attribute stays
            setMetadata(restored, own);

            const QByteArray stream = buildStream(original);
            ASSERT_NO_THROW(decode(path, stream, restored));

            const MacMetadata result = metadataOf(restored);
            EXPECT_EQ(result.resourceFork, source.metadata.resourceFork);
            // A source without Finder info still sends 32 zero bytes; decoded, they must read back
            // as none.
            const QByteArray expectedFinderInfo = source.metadata.finderInfo.isEmpty()
                                                      ? QByteArray()
                                                      : withoutReserved(source.metadata.finderInfo);
            EXPECT_EQ(result.finderInfo.toHex(), expectedFinderInfo.toHex());
            EXPECT_EQ(result.attributes, own.attributes);
            EXPECT_EQ(readFile(restored), QByteArray("restored data"));
            // Built again, the restored file gives the same stream.
            EXPECT_EQ(buildStream(restored).toHex(), stream.toHex());
        }
    }
}

// Entry 10 brings the locked and protected bits in the stream, but decoding must neither set nor
// clear them. The first target starts unlocked and stays at 0; the second starts locked and keeps
// just that bit, though the stream carries both.
TEST(AppleDoubleCodec, FileInfoWordIsCarriedButNotApplied)
{
    const QString folder = testFolder(QStringLiteral("locked"));
    const QString original = folder + QStringLiteral("/original");
    makeFile(original);
    MacMetadata locked = sampleMetadata(forkOf(10));
    locked.fileInfo = MacMetadata::kLockedBit | MacMetadata::kProtectedBit;
    setMetadata(original, locked);
    const QByteArray stream = buildStream(original);

    // The restore sets the lock itself from the version's attribute word.
    const QString unlockedTarget = folder + QStringLiteral("/unlocked");
    makeFile(unlockedTarget);
    decode(Path::File, stream, unlockedTarget);
    EXPECT_EQ(metadataOf(unlockedTarget).fileInfo, 0u);
    EXPECT_EQ(metadataOf(unlockedTarget).resourceFork, locked.resourceFork);

    const QString lockedTarget = folder + QStringLiteral("/lockedtarget");
    makeFile(lockedTarget);
    MacMetadata lockOnly;
    lockOnly.fileInfo = MacMetadata::kLockedBit;
    setMetadata(lockedTarget, lockOnly);
    decode(Path::Bytes, stream, lockedTarget);
    EXPECT_EQ(metadataOf(lockedTarget).fileInfo, MacMetadata::kLockedBit);
}

// A refused stream must leave the target as it was. Several cases hold a well-formed Finder info
// entry beside the bad one, with values other than the target's, so applying entries before the
// whole table is checked would show.
TEST(AppleDoubleCodec, DamagedAndHostileStreamsAreRefused)
{
    const QByteArray finderInfo = fromHex("54455854 74747874 0000 0000 0000 0000 0000 000000000000 00 00 0000 00000000");
    // The numbers decide the refusals. The short header is one byte under 26. In "data cut short"
    // the entry ends at 38 + 32 = 70 and the stream at 69; in "fork past the end" the fork ends at
    // 82 + 100 = 182 and the stream at 181. "offset wraps around" adds 0xFFFFFFF0 and 0x20, which
    // is 0x10 in 32 bits and would pass a check against the end, so the sum needs a wider type. In
    // "overlapping entries" the fork starts at 60, before the Finder info ends at 82.
    const struct {
        const char* name;
        QByteArray stream;
        const char* reason;
    } cases[] = {
        {"empty", QByteArray(), "Stream is NULL or has no bytes available"},
        {"short header", streamHeader(0).left(25), "Failed to read Apple Double Header"},
        {"version 1", streamHeader(0, kAppleDoubleMagicNumber, 0x00010000), "Invalid Apple Double Header"},
        {"single, not double", streamHeader(0, 0x00051600), "Invalid Apple Double Header"},
        {"swapped magic", streamHeader(0, 0x07160500), "Invalid Apple Double Header"},
        {"table cut short", streamHeader(2) + descriptor(9, 50, 32) + finderInfo, "Unable to read AppleDouble Entry"},
        {"65535 entries announced", streamHeader(65535) + descriptor(9, 38, 32) + finderInfo,
         "Unable to read AppleDouble Entry"},
        {"entry inside the header", streamHeader(1) + descriptor(9, 0, 32) + finderInfo, "Unable to read AppleDouble Entry"},
        {"entry inside the table", streamHeader(1) + descriptor(9, 30, 32) + finderInfo + "xxxx",
         "Unable to read AppleDouble Entry"},
        {"finder info too short", streamHeader(1) + descriptor(9, 38, 16) + finderInfo.left(16),
         "Unable to read AppleDouble Entry"},
        {"file info too short", streamHeader(1) + descriptor(10, 38, 2) + "\0\1", "Unable to read AppleDouble Entry"},
        {"data cut short", streamHeader(1) + descriptor(9, 38, 32) + finderInfo.left(31), "Unable to read AppleDouble Entry"},
        {"fork past the end", streamHeader(2) + descriptor(9, 50, 32) + descriptor(2, 82, 100) + finderInfo + forkOf(99),
         "Unable to read AppleDouble Entry"},
        {"fork of 4 GiB", streamHeader(2) + descriptor(9, 50, 32) + descriptor(2, 82, 0xFFFFFFFF) + finderInfo + forkOf(8),
         "Unable to read AppleDouble Entry"},
        {"offset wraps around", streamHeader(2) + descriptor(9, 50, 32) + descriptor(2, 0xFFFFFFF0, 0x20) + finderInfo,
         "Unable to read AppleDouble Entry"},
        {"overlapping entries", streamHeader(2) + descriptor(9, 50, 32) + descriptor(2, 60, 10) + finderInfo,
         "Unable to read AppleDouble Entry"},
        {"two entries in one place", streamHeader(2) + descriptor(9, 50, 32) + descriptor(9, 50, 32) + finderInfo,
         "Unable to read AppleDouble Entry"},
    };
    const QString folder = testFolder(QStringLiteral("hostile"));
    MacMetadata before = sampleMetadata("old fork");
    int n = 0;
    for (const auto& c : cases) {
        for (Path path : {Path::File, Path::Bytes, Path::Pipe}) {
            if (path == Path::Pipe && c.stream.isEmpty())
                continue; // a pipe cannot tell it is empty before it is read: a short header
            SCOPED_TRACE(std::string(c.name) + " via " + pathName(path));
            const QString target = folder + QStringLiteral("/target%1").arg(n++);
            makeFile(target);
            setMetadata(target, before);
            EXPECT_EQ(appleDoubleFailure([&] { decode(path, c.stream, target); }), QLatin1String(c.reason));
            EXPECT_EQ(metadataOf(target), before);
        }
    }
}

// The source gives a stream of 582 bytes: 50 of header and table, 32 of Finder info and 500 of
// fork. Only the pipe is used, since its size is declared apart from its bytes. Too large a size,
// such as 583, fails when the data run out; 581 leaves the last entry one byte outside.
TEST(AppleDoubleCodec, StreamEndingBeforeItsDeclaredSize)
{
    const QString folder = testFolder(QStringLiteral("short"));
    const QString original = folder + QStringLiteral("/original");
    makeFile(original);
    setMetadata(original, sampleMetadata(forkOf(500)));
    const QByteArray stream = buildStream(original);
    const QString target = folder + QStringLiteral("/target");
    makeFile(target);

    // A declared size the pipe does not deliver; nothing is allocated for the part that never comes.
    for (qint64 declared : {qint64(stream.size() + 1), qint64(0xFFFFFFFF)})
        EXPECT_EQ(appleDoubleFailure([&] { decode(Path::Pipe, stream, target, declared); }),
                  QStringLiteral("Unable to read AppleDouble data from the stream"))
            << declared;
    // A declared size smaller than the entries it holds.
    EXPECT_EQ(appleDoubleFailure([&] { decode(Path::Pipe, stream, target, stream.size() - 1); }),
              QStringLiteral("Unable to read AppleDouble Entry"));
    // The 26-byte header arrives whole here, but the declared size is only 10. The expected reason
    // is that of the data, not "Failed to read Apple Double Header", which the refusal test
    // expects for a pipe that ends inside the header.
    EXPECT_EQ(appleDoubleFailure([&] { decode(Path::Pipe, streamHeader(0), target, 10); }),
              QStringLiteral("Unable to read AppleDouble data from the stream"));
    EXPECT_TRUE(metadataOf(target).isEmpty());
    // The pipe read to its declared size, with bytes left behind it.
    decode(Path::Pipe, stream + "trailing", target, stream.size());
    EXPECT_EQ(metadataOf(target).resourceFork, forkOf(500));
}

// Keeping an entry and applying it are two things: the header keeps 4, 8 and 10, yet a decoded
// target stays as it was, while the unknown 3 is dropped on reading. Each stream is therefore
// first read by a header alone, for its count, and then decoded.
TEST(AppleDoubleCodec, OnlyForkAndFinderInfoAreApplied)
{
    const QByteArray finderInfo = fromHex("41424344 45464748 0000 0000 0000 0000 0000 000000000000 00 00 0000 00000000");
    const QByteArray dates = fromHex("00000001 00000002 80000000 00000003");
    // In "entries 4, 8 and 10" the data follow a table of three rows: 62 + 5 = 67, 67 + 16 = 83
    // and 83 + 4 = 87, the stream's length. In the last case the entry is 40 bytes long and only
    // its first 32 are taken.
    const struct {
        const char* name;
        QByteArray stream;
        int kept;
        bool changesFinderInfo;
    } cases[] = {
        {"no entries", streamHeader(0), 0, false},
        // The unknown entry's data are never read, however bogus its place.
        {"entries 3 and 9", streamHeader(2) + descriptor(3, 0xFFFFFF00, 0xFFFF) + descriptor(9, 50, 32) + finderInfo, 1, true},
        {"entries 4, 8 and 10", streamHeader(3) + descriptor(4, 62, 5) + descriptor(8, 67, 16) + descriptor(10, 83, 4) +
                                    "hello" + dates + be32(1),
         3, false},
        {"finder info longer than 32", streamHeader(1) + descriptor(9, 38, 40) + finderInfo + "ATTRxxxx", 1, true},
    };
    const QString folder = testFolder(QStringLiteral("applied"));
    const MacMetadata before = sampleMetadata("old fork");
    int n = 0;
    for (const auto& c : cases) {
        QBuffer buffer;
        buffer.setData(c.stream);
        buffer.open(QIODevice::ReadOnly);
        KRAppleDoubleHeader header;
        header.readHeaderFromStream(&buffer);
        header.readEntriesFromStream(&buffer);
        EXPECT_EQ(header.entriesCount(), c.kept) << c.name;
        for (Path path : {Path::File, Path::Bytes}) {
            SCOPED_TRACE(std::string(c.name) + " via " + pathName(path));
            const QString target = folder + QStringLiteral("/target%1").arg(n++);
            makeFile(target);
            setMetadata(target, before);
            ASSERT_NO_THROW(decode(path, c.stream, target));
            MacMetadata expected = before;
            // A new Finder info replaces the record whole: the old script, flags and comment do
            // not survive where the stream has zeros. Where none comes, even the target's nonzero
            // reserved words stay.
            if (c.changesFinderInfo)
                expected.finderInfo = finderInfo;
            EXPECT_EQ(metadataOf(target), expected);
        }
    }
}

// The decoder needs a target that exists and must not make one: a missing path and a folder get
// the same reason, a null path another.
TEST(AppleDoubleCodec, DecodingNeedsAnExistingFileAsTarget)
{
    const QString folder = testFolder(QStringLiteral("targets"));
    const QString source = folder + QStringLiteral("/source");
    makeFile(source);
    setMetadata(source, sampleMetadata(forkOf(20)));
    const QByteArray stream = buildStream(source);
    for (Path path : {Path::File, Path::Bytes}) {
        for (const QString& target : {folder + QStringLiteral("/missing"), folder}) {
            EXPECT_EQ(appleDoubleFailure([&] { decode(path, stream, target); }),
                      QStringLiteral("Cannot create the FSRef for file %1 or this file is directory").arg(target))
                << pathName(path);
        }
        EXPECT_EQ(appleDoubleFailure([&] { decode(path, stream, QString()); }), QStringLiteral("NULL target path"));
    }
    // Neither the file nor a "._" file beside it may be left by the failed attempts.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/missing")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/._missing")));

    // The stream is closed after a decoding, failed or not.
    KRAppleDoubleDecoder decoder;
    // An absent stream file is not reported here but gives a size of 0; the failure comes with the
    // decoding.
    decoder.setAppleDoubleHeaderDataFile(folder + QStringLiteral("/nothing-here"));
    EXPECT_EQ(decoder.streamSize(), 0);
    EXPECT_EQ(appleDoubleFailure([&] { decoder.decodeForTargetFile(source); }),
              QStringLiteral("Stream is NULL or has no bytes available"));
}

// A link's stream holds entries 9 and 10 but no fork, although one is set: 50 + 32 + 4 = 86 bytes.
TEST(AppleDoubleCodec, SymbolicLinksCarryFinderInfoOnly)
{
    const QString folder = testFolder(QStringLiteral("links"));
    const QString link = folder + QStringLiteral("/link");
    // The test makes no "elsewhere", so the builder has to read the link itself and not what it
    // points to.
    ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(link).constData()), 0);
    MacMetadata metadata;
    metadata.finderInfo = fromHex("736c6e6b 72686170 0000 0000 0000 0000 0000 000000000000 00 00 0000 00000000"); // slnk rhap
    metadata.fileInfo = MacMetadata::kLockedBit;
    metadata.resourceFork = "a link's fork is never sent";
    setMetadata(link, metadata);

    const QByteArray stream = buildStream(link);
    EXPECT_EQ(stream.toHex(), (streamHeader(2) + descriptor(9, 50, 32) + descriptor(10, 82, 4) + metadata.finderInfo +
                               be32(1))
                                  .toHex());

    // Applied to a plain file, the link's Finder info is set whole.
    const QString target = folder + QStringLiteral("/target");
    makeFile(target);
    decode(Path::File, stream, target);
    EXPECT_EQ(metadataOf(target).finderInfo.toHex(), metadata.finderInfo.toHex());
    EXPECT_TRUE(metadataOf(target).resourceFork.isEmpty());
}

// Where there is a device, a failed build must leave it closed, also when the caller had opened
// it, as with the read-only buffer.
TEST(AppleDoubleCodec, BuilderFailuresCloseTheStream)
{
    const QString folder = testFolder(QStringLiteral("builder"));
    const QString missing = folder + QStringLiteral("/missing");
    QBuffer buffer;
    EXPECT_EQ(appleDoubleFailure([&] { KRAppleDoubleBuilder().buildForTargetFile(missing, &buffer); }),
              QStringLiteral("Unable to get unresolved FSRef for %1").arg(missing));
    EXPECT_FALSE(buffer.isOpen());
    // Path and stream are both bad here, and the reason is the stream's: it is checked before the
    // file.
    EXPECT_EQ(appleDoubleFailure([&] { KRAppleDoubleBuilder().buildForTargetFile(missing, nullptr); }),
              QStringLiteral("NULL stream"));

    const QString file = folder + QStringLiteral("/file");
    makeFile(file);
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_EQ(appleDoubleFailure([&] { KRAppleDoubleBuilder().buildForTargetFile(file, &readOnly); }),
              QStringLiteral("Stream is NULL or has no space available"));
    EXPECT_FALSE(readOnly.isOpen());

    // A full disk shows when the file's buffered bytes are written out.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        // /dev/full is a Linux device that opens for writing and fails each write for lack of
        // space; without it this part is skipped.
        QFile full(QStringLiteral("/dev/full"));
        EXPECT_EQ(appleDoubleFailure([&] { KRAppleDoubleBuilder().buildForTargetFile(file, &full); }),
                  QStringLiteral("Unable to write more data to stream"));
        EXPECT_FALSE(full.isOpen());
    }

    // An output file is written whole and closed.
    const QString output = folder + QStringLiteral("/stream");
    QFile out(output);
    KRAppleDoubleBuilder().buildForTargetFile(file, &out);
    EXPECT_FALSE(out.isOpen());
    EXPECT_EQ(readFile(output).toHex(), (streamHeader(1) + descriptor(9, 38, 32) + QByteArray(32, '\0')).toHex());
}

TEST(AppleDoubleCodec, ResourceForkCopies)
{
    const QString folder = testFolder(QStringLiteral("forks"));
    const QString file = folder + QStringLiteral("/file");
    makeFile(file);
    const QByteArray fork = forkOf(8192 + 5);
    setMetadata(file, sampleMetadata(fork));

    // A fork that changed size since the header was made: nothing of it reaches the stream.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // One byte more than the fork has. The buffer stays open after the failure and takes the right
    // count in the next call.
    EXPECT_EQ(appleDoubleFailure([&] { KRAppleDoubleUtils::readResourceFork(file, fork.size() + 1, &buffer); }),
              QStringLiteral("Number of bytes expected to be read doesn't match for %1").arg(file));
    EXPECT_TRUE(buffer.data().isEmpty());
    KRAppleDoubleUtils::readResourceFork(file, quint64(fork.size()), &buffer);
    EXPECT_EQ(buffer.data(), fork);
    EXPECT_EQ(appleDoubleFailure([&] { KRAppleDoubleUtils::readResourceFork(QString(), 0, &buffer); }),
              QStringLiteral("NULL param"));

    // Writing takes exactly the count asked for and replaces the whole fork.
    const QString target = folder + QStringLiteral("/target");
    makeFile(target);
    // The old fork of 20000 bytes is far longer than the 4 written, so a tail left standing would
    // show.
    setMetadata(target, sampleMetadata(forkOf(20000)));
    QBuffer input;
    input.setData("0123456789");
    input.open(QIODevice::ReadOnly);
    KRAppleDoubleUtils::writeResourceFork(target, 4, &input);
    EXPECT_EQ(metadataOf(target).resourceFork, QByteArray("0123"));
    // Six of the ten input bytes are left after the first write, so a request for 7 fails. The
    // shortage must be found before the old fork is replaced: the target keeps "0123".
    EXPECT_EQ(appleDoubleFailure([&] { KRAppleDoubleUtils::writeResourceFork(target, 7, &input); }),
              QStringLiteral("Unable to read data stream"));
    EXPECT_EQ(metadataOf(target).resourceFork, QByteArray("0123"));

    // setResourceFork() answers false for bad arguments (length 0, null data, null path) where the
    // stream functions throw; the size below shows that the fork of 4 bytes stands.
    EXPECT_FALSE(KRAppleDoubleUtils::setResourceFork("x", 0, target));
    EXPECT_FALSE(KRAppleDoubleUtils::setResourceFork(nullptr, 1, target));
    EXPECT_FALSE(KRAppleDoubleUtils::setResourceFork("x", 1, QString()));
    EXPECT_EQ(KRAppleDoubleUtils::resourceForkSize(target), 4u);
    EXPECT_EQ(KRAppleDoubleUtils::resourceForkSize(folder + QStringLiteral("/missing")), 0u);

    // Forks above 2 MiB are the ones worth streaming from a file.
    for (const qsizetype size : {qsizetype(2097152), qsizetype(2097153)}) {
        setMetadata(target, sampleMetadata(QByteArray(size, 'r')));
        EXPECT_EQ(KRAppleDoubleBuilder::shouldUseFileStreamForFile(target), size > 2097152);
    }
}
