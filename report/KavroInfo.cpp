/*
 * Writes the product section of the report from one answer of KavroService.
 * getKavroSoftwareInformation() asks for that answer and passes it, or the reason there is none,
 * to writeSection(), which prints the version and the public key and then the dromos, the
 * monitored folders and the activities. The answer is a map of plain variants, so an absent key
 * reads as an empty list or map and ends in a notice or an empty part rather than an error.
 * Without an answer the section is still written, with a notice in place of each part that needed
 * the service.
 */
#include "report/KavroInfo.h"

#include "core/records/KRMonitoredFolder.h"
#include "core/records/KRWebUserInfo.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "report/CatCommand.h"

#include <QDir>

namespace {

// A service that stops answering does not hold the report for ever.
constexpr double kServiceSeconds = 60.0;

const QString kInstallerPList = QStringLiteral("Installer.plist");

} // namespace

const QString KavroInfo::kPublicKey = QStringLiteral(
    "<RSAKeyValue><Modulus>q8orVWgK5dzWifNZcRfKrMrVLHC4Y+xvhubXUxM7eatiqxNvOc/1jmeOygH6KkaoIqKNVJZU+0pwmGLX5uTcE9tYDAUdovNwau3RVk78m8CuAxwmkgA7dZhDXZ2/fRmHlFo6YUcVmjcHFTYG/7UIOLba2c14JWAi6AHjEye2lwc=</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>");

// The install folder is looked up once, here; getActivities() later tests only whether it is
// empty.
KavroInfo::KavroInfo(CatCommand* catCommand) : m_catCommand(catCommand), m_installFolder(getInstallFolder()) {}

QString KavroInfo::getInstallFolder()
{
    // A missing or unreadable record needs no check of its own as long as it yields a variant that
    // is no map: toMap() is then empty and the folder lookup gives an invalid variant.
    const QVariant record = PropertyList::readFile(QDir(Paths::location(Paths::InstallerFolder)).filePath(kInstallerPList));
    const QVariant folder = record.toMap().value(QStringLiteral("installFolder"));
    // The type is tested because toString() would also turn a number or a boolean in the record
    // into text that looks like a folder.
    return folder.typeId() == QMetaType::QString ? folder.toString() : QString();
}

// Either returns the answer and leaves failure untouched, or returns nothing and fills failure,
// which must therefore not be null. A KRException ends here as a reason, so the rest of the report
// goes on without the service.
std::optional<QVariantMap> KavroInfo::askService(QString* failure)
{
    try {
        const std::shared_ptr<Connection> connection = Connection::connectionWithRegisteredName(kKavroServiceConnectionName);
        if (!connection) {
            *failure = QStringLiteral("KavroService does not run on this computer");
            return std::nullopt;
        }
        // The time limits and the delegate are set before the first request, so that they already
        // apply to it.
        connection->setReplyTimeout(kServiceSeconds);
        connection->setRequestTimeout(kServiceSeconds);
        connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        const QVariantMap answer = connection->rootProxy<KRConnectionProtocol>()->getSupportReportInformation();
        connection->invalidate();
        return answer;
    } catch (const KRException& e) {
        *failure = QStringLiteral("KavroService did not answer (%1: %2)").arg(e.name(), e.reason());
        return std::nullopt;
    }
}

void KavroInfo::getKavroSoftwareInformation()
{
    QString failure;
    const std::optional<QVariantMap> answer = askService(&failure);
    writeSection(answer, failure);
}

