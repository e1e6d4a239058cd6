#pragma once

#include <QString>
#include <QStringList>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>

#include <memory>
#include <mutex>

// Records every line that reaches the root logger while it exists, as
// "<logger>|<LEVEL>|<message>".
class LogRecorder {
public:
    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    QStringList lines() const;
    // Whether some line holds the text anywhere.
    bool holds(const QString& text) const;
    // Whether some line's message (after "<logger>|<LEVEL>|") is exactly the text.
    bool hasMessage(const QString& message) const;

private:
    class Appender;
    std::shared_ptr<Appender> m_appender;
};

// Lets a logger's debug lines through while it exists (the level of lines that repeat for
// every file), then gives it back the level it had.
class DebugLevel {
public:
    explicit DebugLevel(const char* loggerName)
        : m_logger(log4cxx::Logger::getLogger(loggerName)), m_previous(m_logger->getLevel())
    {
        m_logger->setLevel(log4cxx::Level::getDebug());
    }
    ~DebugLevel() { m_logger->setLevel(m_previous); }
    DebugLevel(const DebugLevel&) = delete;
    DebugLevel& operator=(const DebugLevel&) = delete;

private:
    log4cxx::LoggerPtr m_logger;
    log4cxx::LevelPtr m_previous;
};
