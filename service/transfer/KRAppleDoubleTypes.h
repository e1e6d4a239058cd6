#pragma once

// The records of an AppleDouble version 2 stream and the codec's constants. In memory
// every field is in host order; KRAppleDoubleConversions swaps them to and from the
// stream's big-endian order, and the raw* functions below move a record's fields to and
// from bytes one by one in whatever order they hold (no struct padding reaches a stream).

#include <QByteArray>
#include <QString>

#include <array>

inline const QString kAppleDoubleExceptionName = QStringLiteral("AppleDouble Exception");

constexpr quint32 kAppleDoubleMagicNumber = 0x00051607;
constexpr quint32 kAppleDoubleVersionNumber = 0x00020000;
constexpr int adfhsize = 26; // the file header's size in a stream
constexpr int adedsize = 12; // one entry descriptor's size in a stream

// Entry ids of the published format that this system handles.
enum : quint32 {
    kADResourceForkEntryID = 2,
    kADFileCommentEntryID = 4,
    kADFileDatesEntryID = 8,
    kADFinderInfoEntryID = 9,
    kADMacFileInfoEntryID = 10,
};

constexpr int kCompleteFinderInfoSize = 32;
constexpr int kCompleteFileDatesSize = 16;
constexpr int kMacintoshFileInfoSize = 4;

// The four-character Finder type of a symbolic link.
constexpr quint32 kSymLinkFileType = 0x736C6E6B; // 'slnk'

struct ADFileHeader {
    quint32 magicNumber = 0;
    quint32 versionNumber = 0;
    std::array<quint8, 16> filler {};
    quint16 numberOfEntries = 0;
    bool operator==(const ADFileHeader&) const = default;
};

struct ADEntryDescriptor {
    quint32 entryID = 0;
    quint32 offset = 0; // from the start of the stream
    quint32 length = 0;
    bool operator==(const ADEntryDescriptor&) const = default;
};

struct ADPoint {
    qint16 v = 0;
    qint16 h = 0;
    bool operator==(const ADPoint&) const = default;
};

struct FInfo {
    quint32 fdType = 0;
    quint32 fdCreator = 0;
    quint16 fdFlags = 0;
    ADPoint fdLocation;
    qint16 fdFldr = 0;
    bool operator==(const FInfo&) const = default;
};

struct FXInfo {
    qint16 fdIconID = 0;
    std::array<qint16, 3> fdReserved {};
    qint8 fdScript = 0;
    qint8 fdXFlags = 0;
    qint16 fdComment = 0;
    qint32 fdPutAway = 0;
    bool operator==(const FXInfo&) const = default;
};

struct CompleteFinderInfo {
    FInfo finfo;
    FXInfo fxinfo;
    bool operator==(const CompleteFinderInfo&) const = default;
};

// Seconds since 2001-01-01 00:00:00 GMT; 0x80000000 stands for an unknown date.
struct CompleteFileDates {
    qint32 creationDate = 0;
    qint32 modificationDate = 0;
    qint32 backupDate = 0;
    qint32 accessDate = 0;
    bool operator==(const CompleteFileDates&) const = default;
};

namespace KRAppleDoubleRecords {

// Field-by-field copies without any byte swap. The readers take exactly the record's
// stream size in bytes.
QByteArray rawBytes(const ADFileHeader& record);
QByteArray rawBytes(const ADEntryDescriptor& record);
QByteArray rawBytes(const CompleteFinderInfo& record);
QByteArray rawBytes(const CompleteFileDates& record);
QByteArray rawBytes(quint32 word);
ADFileHeader rawFileHeader(const char* bytes);
ADEntryDescriptor rawEntryDescriptor(const char* bytes);
CompleteFinderInfo rawCompleteFinderInfo(const char* bytes);
CompleteFileDates rawCompleteFileDates(const char* bytes);
quint32 rawWord(const char* bytes);

}
