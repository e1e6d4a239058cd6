/*
 * Turns the records into stream bytes and back by chaining one operator per field. The order of
 * the fields in each chain is the stream layout, so a writer and its reader must list them alike.
 * Values pass through in the byte order they have, which leaves swapping to the caller.
 */
#include "service/transfer/KRAppleDoubleTypes.h"

#include <cstring>

namespace {

class Packer {
public:
    template <class T>
    Packer& operator<<(const T& value)
    {
        // Appends the value's own memory, so T must be a plain number or an array of them; a
        // struct with padding would bring the padding along.
        m_bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
        return *this;
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

class Unpacker {
public:
    explicit Unpacker(const char* bytes) : m_at(bytes) {}
    template <class T>
    Unpacker& operator>>(T& value)
    {
        // Copied with memcpy because a field may start at an address not aligned for its type.
        // Nothing here knows where the buffer ends.
        std::memcpy(&value, m_at, sizeof(T));
        m_at += sizeof(T);
        return *this;
    }

private:
    const char* m_at;
};

}

namespace KRAppleDoubleRecords {

QByteArray rawBytes(const ADFileHeader& r)
{
    Packer p;
    // The fields add up to 4 + 4 + 16 + 2 = 26 bytes, whereas the struct in memory is padded to
    // 28.
    p << r.magicNumber << r.versionNumber << r.filler << r.numberOfEntries;
    return p.bytes();
}

QByteArray rawBytes(const ADEntryDescriptor& r)
{
    Packer p;
    p << r.entryID << r.offset << r.length;
    return p.bytes();
}

QByteArray rawBytes(const CompleteFinderInfo& r)
{
    Packer p;
    // Two halves of 16 bytes each, 32 in all. The point is written as v and then h, and fdReserved
    // goes in whole as 6 bytes.
    p << r.finfo.fdType << r.finfo.fdCreator << r.finfo.fdFlags << r.finfo.fdLocation.v << r.finfo.fdLocation.h
      << r.finfo.fdFldr << r.fxinfo.fdIconID << r.fxinfo.fdReserved << r.fxinfo.fdScript << r.fxinfo.fdXFlags
      << r.fxinfo.fdComment << r.fxinfo.fdPutAway;
    return p.bytes();
}

QByteArray rawBytes(const CompleteFileDates& r)
{
    Packer p;
    p << r.creationDate << r.modificationDate << r.backupDate << r.accessDate;
    return p.bytes();
}

QByteArray rawBytes(quint32 word)
{
    Packer p;
    p << word;
    return p.bytes();
}

ADFileHeader rawFileHeader(const char* bytes)
{
    ADFileHeader r;
    Unpacker(bytes) >> r.magicNumber >> r.versionNumber >> r.filler >> r.numberOfEntries;
    return r;
}

ADEntryDescriptor rawEntryDescriptor(const char* bytes)
{
    ADEntryDescriptor r;
    Unpacker(bytes) >> r.entryID >> r.offset >> r.length;
    return r;
}

CompleteFinderInfo rawCompleteFinderInfo(const char* bytes)
{
    CompleteFinderInfo r;
    Unpacker(bytes) >> r.finfo.fdType >> r.finfo.fdCreator >> r.finfo.fdFlags >> r.finfo.fdLocation.v >>
        r.finfo.fdLocation.h >> r.finfo.fdFldr >> r.fxinfo.fdIconID >> r.fxinfo.fdReserved >> r.fxinfo.fdScript >>
        r.fxinfo.fdXFlags >> r.fxinfo.fdComment >> r.fxinfo.fdPutAway;
    return r;
}

CompleteFileDates rawCompleteFileDates(const char* bytes)
{
    CompleteFileDates r;
    Unpacker(bytes) >> r.creationDate >> r.modificationDate >> r.backupDate >> r.accessDate;
    return r;
}

quint32 rawWord(const char* bytes)
{
    quint32 word = 0;
    Unpacker(bytes) >> word;
    return word;
}

}
