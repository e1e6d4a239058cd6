/*
 * Turns an alert into the record the client displays, using the texts its class id has in a
 * property list. The table is read once, in the constructor; alertFormatterForAlert looks the
 * class up through KRClassTexts and has makeFormatterForAlert fill the record. The title is filled
 * before the message, because the arguments the title used are taken out of those left for the
 * message. Entries that cannot be used raise a KRException, and the caller gets no record but a
 * logged error.
 */
#include "client/shell/KRAlertFormatterBuilder.h"

#include "client/shell/KRClassSeverity.h"
#include "client/shell/KRShellResources.h"
#include "core/util/KRClassTexts.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"
#include "platform/PropertyList.h"

KR_DEFINE_LOGGER("KRAlertFormatterBuilder")

namespace {

const QString kSeverity = QStringLiteral("severity");
const QString kTitleFormat = QStringLiteral("titleFmt");
const QString kTitleArguments = QStringLiteral("titleArgs");
const QString kMessageFormat = QStringLiteral("msgFmt");

} // namespace

KRAlertFormatterBuilder* KRAlertFormatterBuilder::getInstance()
{
    static auto* const instance = new KRAlertFormatterBuilder(KRShellResources::path(QStringLiteral("AlertClasses.plist")));
    return instance;
}

KRAlertFormatterBuilder::KRAlertFormatterBuilder(const QString& alertClassesPath)
{
    // An empty path, or a file whose top level is not a dictionary, leaves m_alertClasses unset;
    // alertFormatterForAlert then returns none for any alert.
    const QVariant table = alertClassesPath.isEmpty() ? QVariant() : PropertyList::readFile(alertClassesPath);
    if (table.typeId() == QMetaType::QVariantMap)
        m_alertClasses = table.toMap();
    else
        KR_LOG_ERROR(QStringLiteral("Failed to load alert classes from path %1").arg(alertClassesPath));
    // For these classes makeFormatterForAlert decodes the first argument as a path. A class that
    // is not listed shows its first argument undecoded.
    m_alertTypesContainingFolderNames = {
        QStringLiteral("Appliance.FileChange.Add"),          QStringLiteral("Appliance.FileChange.Delete"),
        QStringLiteral("Appliance.FileChange.Edit"),         QStringLiteral("Appliance.FileChange.Restore"),
        QStringLiteral("FileMover.FileOpError.Download"),    QStringLiteral("FilePanel.RestoreConfirm"),
        QStringLiteral("FileSharing.CreateBackup"),          QStringLiteral("FileSharing.ProblemFiles"),
        QStringLiteral("FileSharing.ProblemFolder"),         QStringLiteral("FileSharing.ShareAvailableLocally"),
        QStringLiteral("FileSharing.ShareAvailableOnWeb"),   QStringLiteral("FileSharing.ShareChangeError"),
        QStringLiteral("FileSharing.ShareDeleted"),          QStringLiteral("FileSharing.ShareUpdated"),
        QStringLiteral("PurgeDeleted.ConfirmMultiple"),      QStringLiteral("PurgeDeleted.ConfirmSingleFile"),
        QStringLiteral("PurgeDeleted.ConfirmSingleFolder"),  QStringLiteral("PurgeVersions.ConfirmMultiple"),
        QStringLiteral("PurgeVersions.ConfirmSingleFile"),   QStringLiteral("PurgeVersions.ConfirmSingleFolder"),
        QStringLiteral("SharingPanel.NotifyDelete"),         QStringLiteral("Undelete.ConfirmMultiple"),
        QStringLiteral("Undelete.ConfirmSingleFile"),        QStringLiteral("WatchedFolder.PathTooLong"),
        QStringLiteral("WatchedFolder.ProblemFilesDetected"),
    };
}

std::optional<AlertFormatter> KRAlertFormatterBuilder::alertFormatterForAlert(const AlertInfo& alert) const
{
    if (!m_alertClasses)
        return std::nullopt;
    QString failure;
    std::optional<AlertFormatter> formatter = KRClassTexts::recordForClass<AlertFormatter>(
        *m_alertClasses, alert.getClassId(), QStringLiteral("Alert"),
        [&](const QVariantMap& entry) { return makeFormatterForAlert(alert, entry); }, failure);
    if (!formatter)
        KR_LOG_ERROR(failure);
    return formatter;
}

AlertFormatter KRAlertFormatterBuilder::makeFormatterForAlert(const AlertInfo& alert, const QVariantMap& texts) const
{
    AlertFormatter formatter;
    QVariantList arguments = alert.getArguments().toList();
    const int severity = KRClassSeverity::fromEntry(texts.value(kSeverity));
    formatter.setImage(KRClassSeverity::listImage(severity));
    formatter.setMessageImage(KRClassSeverity::messageImage(severity));

    // Unset and set mean different things: without titleArgs a placeholder's digit selects the
    // argument directly, and with it the digit is a position in this list. With "2,0", digit 0
    // selects argument 2 and digit 1 selects argument 0.
    std::optional<QStringList> titleIndexes;
    if (texts.contains(kTitleArguments)) {
        const QVariant value = texts.value(kTitleArguments);
        if (value.typeId() != QMetaType::QString)
            throw KRException(QStringLiteral("NSInvalidArgumentException"),
                              QStringLiteral("The titleArgs of %1 is not a text").arg(alert.getClassId()));
        titleIndexes = value.toString().split(QLatin1Char(','));
    }

    // Done before either text is filled, so title and message show the same decoded path and the
    // comparison by text further down still finds it.
    if (m_alertTypesContainingFolderNames.contains(alert.getClassId()) && !arguments.isEmpty()) {
        // A path the decoding refuses (one that would leave its folder) is shown as it came.
        const QString decoded = NSCatFileManager::convertFromWindowsLegalPath(arguments.first().toString());
        if (!decoded.isNull())
            arguments[0] = decoded;
    }

    const QString titleFormat = texts.value(kTitleFormat).toString();
    // Collects the texts the title took through titleArgs. It stays empty without titleArgs, and
    // the message then gets the full set of arguments.
    QStringList used;
    formatter.setSummary(KRClassTexts::fill(titleFormat, [&](int digit) {
        if (!titleIndexes)
            return KRClassTexts::argumentAt(arguments, digit, titleFormat);
        // The title format may ask for more positions than titleArgs lists: digit 2 with "2,0"
        // ends here, before the list is read past its end.
        if (digit >= titleIndexes->size())
            throw KRException(QStringLiteral("NSRangeException"),
                              QStringLiteral("Title argument %1 of %2 is missing").arg(digit).arg(alert.getClassId()));
        const QString argument =
            KRClassTexts::argumentAt(arguments, titleIndexes->at(digit).trimmed().toInt(), titleFormat);
        used << argument;
        return argument;
    }));
    // Compares by text, not by position. If the title used C out of A, B and C, the message is
    // filled from A and B, so its placeholders count over the remaining arguments.
    arguments.removeIf([&](const QVariant& argument) { return used.contains(argument.toString()); });
    formatter.setMessage(KRClassTexts::fill(texts.value(kMessageFormat).toString(), arguments));
    // The service stores local wall-clock time shifted into GMT, so GMT shows local time.
    const QDateTime stamp = alert.getTimeStamp();
    // An alert without a valid time stamp gets an empty date.
    formatter.setDate(stamp.isValid() ? stamp.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString());
    formatter.setAlertInfo(alert);
    return formatter;
}
