/*
 * Pulls the titles out of the heading lines in a report's text.
 */
#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>

// The section headings of a report's text, in order.
inline QStringList reportHeadings(const QByteArray& report)
{
    // Static, so the pattern is compiled once; the option lets ^ and $ match at line breaks.
    static const QRegularExpression heading(QStringLiteral("^------------------------ (.*) -------------------$"),
                                            QRegularExpression::MultilineOption);
    QStringList found;
    for (auto it = heading.globalMatch(QString::fromUtf8(report)); it.hasNext();)
        found << it.next().captured(1);
    return found;
}
