#include "core/records/KRImageRequestInfo.h"

#include "core/records/KRRecordValues.h"
#include "platform/SequentialCoder.h"

QString KRImageRequestInfo::description() const
{
    return KRRecordValues::line(QStringLiteral("filePath"), m_filePath)
        + KRRecordValues::line(QStringLiteral("shareId"), m_shareId)
        + KRRecordValues::line(QStringLiteral("relpath"), m_relpath)
        + KRRecordValues::line(QStringLiteral("thumbnailComposer"), QString::number(m_thumbnailComposer));
}

void KRImageRequestInfo::encodeWithCoder(SequentialEncoder& coder) const
{
    coder.encodeObject(KRRecordValues::object(m_filePath));
    coder.encodeObject(KRRecordValues::object(m_shareId));
    coder.encodeObject(KRRecordValues::object(m_relpath));
    coder.encodeInt32(m_thumbnailComposer);
}

void KRImageRequestInfo::initWithCoder(SequentialDecoder& coder)
{
    KRImageRequestInfo decoded;
    decoded.m_filePath = KRRecordValues::decodeText(coder, "KRImageRequestInfo", "filePath");
    decoded.m_shareId = KRRecordValues::decodeText(coder, "KRImageRequestInfo", "shareId");
    decoded.m_relpath = KRRecordValues::decodeText(coder, "KRImageRequestInfo", "relpath");
    decoded.m_thumbnailComposer = coder.decodeInt32();
    *this = decoded;
}

KAVRO_REGISTER_CODABLE(KRImageRequestInfo)
