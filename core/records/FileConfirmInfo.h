#pragma once

#include "core/records/RecordBase.h"

inline const QString FILECONFIRMINFO_CHANGE_TYPE = QStringLiteral("changeType");
inline const QString FILECONFIRMINFO_MONITOR_ID = QStringLiteral("monitorId");
inline const QString FILECONFIRMINFO_RELPATH = QStringLiteral("relpath");
inline const QString FILECONFIRMINFO_REPORTED_TIMESTAMP = QStringLiteral("reportedTimestamp");

// A confirmed file change; kept with its dictionary form and coding, used by no component.
class FileConfirmInfo : public RecordBase<FileConfirmInfo> {
    KAVRO_RECORD(FileConfirmInfo, fileConfirmInfo)

    KAVRO_OBJECT_ACCESSORS(ChangeType, m_changeType)
    KAVRO_TEXT_ACCESSORS(MonitorId, m_monitorId)
    KAVRO_TEXT_ACCESSORS(Relpath, m_relpath)
    KAVRO_OBJECT_ACCESSORS(ReportedTimestamp, m_reportedTimestamp)

private:
    QVariant m_changeType; // number object
    QString m_monitorId;
    QString m_relpath;
    QVariant m_reportedTimestamp; // number object
};
