#pragma once

#include "core/records/ImageInfo.h"
#include "core/records/RecordBase.h"

#include <optional>

inline const QString METADATAINFO_INFO = QStringLiteral("info");
inline const QString METADATAINFO_METADATA_TYPE = QStringLiteral("metadataType");
inline const QString METADATAINFO_SHARE_ID = QStringLiteral("shareID");
inline const QString METADATAINFO_RELPATH = QStringLiteral("relpath");
inline const QString METADATAINFO_LIAISON_URL = QStringLiteral("liaisonUrl");
inline const QString METADATAINFO_TRANSACTION = QStringLiteral("transaction");

// Metadata of a file exchanged with the appliance: a thumbnail or preview (info is the
// ImageInfo dictionary form), or the place of the file's Mac metadata stream.
class MetadataInfo : public RecordBase<MetadataInfo> {
    KAVRO_RECORD(MetadataInfo, metadataInfo)

    KAVRO_OBJECT_ACCESSORS(Info, m_info)
    KAVRO_OBJECT_ACCESSORS(MetadataType, m_metadataType)
    KAVRO_TEXT_ACCESSORS(ShareId, m_shareId)
    KAVRO_TEXT_ACCESSORS(Relpath, m_relpath)
    KAVRO_TEXT_ACCESSORS(LiaisonUrl, m_liaisonUrl)
    KAVRO_TEXT_ACCESSORS(Transaction, m_transaction)

    // The image of a thumbnail (1) or preview (2) read from its dictionary form; none
    // for any other type.
    static std::optional<ImageInfo> infoObjectFromDictionary(const QVariantMap& dictionary, qint32 metadataType);

private:
    QVariant m_info; // dictionary
    QVariant m_metadataType; // number object: 1 thumbnail, 2 preview, 3 metadata stream
    QString m_shareId;
    QString m_relpath;
    QString m_liaisonUrl;
    QString m_transaction;
};
