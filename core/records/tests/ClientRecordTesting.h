#pragma once

#include "platform/SequentialCoder.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable texts in assertion messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << (text.isNull() ? std::string("<nil>") : '"' + text.toStdString() + '"');
}

// Archives a record the way non-keyed stores and connections carry it, and reads it back.
template <class T>
T archivedAndRead(const T& record)
{
    const QVariant back = SequentialArchive::unarchiveObjectWithData(
        SequentialArchive::archivedDataWithRootObject(codableVariant(record)));
    const T* decoded = codableFromVariant<T>(back);
    if (!decoded)
        throw std::runtime_error("archive did not hold the record's class");
    return *decoded;
}

// The coded form of a record read back value by value, to check the field order that
// stored archives and other programs rely on: '@' an object, 'i' a 32-bit integer,
// 'c' a one-byte flag.
template <class T>
QVariantList codedValues(const T& record, const char* signature)
{
    SequentialEncoder encoder;
    record.encodeWithCoder(encoder);
    SequentialDecoder decoder(encoder.data());
    QVariantList values;
    for (const char* kind = signature; *kind; ++kind) {
        if (*kind == 'i')
            values.append(decoder.decodeInt32());
        else if (*kind == 'c')
            values.append(decoder.decodeBool());
        else
            values.append(decoder.decodeSafeObject());
    }
    EXPECT_TRUE(decoder.atEnd()) << "the coded form holds more than " << signature;
    return values;
}

// Every shortened form of a record's archive fails with ArchiveError: no crash and no
// record with its last fields missing.
template <class T>
void expectEveryTruncationRefused(const T& record)
{
    const QByteArray data = SequentialArchive::archivedDataWithRootObject(codableVariant(record));
    for (int length = 0; length < data.size(); ++length)
        EXPECT_THROW(SequentialArchive::unarchiveObjectWithData(data.left(length)), ArchiveError)
            << record.className().toStdString() << " cut at " << length << " of " << data.size();
}

// A foreign object coded under a record's class name: its first field is a number where
// the record holds a text or a date, as a damaged or forged archive would have it.
class ForgedRecord : public Codable {
public:
    explicit ForgedRecord(QString name = {}) : m_name(std::move(name)) {}
    QString className() const override { return m_name; }
    void encodeWithCoder(SequentialEncoder& coder) const override
    {
        for (int i = 0; i < 30; ++i)
            coder.encodeObject(QVariant(QVariantMap{{QStringLiteral("x"), 1}}));
    }
    void initWithCoder(SequentialDecoder&) override {}
    CodablePtr clone() const override { return std::make_shared<ForgedRecord>(*this); }

private:
    QString m_name;
};

inline void expectForgedFieldsRefused(const QString& className)
{
    const QByteArray data = SequentialArchive::archivedDataWithRootObject(
        QVariant::fromValue(CodablePtr(std::make_shared<ForgedRecord>(className))));
    EXPECT_THROW(SequentialArchive::unarchiveObjectWithData(data), ArchiveError) << className.toStdString();
}
