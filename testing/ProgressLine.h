#pragma once

#include <QString>

#include <cstdio>

// Progress shown to someone watching: on a terminal one line rewritten in place, step by
// step; into a file or a pipe one plain line per step, so that a log keeps every step.
class ProgressLine {
public:
    // In place when the stream is a terminal.
    explicit ProgressLine(FILE* stream);
    ProgressLine(FILE* stream, bool inPlace);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The current step, replacing the one shown before.
    void show(const QString& text);
    // A line of its own below the progress, which stays as it was last shown.
    void say(const QString& line);
    // Ends the progress line; the next step starts a new one.
    void finish();

private:
    FILE* m_stream;
    bool m_inPlace;
    bool m_open = false;
};
