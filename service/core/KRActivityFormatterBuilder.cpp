#include "service/core/KRActivityFormatterBuilder.h"

#include "core/util/KRClassTexts.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "service/core/PathUtils.h"

#include <QDir>
#include <QFileInfo>

KR_DEFINE_LOGGER("KRActivityFormatterBuilder")

namespace {

const QString kTitleFormat = QStringLiteral("titleFmt");
const QString kMessageFormat = QStringLiteral("msgFmt");

// The table's path, or an empty one when the service's own folder is not known.
QString besideTheService(const QString& relativePath)
{
    const QString folder = PathUtils::getInstance()->getApplicationPath();
    if (folder.isEmpty())
        return {};
    return QDir::cleanPath(QFileInfo(folder).dir().filePath(relativePath));
}

} // namespace

KRActivityFormatterBuilder* KRActivityFormatterBuilder::getInstance()
{
    // Made on the first failed upload; never destroyed, so a late transfer thread can use it.
    static auto* const instance = new KRActivityFormatterBuilder(besideTheService(kActivityClassesRelPath),
                                                                 besideTheService(kConnectionErrorClassesRelPath));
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
        if (entry->typeId() != QMetaType::QVariantMap)
            throw KRException(QStringLiteral("NSInvalidArgumentException"),
                              QStringLiteral("The class entry of %1 is not a dictionary").arg(activity.getClassId()));
        const QVariantMap texts = entry->toMap();
        const QVariantList arguments = activity.getArguments().toList();
        ActivityFormatter formatter;
        formatter.setSummary(KRClassTexts::fill(texts.value(kTitleFormat).toString(), arguments));
        formatter.setMessage(KRClassTexts::fill(texts.value(kMessageFormat).toString(), arguments));
        if (activity.getTimeStamp().isValid())
            formatter.setDate(activity.getTimeStamp().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        formatter.setActivityInfo(activity);
        return formatter;
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught. Exception name = %1. Exception reason = %2.").arg(e.name(), e.reason()));
        return std::nullopt;
    }
}

QString KRActivityFormatterBuilder::failureText(const KRActivityInfo& activity)
{
    const std::optional<ActivityFormatter> formatter = getInstance()->activityFormatterForActivity(activity);
    return formatter ? formatter->getMessage() : activity.getClassId();
}