// Builds one entry for each serial in "dromos"; "knownDromos" only supplies versions, so a device
// found there alone gets no entry. The result is a QVariantMap, which keeps its keys sorted, so
// the report lists dromos by serial and not in the order of the answer.
QVariantMap KavroInfo::getDromosInfos(const QVariantMap& answer)
{
    const QVariantList known = answer.value(QStringLiteral("knownDromos")).toList();
    QVariantMap summary;
    // A later record of the same serial replaces an earlier one.
    for (const QVariant& value : answer.value(QStringLiteral("dromos")).toList()) {
        const QVariantMap dromo = value.toMap();
        const QString serial = dromo.value(QStringLiteral("serial")).toString();
        // "Unknown" stands until a known device of the same serial replaces it below.
        QVariantMap entry{{QStringLiteral("softwareVersion"), QStringLiteral("Unknown")}};
        if (dromo.contains(QStringLiteral("keyFingerprint")))
            entry.insert(QStringLiteral("privateKey"), dromo.value(QStringLiteral("keyFingerprint")));
        for (const QVariant& device : known)
            if (device.toMap().value(QStringLiteral("serial")).toString() == serial) {
                // The first match wins: with two known devices of one serial, at versions 5.1 and
                // 5.2 in that order, 5.1 is reported.
                entry.insert(QStringLiteral("softwareVersion"), device.toMap().value(QStringLiteral("softwareVersion")));
                break;
            }
        summary.insert(serial, entry);
    }
    return summary;
}

