#pragma once

// The one logging header of the product: per-class loggers on log4cxx, through the
// platform's logging (platform/Log.h), so both write alike.
//
// In a source file:
//     KR_DEFINE_LOGGER("KRServiceManager")
//     ...
//     KR_LOG_DEBUG(QStringLiteral("connected to %1").arg(name));
//
// No password, key or session key is ever passed to these macros.

#include "platform/Log.h"

namespace krlog {

using ::PlatformLog::loggerNamed;
using ::PlatformLog::write;

}

// Defines the file-local logger of a class (one per source file).
#define KR_DEFINE_LOGGER(NAME) PLATFORM_DEFINE_LOGGER(NAME)

#define KR_LOG_AT(LEVEL, MESSAGE) PLATFORM_LOG_AT(LEVEL, MESSAGE)
#define KR_LOG_DEBUG(MESSAGE) PLATFORM_LOG_DEBUG(MESSAGE)
#define KR_LOG_INFO(MESSAGE) PLATFORM_LOG_INFO(MESSAGE)
#define KR_LOG_WARN(MESSAGE) PLATFORM_LOG_WARN(MESSAGE)
#define KR_LOG_ERROR(MESSAGE) PLATFORM_LOG_ERROR(MESSAGE)
#define KR_LOG_FATAL(MESSAGE) PLATFORM_LOG_FATAL(MESSAGE)

// The line every component edge writes for a caught exception.
#define KR_LOG_EXCEPTION(EXCEPTION)                                                               \
    KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2.") \
                     .arg((EXCEPTION).name(), (EXCEPTION).reason()))
