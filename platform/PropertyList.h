#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <sys/types.h>

// XML property lists: QVariant trees in and out.
//
// Values: QString <-> <string>; integers (int, uint, qlonglong, qulonglong up to 2^63-1)
// <-> <integer> (read back as int when it fits in 32 bits, else qlonglong); double/float
// <-> <real>; bool <-> <true/>/<false/>; QDateTime <-> <date> in UTC, to the second;
// QByteArray <-> <data> (base64); QVariantList/QStringList <-> <array>;
// QVariantMap/QVariantHash <-> <dict> (keys sorted). A property list has no null value:
// a null QVariant, a record or any other type is refused.
//
// No function raises: failures give a null QVariant, an empty QByteArray or false, and
// a readable reason in *error when it is given.
class PropertyList {
public:
    static QByteArray toXml(const QVariant& root, QString* error = nullptr);
    static QVariant fromXml(const QByteArray& xml, QString* error = nullptr);

    static QVariant readFile(const QString& path, QString* error = nullptr);
    // Writes atomically: a temporary file beside the target, given the mode (umask does
    // not apply), flushed to disk and renamed over the target. On failure the target is
    // left as it was and no temporary file stays behind.
    static bool writeFile(const QString& path, const QVariant& root, mode_t mode,
                          QString* error = nullptr);
    // The same for any bytes: the one atomic file write of the platform layer.
    static bool writeFileAtomically(const QString& path, const QByteArray& content, mode_t mode,
                                    QString* error = nullptr);
};
