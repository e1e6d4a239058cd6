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
    static auto* const instance =
        new KRActivityFormatterBuilder(KRShellResources::path(QStringLiteral("ActivityClasses.plist")),
                                       KRShellResources::path(QStringLiteral("ConnectionErrors.plist")));
    return instance;
}

KRActivityFormatterBuilder::KRActivityFormatterBuilder(const QString& activityClassesPath,
                                                       const QString& connectionErrorsPath)
{
    QStringList failures;
    m_activityClasses = KRClassTexts::activityClasses(activityClassesPath, connectionErrorsPath, failures);
    for (const QString& failure : failures)
        KR_LOG_ERROR(failure);
}

std::optional<ActivityFormatter> KRActivityFormatterBuilder::activityFormatterForActivity(
    const KRActivityInfo& activity) const
{
    const auto entry = m_activityClasses.constFind(activity.getClassId());
    if (entry == m_activityClasses.constEnd()) {
        KR_LOG_ERROR(QStringLiteral("Activity class not found for classId = %1").arg(activity.getClassId()));
        return std::nullopt;
    }
    try {
        ActivityFormatter formatter = makeFormatterForActivity(activity, *entry);
        formatter.setActivityInfo(activity);
        return formatter;
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught. Exception name = %1. Exception reason = %2.").arg(e.name(), e.reason()));
        return std::nullopt;
    }
}

ActivityFormatter KRActivityFormatterBuilder::makeFormatterForActivity(const KRActivityInfo& activity,
                                                                       const QVariant& activityClassInfo) const
{
    if (activityClassInfo.typeId() != QMetaType::QVariantMap)
        throw KRException(QStringLiteral("NSInvalidArgumentException"),
                          QStringLiteral("The class entry of %1 is not a dictionary").arg(activity.getClassId()));
    const QVariantMap texts = activityClassInfo.toMap();
    const QVariantList arguments = activity.getArguments().toList();
    ActivityFormatter formatter;
    const int severity = KRClassSeverity::fromEntry(texts.value(QStringLiteral("severity")));
    formatter.setListImage(KRClassSeverity::listImage(severity));
    formatter.setAlertImage(KRClassSeverity::messageImage(severity));
    formatter.setSummary(KRClassTexts::fill(texts.value(QStringLiteral("titleFmt")).toString(), arguments));
    formatter.setMessage(KRClassTexts::fill(texts.value(QStringLiteral("msgFmt")).toString(), arguments));
    formatter.setDate(KRConversionUtilities::convertDateToCompactedString(
        activity.getTimeStamp(), QStringLiteral("%Y-%m-%d"), QStringLiteral(" %H:%M:%S")));
    return formatter;
}
