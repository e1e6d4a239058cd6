/*
 * Turns QVariant trees and bare values into one big-endian byte stream and back. An object is a
 * one-byte tag followed by its content, while the plain encode and decode calls carry no tag, so
 * reader and writer must make the same calls in the same order. encodeTagged() and decodeTagged()
 * mirror each other: they recurse into lists and maps and hand the coder itself to records, which
 * code their own fields at the current position. Reads check the bytes left and throw ArchiveError
 * instead of running past the end. The archive functions put a header before one root object.
 */
#include "platform/SequentialCoder.h"

#include <QtEndian>

#include <bit>
#include <cstring>
#include <type_traits>

namespace {

// These numbers are the stored format itself: changing one would make data already written decode
// as something else. A new kind of value needs a new number and its own case in decodeTagged().
enum Tag : quint8 {
    TagNull = 0,
    TagBool = 1,
    TagInt32 = 2,
    TagUInt32 = 3,
    TagInt64 = 4,
    TagUInt64 = 5,
    TagDouble = 6,
    TagString = 7,
    TagData = 8,
    TagDate = 9,
    TagList = 10,
    TagMap = 11,
    TagRecord = 12,
    TagPort = 13,
};

// Bounds what a damaged or hostile input can make us do.
constexpr int kMaxDepth = 128;
// The explicit length keeps the array at exactly four bytes; the header size on reading is
// computed from it.
const QByteArray kArchiveMagic("KVSA", 4);
constexpr quint16 kArchiveVersion = 1;

// Never returns, so the read that follows a failed check is never reached.
[[noreturn]] void damaged()
{
    throw ArchiveError(QStringLiteral("coded data is truncated or damaged"));
}

}

namespace {

// A text as putBytes codes its UTF-8: the length, then the bytes. Most texts coded are
// ASCII (keys, identifiers, paths): those go straight into the buffer, without the UTF-8
// copy each would otherwise allocate and free.
void appendText(QByteArray& data, const QString& text)
{
    const qsizetype length = text.size();
    const ushort* units = text.utf16();
    // Ends equal to length only when the whole text is ASCII; stopping short sends the text
    // through toUtf8(). An empty text counts as ASCII and gives just the four zero bytes of its
    // length.
    qsizetype ascii = 0;
    while (ascii < length && units[ascii] < 0x80)
        ++ascii;
    const QByteArray utf8 = ascii < length ? text.toUtf8() : QByteArray();
    // The length counts UTF-8 bytes, not UTF-16 units: "ab" gives 00 00 00 02 61 62, while a lone
    // é is one unit but two bytes and gives 00 00 00 02 C3 A9.
    const qsizetype size = ascii < length ? utf8.size() : length;
    const qsizetype start = data.size();
    data.resize(start + 4 + size);
    // Taken after the resize, which may have moved the buffer.
    char* out = data.data() + start;
    qToBigEndian(quint32(size), out);
    if (ascii < length) {
        std::memcpy(out + 4, utf8.constData(), size_t(size));
        return;
    }
    for (qsizetype i = 0; i < length; ++i)
        out[4 + i] = char(units[i]);
}

}

SequentialEncoder::SequentialEncoder() = default;

void SequentialEncoder::clear()
{
    // QByteArray::clear() would give up the allocation that the next use wants to fill again.
    m_data.resize(0);
}

template <typename T>
void SequentialEncoder::put(T value)
{
    // A double travels as its 64-bit pattern, so it comes back bit for bit: 1.0 is 3F F0 followed
    // by six zero bytes.
    if constexpr (std::is_same_v<T, double>) {
        put(std::bit_cast<quint64>(value));
    } else {
        // Stored in place: appending a few bytes through QByteArray's insert costs more.
        const qsizetype start = m_data.size();
        m_data.resize(start + qsizetype(sizeof value));
        qToBigEndian(value, m_data.data() + start);
    }
}

void SequentialEncoder::putBytes(const QByteArray& bytes)
{
    put(quint32(bytes.size()));
    m_data.append(bytes);
}

void SequentialEncoder::encodeObject(const QVariant& value)
{
    encodeTagged(value, 0);
}

void SequentialEncoder::encodeInt32(qint32 value) { put(value); }
void SequentialEncoder::encodeUInt32(quint32 value) { put(value); }
void SequentialEncoder::encodeInt64(qint64 value) { put(value); }
void SequentialEncoder::encodeUInt64(quint64 value) { put(value); }
void SequentialEncoder::encodeChar(qint8 value) { put(value); }
void SequentialEncoder::encodeDouble(double value) { put(value); }

