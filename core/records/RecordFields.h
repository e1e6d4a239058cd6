#pragma once

#include "core/records/RecordValue.h"
#include "core/util/NSCatString.h"
#include "platform/SequentialCoder.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <initializer_list>
#include <optional>
#include <type_traits>

// One field of a record as the shared record operations see it: its dictionary key and
// how the field goes into and out of the dictionary form, the description and the
// sequential coding. Each record lists its fields once, in its coding order, in a
// RecordTable; the makers below build the usual kinds from a pointer to the member.
template <class R>
struct RecordField {
    enum Use : int {
        Read = 1,     // read by initWithDictionary
        Write = 2,    // written by hashtable
        Describe = 4, // a line of the description
        Code = 8,     // part of the coded form
        All = Read | Write | Describe | Code,
    };

    QString key;
    int use = All;
    QVariant (*get)(const R&) = nullptr;              // the dictionary value, null when absent
    void (*set)(R&, const QVariant&) = nullptr;       // takes a dictionary value, null when missing
    QString (*describe)(const R&) = nullptr;          // the description's value text, null for "<nil>"
    void (*encode)(const R&, SequentialEncoder&) = nullptr;
    void (*decode)(R&, SequentialDecoder&) = nullptr; // ArchiveError on a value of the wrong kind

    RecordField describedBy(QString (*text)(const R&)) const
    {
        RecordField f = *this;
        f.describe = text;
        return f;
    }
    RecordField readBy(void (*reader)(R&, const QVariant&)) const
    {
        RecordField f = *this;
        f.set = reader;
        return f;
    }

    // A text (QString, null when absent).
    template <auto M>
    static RecordField text(const QString& key, int use = All)
    {
        return {key, use, [](const R& r) { return RecordValue::textObject(r.*M); },
                [](R& r, const QVariant& v) { r.*M = RecordValue::textValue(v); },
                [](const R& r) { return r.*M; },
                [](const R& r, SequentialEncoder& c) { c.encodeObject(RecordValue::textObject(r.*M)); },
                [](R& r, SequentialDecoder& c) { r.*M = decodedText(c); }};
    }

    // A date (QDateTime, invalid when absent).
    template <auto M>
    static RecordField date(const QString& key, int use = All)
    {
        return {key, use, [](const R& r) { return RecordValue::dateObject(r.*M); },
                [](R& r, const QVariant& v) { r.*M = RecordValue::dateValue(v); },
                [](const R& r) { return NSCatString::dateDescription(r.*M); },
                [](const R& r, SequentialEncoder& c) { c.encodeObject(RecordValue::dateObject(r.*M)); },
                [](R& r, SequentialDecoder& c) {
                    const QVariant v = c.decodeSafeObject();
                    if (v.isValid() && v.metaType().id() != QMetaType::QDateTime)
                        throw ArchiveError(QStringLiteral("a date field holds another kind of value"));
                    r.*M = RecordValue::dateValue(v);
                }};
    }

    // A number object, array, dictionary or any other object, held as it came.
    template <auto M>
    static RecordField object(const QString& key, int use = All)
    {
        return {key, use, [](const R& r) { return r.*M; },
                [](R& r, const QVariant& v) { r.*M = RecordValue::objectValue(v); },
                [](const R& r) { return RecordValue::standardDescription(r.*M); },
                [](const R& r, SequentialEncoder& c) { c.encodeObject(r.*M); },
                [](R& r, SequentialDecoder& c) { r.*M = c.decodeSafeObject(); }};
    }

    // A 32-bit integer ("i"); described in decimal, or by the record's display-text getter.
    template <auto M, auto Display = nullptr>
    static RecordField integer(const QString& key, int use = All)
    {
        return {key, use, [](const R& r) { return QVariant(qint32(r.*M)); },
                [](R& r, const QVariant& v) { r.*M = RecordValue::intValue(v); },
                [](const R& r) {
                    if constexpr (std::is_same_v<decltype(Display), std::nullptr_t>)
                        return QString::number(r.*M);
                    else
                        return (r.*Display)();
                },
                [](const R& r, SequentialEncoder& c) { c.encodeInt32(r.*M); },
                [](R& r, SequentialDecoder& c) { r.*M = c.decodeInt32(); }};
    }

