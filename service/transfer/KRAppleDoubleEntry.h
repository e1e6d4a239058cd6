#pragma once

#include "service/transfer/KRAppleDoubleTypes.h"

#include <QString>

#include <memory>

class QIODevice;

// One entry of an AppleDouble stream: its descriptor and, in the subclasses, its data.
// The base class holds the descriptor only; its data operations raise.
class KRAppleDoubleEntry {
public:
    KRAppleDoubleEntry();
    explicit KRAppleDoubleEntry(quint32 entryID);
    virtual ~KRAppleDoubleEntry();
    KRAppleDoubleEntry(const KRAppleDoubleEntry&) = delete;
    KRAppleDoubleEntry& operator=(const KRAppleDoubleEntry&) = delete;

    static std::unique_ptr<KRAppleDoubleEntry> appleDoubleEntry();

    void setEntryDescriptor(const ADEntryDescriptor* descriptor); // none is ignored
    ADEntryDescriptor getEntryDescriptor() const { return m_entryDescriptor; }
    void setEntryID(quint32 entryID) { m_entryDescriptor.entryID = entryID; }
    quint32 getEntryID() const { return m_entryDescriptor.entryID; }
    void setOffset(quint32 offset) { m_entryDescriptor.offset = offset; }
    quint32 getOffset() const { return m_entryDescriptor.offset; }
    void setLength(quint32 length) { m_entryDescriptor.length = length; }
    quint32 getLength() const { return m_entryDescriptor.length; }

    // The 12-byte descriptor, big-endian in the stream.
    void writeHeaderToStream(QIODevice* stream) const;
    void readHeaderFromStream(QIODevice* stream);

    virtual void setData(const void* data);
    virtual void setDataNoCopy(const void* data);
    virtual void writeDataToStream(QIODevice* stream);
    // From a seekable stream, at the descriptor's offset.
    virtual void readDataFromStream(QIODevice* stream);
    // From the entry's bytes already in memory; the caller has checked they hold the
    // descriptor's length.
    virtual void readDataFromStreamBuffer(const char* buffer);
    virtual QString description() const;
    void log() const;

    // The fewest data bytes the entry reads; a descriptor with a shorter length is damaged.
    virtual quint32 requiredLength() const { return 0; }

protected:
    // The size bytes at the descriptor's offset of a seekable stream.
    QByteArray readFixedData(QIODevice* stream, int size) const;

    ADEntryDescriptor m_entryDescriptor;
    bool m_dataCopy = true;
};
