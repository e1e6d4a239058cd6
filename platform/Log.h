#pragma once

// Logging for the platform layer and everything above it: per-class loggers on log4cxx.
// Every call passes the source line, an empty file name, the function's full name and
// the message; debug and info text is only built when that level is enabled.
//
// In a source file:
//     PLATFORM_DEFINE_LOGGER("Connection")
//     ...
//     PLATFORM_LOG_DEBUG(QStringLiteral("connected to %1").arg(name));
//
// No password, key or session key is ever passed to these macros.

#include <QString>

#include <log4cxx/logger.h>

namespace PlatformLog {

log4cxx::LoggerPtr loggerNamed(const char* name);
void write(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level, int line, const char* function,
           const QString& message);

}

// Defines the file-local logger of a class (one per source file).
#define PLATFORM_DEFINE_LOGGER(NAME)                                     \
    namespace {                                                          \
    const log4cxx::LoggerPtr& platformFileLogger()                             \
    {                                                                    \
        static const log4cxx::LoggerPtr logger = ::PlatformLog::loggerNamed(NAME); \
        return logger;                                                   \
    }                                                                    \
    }

#define PLATFORM_LOG_AT(LEVEL, MESSAGE)                                               \
    do {                                                                              \
        const log4cxx::LoggerPtr& platformLogger_ = platformFileLogger();                         \
        if (platformLogger_->isEnabledFor(LEVEL))                                           \
            ::PlatformLog::write(platformLogger_, LEVEL, __LINE__, Q_FUNC_INFO, (MESSAGE));         \
    } while (0)

#define PLATFORM_LOG_DEBUG(MESSAGE) PLATFORM_LOG_AT(::log4cxx::Level::getDebug(), MESSAGE)
#define PLATFORM_LOG_INFO(MESSAGE) PLATFORM_LOG_AT(::log4cxx::Level::getInfo(), MESSAGE)
#define PLATFORM_LOG_WARN(MESSAGE) PLATFORM_LOG_AT(::log4cxx::Level::getWarn(), MESSAGE)
#define PLATFORM_LOG_ERROR(MESSAGE) PLATFORM_LOG_AT(::log4cxx::Level::getError(), MESSAGE)
#define PLATFORM_LOG_FATAL(MESSAGE) PLATFORM_LOG_AT(::log4cxx::Level::getFatal(), MESSAGE)
// A warning written whatever level the log is set to: what an administrator must see
// (refusals that hold off a flood), its caller already bounding how often it comes.
#define PLATFORM_LOG_WARN_ALWAYS(MESSAGE) \
    ::PlatformLog::write(platformFileLogger(), ::log4cxx::Level::getWarn(), __LINE__, Q_FUNC_INFO, (MESSAGE))