    // A size or count: 64 bits in the program, a 32-bit integer ("i") on the coded form.
    template <auto M>
    static RecordField count(const QString& key, int use = All)
    {
        return {key, use, [](const R& r) { return RecordValue::countObject(r.*M); },
                [](R& r, const QVariant& v) { r.*M = RecordValue::int64Value(v); },
                [](const R& r) { return QString::number(r.*M); },
                [](const R& r, SequentialEncoder& c) { c.encodeInt32(RecordValue::countOnWire(r.*M)); },
                [](R& r, SequentialDecoder& c) { r.*M = c.decodeInt32(); }};
    }

    // A one-byte flag ("c"), a boolean number object in the dictionary form.
    template <auto M>
    static RecordField flag(const QString& key, int use = All)
    {
        return {key, use, [](const R& r) { return QVariant(bool(r.*M)); },
                [](R& r, const QVariant& v) { r.*M = RecordValue::boolValue(v); },
                [](const R& r) { return (r.*M) ? QStringLiteral("1") : QStringLiteral("0"); },
                [](const R& r, SequentialEncoder& c) { c.encodeBool(r.*M); },
                [](R& r, SequentialDecoder& c) { r.*M = c.decodeBool(); }};
    }

    // A nested record held as std::optional<N>: its dictionary form in the dictionary
    // form, its own coded form in the coded form. A value that is not a dictionary reads
    // as no record; a coded record of another class is an ArchiveError.
    template <auto M>
    static RecordField nested(const QString& key, int use = All)
    {
        using N = typename std::remove_cvref_t<decltype(std::declval<R&>().*M)>::value_type;
        return {key, use,
                [](const R& r) { return (r.*M) ? QVariant((r.*M)->hashtable()) : QVariant(); },
                [](R& r, const QVariant& v) {
                    r.*M = std::nullopt;
                    if (v.metaType().id() == QMetaType::QVariantMap) {
                        N record;
                        record.initWithDictionary(v.toMap());
                        r.*M = record;
                    }
                },
                [](const R& r) { return (r.*M) ? (r.*M)->description() : QString(); },
                [](const R& r, SequentialEncoder& c) { c.encodeObject((r.*M) ? codableVariant(*(r.*M)) : QVariant()); },
                [](R& r, SequentialDecoder& c) {
                    const QVariant v = c.decodeSafeObject();
                    r.*M = v.isValid() ? std::optional<N>(decodedRecord<N>(v)) : std::nullopt;
                }};
    }

    // An array of nested records held as QList<N>: always present in the dictionary form,
    // as the array of their dictionary forms (elements that are not dictionaries are
    // skipped on reading); an array of their own coded forms in the coded form.
    template <auto M>
    static RecordField nestedList(const QString& key, int use = All)
    {
        using N = typename std::remove_cvref_t<decltype(std::declval<R&>().*M)>::value_type;
        return {key, use, [](const R& r) { return QVariant(dictionaryForms(r.*M)); },
                [](R& r, const QVariant& v) {
                    (r.*M).clear();
                    for (const QVariant& element : v.toList()) {
                        if (element.metaType().id() != QMetaType::QVariantMap)
                            continue;
                        N record;
                        record.initWithDictionary(element.toMap());
                        (r.*M).append(record);
                    }
                },
                [](const R& r) { return RecordValue::standardDescription(dictionaryForms(r.*M)); },
                [](const R& r, SequentialEncoder& c) {
                    QVariantList list;
                    for (const N& record : r.*M)
                        list.append(codableVariant(record));
                    c.encodeObject(list);
                },
                [](R& r, SequentialDecoder& c) {
                    const QVariant v = c.decodeSafeObject();
                    if (v.isValid() && v.metaType().id() != QMetaType::QVariantList)
                        throw ArchiveError(QStringLiteral("an array field holds another kind of value"));
                    (r.*M).clear();
                    for (const QVariant& element : v.toList())
                        (r.*M).append(decodedRecord<N>(element));
                }};
    }

    template <class N>
    static QVariantList dictionaryForms(const QList<N>& records)
    {
        QVariantList list;
        for (const N& record : records)
            list.append(record.hashtable());
        return list;
    }

    template <class N>
    static N decodedRecord(const QVariant& value)
    {
        const N* record = codableFromVariant<N>(value);
        if (!record)
            throw ArchiveError(QStringLiteral("a record field holds another kind of value"));
        return *record;
    }

    // The text a coded text field holds; ArchiveError for any other kind of value.
    static QString decodedText(SequentialDecoder& coder)
    {
        const QVariant v = coder.decodeSafeObject();
        if (v.isValid() && v.metaType().id() != QMetaType::QString)
            throw ArchiveError(QStringLiteral("a text field holds another kind of value"));
        return v.toString();
    }
};

