/*
 * Keeps log4cxx output in memory by attaching an appender to the root logger from construction to
 * destruction, while the queries search a copy of the lines taken under the same mutex that
 * logging threads hold when appending.
 */
#include "testing/LogRecorder.h"

#include <algorithm>

#include <log4cxx/logger.h>

class LogRecorder::Appender : public log4cxx::AppenderSkeleton {
public:
    mutable std::mutex lock;
    QStringList lines;

    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override
    {
        std::lock_guard guard(lock);
        lines << QString::fromStdString(event->getLoggerName()) + QLatin1Char('|')
                     + QString::fromStdString(event->getLevel()->toString()) + QLatin1Char('|')
                     + QString::fromStdString(event->getRenderedMessage());
    }
    void close() override {}
    // append() builds the line itself, so log4cxx needs to supply no layout.
    bool requiresLayout() const override { return false; }
};

LogRecorder::LogRecorder() : m_appender(std::make_shared<Appender>())
{
    log4cxx::Logger::getRootLogger()->addAppender(m_appender);
}

LogRecorder::~LogRecorder()
{
    log4cxx::Logger::getRootLogger()->removeAppender(m_appender);
}

QStringList LogRecorder::lines() const
{
    std::lock_guard guard(m_appender->lock);
    return m_appender->lines;
}

bool LogRecorder::holds(const QString& text) const
{
    const QStringList all = lines();
    return std::any_of(all.begin(), all.end(), [&](const QString& line) { return line.contains(text); });
}

bool LogRecorder::hasMessage(const QString& message) const
{
    const QStringList all = lines();
    // Section 2 runs to the end of the line, so a message with bars of its own stays whole:
    // "net|INFO|a|b" yields "a|b".
    return std::any_of(all.begin(), all.end(),
                       [&](const QString& line) { return line.section(QLatin1Char('|'), 2) == message; });
}
