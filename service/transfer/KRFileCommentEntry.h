#pragma once

#include "service/transfer/KRAppleDoubleEntry.h"

// The file comment (entry 4): its descriptor is kept, its data neither read nor written.
class KRFileCommentEntry : public KRAppleDoubleEntry {
public:
    KRFileCommentEntry() = default; // id 0 until a descriptor is given
    static std::unique_ptr<KRFileCommentEntry> fileCommentEntry();

    void setFileComment(const QString& comment) { m_comment = comment; }
    QString fileComment() const { return m_comment; }

    void writeDataToStream(QIODevice*) override {}
    void readDataFromStream(QIODevice*) override {}
    void readDataFromStreamBuffer(const char*) override {}

private:
    QString m_comment;
};
