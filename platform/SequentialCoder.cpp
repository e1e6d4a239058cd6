#include "platform/SequentialCoder.h"

#include <QIODevice>

namespace {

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
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;

const QByteArray kArchiveMagic("KVSA", 4);
constexpr quint16 kArchiveVersion = 1;

void setUp(QDataStream& stream)
{
    stream.setVersion(kStreamVersion);
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

void writeBytes(QDataStream& stream, const QByteArray& bytes)
{
    stream << quint32(bytes.size());
    stream.writeRawData(bytes.constData(), int(bytes.size()));
}

}

namespace {
QByteArray readBytes(QDataStream& stream, quint32 length);
}

SequentialEncoder::SequentialEncoder() : m_stream(&m_data, QIODevice::WriteOnly)
{
    setUp(m_stream);
}

void SequentialEncoder::clear()
{
    m_data.resize(0);
    m_stream.device()->seek(0);
}

void SequentialEncoder::encodeObject(const QVariant& value)
{
    encodeTagged(value, 0);
}

void SequentialEncoder::encodeInt32(qint32 value) { m_stream << value; }
void SequentialEncoder::encodeUInt32(quint32 value) { m_stream << value; }
void SequentialEncoder::encodeInt64(qint64 value) { m_stream << value; }
void SequentialEncoder::encodeUInt64(quint64 value) { m_stream << value; }
void SequentialEncoder::encodeChar(qint8 value) { m_stream << value; }
void SequentialEncoder::encodeDouble(double value) { m_stream << value; }

void SequentialEncoder::encodeDataBlock(const QByteArray& bytes)
{
    writeBytes(m_stream, bytes);
}

void SequentialEncoder::encodePortReference(quint32 index)
{
    m_stream << quint8(TagPort) << index;
}

void SequentialEncoder::encodeTagged(const QVariant& value, int depth)
{
    if (depth > kMaxDepth)
        throw ArchiveError(QStringLiteral("object tree nested too deeply"));
    if (!value.isValid() || value.isNull()) {
        m_stream << quint8(TagNull);
        return;
    }
    if (isCodableVariant(value)) {
        const CodablePtr record = value.value<CodablePtr>();
        if (!record) {
            m_stream << quint8(TagNull);
            return;
        }
        m_stream << quint8(TagRecord);
        writeBytes(m_stream, record->className().toUtf8());
        record->encodeWithCoder(*this);
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        m_stream << quint8(TagBool) << quint8(value.toBool() ? 1 : 0);
        return;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
        m_stream << quint8(TagInt32) << qint32(value.toInt());
        return;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        m_stream << quint8(TagUInt32) << quint32(value.toUInt());
        return;
    case QMetaType::LongLong:
    case QMetaType::Long:
        m_stream << quint8(TagInt64) << qint64(value.toLongLong());
        return;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        m_stream << quint8(TagUInt64) << quint64(value.toULongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        m_stream << quint8(TagDouble) << value.toDouble();
        return;
    case QMetaType::QString:
        m_stream << quint8(TagString);
        writeBytes(m_stream, value.toString().toUtf8());
        return;
    case QMetaType::QByteArray:
        m_stream << quint8(TagData);
        writeBytes(m_stream, value.toByteArray());
        return;
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid()) {
            m_stream << quint8(TagNull);
            return;
        }
        m_stream << quint8(TagDate) << qint64(date.toMSecsSinceEpoch());
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        m_stream << quint8(TagList) << quint32(list.size());
        for (const QVariant& element : list)
            encodeTagged(element, depth + 1);
        return;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QVariantMap map = value.toMap();
        m_stream << quint8(TagMap) << quint32(map.size());
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            writeBytes(m_stream, it.key().toUtf8());
            encodeTagged(it.value(), depth + 1);
        }
        return;
    }
    default:
        throw ArchiveError(QStringLiteral("cannot code a value of type %1")
                               .arg(QString::fromLatin1(value.metaType().name())));
    }
}

SequentialDecoder::SequentialDecoder(const QByteArray& data)
    : m_data(data), m_stream(m_data)
{
    setUp(m_stream);
}

