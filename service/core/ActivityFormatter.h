#pragma once

#include "core/records/KRActivityInfo.h"

#include <QString>

// The service's display record of one activity: its summary and message filled from the
// activity's class texts, and its time stamp as local date and time. The service has no
// images, and no "Today" or "Yesterday".
class ActivityFormatter {
public:
    QString getSummary() const { return m_summary; }
    void setSummary(const QString& summary) { m_summary = summary; }
    QString getDate() const { return m_date; }
    void setDate(const QString& date) { m_date = date; }
    QString getMessage() const { return m_message; }
    void setMessage(const QString& message) { m_message = message; }
    KRActivityInfo getActivityInfo() const { return m_activityInfo; }
    void setActivityInfo(const KRActivityInfo& activity) { m_activityInfo = activity; }

private:
    QString m_summary;
    QString m_date;
    QString m_message;
    KRActivityInfo m_activityInfo;
};
