#pragma once

#include <QString>
#include <QStringList>

#include <log4cxx/appenderskeleton.h>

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
