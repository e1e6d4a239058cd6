#pragma once

#include <QString>
#include <QVariant>

class SequentialDecoder;
class KeyedDecoder;

// Boxed fields of the client records (number objects that may be nil) and checked reads
// of coded fields. A record read from a coded form either gets values of the kind its
// fields hold or fails with ArchiveError naming the class and field: never a
// half-typed record. Plain conversions are RecordValue's.
class KRRecordValues {
public:
    // The next coded object, checked against the field's kind; nil stays nil.
    static QString decodeText(SequentialDecoder& coder, const char* className, const char* field);
    static QDateTime decodeDate(SequentialDecoder& coder, const char* className, const char* field);
    static QVariant decodeNumber(SequentialDecoder& coder, const char* className, const char* field);
    static QVariant decodeList(SequentialDecoder& coder, const char* className, const char* field);
    // The same for keyed codings: a missing key gives nil (0 for the integer).
    static QString decodeText(const KeyedDecoder& coder, const char* className, const QString& key);
    static qint32 decodeInt32(const KeyedDecoder& coder, const char* className, const QString& key);

    // The number object a boxed field holds, normalised to the field's width: a number,
    // or a decimal text read as RecordValue reads it; nil, or any other kind, gives nil.
    static QVariant int32Object(const QVariant& value);
    static QVariant uint32Object(const QVariant& value);
    static QVariant int64Object(const QVariant& value);
    // A byte count: a negative number is no count and gives nil.
    static QVariant uint64Object(const QVariant& value);
    static QVariant boolObject(const QVariant& value);
    // Any number as it is; a decimal text becomes an integer or a real.
    static QVariant numberObject(const QVariant& value);

    // Only a list is a list; anything else gives nil.
    static QVariant listObject(const QVariant& value);

    // The description line of a field held as an object (RecordValue's standard description).
    static QString line(const QString& key, const QVariant& value);
};
