#pragma once

#include <QString>
#include "core/util/KRException.h"

#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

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

    // The record that build makes from a class's entry (a dictionary of formats), or none,
    // with the line its caller logs at error level in failure: for a class without entry
    // ("<kind> class not found for classId = <id>"), an entry that is no dictionary, or a
    // KRException raised by build (a format that cannot be filled).
    template <class Record>
    static std::optional<Record> recordForClass(const QVariantMap& classes, const QString& classId, const QString& kind,
                                                const std::function<Record(const QVariantMap& entry)>& build,
                                                QString& failure)
    {
        const auto entry = classes.constFind(classId);
        if (entry == classes.constEnd()) {
            failure = QStringLiteral("%1 class not found for classId = %2").arg(kind, classId);
            return std::nullopt;
        }
        try {
            if (entry->typeId() != QMetaType::QVariantMap)
                throw KRException(QStringLiteral("NSInvalidArgumentException"),
                                  QStringLiteral("The class entry of %1 is not a dictionary").arg(classId));
            return build(entry->toMap());
        } catch (const KRException& e) {
            failure = QStringLiteral("Exception caught. Exception name = %1. Exception reason = %2.").arg(e.name(), e.reason());
            return std::nullopt;
        }
    }
};
