#pragma once

#include "core/records/RecordBase.h"
#include "core/records/VersionInfo.h"

inline const QString ITEMINFO_VERSIONS = QStringLiteral("versions");
inline const QString ITEMINFO_PATH = QStringLiteral("path");
inline const QString ITEMINFO_SIZE = QStringLiteral("size");
inline const QString ITEMINFO_IS_DELETED = QStringLiteral("isDeleted");
inline const QString ITEMINFO_IS_FOLDER = QStringLiteral("isFolder");
inline const QString ITEMINFO_IS_PENDING = QStringLiteral("isPending");
inline const QString ITEMINFO_IS_REMOVED = QStringLiteral("isRemoved");

// One entry of a file list of a share, with its stored versions.
class ItemInfo : public RecordBase<ItemInfo> {
    KAVRO_RECORD(ItemInfo, itemInfo)

    KAVRO_VALUE_ACCESSORS(QList<VersionInfo>, getVersions, setVersions, m_versions)
    // The versions' dictionary forms, in order; empty when there are none.
    QVariantList getVersionsAsHashtable() const;
    // Replaces the versions with those read from an array of dictionary forms; given
    // nothing, the versions become empty.
    void setVersionsFromHashtable(const QVariant& dictionaries);
    KAVRO_TEXT_ACCESSORS(Path, m_path)
    KAVRO_COUNT_ACCESSORS(Size, m_size)
    KAVRO_FLAG_ACCESSORS_KEEP(IsDeleted, m_isDeleted)
    KAVRO_FLAG_ACCESSORS(IsFolder, m_isFolder)
    KAVRO_FLAG_ACCESSORS(IsPending, m_isPending)
    KAVRO_FLAG_ACCESSORS_KEEP(IsRemoved, m_isRemoved)

private:
    QList<VersionInfo> m_versions;
    QString m_path;
    qint64 m_size = 0;
    bool m_isDeleted = false;
    bool m_isFolder = false;
    bool m_isPending = false;
    bool m_isRemoved = false;
};
