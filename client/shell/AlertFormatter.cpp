/*
 * Compares alert records, both for identity and for sorting by a table column. Identity rests on
 * the fake id alone, so records with different texts are still equal when their ids match. Each
 * column comparison first asks problemFilesFirst() and uses the column's own values only when that
 * gives nothing.
 */
#include "client/shell/AlertFormatter.h"

#include "client/shell/KRDisplayOrder.h"

bool AlertFormatter::isEqual(const AlertFormatter& other) const
{
    return isEqual(other.m_alertInfo.getFakeId());
}

bool AlertFormatter::isEqual(const AlertInfo& alert) const
{
    return isEqual(alert.getFakeId());
}

bool AlertFormatter::isEqual(const QString& fakeId) const
{
    return m_alertInfo.getFakeId().compare(fakeId, Qt::CaseInsensitive) == 0;
}

bool AlertFormatter::isProblemFilesAlert() const
{
    return m_alertInfo.getClassId() == kProblemFilesAlertClassId;
}

std::optional<int> AlertFormatter::problemFilesFirst(const AlertFormatter& other, bool ascending) const
{
    if (isProblemFilesAlert() == other.isProblemFilesAlert())
        return std::nullopt;
    // The sort moves the receiver ahead on -1 ascending and on 1 descending.
    const int ahead = ascending ? -1 : 1;
    // Ascending, the problem-files alert answers -1 and a record compared with it answers 1.
    // Descending, both signs flip, which cancels the sort's reversal and keeps the alert on top.
    return isProblemFilesAlert() ? ahead : -ahead;
}

int AlertFormatter::dateComparison(const AlertFormatter& other, bool ascending) const
{
    // value_or() takes a finished value, so the dates are compared even when the problem-files
    // order wins.
    return problemFilesFirst(other, ascending)
        .value_or(KRDisplayOrder::compareDates(m_alertInfo.getTimeStamp(), other.m_alertInfo.getTimeStamp()));
}

int AlertFormatter::summaryComparison(const AlertFormatter& other, bool ascending) const
{
    return problemFilesFirst(other, ascending).value_or(KRDisplayOrder::compareTexts(m_summary, other.m_summary));
}

int AlertFormatter::descriptionComparison(const AlertFormatter& other, bool ascending) const
{
    return problemFilesFirst(other, ascending).value_or(KRDisplayOrder::compareTexts(m_message, other.m_message));
}

AlertFormatter::Comparison AlertFormatter::comparisonForColumn(const QString& identifier)
{
    if (identifier == QLatin1String("date"))
        return &AlertFormatter::dateComparison;
    if (identifier == QLatin1String("summary"))
        return &AlertFormatter::summaryComparison;
    if (identifier == QLatin1String("description"))
        return &AlertFormatter::descriptionComparison;
    return nullptr;
}
