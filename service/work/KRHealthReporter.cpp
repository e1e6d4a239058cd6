/*
 * Gathers one snapshot of this computer's state into a ClientHealthInfo. The static helpers read
 * the time zone offset, the install date and the uptime from the system, and collectHealthInfo()
 * combines them with the machine figures and then with the client identity and subscriptions held
 * by the service manager. The identity part is filled only when a link is registered and has a
 * present client. A KRException raised on the way discards the partly filled record, while a
 * figure that merely comes back unknown leaves the rest intact.
 */
#include "service/work/KRHealthReporter.h"

#include "core/util/KRComputerUtils.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/KRNetUtils.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/SystemInfo.h"
#include "service/work/KRServiceManagerLink.h"

#include <QFile>
#include <QVariantMap>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <limits>

KR_DEFINE_LOGGER("KRHealthReporter")

namespace {

const QString kRuntimeRevision = QStringLiteral("Not applicable");

// Physical memory in kilobytes, from the 64-bit byte count; the wire carries a 32-bit
// figure, so a larger one is capped rather than wrapped.
QVariant memoryInKilobytes()
{
    const qint64 bytes = SystemInfo::physicalMemoryBytes();
    // A count of zero or less means the size is unknown, and the invalid value keeps that distinct
    // from a real figure.
    if (bytes <= 0)
        return QVariant();
    const qint64 kilobytes = bytes / 1024;
    // 17179869184 bytes (16 GiB) give 16777216; from 2 TiB on, the result stays at 2147483647.
    return QVariant(qint32(std::min<qint64>(kilobytes, std::numeric_limits<qint32>::max())));
}

}

KRHealthReporter* KRHealthReporter::getInstance()
{
    // Built on the first call, which the language makes safe between threads, and never deleted,
    // so the pointer stays good until the process ends.
    static KRHealthReporter* instance = new KRHealthReporter;
    return instance;
}

qint64 KRHealthReporter::defaultTimeZoneOffset(const QDateTime& moment)
{
    // Read through the C library so that a TZ changed at run time takes effect.
    ::tzset();
    const time_t seconds = time_t(moment.toSecsSinceEpoch());
    struct tm local {};
    if (!::localtime_r(&seconds, &local))
        return 0;
    // The offset includes daylight saving when it is in force at that moment: Berlin gives 3600 in
    // January and 7200 in July.
    return qint64(local.tm_gmtoff);
}

QDateTime KRHealthReporter::installDate()
{
    // Only a non-zero birth time is one; a file system without them gives none.
    const QByteArray path = QFile::encodeName(Paths::location(Paths::ProductSupportFolder));
    // statx can succeed without supplying a birth time, so the mask is tested as well as the
    // return value.
    struct statx facts {};
    if (::statx(AT_FDCWD, path.constData(), 0, STATX_BTIME, &facts) != 0 || !(facts.stx_mask & STATX_BTIME)
        || (facts.stx_btime.tv_sec == 0 && facts.stx_btime.tv_nsec == 0))
        return QDateTime();
    // Seconds and nanoseconds are joined into milliseconds: 5 s and 250000000 ns become 5250.
    return QDateTime::fromMSecsSinceEpoch(qint64(facts.stx_btime.tv_sec) * 1000 + facts.stx_btime.tv_nsec / 1000000,
                                          Qt::UTC);
}

qint64 KRHealthReporter::machineUptime()
{
    // CLOCK_BOOTTIME also counts the time spent suspended and does not jump when the wall clock is
    // set.
    timespec since{};
    if (::clock_gettime(CLOCK_BOOTTIME, &since) != 0)
        return -1;
    return qint64(since.tv_sec);
}

std::optional<ClientHealthInfo> KRHealthReporter::collectHealthInfo() const
{
    try {
        ClientHealthInfo info = ClientHealthInfo::clientHealthInfo();
        const QDateTime now = Clock::now();
        const qint64 offset = defaultTimeZoneOffset(now);
        const QDateTime installed = installDate();
        // The instant itself is moved: with an offset of 7200, 12:00 GMT becomes 14:00 GMT, so
        // reading the date as GMT shows local wall time. The install date below is moved in the
        // same way.
        info.setDate(now.addSecs(offset));

        info.setCurrentUser(KRComputerUtils::getUserName());
        if (installed.isValid())
            info.setDateInstalled(installed.addSecs(offset));
        const QVariant capacity = KRComputerUtils::getDiskCapacity();
        info.setDiskCapacity(capacity);
        // Usage is worked out from the capacity, so it is left unset when the capacity is unknown.
        if (capacity.isValid())
            info.setDiskUsage(KRComputerUtils::getDiskUsage(capacity, KRComputerUtils::getDiskFree()));
        info.setIPAddress(KRNetUtils::getComputerIPAddress());
        info.setMemory(memoryInKilobytes());
        info.setModel(KRComputerUtils::getComputerModel());
        info.setOSVersion(KRComputerUtils::getOSVersion());
        info.setSoftwareVersion(KRComputerUtils::getSoftwareVersion());
        info.setThermalStatus(KRComputerUtils::getThermalStatus());
        const qint64 uptime = machineUptime();
        // The -1 of an unknown uptime is not reported; a known one is capped to fit 32 bits.
        if (uptime >= 0)
            info.setUptime(QVariant(qint32(std::min<qint64>(uptime, std::numeric_limits<qint32>::max()))));
        info.setDescription(KRComputerUtils::getComputerDescription());
        info.setRuntimeRev(kRuntimeRevision);

        QVariantMap attachedMonitors;
        // The link is null until the service manager registers; the report then goes out without
        // id, serial number and name, and with an empty monitor map.
        if (KRServiceManagerLink* serviceManager = KRServiceManagerLink::getInstance()) {
            if (const std::optional<ClientInfo> client = serviceManager->getPresentClient()) {
                info.setId(client->getId());
                info.setSerialNumber(client->getId());
                info.setName(client->getName());
                const QList<SubscriptionInfo> subscriptions
                    = serviceManager->listClientSubscriptionsFromCache(client->getId());
                for (const SubscriptionInfo& subscription : subscriptions) {
                    // A subscription without a local path names no folder: it is left out
                    // instead of spoiling the whole report.
                    if (subscription.getLocalPath().isNull())
                        continue;
                    // The map has one entry per local path and the later subscription wins, even
                    // when it has no monitor: "/a" with M1 followed by "/a" without one leaves no
                    // entry for "/a".
                    if (subscription.getMonitorId().isNull())
                        attachedMonitors.remove(subscription.getLocalPath());
                    else
                        attachedMonitors.insert(subscription.getLocalPath(), subscription.getMonitorId());
                }
            }
        }
        info.setAttachedMonitors(attachedMonitors);
        return info;
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught\nException name = %1\nException reason = %2")
                         .arg(e.name(), e.reason()));
    }
    return std::nullopt;
}
