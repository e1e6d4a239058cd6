#pragma once

#include "platform/Codable.h"

#include <QByteArray>
#include <QDateTime>
#include <QVariant>

// A reference to the port component of a message at this index: how an object passed by
// reference travels inside the coded arguments of an inter-process message.
struct PortReference {
    quint32 index = 0;
};
Q_DECLARE_METATYPE(PortReference)

// The sequential coder: values and objects written one after the other in a fixed
// order, in a fixed byte order (big-endian). Objects are
// QVariant trees of null (the null placeholder), bool, 32- and 64-bit integers,
// doubles, texts, data, dates (UTC, milliseconds), lists, maps and Codable records.
class SequentialEncoder {
public:
    SequentialEncoder();

    void encodeObject(const QVariant& value);
    void encodeInt32(qint32 value);   // a value of type "i"
    void encodeUInt32(quint32 value); // "I"
    void encodeInt64(qint64 value);   // "q"
    void encodeUInt64(quint64 value); // "Q"
    void encodeChar(qint8 value);     // "c", the one-byte boolean
    void encodeBool(bool value) { encodeChar(value ? 1 : 0); }
    void encodeDouble(double value);  // "d"
    // A block of bytes preceded by its length (no type tag).
    void encodeDataBlock(const QByteArray& bytes);
    // An object passed by reference: only messages carry these, never archives.
    void encodePortReference(quint32 index);

    const QByteArray& data() const { return m_data; }
    // Starts again with no data, keeping the buffer: for coders used over and over.
    void clear();

private:
    void encodeTagged(const QVariant& value, int depth);
    template <typename T>
    void put(T value);
    void putBytes(const QByteArray& bytes); // length, then the bytes

    QByteArray m_data;
};

class SequentialDecoder {
public:
    explicit SequentialDecoder(const QByteArray& data);

    // The next object; a null QVariant for the null placeholder. ArchiveError on
    // damaged or truncated input, or an unknown class.
    QVariant decodeObject();
    // The same, under the name the record conventions use: the null placeholder gives nil.
    QVariant decodeSafeObject() { return decodeObject(); }
    qint32 decodeInt32();
    quint32 decodeUInt32();
    qint64 decodeInt64();
    quint64 decodeUInt64();
    qint8 decodeChar();
    bool decodeBool() { return decodeChar() != 0; }
    double decodeDouble();
    QByteArray decodeDataBlock();

    // Messages accept port references as top-level objects; archives never do.
    void setAllowsPortReferences(bool allows) { m_allowsPortReferences = allows; }

    bool atEnd() const { return m_position >= m_data.size(); }

private:
    QVariant decodeTagged(int depth);
    quint8 readTag();
    quint32 readCount();
    template <typename T>
    T take();
    QByteArray takeBytes(quint32 length);

    QByteArray m_data;
    qsizetype m_position = 0;
    bool m_allowsPortReferences = false;
};

// Non-keyed archives: a magic, a format version and one sequentially coded root object.
namespace SequentialArchive {
QByteArray archivedDataWithRootObject(const QVariant& root);
// ArchiveError when the data is not such an archive or is damaged.
QVariant unarchiveObjectWithData(const QByteArray& data);
}
