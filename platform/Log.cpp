#include "platform/Log.h"

#include "platform/LogExcerpt.h"

#include <log4cxx/spi/location/locationinfo.h>

namespace PlatformLog {

namespace {

// Longer messages are cut, whatever logs them: a text from a peer can reach a log line
// inside a record's description too.
constexpr qsizetype kMaxMessageLength = 64 * 1024;

}

log4cxx::LoggerPtr loggerNamed(const char* name)
{
    return log4cxx::Logger::getLogger(name);
}

void write(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level, int line, const char* function,
           const QString& message)
{
    const QString& kept = message.size() > kMaxMessageLength ? excerpt(message, kMaxMessageLength) : message;
#if LOG4CXX_LOGCHAR_IS_UTF8
    // The facility's own text is UTF-8, as is ours: handed over as it is, where the plain
    // form first decoded it from the locale's character set, character by character.
    logger->forcedLogLS(level, kept.toStdString(), log4cxx::spi::LocationInfo("", "", function, line));
#else
    logger->forcedLog(level, kept.toStdString(), log4cxx::spi::LocationInfo("", "", function, line));
#endif
}

QString excerpt(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QStringLiteral(" [... %1 characters in all]").arg(text.size());
}

QString excerpt(const QByteArray& utf8, qsizetype limit)
{
    if (utf8.size() <= limit)
        return QString::fromUtf8(utf8);
    return QString::fromUtf8(utf8.left(limit)) + QStringLiteral(" [... %1 bytes in all]").arg(utf8.size());
}

}
