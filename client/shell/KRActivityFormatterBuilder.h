#pragma once

#include "client/shell/ActivityFormatter.h"

#include "core/util/KRActivityClassTable.h"

#include <QVariantMap>

#include <optional>

// Makes the client's display records of activities from the activity class tables in the
// client's resources (ActivityClasses.plist, then ConnectionErrors.plist, which wins for the
// same id): the texts filled from the activity's arguments, "Today" or "Yesterday" dates and
// the severity images. Main thread only.
class KRActivityFormatterBuilder {
public:
    // The builder of the client's own tables, read on the first call.
    static KRActivityFormatterBuilder* getInstance();
    // The tables at these paths (tests); an empty path is a table that is not there.
    KRActivityFormatterBuilder(const QString& activityClassesPath, const QString& connectionErrorsPath);

    // None when the class has no entry or its texts cannot be filled from the arguments.
    std::optional<ActivityFormatter> activityFormatterForActivity(const KRActivityInfo& activity) const;

private:
    ActivityFormatter makeFormatterForActivity(const KRActivityInfo& activity, const QVariantMap& texts) const;

    KRActivityClassTable m_activityClasses;
};
