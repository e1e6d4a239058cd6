#pragma once

#include <QFile>
#include <QString>

class UserFolder;

// The support report's file writer: the report is written from its start to its end by
// one worker, section by section.
class CatCommand {
public:
    // Deletes an earlier file of that name in the folder and makes a new one (0600, the
    // folder's user's) for writing. Not open when the folder is not or the file cannot be made.
    CatCommand(const UserFolder& folder, const QString& fileName);

    QString getFilePath() const { return m_filePath; }
    bool isOpen() const { return m_outputStream.isOpen() && !m_closed; }

    // "------------------------ <heading> -------------------" and a blank line.
    void appendSection(const QString& heading);
    // The text in UTF-8; nothing for a null text.
    void appendString(const QString& text);
    // A file's bytes in chunks until its end or a failed write; false when the file cannot
    // be opened (nothing is written then).
    bool appendFile(const QString& path);
    // The same from a file already open, which it closes.
    void appendOpenFile(int fd);
    void appendBuffer(const char* bytes, qint64 length);
    // Flushes and ends the writing; later appends write nothing. True when everything
    // appended was written.
    bool close();
    // The report as written, from its start, until the writer goes away: read from the file
    // it wrote, never opened again by its name, which the folder's user could point elsewhere.
    QIODevice* readBack();

private:
    void appendFrom(QFile& file);

    QString m_filePath;
    QFile m_outputStream;
    bool m_closed = false;
};
