/*
 * Turns an activity into display text by looking up its class id in the class tables and filling
 * the found formats with the activity's arguments. The shared instance reads the tables installed
 * beside the service, while the public constructor takes other paths. Transfers use failureText(),
 * which goes through the shared instance and falls back to the class id.
 */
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
    // For "/opt/kavro/bin", dir() is "/opt/kavro", to which the relative path is added. A trailing
    // slash would make dir() answer the bin folder itself.
    const QString folder = PathUtils::getInstance()->getApplicationPath();
    if (folder.isEmpty())
        return {};
    return QDir::cleanPath(QFileInfo(folder).dir().filePath(relativePath));
}

} // namespace

// The language runs a local static's initialiser once, even when several threads arrive together,
// so no lock is needed here.
KRActivityFormatterBuilder* KRActivityFormatterBuilder::getInstance()
{
    // Made on the first failed upload; never destroyed, so a late transfer thread can use it.
    static auto* const instance = new KRActivityFormatterBuilder(besideTheService(kActivityClassesRelPath),
                                                                 besideTheService(kConnectionErrorClassesRelPath));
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
    // The lambda holds the activity by reference, so it must run within this call and not be kept
    // for later.
    return m_activityClasses.recordForClass<ActivityFormatter>(
        activity.getClassId(), [&](const QVariantMap& texts) {
            const QVariantList arguments = activity.getArguments().toList();
            ActivityFormatter made;
            made.setSummary(KRClassTexts::fill(texts.value(kTitleFormat).toString(), arguments));
            made.setMessage(KRClassTexts::fill(texts.value(kMessageFormat).toString(), arguments));
            // Without a valid time stamp the date stays empty. A stamp of 13:05:00 UTC reads
            // 14:05:00 on a machine one hour ahead.
            if (activity.getTimeStamp().isValid())
                made.setDate(activity.getTimeStamp().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            made.setActivityInfo(activity);
            return made;
        });
}

QString KRActivityFormatterBuilder::failureText(const KRActivityInfo& activity)
{
    const std::optional<ActivityFormatter> formatter = getInstance()->activityFormatterForActivity(activity);
    return formatter ? formatter->getMessage() : activity.getClassId();
}