void SequentialDecoder::check()
{
    if (m_stream.status() != QDataStream::Ok)
        throw ArchiveError(QStringLiteral("coded data is truncated or damaged"));
}

QVariant SequentialDecoder::decodeObject()
{
    return decodeTagged(0);
}

qint32 SequentialDecoder::decodeInt32()
{
    qint32 v = 0;
    m_stream >> v;
    check();
    return v;
}

quint32 SequentialDecoder::decodeUInt32()
{
    quint32 v = 0;
    m_stream >> v;
    check();
    return v;
}

qint64 SequentialDecoder::decodeInt64()
{
    qint64 v = 0;
    m_stream >> v;
    check();
    return v;
}

quint64 SequentialDecoder::decodeUInt64()
{
    quint64 v = 0;
    m_stream >> v;
    check();
    return v;
}

qint8 SequentialDecoder::decodeChar()
{
    qint8 v = 0;
    m_stream >> v;
    check();
    return v;
}

double SequentialDecoder::decodeDouble()
{
    double v = 0;
    m_stream >> v;
    check();
    return v;
}

QByteArray SequentialDecoder::decodeDataBlock()
{
    return readBytes(m_stream, readCount());
}

quint8 SequentialDecoder::readTag()
{
    quint8 tag = 0;
    m_stream >> tag;
    check();
    return tag;
}

// A count or length can never exceed what is left to read: refuses huge allocations.
quint32 SequentialDecoder::readCount()
{
    quint32 count = 0;
    m_stream >> count;
    check();
    const qint64 left = m_stream.device()->bytesAvailable();
    if (qint64(count) > left)
        throw ArchiveError(QStringLiteral("coded data is truncated or damaged"));
    return count;
}

namespace {

QByteArray readBytes(QDataStream& stream, quint32 length)
{
    QByteArray bytes(int(length), Qt::Uninitialized);
    if (length > 0 && stream.readRawData(bytes.data(), int(length)) != int(length))
        throw ArchiveError(QStringLiteral("coded data is truncated or damaged"));
    return bytes;
}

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
        return QVariant(QString::fromUtf8(readBytes(m_stream, readCount())));
    case TagData:
        return QVariant(readBytes(m_stream, readCount()));
    case TagDate:
        return QVariant(QDateTime::fromMSecsSinceEpoch(decodeInt64(), Qt::UTC));
    case TagList: {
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
            const QString key = QString::fromUtf8(readBytes(m_stream, readCount()));
            map.insert(key, decodeTagged(depth + 1));
        }
        return map;
    }
    case TagPort:
        if (!m_allowsPortReferences || depth != 0)
            throw ArchiveError(QStringLiteral("coded data holds a port reference out of place"));
        return QVariant::fromValue(PortReference{decodeUInt32()});
    case TagRecord: {
        const QString name = QString::fromUtf8(readBytes(m_stream, readCount()));
        CodablePtr record = CodableRegistry::create(name);
        // Fields of a record never hold port references.
        const bool allowed = m_allowsPortReferences;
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
    QByteArray out = kArchiveMagic;
    QDataStream header(&out, QIODevice::Append);
    setUp(header);
    header << kArchiveVersion;
    encoder.encodeObject(root);
    return out + encoder.data();
}

QVariant unarchiveObjectWithData(const QByteArray& data)
{
    const int headerSize = int(kArchiveMagic.size()) + 2;
    if (data.size() < headerSize || !data.startsWith(kArchiveMagic))
        throw ArchiveError(QStringLiteral("not an archive of this suite"));
    QDataStream header(data.mid(kArchiveMagic.size(), 2));
    setUp(header);
    quint16 version = 0;
    header >> version;
    if (version != kArchiveVersion)
        throw ArchiveError(QStringLiteral("archive format version %1 is not supported").arg(version));
    SequentialDecoder decoder(data.mid(headerSize));
    QVariant root = decoder.decodeObject();
    if (!decoder.atEnd())
        throw ArchiveError(QStringLiteral("archive holds data after its root object"));
    return root;
}

}
