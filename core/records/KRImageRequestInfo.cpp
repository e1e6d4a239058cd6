/*
 * Writes a picture request to a sequential coding, reads it back, and renders it as text for
 * description(). The reads in initWithCoder follow the writes in encodeWithCoder in order and
 * kind, three texts and then a plain 32-bit integer, so a field added to one must be added at the
 * same place in the other.
 */
#include "core/records/KRImageRequestInfo.h"

#include "core/records/KRRecordValues.h"
#include "core/records/RecordValue.h"
#include "core/util/NSCatString.h"
#include "platform/SequentialCoder.h"

QString KRImageRequestInfo::description() const
{
    return NSCatString::buildDescription(QStringLiteral("filePath"), m_filePath)
        + NSCatString::buildDescription(QStringLiteral("shareId"), m_shareId)
        + NSCatString::buildDescription(QStringLiteral("relpath"), m_relpath)
        + NSCatString::buildDescription(QStringLiteral("thumbnailComposer"), m_thumbnailComposer);
}

void KRImageRequestInfo::encodeWithCoder(SequentialEncoder& coder) const
{
    coder.encodeObject(RecordValue::textObject(m_filePath));
    coder.encodeObject(RecordValue::textObject(m_shareId));
    coder.encodeObject(RecordValue::textObject(m_relpath));
    coder.encodeInt32(m_thumbnailComposer);
}

void KRImageRequestInfo::initWithCoder(SequentialDecoder& coder)
{
    // The fields are gathered in a separate record and assigned together after the last read, so a
    // read that throws leaves this one as it was.
    KRImageRequestInfo decoded;
    decoded.m_filePath = KRRecordValues::decodeText(coder, "KRImageRequestInfo", "filePath");
    decoded.m_shareId = KRRecordValues::decodeText(coder, "KRImageRequestInfo", "shareId");
    decoded.m_relpath = KRRecordValues::decodeText(coder, "KRImageRequestInfo", "relpath");
    decoded.m_thumbnailComposer = coder.decodeInt32();
    *this = decoded;
}

KAVRO_REGISTER_CODABLE(KRImageRequestInfo)
