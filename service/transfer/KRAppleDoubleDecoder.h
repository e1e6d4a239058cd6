#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;
class KRAppleDoubleHeader;

// Reads an AppleDouble stream and applies its resource fork and Finder information to a
// file. The stream comes from outside (the appliance, a file on disk): every offset and
// length is checked against the stream's size before it is used.
class KRAppleDoubleDecoder {
public:
    KRAppleDoubleDecoder();
    ~KRAppleDoubleDecoder(); // closes and releases the stream
    KRAppleDoubleDecoder(const KRAppleDoubleDecoder&) = delete;
    KRAppleDoubleDecoder& operator=(const KRAppleDoubleDecoder&) = delete;

    void initWithAppleDoubleHeaderFile(const QString& path) { setAppleDoubleHeaderDataFile(path); }
    void initWithAppleDoubleHeaderData(const QByteArray& bytes) { setAppleDoubleHeaderData(bytes); }
    void initWithAppleDoubleHeaderStream(std::unique_ptr<QIODevice> stream, qint64 streamSize)
    {
        setAppleDoubleHeaderInputStream(std::move(stream), streamSize);
    }

    // A file: its size from the file system (0 when it cannot be examined), read seekable.
    void setAppleDoubleHeaderDataFile(const QString& path);
    // Bytes in memory, read the non-seekable way.
    void setAppleDoubleHeaderData(const QByteArray& bytes);
    // A caller's stream of the given size, opened when it is not; the seekable flag stays
    // as it was, so such a stream is read the non-seekable way.
    void setAppleDoubleHeaderInputStream(std::unique_ptr<QIODevice> stream, qint64 streamSize);

    // Applies the stream to the target; raises "AppleDouble Exception". The stream is
    // closed afterwards in every case.
    void decodeForTargetFile(const QString& targetPath);
    // Reads the stream the non-seekable way and prints the header and its kept entries.
    void decodeAndLog();

    bool isSeekableStream() const { return m_seekableStream; }
    qint64 streamSize() const { return m_streamSize; }

private:
    void handleSeekableStream(const QString& targetPath);
    void handleNonSeekableStream(const QString& targetPath);
    // Header, descriptor table, and all entry data in one block behind the table.
    std::unique_ptr<KRAppleDoubleHeader> readNonSeekable(QByteArray* block);
    static void checkedTarget(const QString& targetPath);
    static void applyFinderInfo(const QString& targetPath, const KRAppleDoubleHeader& header);
    void closeStream();

    std::unique_ptr<QIODevice> m_inputStream;
    qint64 m_streamSize = 0;
    bool m_seekableStream = false;
};
