#pragma once

#include "service/transfer/KRAppleDoubleEntry.h"

// File dates (entry 8): read and kept, never applied, held in host order.
class KRCompleteFileDatesEntry : public KRAppleDoubleEntry {
public:
    KRCompleteFileDatesEntry();
    static std::unique_ptr<KRCompleteFileDatesEntry> completeFileDatesEntry();

    // Copies the record in; raises "NULL param" for none.
    void setCompleteFileDates(const CompleteFileDates* record);
    const CompleteFileDates& completeFileDates() const { return m_cfd; }

    void setData(const void* data) override;
    void setDataNoCopy(const void* data) override;
    void writeDataToStream(QIODevice* stream) override;
    void readDataFromStream(QIODevice* stream) override;
    void readDataFromStreamBuffer(const char* buffer) override;
    quint32 requiredLength() const override { return kCompleteFileDatesSize; }

private:
    void setFromBigEndianBytes(const char* bytes);

    CompleteFileDates m_cfd;
};