void SequentialEncoder::encodeDataBlock(const QByteArray& bytes)
{
    putBytes(bytes);
}

// encodeTagged() has no case for a PortReference and refuses one inside a QVariant, so references
// are written here, as five bytes: the tag, then the index.
void SequentialEncoder::encodePortReference(quint32 index)
{
    put(quint8(TagPort));
        put(index);
}

// The root has depth 0 and each list or map level adds one, so depth 128 is still coded and 129
// throws; decodeTagged() applies the same limit. When this throws, the bytes written so far stay
// in the buffer, so call clear() before using the encoder again.
void SequentialEncoder::encodeTagged(const QVariant& value, int depth)
{
    if (depth > kMaxDepth)
        throw ArchiveError(QStringLiteral("object tree nested too deeply"));
    if (!value.isValid() || value.isNull()) {
        put(quint8(TagNull));
        return;
    }
    if (isCodableVariant(value)) {
        const CodablePtr record = value.value<CodablePtr>();
        // A null record pointer comes back as a null QVariant, not as a record.
        if (!record) {
            put(quint8(TagNull));
            return;
        }
        put(quint8(TagRecord));
        // No length covers the fields, so initWithCoder() must read exactly what encodeWithCoder()
        // wrote; a field too few or too many shifts the reading of whatever follows.
        appendText(m_data, record->className());
        record->encodeWithCoder(*this);
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        put(quint8(TagBool));
        put(quint8(value.toBool() ? 1 : 0));
        return;
    // Narrower integers are widened and come back as int; the original width is not kept.
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
        put(quint8(TagInt32));
        put(qint32(value.toInt()));
        return;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        put(quint8(TagUInt32));
        put(quint32(value.toUInt()));
        return;
    // A long takes 64 bits even where the platform's long is shorter, so the format does not
    // depend on the machine.
    case QMetaType::LongLong:
    case QMetaType::Long:
        put(quint8(TagInt64));
        put(qint64(value.toLongLong()));
        return;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        put(quint8(TagUInt64));
        put(quint64(value.toULongLong()));
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        put(quint8(TagDouble));
        put(value.toDouble());
        return;
    case QMetaType::QString:
        put(quint8(TagString));
        appendText(m_data, value.toString());
        return;
    case QMetaType::QByteArray:
        put(quint8(TagData));
        putBytes(value.toByteArray());
        return;
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid()) {
            put(quint8(TagNull));
            return;
        }
        put(quint8(TagDate));
        // Only the instant is stored: the time zone is lost and the date comes back in UTC.
        put(qint64(date.toMSecsSinceEpoch()));
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // A QStringList becomes a list of tagged texts and comes back as a QVariantList.
        const QVariantList list = value.toList();
        put(quint8(TagList));
        put(quint32(list.size()));
        for (const QVariant& element : list)
            encodeTagged(element, depth + 1);
        return;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // Going through QVariantMap sorts the keys, so a hash gives the same bytes whatever its
        // internal order.
        const QVariantMap map = value.toMap();
        put(quint8(TagMap));
        put(quint32(map.size()));
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            appendText(m_data, it.key());
            encodeTagged(it.value(), depth + 1);
        }
        return;
    }
    default:
        throw ArchiveError(QStringLiteral("cannot code a value of type %1")
                               .arg(QString::fromLatin1(value.metaType().name())));
    }
}

SequentialDecoder::SequentialDecoder(const QByteArray& data) : m_data(data) {}

template <typename T>
T SequentialDecoder::take()
{
    // The position never passes the end, so the difference is not negative. With 3 bytes left, a
    // 4-byte read throws and leaves the position where it was.
    if (m_data.size() - m_position < qsizetype(sizeof(T)))
        damaged();
    if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<double>(take<quint64>());
    } else {
        const T value = qFromBigEndian<T>(m_data.constData() + m_position);
        m_position += qsizetype(sizeof(T));
        return value;
    }
}

// The length must be checked beforehand: mid() gives fewer bytes when the buffer is short, yet the
// position would still move by the full length.
QByteArray SequentialDecoder::takeBytes(quint32 length)
{
    // readCount() made sure the bytes are there.
    QByteArray bytes = m_data.mid(m_position, qsizetype(length));
    m_position += qsizetype(length);
    return bytes;
}

QVariant SequentialDecoder::decodeObject()
{
    return decodeTagged(0);
}

qint32 SequentialDecoder::decodeInt32() { return take<qint32>(); }
quint32 SequentialDecoder::decodeUInt32() { return take<quint32>(); }
qint64 SequentialDecoder::decodeInt64() { return take<qint64>(); }
quint64 SequentialDecoder::decodeUInt64() { return take<quint64>(); }
qint8 SequentialDecoder::decodeChar() { return take<qint8>(); }
double SequentialDecoder::decodeDouble() { return take<double>(); }

