#pragma once

#include "core/records/RecordBase.h"

inline const QString TASKINFO_TASK = QStringLiteral("task");
inline const QString TASKINFO_DATE = QStringLiteral("date");
inline const QString TASKINFO_FILENAME = QStringLiteral("file");
inline const QString TASKINFO_PERCENTAGE = QStringLiteral("percentage");
inline const QString TASKINFO_URL = QStringLiteral("url");
inline const QString TASKINFO_LOCALPATH = QStringLiteral("localPath");
inline const QString TASKINFO_RELPATH = QStringLiteral("relPath");

// A transfer task; kept with its dictionary form and coding, used by no component. It is
// not an InfoObject: it has no identifier or action.
class TaskInfo : public RecordBase<TaskInfo, Codable> {
    KAVRO_RECORD(TaskInfo, taskInfo)

    static TaskInfo taskInfoFromHashtable(const QVariantMap& dictionary) { return taskInfoWithDictionary(dictionary); }
    void initWithHashtable(const QVariantMap& dictionary) { initWithDictionary(dictionary); }

    KAVRO_INT_ACCESSORS(Task, m_task)
    KAVRO_DATE_ACCESSORS(Date, m_date)
    KAVRO_TEXT_ACCESSORS(FileName, m_fileName)
    KAVRO_INT_ACCESSORS(Percentage, m_percentage)
    KAVRO_TEXT_ACCESSORS(Url, m_url)
    KAVRO_TEXT_ACCESSORS(LocalPath, m_localPath)
    KAVRO_TEXT_ACCESSORS(Relpath, m_relpath)

    // One sentence chosen by the task: 1 downloading, 2 downloaded, 3 uploading,
    // 4 uploaded, 5 deleted, else "Unknown task.".
    QString description() const;

private:
    qint32 m_task = 0;
    QDateTime m_date;
    QString m_fileName;
    qint32 m_percentage = 0;
    QString m_url;
    QString m_localPath;
    QString m_relpath;
};
