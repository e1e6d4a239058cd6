#pragma once

#include "service/transfer/KRAppleDoubleEntry.h"
#include "service/transfer/KRAppleDoubleTypes.h"

#include <memory>
#include <vector>

class QIODevice;

// The file header of an AppleDouble stream and the entries it owns, in stream order.
class KRAppleDoubleHeader {
public:
    static std::unique_ptr<KRAppleDoubleHeader> appleDoubleHeader();

    void setFileHeader(const ADFileHeader* header); // none does nothing
    ADFileHeader getFileHeader() const { return m_fileHeader; }
    void setMagicNumber(quint32 magic) { m_fileHeader.magicNumber = magic; }
    quint32 getMagicNumber() const { return m_fileHeader.magicNumber; }
    void setVersion(quint32 version) { m_fileHeader.versionNumber = version; }
    quint32 getVersion() const { return m_fileHeader.versionNumber; }
    void setNoEntries(quint16 count) { m_fileHeader.numberOfEntries = count; }
    quint16 getNoEntries() const { return m_fileHeader.numberOfEntries; }

    void addEntry(std::unique_ptr<KRAppleDoubleEntry> entry); // none is ignored
    KRAppleDoubleEntry* entryAtIndex(qsizetype index) const;  // none at or beyond the end
    qsizetype entriesCount() const { return qsizetype(m_entries.size()); }

    bool isValid() const;
    // The first entry's data right behind the descriptor table, each next one packed behind.
    void computeOffsets();
    // Where the descriptor table of numberOfEntries descriptors ends.
    qint64 descriptorTableEnd() const;

    // Streaming: the 26-byte header, the 12-byte descriptors, then every entry's data.
    void writeHeaderToStream(QIODevice* stream) const;
    void writeEntriesToStream(QIODevice* stream) const;
    void writeEntriesDataToStream(QIODevice* stream) const;
    void readHeaderFromStream(QIODevice* stream);
    // Reads numberOfEntries descriptors and keeps those of ids 2, 4, 8, 9 and 10.
    void readEntriesFromStream(QIODevice* stream);
    void readEntriesDataFromStream(QIODevice* stream) const;

    // The stream comes from outside: raises "Unable to read AppleDouble Entry" unless every
    // kept entry is long enough for what it reads, lies between the end of the descriptor
    // table and the end of a stream of streamSize bytes, and overlaps no other kept entry.
    void checkEntriesFit(qint64 streamSize) const;

    QString description() const;
    void log() const;

private:
    ADFileHeader m_fileHeader;
    std::vector<std::unique_ptr<KRAppleDoubleEntry>> m_entries;
};