QByteArray SequentialDecoder::decodeDataBlock()
{
    return takeBytes(readCount());
}

quint8 SequentialDecoder::readTag()
{
    return take<quint8>();
}

// A count or length can never exceed what is left to read: refuses huge allocations.
quint32 SequentialDecoder::readCount()
{
    const quint32 count = take<quint32>();
    if (qint64(count) > m_data.size() - m_position)
        damaged();
    return count;
}

QVariant SequentialDecoder::decodeTagged(int depth)
{
    if (depth > kMaxDepth)
        throw ArchiveError(QStringLiteral("object tree nested too deeply"));
    switch (readTag()) {
    case TagNull:
        return {};
    case TagBool:
        return QVariant(decodeChar() != 0);
    case TagInt32:
        return QVariant(decodeInt32());
    case TagUInt32:
        return QVariant(decodeUInt32());
    case TagInt64:
        return QVariant(qlonglong(decodeInt64()));
    case TagUInt64:
        return QVariant(qulonglong(decodeUInt64()));
    case TagDouble:
        return QVariant(decodeDouble());
    case TagString:
        return QVariant(QString::fromUtf8(takeBytes(readCount())));
    case TagData:
        return QVariant(takeBytes(readCount()));
    case TagDate:
        return QVariant(QDateTime::fromMSecsSinceEpoch(decodeInt64(), Qt::UTC));
    case TagList: {
        // An element takes at least its tag byte, so the bytes left are a valid upper bound for
        // the count, and for what reserve() is asked to allocate.
        const quint32 count = readCount();
        QVariantList list;
        list.reserve(int(count));
        for (quint32 i = 0; i < count; ++i)
            list.append(decodeTagged(depth + 1));
        return list;
    }
    case TagMap: {
        const quint32 count = readCount();
        QVariantMap map;
        for (quint32 i = 0; i < count; ++i) {
            const QString key = QString::fromUtf8(takeBytes(readCount()));
            // If a key occurs twice, the later value replaces the earlier one.
            map.insert(key, decodeTagged(depth + 1));
        }
        return map;
    }
    case TagPort:
        if (!m_allowsPortReferences || depth != 0)
            throw ArchiveError(QStringLiteral("coded data holds a port reference out of place"));
        return QVariant::fromValue(PortReference{decodeUInt32()});
    case TagRecord: {
        const QString name = QString::fromUtf8(takeBytes(readCount()));
        CodablePtr record = CodableRegistry::create(name);
        // Fields of a record never hold port references.
        const bool allowed = m_allowsPortReferences;
        // A record may call decodeObject(), which starts again at depth 0, so the depth test alone
        // would let a reference through; the flag closes that path. It is restored on both exits,
        // so objects after the record keep the caller's setting.
        m_allowsPortReferences = false;
        try {
            record->initWithCoder(*this);
        } catch (...) {
            m_allowsPortReferences = allowed;
            throw;
        }
        m_allowsPortReferences = allowed;
        return QVariant::fromValue(record);
    }
    default:
        throw ArchiveError(QStringLiteral("coded data holds an unknown value type"));
    }
}

namespace SequentialArchive {

QByteArray archivedDataWithRootObject(const QVariant& root)
{
    SequentialEncoder encoder;
    encoder.encodeObject(root);
    const quint16 version = qToBigEndian(kArchiveVersion);
    return kArchiveMagic + QByteArray(reinterpret_cast<const char*>(&version), sizeof version) + encoder.data();
}

QVariant unarchiveObjectWithData(const QByteArray& data)
{
    // Four magic bytes and two version bytes, so the root starts at offset 6; an archived null is
    // 7 bytes in all.
    const int headerSize = int(kArchiveMagic.size()) + 2;
    if (data.size() < headerSize || !data.startsWith(kArchiveMagic))
        throw ArchiveError(QStringLiteral("not an archive of this suite"));
    const quint16 version = qFromBigEndian<quint16>(data.constData() + kArchiveMagic.size());
    if (version != kArchiveVersion)
        throw ArchiveError(QStringLiteral("archive format version %1 is not supported").arg(version));
    // A new decoder does not allow port references, so an archive holding one at its root is
    // refused.
    SequentialDecoder decoder(data.mid(headerSize));
    QVariant root = decoder.decodeObject();
    if (!decoder.atEnd())
        throw ArchiveError(QStringLiteral("archive holds data after its root object"));
    return root;
}

}
