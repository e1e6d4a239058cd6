#pragma once

#include "core/records/RecordBase.h"
#include "core/records/VersionInfo.h"

#include <optional>

inline const QString FILEPUTINFO_SUBSCRIPTION_ID = QStringLiteral("subscriptionId");
inline const QString FILEPUTINFO_RELPATH = QStringLiteral("relPath");
inline const QString FILEPUTINFO_LIAISON_URL = QStringLiteral("liaisonUrl");
inline const QString FILEPUTINFO_FILE_ATTRIBUTES = QStringLiteral("fileAttributes");
inline const QString FILEPUTINFO_SAVEASRELPATH = QStringLiteral("saveAsRelpath");
inline const QString FILEPUTINFO_SAVEASSHAREID = QStringLiteral("saveAsShareId");

// The appliance's order to put a file onto the computer, that is to download it from a
// one-time URL, in its place or, as a save-as order, elsewhere.
class FilePutInfo : public RecordBase<FilePutInfo> {
    KAVRO_RECORD(FilePutInfo, filePutInfo)

    // The relative path that marks a save-as order.
    static inline const QString kSaveAsMarker = QStringLiteral("EC8EBDA0-93D7-4A02-9C28-AB6214CBA031");

    KAVRO_VALUE_ACCESSORS(QString, subscriptionId, setSubscriptionId, m_subscriptionId)
    KAVRO_VALUE_ACCESSORS(QString, relpath, setRelpath, m_relpath)
    KAVRO_VALUE_ACCESSORS(QString, liaisonUrl, setLiaisonUrl, m_liaisonUrl)
    // The version being put: attribute word, name, time, size, transaction, archive flag.
    KAVRO_VALUE_ACCESSORS(std::optional<VersionInfo>, versionInfo, setVersionInfo, m_versionInfo)
    KAVRO_VALUE_ACCESSORS(QString, saveAsRelPath, setSaveAsRelPath, m_saveAsRelPath)
    KAVRO_VALUE_ACCESSORS(QString, saveAsShareId, setSaveAsShareId, m_saveAsShareId)
    // The relative path is the save-as marker (compared exactly).
    bool isSaveAs() const { return m_relpath == kSaveAsMarker; }

private:
    QString m_subscriptionId;
    QString m_relpath;
    QString m_liaisonUrl;
    std::optional<VersionInfo> m_versionInfo;
    QString m_saveAsRelPath;
    QString m_saveAsShareId;
};
