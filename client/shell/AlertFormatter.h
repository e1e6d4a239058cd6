#pragma once

#include "core/records/AlertInfo.h"

#include <QImage>
#include <QString>

#include <optional>

// The display record of one alert: its summary and message filled from the alert's class
// texts, its time stamp as text, and its severity images. Made by KRAlertFormatterBuilder.
class AlertFormatter {
public:
    // A comparison of the Status tab's sorting: the other record and the sort direction,
    // answering -1, 0 or 1 (ArraySorting::sortUsingSelectorPassingSortOrder).
    using Comparison = int (AlertFormatter::*)(const AlertFormatter& other, bool ascending) const;

    static AlertFormatter alertFormatter() { return {}; }

    QString getSummary() const { return m_summary; }
    void setSummary(const QString& summary) { m_summary = summary; }
    QString getMessage() const { return m_message; }
    void setMessage(const QString& message) { m_message = message; }
    QString getDate() const { return m_date; }
    void setDate(const QString& date) { m_date = date; }
    QImage getImage() const { return m_image; }
    void setImage(const QImage& image) { m_image = image; }
    QImage getMessageImage() const { return m_messageImage; }
    void setMessageImage(const QImage& image) { m_messageImage = image; }
    const AlertInfo& getAlertInfo() const { return m_alertInfo; }
    void setAlertInfo(const AlertInfo& alert) { m_alertInfo = alert; }

    // The same alert: fake ids equal without regard to case, so that a list finds a record
    // by another record, by the alert itself or by a bare fake id.
    bool isEqual(const AlertFormatter& other) const;
    bool isEqual(const AlertInfo& alert) const;
    bool isEqual(const QString& fakeId) const;
    bool operator==(const AlertFormatter& other) const { return isEqual(other); }

    // The problem-files alert stays first in both directions; otherwise time stamps, summaries
    // or messages in their natural order, a missing value before a present one.
    int dateComparison(const AlertFormatter& other, bool ascending) const;
    int summaryComparison(const AlertFormatter& other, bool ascending) const;
    int descriptionComparison(const AlertFormatter& other, bool ascending) const;
    // The comparison a table column's identifier names ("date", "summary", "description"),
    // or null.
    static Comparison comparisonForColumn(const QString& identifier);

private:
    bool isProblemFilesAlert() const;
    // The problem-files order when exactly one of the two is that alert, else nothing.
    std::optional<int> problemFilesFirst(const AlertFormatter& other, bool ascending) const;

    QString m_summary;
    QString m_message;
    QString m_date;
    QImage m_image;
    QImage m_messageImage;
    AlertInfo m_alertInfo;
};
