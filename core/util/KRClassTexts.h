#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The class tables that turn an alert's or an activity's class id and argument texts into
// display texts: a property list mapping each class id to a dictionary of formats. The
// service and the client read the same tables and fill them the same way.
class KRClassTexts {
public:
    // A placeholder is "{", one decimal digit and one more character, dropped whatever it
    // is ("{0}"); argumentFor gets the digit (a non-digit counts as 0) and answers the text
    // to put in its place. A format without "{" is taken as it is. Raises KRException
    // "NSRangeException" when a placeholder is cut short; argumentFor raises its own when
    // the digit selects nothing.
    static QString fill(const QString& format, const std::function<QString(int digit)>& argumentFor);
    // The same with the digit selecting the argument at that index.
    static QString fill(const QString& format, const QVariantList& arguments);
    // The argument at that index, or KRException "NSRangeException" naming the format.
    static QString argumentAt(const QVariantList& arguments, int index, const QString& format);

    // The activity classes: the entries of ActivityClasses.plist, then those of
    // ConnectionErrors.plist, which win over the same ids. An empty path is a table whose
    // place is unknown. A table that cannot be had adds to failures the line its caller logs
    // at error level, and the other table still counts.
    static QVariantMap activityClasses(const QString& activityClassesPath, const QString& connectionErrorsPath,
                                       QStringList& failures);
};
