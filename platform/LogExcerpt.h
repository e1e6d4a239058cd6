#pragma once

// The beginning of a long text for a log line: an answer or body from another program
// reaches the log by its first kilobytes only.

#include <QByteArray>
#include <QString>

namespace PlatformLog {

constexpr qsizetype kExcerptLength = 2048;

// At most `limit` characters (bytes of UTF-8), followed, when cut, by how long the whole
// was. Only the kept part is converted.
QString excerpt(const QString& text, qsizetype limit = kExcerptLength);
QString excerpt(const QByteArray& utf8, qsizetype limit = kExcerptLength);

}
