/*
 * A plain value record that names one picture by file path, share id and relpath, together with
 * the composer wanted for its thumbnail. The setters store what they are given without checks, and
 * clone() hands out an independent copy, so changing one does not affect the other.
 */
#pragma once

#include "platform/Codable.h"

#include <QString>

// A request to the status item for a thumbnail or preview of one picture.
class KRImageRequestInfo : public Codable {
public:
    KRImageRequestInfo() = default;
    static KRImageRequestInfo imageRequestInfo() { return {}; }

    QString getFilePath() const { return m_filePath; }
    void setFilePath(const QString& filePath) { m_filePath = filePath; }
    QString getShareId() const { return m_shareId; }
    void setShareId(const QString& shareId) { m_shareId = shareId; }
    QString getRelpath() const { return m_relpath; }
    void setRelpath(const QString& relpath) { m_relpath = relpath; }
    // 0 QuickTime, 1 EPS images, 2 CoreGraphics; -1 none.
    qint32 getThumbnailComposer() const { return m_thumbnailComposer; }
    void setThumbnailComposer(qint32 composer) { m_thumbnailComposer = composer; }

    QString description() const;

    QString className() const override { return QStringLiteral("KRImageRequestInfo"); }
    void encodeWithCoder(SequentialEncoder& coder) const override;
    void initWithCoder(SequentialDecoder& coder) override;
    CodablePtr clone() const override { return std::make_shared<KRImageRequestInfo>(*this); }

private:
    QString m_filePath;
    QString m_shareId;
    QString m_relpath;
    // A record that was never given a composer is coded with -1, since the coding always carries
    // an integer here and has no nil for it.
    qint32 m_thumbnailComposer = -1;
};
