/*
 * Turns an activity into the record the client displays, with texts that come from two resource
 * files. The activity's class id selects an entry, and makeFormatterForActivity() combines that
 * entry with the activity's arguments, severity images and time stamp. The result is optional, so
 * a caller has to handle getting no record.
 */
#include "client/shell/KRActivityFormatterBuilder.h"

#include "client/shell/KRClassSeverity.h"
#include "client/shell/KRShellResources.h"
#include "core/util/KRClassTexts.h"
#include "core/util/KRConversionUtilities.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"

KR_DEFINE_LOGGER("KRActivityFormatterBuilder")

KRActivityFormatterBuilder* KRActivityFormatterBuilder::getInstance()
{
    // Built on the first call, which C++ makes thread-safe, and never deleted, so it stays usable
    // while other static objects are destroyed at exit.
    static auto* const instance =
        new KRActivityFormatterBuilder(KRShellResources::path(QStringLiteral("ActivityClasses.plist")),
                                       KRShellResources::path(QStringLiteral("ConnectionErrors.plist")));
    return instance;
}

KRActivityFormatterBuilder::KRActivityFormatterBuilder(const QString& activityClassesPath,
                                                       const QString& connectionErrorsPath)
    : m_activityClasses(activityClassesPath, connectionErrorsPath, [](const QString& line) { KR_LOG_ERROR(line); })
{
}

std::optional<ActivityFormatter> KRActivityFormatterBuilder::activityFormatterForActivity(
    const KRActivityInfo& activity) const
{
    return m_activityClasses.recordForClass<ActivityFormatter>(
        activity.getClassId(), [&](const QVariantMap& entry) { return makeFormatterForActivity(activity, entry); });
}

ActivityFormatter KRActivityFormatterBuilder::makeFormatterForActivity(const KRActivityInfo& activity,
                                                                       const QVariantMap& texts) const
{
    // One argument list fills both formats. It is empty when the variant holds no list.
    const QVariantList arguments = activity.getArguments().toList();
    ActivityFormatter formatter;
    const int severity = KRClassSeverity::fromEntry(texts.value(QStringLiteral("severity")));
    formatter.setListImage(KRClassSeverity::listImage(severity));
    formatter.setAlertImage(KRClassSeverity::messageImage(severity));
    // A missing key yields an empty format string here, not an error.
    formatter.setSummary(KRClassTexts::fill(texts.value(QStringLiteral("titleFmt")).toString(), arguments));
    formatter.setMessage(KRClassTexts::fill(texts.value(QStringLiteral("msgFmt")).toString(), arguments));
    formatter.setDate(KRConversionUtilities::convertDateToCompactedString(
        activity.getTimeStamp(), QStringLiteral("%Y-%m-%d"), QStringLiteral(" %H:%M:%S")));
    // The activity is kept whole because sorting by date reads its time stamp, not the text made
    // above.
    formatter.setActivityInfo(activity);
    return formatter;
}
