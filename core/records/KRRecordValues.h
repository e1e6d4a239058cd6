#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class SequentialDecoder;
class KeyedDecoder;

// Field values of the client records in their object form, and checked reads of them.
// A record read from a coded form or a dictionary either gets values of the kind its
// fields hold or, for a coded form, fails with ArchiveError: never a half-typed field.
class KRRecordValues {
public:
    // The object form of a field: nil for a null text or an invalid date.
    static QVariant object(const QString& value);
    static QVariant object(const QDateTime& value);

    // The next coded object, checked against the field's kind; nil stays nil.
    // ArchiveError names the class and field when the object is of another kind.
    static QString decodeText(SequentialDecoder& coder, const char* className, const char* field);
    static QDateTime decodeDate(SequentialDecoder& coder, const char* className, const char* field);
    static QVariant decodeNumber(SequentialDecoder& coder, const char* className, const char* field);
    static QVariant decodeList(SequentialDecoder& coder, const char* className, const char* field);
    // The same for keyed codings: a missing key gives nil (0 for the integer).
    static QString decodeText(const KeyedDecoder& coder, const char* className, const QString& key);
    static qint32 decodeInt32(const KeyedDecoder& coder, const char* className, const QString& key);

    // Values read from a dictionary form: a missing key, nil or a value of an unusable
    // kind gives nil; numbers given where a text is expected become their decimal text.
    static QString text(const QVariantMap& dictionary, const QString& key);
    static QDateTime date(const QVariantMap& dictionary, const QString& key);

    // Number objects held by boxed fields, normalised to the field's width; nil, or a
    // value that is not a number or a decimal text, gives nil.
    static QVariant int32Object(const QVariant& value);
    static QVariant uint32Object(const QVariant& value);
    static QVariant uint64Object(const QVariant& value);
    static QVariant int64Object(const QVariant& value);
    static QVariant boolObject(const QVariant& value);
    static QVariant numberObject(const QVariant& value);

    static bool isNumber(const QVariant& value);

    // The text of a value in a description line: numbers in decimal (flags as 1 or 0),
    // dates as "2007-01-31 12:00:00 +0000", lists and dictionaries element by element;
    // a null text for nil.
    static QString describe(const QVariant& value);
    // The description line of a field held as an object.
    static QString line(const QString& key, const QVariant& value);
};
