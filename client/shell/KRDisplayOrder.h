#pragma once

#include <QDateTime>
#include <QString>

// The natural orders of the display records' columns: -1, 0 or 1, a missing value (a null
// text, an invalid date) before a present one and two missing values equal.
class KRDisplayOrder {
public:
    // Plain order of the characters: case-sensitive, literal.
    static int compareTexts(const QString& a, const QString& b)
    {
        if (a.isNull() || b.isNull())
            return int(!a.isNull()) - int(!b.isNull());
        const int order = QString::compare(a, b, Qt::CaseSensitive);
        return (order > 0) - (order < 0);
    }

    static int compareDates(const QDateTime& a, const QDateTime& b)
    {
        if (!a.isValid() || !b.isValid())
            return int(a.isValid()) - int(b.isValid());
        return (a > b) - (a < b);
    }
};
