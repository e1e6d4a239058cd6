#pragma once

#include "service/transfer/KRAppleDoubleEntry.h"

// Finder information (entry 9): the Finder info and extended Finder info, held in host order.
class KRCompleteFinderInfoEntry : public KRAppleDoubleEntry {
public:
    KRCompleteFinderInfoEntry();
    static std::unique_ptr<KRCompleteFinderInfoEntry> completeFinderInfoEntry();

    // Copies the record in; raises "NULL param" for none.
    void setCompleteFinderInfo(const CompleteFinderInfo* record);
    const CompleteFinderInfo& completeFinderInfo() const { return m_cfi; }

    void setData(const void* data) override;
    void setDataNoCopy(const void* data) override;
    void writeDataToStream(QIODevice* stream) override;
    void readDataFromStream(QIODevice* stream) override;
    void readDataFromStreamBuffer(const char* buffer) override;
    QString description() const override;
    quint32 requiredLength() const override { return kCompleteFinderInfoSize; }

private:
    void setFromBigEndianBytes(const char* bytes);

    CompleteFinderInfo m_cfi;
};
