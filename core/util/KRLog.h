#pragma once

// The one logging header of the project: per-class loggers on log4cxx. Every call
// passes the source line, an empty file name, the function's full name and the
// message; debug and info text is only built when that level is enabled.
//
// In a source file:
//     KR_DEFINE_LOGGER("KRServiceManager")
//     ...
//     KR_LOG_DEBUG(QStringLiteral("connected to %1").arg(name));
//
// No password, key or session key is ever passed to these macros.

#include <QString>

#include <log4cxx/logger.h>

namespace krlog {

log4cxx::LoggerPtr loggerNamed(const char* name);
void write(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level, int line,
           const char* function, const QString& message);

}

// Defines the file-local logger of a class (one per source file).
#define KR_DEFINE_LOGGER(NAME)                                           \
    namespace {                                                          \
    const log4cxx::LoggerPtr& krFileLogger()                             \
    {                                                                    \
        static const log4cxx::LoggerPtr logger = krlog::loggerNamed(NAME); \
        return logger;                                                   \
    }                                                                    \
    }

#define KR_LOG_AT(LEVEL, MESSAGE)                                                     \
    do {                                                                              \
        const log4cxx::LoggerPtr& krLogger_ = krFileLogger();                         \
        if (krLogger_->isEnabledFor(LEVEL))                                           \
            krlog::write(krLogger_, LEVEL, __LINE__, Q_FUNC_INFO, (MESSAGE));         \
    } while (0)

#define KR_LOG_DEBUG(MESSAGE) KR_LOG_AT(::log4cxx::Level::getDebug(), MESSAGE)
#define KR_LOG_INFO(MESSAGE) KR_LOG_AT(::log4cxx::Level::getInfo(), MESSAGE)
#define KR_LOG_WARN(MESSAGE) KR_LOG_AT(::log4cxx::Level::getWarn(), MESSAGE)
#define KR_LOG_ERROR(MESSAGE) KR_LOG_AT(::log4cxx::Level::getError(), MESSAGE)
#define KR_LOG_FATAL(MESSAGE) KR_LOG_AT(::log4cxx::Level::getFatal(), MESSAGE)

// The line every component edge writes for a caught exception.
#define KR_LOG_EXCEPTION(EXCEPTION)                                                               \
    KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2.") \
                     .arg((EXCEPTION).name(), (EXCEPTION).reason()))
