#pragma once

#include "service/core/ActivityFormatter.h"

#include <QString>
#include <QVariantList>
#include "core/util/KRActivityClassTable.h"

#include <QVariantMap>

#include <optional>

// Where the activity class tables lie, relative to the folder above the one that holds the
// service's executable (/opt/kavro/bin/KavroService reads /opt/kavro/share/kavro/...).
inline const QString kActivityClassesRelPath = QStringLiteral("share/kavro/ActivityClasses.plist");
inline const QString kConnectionErrorClassesRelPath = QStringLiteral("share/kavro/ConnectionErrors.plist");

// Makes display records of activities from the class tables: each table maps a class id
// to a dictionary with "titleFmt" and "msgFmt" (and "severity", which the service does
// not use). A placeholder is "{", the argument's index as one digit and one more
// character ("{0}"). Connection errors win over activity classes of the same id.
class KRActivityFormatterBuilder {
public:
    // The tables beside the service's executable, read on first use.
    static KRActivityFormatterBuilder* getInstance();
    // The tables at these paths; an empty path counts as one that could not be built.
    KRActivityFormatterBuilder(const QString& activityClassesPath, const QString& connectionErrorsPath);

    // None when the class has no entry or its texts cannot be filled from the arguments.
    std::optional<ActivityFormatter> activityFormatterForActivity(const KRActivityInfo& activity) const;
    // The message of a failed transfer's activity as a problem file's description; its
    // class id when no message can be made, so that the file still says what failed.
    static QString failureText(const KRActivityInfo& activity);

private:
    KRActivityClassTable m_activityClasses;
};
