/*
 * Maps a transfer task's members to their dictionary keys and words the task as one sentence,
 * choosing a format by task number and then filling in the file name.
 */
#include "core/records/TaskInfo.h"

#include "core/util/NSCatString.h"

KAVRO_REGISTER_CODABLE(TaskInfo)

const RecordTable<TaskInfo>& TaskInfo::table()
{
    using F = RecordField<TaskInfo>;
    static const RecordTable<TaskInfo> fields{
        F::integer<&TaskInfo::m_task>(TASKINFO_TASK),
        F::date<&TaskInfo::m_date>(TASKINFO_DATE),
        F::text<&TaskInfo::m_fileName>(TASKINFO_FILENAME),
        F::integer<&TaskInfo::m_percentage>(TASKINFO_PERCENTAGE),
        F::text<&TaskInfo::m_url>(TASKINFO_URL),
        F::text<&TaskInfo::m_localPath>(TASKINFO_LOCALPATH),
        F::text<&TaskInfo::m_relpath>(TASKINFO_RELPATH),
    };
    return fields;
}

QString TaskInfo::description() const
{
    // The last argument makes the numbering start at 1, so task 4 with file "a.txt" picks the
    // fourth format and gives: Uploaded file: "a.txt" to Kavro Home Box. Task 0 falls to "Unknown
    // task.", which has no %@ to take the name.
    const QString format = RecordValue::displayText(
        m_task,
        {"Downloading file: \"%@\" from Kavro Home Box", "Downloaded file: \"%@\" from Kavro Home Box",
         "Uploading file: \"%@\" to Kavro Home Box", "Uploaded file: \"%@\" to Kavro Home Box",
         "Deleted file: \"%@\" from Kavro Home Box"},
        "Unknown task.", 1);
    return NSCatString::stringWithFormat(format, {RecordValue::textObject(m_fileName)});
}