// An unreadable file gets its own notice, so that it can be told from an empty one. In every other
// state the users list decides, and a serial that webUsers does not hold gives an empty map and so
// "none".
QString KavroInfo::getEmailAdressesFromFile(const QString& serial, const QVariantMap& webUsers)
{
    const QVariantMap file = webUsers.value(serial).toMap();
    const QString state = file.value(QStringLiteral("state")).toString();
    if (state == QLatin1String("unreadable"))
        return QStringLiteral("\t\t\t!!!!!!! Looks like the file %1 exists but we're unable to read from it\n")
            .arg(QDir(Paths::location(Paths::HistoryFolder)).filePath(QStringLiteral("WebUsers%1.data").arg(serial)));
    QString lines;
    for (const QVariant& value : file.value(QStringLiteral("users")).toList()) {
        // A record that does not decode as KRWebUserInfo gives null and is skipped; if that
        // happens to all of them, the result is "none" too.
        const KRWebUserInfo* user = codableFromVariant<KRWebUserInfo>(value);
        if (!user)
            continue;
        lines += QStringLiteral("\t\t\t%1\n").arg(user->getEmail());
        lines += QStringLiteral("\t\t\t\tService Account Id: %1\n").arg(user->getServiceAccountId().toString());
        lines += QStringLiteral("\t\t\t\tUser Status: %1\n").arg(user->getWebUserStatusAsString());
        lines += QStringLiteral("\t\t\t\tWeb Access Status: %1\n")
                     .arg(user->getWebAccessEnabled() ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    }
    return lines.isEmpty() ? QStringLiteral("\t\t\tnone\n") : lines;
}

// The answer and failure go together: failure is printed only when there is no answer. The folders
// and activities are called in both cases and write their own notices.
void KavroInfo::writeSection(const std::optional<QVariantMap>& answer, const QString& failure)
{
    m_catCommand->appendSection(QStringLiteral("Kavro Software Information"));
    m_catCommand->appendString(QStringLiteral("\n"));
    m_catCommand->appendString(QStringLiteral("\tKavro Software Version: %1\n").arg(KRComputerUtils::getSoftwareVersion()));
    m_catCommand->appendString(QStringLiteral("\tPublic Key: %1\n\n").arg(kPublicKey));

    if (!answer) {
        m_catCommand->appendString(QStringLiteral("\tThe paired dromos cannot be listed: %1.\n").arg(failure));
    } else {
        const QVariantMap summary = getDromosInfos(*answer);
        if (summary.isEmpty())
            m_catCommand->appendString(QStringLiteral("      - no dromos found -"));
        const QVariantMap webUsers = answer->value(QStringLiteral("webUsers")).toMap();
        // The key is the serial, which is printed as the dromo's id and also selects its web
        // users.
        for (auto it = summary.cbegin(); it != summary.cend(); ++it) {
            const QVariantMap entry = it.value().toMap();
            m_catCommand->appendString(QStringLiteral("\n"));
            m_catCommand->appendString(QStringLiteral("\tDromo Id: %1\n").arg(it.key()));
            // Only the fingerprint: support tells keys apart without holding one.
            m_catCommand->appendString(QStringLiteral("\t\tPrivate Key: %1\n")
                                           .arg(entry.contains(QStringLiteral("privateKey"))
                                                    ? QStringLiteral("SHA-256 ") + entry.value(QStringLiteral("privateKey")).toString()
                                                    : QStringLiteral("none")));
            m_catCommand->appendString(
                QStringLiteral("\t\tSoftware Version: %1\n\n").arg(entry.value(QStringLiteral("softwareVersion")).toString()));
            m_catCommand->appendString(QStringLiteral("\t\tEmail addresses:\n"));
            m_catCommand->appendString(getEmailAdressesFromFile(it.key(), webUsers));
        }
    }
    getMonitoredFolders(answer, failure);
    getActivities(answer);
}

// Ends early in three cases, each with its own text: no answer, a monitor that is not connected,
// and a monitor that gave no folders.
void KavroInfo::getMonitoredFolders(const std::optional<QVariantMap>& answer, const QString& failure)
{
    m_catCommand->appendString(QStringLiteral("\n\n"));
    if (!answer) {
        m_catCommand->appendString(QStringLiteral("\tThe monitored folders cannot be listed: %1.\n\n\n").arg(failure));
        return;
    }
    const QVariantMap folders = answer->value(QStringLiteral("monitoredFolders")).toMap();
    const QString state = folders.value(QStringLiteral("state")).toString();
    if (state == QLatin1String("notConnected")) {
        m_catCommand->appendString(QStringLiteral("\tKavroMonitor is running but is not connected to any Dromo.\n"));
        m_catCommand->appendString(QStringLiteral("\tInformation about monitored folders will not be available\n\n\n"));
        return;
    }
    // Every state but "read" lands here, an absent one included, so a new state in the service's
    // answer needs its own branch above.
    if (state != QLatin1String("read")) {
        m_catCommand->appendString(QStringLiteral("\tKavroMonitor doesn't seem to run on this computer.\n"));
        m_catCommand->appendString(QStringLiteral("\tInformation about monitored folders will not be available.\n\n\n"));
        return;
    }
    const QVariantList list = folders.value(QStringLiteral("folders")).toList();
    m_catCommand->appendString(QStringLiteral("\tBelow are the monitored folders. Their number is %1\n\n").arg(list.size()));
    for (const QVariant& value : list)
        if (const KRMonitoredFolder* folder = codableFromVariant<KRMonitoredFolder>(value))
            m_catCommand->appendString(folder->description() + QLatin1Char('\n'));
}

void KavroInfo::getActivities(const std::optional<QVariantMap>& answer)
{
    // Both are required: an answer with activities is not used when the installation record named
    // no folder.
    if (m_installFolder.isEmpty() || !answer) {
        m_catCommand->appendString(QStringLiteral("\tCannot retrieve activities.\n"));
        return;
    }
    const QVariantMap activities = answer->value(QStringLiteral("activities")).toMap();
    // Goes through the known devices and not the activities, so a device without activities still
    // gets its heading and a notice.
    for (const QVariant& value : answer->value(QStringLiteral("knownDromos")).toList()) {
        const QVariantMap device = value.toMap();
        // Passing both values to one arg() call replaces the markers in a single pass, so a name
        // that contains "%2" is printed as it is.
        m_catCommand->appendSection(QStringLiteral("Activities for dromo with name '%1' and unique id %2:")
                                        .arg(device.value(QStringLiteral("humanName")).toString(),
                                             device.value(QStringLiteral("uniqueId")).toString()));
        const QVariantMap file = activities.value(device.value(QStringLiteral("serial")).toString()).toMap();
        // One device that cannot be read does not end the loop; the notice stands under its
        // heading and the next device follows.
        if (file.value(QStringLiteral("state")).toString() != QLatin1String("read")) {
            m_catCommand->appendString(QStringLiteral("Cannot retrieve activities.\n"));
            continue;
        }
        for (const QString& line : file.value(QStringLiteral("lines")).toStringList())
            m_catCommand->appendString(line + QLatin1Char('\n'));
        m_catCommand->appendString(QStringLiteral("\n"));
    }
}
