#include "platform/Log.h"

#include <log4cxx/spi/location/locationinfo.h>

namespace PlatformLog {

log4cxx::LoggerPtr loggerNamed(const char* name)
{
    return log4cxx::Logger::getLogger(name);
}

void write(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level, int line, const char* function,
           const QString& message)
{
    logger->forcedLog(level, message.toStdString(), log4cxx::spi::LocationInfo("", "", function, line));
}

}
