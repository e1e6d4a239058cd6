#include "service/core/KRActivityFormatterBuilder.h"

#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/PropertyList.h"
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
    load(activityClassesPath, QStringLiteral("ActivityClasses.plist"));
    load(connectionErrorsPath, QStringLiteral("ConnectionErrors.plist"));
}

void KRActivityFormatterBuilder::load(const QString& path, const QString& fileName)
{
    if (path.isEmpty()) {
        KR_LOG_ERROR(QStringLiteral("Cannot get the bundle path for %1").arg(fileName));
        return;
    }
    const QVariant table = PropertyList::readFile(path);
    if (table.typeId() != QMetaType::QVariantMap) {
        KR_LOG_ERROR(QStringLiteral("Failed to load activity classes from path %1").arg(path));
        return;
    }
    const QVariantMap entries = table.toMap();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        m_activityClasses.insert(it.key(), it.value());
}

QString KRActivityFormatterBuilder::fill(const QString& format, const QVariantList& arguments)
{
    const QStringList pieces = format.split(QLatin1Char('{'));
    if (pieces.size() <= 1)
        return format;
    QString result = pieces.first();
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString& piece = pieces.at(i);
        if (piece.size() < 2)
            throw KRException(QStringLiteral("NSRangeException"),
                              QStringLiteral("A placeholder of \"%1\" is cut short").arg(format));
        const int index = piece.at(0).isDigit() ? piece.at(0).digitValue() : 0;
        if (index >= arguments.size())
            throw KRException(QStringLiteral("NSRangeException"),
                              QStringLiteral("Argument %1 of \"%2\" is missing").arg(index).arg(format));
        result += arguments.at(index).toString();
        result += piece.mid(2);
    }
    return result;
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
        formatter.setSummary(fill(texts.value(kTitleFormat).toString(), arguments));
        formatter.setMessage(fill(texts.value(kMessageFormat).toString(), arguments));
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