// The fields of one record in its coding order, and the record operations over them.
template <class R>
class RecordTable {
public:
    using Field = RecordField<R>;

    // descriptionOrder lists the keys in the order of the description lines when that
    // order differs from the coding order.
    RecordTable(std::initializer_list<Field> fields, const QStringList& descriptionOrder = {})
        : m_fields(fields)
    {
        if (descriptionOrder.isEmpty()) {
            for (int i = 0; i < m_fields.size(); ++i)
                m_described.append(i);
            return;
        }
        for (const QString& key : descriptionOrder)
            for (int i = 0; i < m_fields.size(); ++i)
                if (m_fields.at(i).key == key)
                    m_described.append(i);
    }

    // The field under a key the table holds.
    const Field& at(const QString& key) const
    {
        for (const Field& f : m_fields)
            if (f.key == key)
                return f;
        Q_ASSERT_X(false, "RecordTable::at", "no such key");
        return m_fields.first();
    }

    void write(const R& record, QVariantMap& map) const
    {
        for (const Field& f : m_fields) {
            if (!(f.use & Field::Write))
                continue;
            const QVariant value = f.get(record);
            if (value.isValid())
                map.insert(f.key, value);
            else
                map.remove(f.key);
        }
    }

    void read(R& record, const QVariantMap& map) const
    {
        for (const Field& f : m_fields)
            if (f.use & Field::Read)
                f.set(record, map.value(f.key));
    }

    QString describe(const R& record) const
    {
        QString text;
        for (int i : m_described) {
            const Field& f = m_fields.at(i);
            if (f.use & Field::Describe)
                text += NSCatString::buildDescription(f.key, f.describe(record));
        }
        return text;
    }

    void encode(const R& record, SequentialEncoder& coder) const
    {
        for (const Field& f : m_fields)
            if (f.use & Field::Code)
                f.encode(record, coder);
    }

    void decode(R& record, SequentialDecoder& coder) const
    {
        for (const Field& f : m_fields)
            if (f.use & Field::Code)
                f.decode(record, coder);
    }

private:
    QList<Field> m_fields;
    QList<int> m_described;
};

// Accessors of the field kinds. The number-object setters take numbers or decimal
// texts; given nothing they store 0 (NO), or leave the field as it is in the _KEEP forms.
#define KAVRO_VALUE_ACCESSORS(Type, getter, setter, member)                                  \
    const Type& getter() const { return member; }                                            \
    void setter(const Type& value) { member = value; }

#define KAVRO_TEXT_ACCESSORS(Name, member) KAVRO_VALUE_ACCESSORS(QString, get##Name, set##Name, member)
#define KAVRO_DATE_ACCESSORS(Name, member) KAVRO_VALUE_ACCESSORS(QDateTime, get##Name, set##Name, member)
#define KAVRO_OBJECT_ACCESSORS(Name, member)                                                 \
    const QVariant& get##Name() const { return member; }                                     \
    void set##Name(const QVariant& value) { member = RecordValue::objectValue(value); }

#define KAVRO_NUMBER_ACCESSORS_(Name, member, Type, convert, keep)                           \
    Type get##Name() const { return member; }                                                \
    void set##Name(Type value) { member = value; }                                           \
    QVariant get##Name##AsObject() const { return QVariant::fromValue(member); }             \
    void set##Name##AsObject(const QVariant& value)                                          \
    {                                                                                        \
        if (!(keep) || (value.isValid() && !value.isNull()))                                 \
            member = RecordValue::convert(value);                                            \
    }

#define KAVRO_INT_ACCESSORS(Name, member) KAVRO_NUMBER_ACCESSORS_(Name, member, qint32, intValue, false)
#define KAVRO_INT_ACCESSORS_KEEP(Name, member) KAVRO_NUMBER_ACCESSORS_(Name, member, qint32, intValue, true)
#define KAVRO_COUNT_ACCESSORS(Name, member) KAVRO_NUMBER_ACCESSORS_(Name, member, qint64, int64Value, false)
#define KAVRO_FLAG_ACCESSORS(Name, member) KAVRO_NUMBER_ACCESSORS_(Name, member, bool, boolValue, false)
#define KAVRO_FLAG_ACCESSORS_KEEP(Name, member) KAVRO_NUMBER_ACCESSORS_(Name, member, bool, boolValue, true)
