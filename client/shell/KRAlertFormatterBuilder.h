#pragma once

#include "client/shell/AlertFormatter.h"

#include <QStringList>
#include <QVariantMap>

#include <optional>

// Makes the display records of alerts from the alert class table (AlertClasses.plist in
// the client's resources): each class id maps to "severity", "titleFmt", "msgFmt" and, for
// some, "titleArgs", the comma-separated argument indexes the title's placeholders select
// through. The title's arguments are then left out of the message's. Main thread only.
class KRAlertFormatterBuilder {
public:
    // The builder of the client's own table, read on the first call.
    static KRAlertFormatterBuilder* getInstance();
    // The table at that path (tests).
    explicit KRAlertFormatterBuilder(const QString& alertClassesPath);

    // None when the table is missing, the class has no entry, or its texts cannot be filled.
    std::optional<AlertFormatter> alertFormatterForAlert(const AlertInfo& alert) const;

    // The classes whose first argument is a path in the appliance's Windows-legal form.
    const QStringList& getAlertTypesContainingFolderNames() const { return m_alertTypesContainingFolderNames; }

private:
    AlertFormatter makeFormatterForAlert(const AlertInfo& alert, const QVariantMap& texts) const;

    std::optional<QVariantMap> m_alertClasses;
    QStringList m_alertTypesContainingFolderNames;
};
