/*
 * Orders activity records for a sortable table: comparisonForColumn() turns a column identifier
 * into a member function pointer, which is then called on pairs of records.
 */
#include "client/shell/ActivityFormatter.h"

#include "client/shell/KRDisplayOrder.h"

int ActivityFormatter::dateComparison(const ActivityFormatter& other) const
{
    return KRDisplayOrder::compareDates(m_activityInfo.getTimeStamp(), other.m_activityInfo.getTimeStamp());
}

int ActivityFormatter::summaryComparison(const ActivityFormatter& other) const
{
    return KRDisplayOrder::compareTexts(m_message, other.m_message);
}

ActivityFormatter::Comparison ActivityFormatter::comparisonForColumn(const QString& identifier)
{
    if (identifier == QLatin1String("date"))
        return &ActivityFormatter::dateComparison;
    if (identifier == QLatin1String("summary"))
        return &ActivityFormatter::summaryComparison;
    // An unknown identifier gives null, so check before calling through the result.
    return nullptr;
}
