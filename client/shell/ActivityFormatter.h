#pragma once

#include "core/records/KRActivityInfo.h"

#include <QImage>
#include <QString>

// The client's display record of one activity: summary and message filled from the
// activity's class texts, the compact date text and the severity images. Made by
// KRActivityFormatterBuilder; records are equal only when they are the same object.
class ActivityFormatter {
public:
    // A comparison of the Activity tab's sorting (ArraySorting::sortUsingSelector).
    using Comparison = int (ActivityFormatter::*)(const ActivityFormatter& other) const;

    static ActivityFormatter activityFormatter() { return {}; }

    QString getSummary() const { return m_summary; }
    void setSummary(const QString& summary) { m_summary = summary; }
    QString getDate() const { return m_date; }
    void setDate(const QString& date) { m_date = date; }
    QImage getListImage() const { return m_listImage; }
    void setListImage(const QImage& image) { m_listImage = image; }
    QImage getAlertImage() const { return m_alertImage; }
    void setAlertImage(const QImage& image) { m_alertImage = image; }
    QString getMessage() const { return m_message; }
    void setMessage(const QString& message) { m_message = message; }
    const KRActivityInfo& getActivityInfo() const { return m_activityInfo; }
    void setActivityInfo(const KRActivityInfo& activity) { m_activityInfo = activity; }

    // Time stamps, or messages (the tab's "summary" column shows the message), in their
    // natural order, a missing value before a present one.
    int dateComparison(const ActivityFormatter& other) const;
    int summaryComparison(const ActivityFormatter& other) const;
    // The comparison a table column's identifier names ("date", "summary"), or null.
    static Comparison comparisonForColumn(const QString& identifier);

private:
    QString m_summary;
    QString m_date;
    QImage m_listImage;
    QImage m_alertImage;
    QString m_message;
    KRActivityInfo m_activityInfo;
};
