#pragma once

#include "service/transfer/KRAppleDoubleEntry.h"

#include <QByteArray>

// The resource fork (entry 2). Written from the fork of m_filePath, streamed; read as a
// pointer into bytes in memory, owned or not.
class KRResourceForkEntry : public KRAppleDoubleEntry {
public:
    KRResourceForkEntry();
    static std::unique_ptr<KRResourceForkEntry> resourceForkEntry();

    const char* getResourceForkData() const { return m_data; }
    // The descriptor's length of bytes from getResourceForkData, without a copy.
    QByteArray resourceForkBytes() const;
    QString filePath() const { return m_filePath; }
    void setFilePath(const QString& path) { m_filePath = path; }

    // Both take the descriptor's length of bytes.
    void setData(const void* data) override;
    void setDataNoCopy(const void* data) override;
    void writeDataToStream(QIODevice* stream) override;
    void readDataFromStream(QIODevice* stream) override;
    void readDataFromStreamBuffer(const char* buffer) override;
    QString description() const override;

private:
    const char* m_data = nullptr;
    QByteArray m_ownedData;
    QString m_filePath;
};
