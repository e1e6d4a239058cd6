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
