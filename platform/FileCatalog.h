#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <sys/types.h>

// A file's Mac metadata: what a Mac file system keeps beside the data fork.
struct MacMetadata {
    static constexpr quint32 kLockedBit = 0x1;    // bit 0 of the file-info word
    static constexpr quint32 kProtectedBit = 0x2; // bit 1

    QByteArray finderInfo;   // 32 bytes as stored (big-endian fields); empty means all zero
    quint32 fileInfo = 0;    // the Mac file-info word
    QByteArray resourceFork;
    QMap<QByteArray, QByteArray> attributes; // other extended attributes, by their Mac name

    bool isEmpty() const;
    // The Finder flags word of the Finder info (0x4000 invisible, 0x8000 alias).
    quint16 finderFlags() const;
    bool operator==(const MacMetadata& other) const;
};

// A file time to the millisecond, UTC; null when the system gives none. Kept as a number:
// a listing reads four of them for every item, and only some callers need a QDateTime.
class FileDate {
public:
    constexpr FileDate() = default;
    static constexpr FileDate fromMSecsSinceEpoch(qint64 milliseconds)
    {
        FileDate date;
        date.m_valid = true;
        date.m_milliseconds = milliseconds;
        return date;
    }
    constexpr bool isNull() const { return !m_valid; }
    constexpr bool isValid() const { return m_valid; }
    // 0 for a null date, as for an invalid QDateTime.
    constexpr qint64 toMSecsSinceEpoch() const { return m_valid ? m_milliseconds : 0; }
    constexpr qint64 toSecsSinceEpoch() const { return toMSecsSinceEpoch() / 1000; }
    QDateTime toDateTime() const
    {
        return m_valid ? QDateTime::fromMSecsSinceEpoch(m_milliseconds, Qt::UTC) : QDateTime();
    }
    // A null date comes before every other, as an invalid QDateTime does.
    constexpr auto operator<=>(const FileDate&) const = default;

private:
    bool m_valid = false;
    qint64 m_milliseconds = 0;
};

// What a scan needs to know of one item, read without following a final symbolic link.
struct CatalogInfo {
    mode_t mode = 0; // st_mode: type and permission bits
    uid_t ownerId = 0;
    gid_t groupId = 0;
    quint64 dataSize = 0;   // the data fork's length (a link's: its target text)
    quint64 fileNumber = 0; // inode number
    dev_t device = 0;
    // Content modification: the later of the file's and its side file's, so a changed
    // fork is a changed file. Attribute modification: the later status-change time.
    FileDate modificationDate;
    FileDate attributeModificationDate;
    // Null when the file system reports no birth time (never the modification time).
    FileDate creationDate;
    FileDate accessDate;
    quint16 finderFlags = 0;
    quint32 fileType = 0; // the four-character type code of the Finder info
    quint32 fileInfo = 0;

    bool isFolder() const;
    bool isSymbolicLink() const;
};

// The file catalogue on Linux. Paths are bytes. A file's Mac metadata lives in one
// place: as user.* extended attributes ("user.com.apple.FinderInfo",
// "user.com.apple.MacFileInfo", "user.com.apple.ResourceFork", any other attribute
// under "user." + its Mac name) while they fit together; otherwise, and always for a
// symbolic link, in an AppleDouble version 2 side file "._<name>" beside the file,
// and then none in attributes. Listing never yields a side file; a "._" file without a
// companion is an ordinary file.
class FileCatalog {
public:
    static QByteArray sideFilePath(const QByteArray& path);
    // True for "._<name>" when <name> exists in the same folder.
    static bool isSideFile(const QByteArray& folder, const QByteArray& name);

    static std::optional<CatalogInfo> catalogInfo(const QByteArray& path);

    // The names in a folder, side files left out; nullopt when it cannot be read.
    static std::optional<QList<QByteArray>> list(const QByteArray& folder);

    // The items of a folder with their catalogue information, side files left out, in
    // byte order of their names. The folder is opened without following a final link.
    // nullopt, with the errno in *error, when the folder cannot be opened or read to its
    // end, or when an item vanished while it was being listed: a partial listing would
    // make present items look deleted. With a base folder that holds the folder, the way
    // down from it is walked without following any link (ENOTDIR for a link on the way).
    struct Entry {
        QByteArray name;
        CatalogInfo info;
    };
    static std::optional<QList<Entry>> listEntries(const QByteArray& folder, int* error = nullptr,
                                                   const QByteArray& base = QByteArray());
    // The opening that listEntries makes: a handle on the folder (-1, with the errno in
    // *error, when it cannot be opened), the way down from base walked as listEntries walks it.
    static int openFolder(const QByteArray& folder, const QByteArray& base, int* error = nullptr);
    // A subfolder of an open folder, without following a link (-1 and errno otherwise): a
    // walk that opens each folder from its parent's handle never leaves the tree it started in.
    static int openSubfolder(int parentFd, const QByteArray& name);
    // listEntries of a folder already open, read from the handle's current offset (a fresh
    // handle lists it whole); folder is its path. The handle stays open.
    static std::optional<QList<Entry>> listEntriesOf(int folderFd, const QByteArray& folder, int* error = nullptr);
    // catalogInfo of the item name in the open folder folderFd, whose path is folder.
    static std::optional<CatalogInfo> catalogInfoAt(int folderFd, const QByteArray& name, const QByteArray& folder);

    // Listing reads attributes relative to the open folder where the system can; tests turn
    // that off to compare with the path calls it replaces.
    static void setFolderRelativeAttributeCalls(bool allowed);

    // nullopt (and *error) when the item cannot be read; an empty record when it has none.
    static std::optional<MacMetadata> readMetadata(const QByteArray& path, QString* error = nullptr);
    // What readMetadata finds in the item's extended attributes, without looking for a side
    // file (an empty record for a link).
    static std::optional<MacMetadata> readAttributeMetadata(const QByteArray& path, QString* error = nullptr);
    // Replaces the item's whole Mac metadata. On failure the old metadata stays.
    static bool writeMetadata(const QByteArray& path, const MacMetadata& metadata, QString* error = nullptr);

    // The AppleDouble version 2 form of the side file and its reader (nullopt when the
    // bytes are not such a file or are damaged).
    static QByteArray encodeAppleDouble(const MacMetadata& metadata);
    static std::optional<MacMetadata> decodeAppleDouble(const QByteArray& bytes);
    // Where a side file keeps the resource fork's bytes (length 0: it has none).
    struct ForkPlace {
        qint64 offset = 0;
        qint64 length = 0;
    };
    // decodeAppleDouble of an open side file, read with pread, that leaves the resource fork
    // in the file: *fork tells where it lies, so a fork of any size costs no memory.
    static std::optional<MacMetadata> decodeAppleDoubleFile(int fd, ForkPlace* fork);

private:
    static std::optional<MacMetadata> readMetadataOf(const QByteArray& path, bool withSideFile, QString* error);
    // The item name in the open folder folderFd (AT_FDCWD: name is the whole path); prefix,
    // the folder's path with a trailing "/", names it for its side file and for the
    // attribute calls on systems without their folder-relative forms.
    static std::optional<CatalogInfo> catalogInfoOf(int folderFd, const char* name, const QByteArray* prefix,
                                                    bool mayHaveSideFile);
};
