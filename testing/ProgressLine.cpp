/*
 * Writes progress to a stream, with m_open recording that an in-place line still lacks its
 * newline, so that say(), finish() and the destructor end it just once.
 */
#include "testing/ProgressLine.h"

#include <unistd.h>

ProgressLine::ProgressLine(FILE* stream) : ProgressLine(stream, ::isatty(::fileno(stream)) == 1)
{
}

ProgressLine::ProgressLine(FILE* stream, bool inPlace) : m_stream(stream), m_inPlace(inPlace)
{
}

ProgressLine::~ProgressLine()
{
    finish();
}

void ProgressLine::show(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (m_inPlace) {
        // Back to the line's start, the new text, then clear what a longer text left.
        std::fprintf(m_stream, "\r%s\033[K", bytes.constData());
        m_open = true;
    } else {
        std::fprintf(m_stream, "%s\n", bytes.constData());
    }
    std::fflush(m_stream);
}

void ProgressLine::say(const QString& line)
{
    // The open line is ended first, or this text would land on the end of it.
    finish();
    std::fprintf(m_stream, "%s\n", line.toUtf8().constData());
    std::fflush(m_stream);
}

void ProgressLine::finish()
{
    // Plain mode never sets m_open, as its lines already carry their newline.
    if (!m_open)
        return;
    std::fputc('\n', m_stream);
    std::fflush(m_stream);
    m_open = false;
}
