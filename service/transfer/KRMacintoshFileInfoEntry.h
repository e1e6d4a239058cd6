#pragma once

#include "service/transfer/KRAppleDoubleEntry.h"

// Macintosh file information (entry 10): bit 0 locked, bit 1 protected; read, never applied.
class KRMacintoshFileInfoEntry : public KRAppleDoubleEntry {
public:
    KRMacintoshFileInfoEntry();
    static std::unique_ptr<KRMacintoshFileInfoEntry> macintoshFileInfoEntry();

    // Copies the record in; raises "NULL param" for none.
    void setMacintoshFileInfo(const quint32* record);
    const quint32& macintoshFileInfo() const { return m_mfi; }

    void setData(const void* data) override;
    void setDataNoCopy(const void* data) override;
    void writeDataToStream(QIODevice* stream) override;
    void readDataFromStream(QIODevice* stream) override;
    void readDataFromStreamBuffer(const char* buffer) override;
    quint32 requiredLength() const override { return kMacintoshFileInfoSize; }

private:
    void setFromBigEndianBytes(const char* bytes);

    quint32 m_mfi = 0;
};
