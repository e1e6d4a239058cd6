#pragma once

#include "core/records/InfoObject.h"

#include <memory>
#include <optional>
#include <type_traits>

// The record operations of one record class R, done over its field table R::table():
// the dictionary form, the description, the sequential coding and the copy. A record
// derives from RecordBase<R> (on InfoObject, after the identifier and the action) and
// declares itself with KAVRO_RECORD. Reading and decoding fill a fresh record and
// replace this one only when they are done, so a damaged input never leaves it half
// filled.
template <class R, class Base = InfoObject>
class RecordBase : public Base {
    static constexpr bool kHasInfo = std::is_base_of_v<InfoObject, Base>;

public:
    QVariantMap hashtable() const
    {
        QVariantMap map;
        if constexpr (kHasInfo)
            self().writeBase(map);
        R::table().write(self(), map);
        return map;
    }

    void initWithDictionary(const QVariantMap& dictionary)
    {
        R fresh;
        if constexpr (kHasInfo)
            fresh.readBase(dictionary);
        R::table().read(fresh, dictionary);
        self() = std::move(fresh);
    }

    QString description() const
    {
        QString text;
        if constexpr (kHasInfo)
            text = self().describeBase();
        return text + R::table().describe(self());
    }

    void encodeWithCoder(SequentialEncoder& coder) const override
    {
        if constexpr (kHasInfo)
            self().encodeBase(coder);
        R::table().encode(self(), coder);
    }

    void initWithCoder(SequentialDecoder& coder) override
    {
        R fresh;
        if constexpr (kHasInfo)
            fresh.decodeBase(coder);
        R::table().decode(fresh, coder);
        self() = std::move(fresh);
    }

    CodablePtr clone() const override { return std::make_shared<R>(self()); }

private:
    const R& self() const { return static_cast<const R&>(*this); }
    R& self() { return static_cast<R&>(*this); }
};

// The class name under which R is registered and travels, its two class factories
// (`shareInfo()`, `shareInfoWithDictionary(d)`) and its field table.
#define KAVRO_RECORD(CLASS, factory)                                                         \
public:                                                                                      \
    QString className() const override { return QStringLiteral(#CLASS); }                   \
    static CLASS factory() { return CLASS(); }                                               \
    static CLASS factory##WithDictionary(const QVariantMap& dictionary)                      \
    {                                                                                        \
        CLASS record;                                                                        \
        record.initWithDictionary(dictionary);                                               \
        return record;                                                                       \
    }                                                                                        \
    static const RecordTable<CLASS>& table();

// Lookups over arrays of records (records wrapped in QVariants, as they arrive from the
// appliance or another process). Each walks the array from its first element, skips
// elements of other classes and stops at the first match.
class RecordArray {
public:
    // What the index lookups answer when nothing matches: the largest 32-bit value.
    static constexpr qint32 kNotFound = 2147483647;

    template <class T, class Match>
    static qint32 indexOf(const QVariantList& array, Match matches)
    {
        for (qsizetype i = 0; i < array.size(); ++i)
            if (const T* record = codableFromVariant<T>(array.at(i)); record && matches(*record))
                return qint32(i);
        return kNotFound;
    }

    template <class T, class Match>
    static std::optional<T> first(const QVariantList& array, Match matches)
    {
        const qint32 index = indexOf<T>(array, matches);
        if (index == kNotFound)
            return std::nullopt;
        return *codableFromVariant<T>(array.at(index));
    }

    template <class T, class Match>
    static QVariantList all(const QVariantList& array, Match matches)
    {
        QVariantList found;
        for (const QVariant& element : array)
            if (const T* record = codableFromVariant<T>(element); record && matches(*record))
                found.append(element);
        return found;
    }

    // The record of class T whose identifier equals the given one without regard to case.
    template <class T>
    static std::optional<T> withId(const QVariantList& array, const QString& identifier)
    {
        return first<T>(array, [&](const T& record) { return record.caseInsensitiveEqualsId(identifier); });
    }
};
