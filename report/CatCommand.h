#pragma once

#include <QFile>
#include <QString>

// The support report's file writer: the report is written from its start to its end by
// one worker, section by section.
class CatCommand {
public:
    // Deletes an earlier file at the path and opens a new one for writing.
    explicit CatCommand(const QString& filePath);

    QString getFilePath() const { return m_filePath; }
    bool isOpen() const { return m_outputStream.isOpen(); }

    // "------------------------ <heading> -------------------" and a blank line.
    void appendSection(const QString& heading);
    // The text in UTF-8; nothing for a null text.
    void appendString(const QString& text);
    // A file's bytes in chunks until its end or a failed write; false when the file cannot
    // be opened (nothing is written then).
    bool appendFile(const QString& path);
    void appendBuffer(const char* bytes, qint64 length);
    // Flushes and closes; later appends write nothing.
    bool close();

private:
    QString m_filePath;
    QFile m_outputStream;
};
