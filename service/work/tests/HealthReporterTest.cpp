/*
 * Checks what KRHealthReporter gathers about the machine, the present client and its
 * subscriptions, and what reaches the appliance when that record is submitted. The fixture puts a
 * fixed clock and a fake service manager behind the reporter and takes both away afterwards; a
 * test steers the report through the fake's client and subscriptions, the console user or the
 * environment. Reports are read as dictionaries through collect(), while the last test sends the
 * record through a ClientServlet to a simulated appliance. Clock, manager link and environment are
 * shared by the whole process, so they have to be restored after use.
 */
#include "service/work/KRHealthReporter.h"

#include "core/util/KRComputerUtils.h"
#include "core/util/KRNetUtils.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/SystemInfo.h"
#include "service/protocol/ClientServlet.h"
#include "service/work/KRServiceManagerLink.h"
#include "testing/ApplianceSimulator.h"
#include "testing/FakeConsoleUser.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace {

// An environment variable set for as long as the object lives.
class ScopedVariable {
public:
    // Members are initialised in declaration order, so the old state is read before the body
    // overwrites it. The name is kept as a bare pointer and must outlive the object; the callers
    // here pass literals.
    ScopedVariable(const char* name, const QByteArray& value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        // A variable that was unset is removed again, since an empty value is not the same as
        // none.
        if (m_wasSet)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_previous;
};

// Service manager whose answers the test sets. It notes the client ids it is asked about, but
// returns the same subscriptions whatever the id.
class FakeServiceManager : public KRServiceManagerLink {
public:
    std::optional<ClientInfo> getPresentClient() override { return client; }
    QList<SubscriptionInfo> listClientSubscriptionsFromCache(const QString& clientId) override
    {
        askedFor.append(clientId);
        return subscriptions;
    }

    std::optional<ClientInfo> client;
    QList<SubscriptionInfo> subscriptions;
    QStringList askedFor;
};

SubscriptionInfo subscription(const QString& localPath, const QString& monitorId)
{
    SubscriptionInfo record;
    record.setId(QStringLiteral("S-") + monitorId);
    record.setLocalPath(localPath);
    record.setMonitorId(monitorId);
    return record;
}

const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(10, 20, 30), Qt::UTC);

class HealthReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::useTestClock(kNow);
        KRServiceManagerLink::setInstance(&serviceManager);
        ClientInfo client;
        client.setId(QStringLiteral("C-7"));
        client.setName(QStringLiteral("Study Mac"));
        serviceManager.client = client;
    }
    void TearDown() override
    {
        // Unlinked before the fixture destroys serviceManager, so the link is not left pointing at
        // a dead object.
        KRServiceManagerLink::setInstance(nullptr);
        Clock::useSystemClock();
    }

    QVariantMap collect()
    {
        const std::optional<ClientHealthInfo> info = KRHealthReporter::getInstance()->collectHealthInfo();
        // Non-fatal, because the ASSERT macros need a function returning void; a missing record
        // becomes an empty map and the caller's checks go on.
        EXPECT_TRUE(info.has_value());
        return info ? info->hashtable() : QVariantMap();
    }

    FakeServiceManager serviceManager;
};

} // namespace

TEST_F(HealthReporterTest, ReportsTheFactsOfThisMachine)
{
    FakeConsoleUser console("alice", 1234, 1234);
    ScopedVariable version("KAVRO_OS_VERSION", "10.4.11");
    ScopedVariable zone("TZ", "KRT-2");
    ASSERT_TRUE(QDir().mkpath(Paths::location(Paths::ProductSupportFolder)));
    struct statx facts {};
    ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(Paths::location(Paths::ProductSupportFolder)).constData(), 0,
                      STATX_BTIME, &facts), 0);
    // The file system may not report a birth time: the mask tells whether the field was filled,
    // and zero seconds count as none too. Nanoseconds are cut to milliseconds, so 987654321
    // becomes 987.
    const QDateTime born = (facts.stx_mask & STATX_BTIME) && facts.stx_btime.tv_sec != 0
        ? QDateTime::fromSecsSinceEpoch(facts.stx_btime.tv_sec, Qt::UTC).addMSecs(facts.stx_btime.tv_nsec / 1000000)
        : QDateTime();

    // Readings on both sides of collect() bracket the uptime: the reported whole seconds must lie
    // between them, ends included.
    timespec before{};
    ::clock_gettime(CLOCK_BOOTTIME, &before);
    const std::optional<SystemInfo::DiskTotals> disks = SystemInfo::diskTotals();
    QVariantMap report = collect();
    timespec after{};
    ::clock_gettime(CLOCK_BOOTTIME, &after);

    // Figures this machine may change between two readings are checked within bounds.
    const qint64 uptime = report.take("uptime").toLongLong();
    EXPECT_GE(uptime, before.tv_sec);
    EXPECT_LE(uptime, after.tv_sec);
    ASSERT_TRUE(disks.has_value());
    // Shifting by 20 turns bytes into MiB: 500 GiB gives 512000.
    const qulonglong capacity = disks->totalBytes >> 20;
    // take() removes the entry, so the varying figures are gone from the map before it is compared
    // whole.
    const qulonglong usage = report.take("usage").toULongLong();
    EXPECT_LE(usage, capacity);
    EXPECT_GT(usage, 0u);
    // The processor frequency may be read from a figure that moves with the load.
    const QRegularExpression frequency(QStringLiteral("\\[CPU Frequency = \\d+\\] "));
    const QString description = report.take("description").toString();
    EXPECT_TRUE(description.contains(frequency)) << description.toStdString();
    EXPECT_EQ(QString(description).remove(frequency),
              KRComputerUtils::getComputerDescription().remove(frequency));

    // The whole-map comparison also fails on a key too many, so model and dateInstalled go in just
    // when this machine can supply them. Memory is in KiB, and the date is shifted by the 7200
    // seconds of KRT-2.
    QVariantMap expected{
        {"id", "C-7"},
        {"action", 0},
        {"serialNumber", "C-7"},
        {"name", "Study Mac"},
        {"attachedMonitors", QVariantMap()},
        {"currentUser", "alice"},
        {"date", kNow.addSecs(7200)},
        {"capacity", capacity},
        {"ipAddress", KRNetUtils::getComputerIPAddress()},
        {"memory", qint32(SystemInfo::physicalMemoryBytes() / 1024)},
        {"osVersion", "Mac OS X 10.4.9"},
        {"softwareVersion", "2.2.145.0"},
        {"thermalStatus", "Unknown"},
        {"runtimeRev", "Not applicable"},
    };
    if (const QString model = KRComputerUtils::getComputerModel(); !model.isNull())
        expected.insert("model", model);
    // The install date is the state folder's birth, where the file system keeps one.
    if (born.isValid())
        expected.insert("dateInstalled", born.addSecs(7200));
    EXPECT_EQ(report, expected);
    EXPECT_EQ(serviceManager.askedFor, QStringList{"C-7"});
}

TEST_F(HealthReporterTest, DatesCarryTheTimeZoneOffset)
{
    // POSIX TZ strings count offsets west of Greenwich as positive, the reverse of the seconds
    // expected here: KRT-2 is two hours ahead, 7200, and KRT+5:30 is behind by 5.5 * 3600 = 19800.
    const struct {
        const char* zone;
        qint64 offset;
    } cases[] = {{"KRT-2", 7200}, {"KRT+5:30", -19800}, {"UTC0", 0}};
    for (const auto& c : cases) {
        ScopedVariable zone("TZ", c.zone);
        EXPECT_EQ(KRHealthReporter::defaultTimeZoneOffset(kNow), c.offset) << c.zone;
        // The offset is added to the instant while the value stays marked UTC: for KRT-2, 10:20:30
        // becomes 12:20:30 UTC.
        EXPECT_EQ(collect().value("date"), QVariant(kNow.addSecs(c.offset))) << c.zone;
    }
}

TEST_F(HealthReporterTest, AttachedMonitorsFollowTheCacheOrder)
{
    const struct {
        const char* name;
        QList<SubscriptionInfo> subscriptions;
        // Path to monitor id after the list is replayed in order: M1 then M3 for /a leaves M3, and
        // a null monitor takes out the entry made before it.
        QVariantMap expected;
    } cases[] = {
        {"none", {}, {}},
        {"later replaces earlier",
         {subscription("/a", "M1"), subscription("/b", "M2"), subscription("/a", "M3")},
         {{"/a", "M3"}, {"/b", "M2"}}},
        {"no monitor removes the path",
         {subscription("/a", "M1"), subscription("/a", QString()), subscription("/b", "M2")},
         {{"/b", "M2"}}},
        {"no local path is left out", {subscription(QString(), "M1"), subscription("/b", "M2")}, {{"/b", "M2"}}},
    };
    for (const auto& c : cases) {
        serviceManager.subscriptions = c.subscriptions;
        EXPECT_EQ(collect().value("attachedMonitors"), QVariant(c.expected)) << c.name;
    }
}

TEST_F(HealthReporterTest, WithoutSessionOrConsoleUserThoseFieldsAreAbsent)
{
    FakeConsoleUser nobody = FakeConsoleUser::nobody();
    serviceManager.client.reset();
    // No state folder: no install date.
    QDir(Paths::location(Paths::ProductSupportFolder)).removeRecursively();
    const QVariantMap report = collect();
    for (const char* key : {"id", "serialNumber", "name", "currentUser", "dateInstalled"})
        EXPECT_FALSE(report.contains(key)) << key;
    // The monitors entry stays present as an empty map, and without a client the cache is not
    // asked at all.
    EXPECT_EQ(report.value("attachedMonitors"), QVariant(QVariantMap()));
    EXPECT_TRUE(serviceManager.askedFor.isEmpty());

    // Having no service manager must still give a record, as collect() checks, just without the
    // client's id.
    KRServiceManagerLink::setInstance(nullptr);
    EXPECT_FALSE(collect().contains("id"));
}

TEST_F(HealthReporterTest, TheApplianceReceivesTheReportAsOneStruct)
{
    const QByteArray key = "health key";
    ApplianceSimulator simulator;
    KAVRO_START_SIMULATOR(simulator, ApplianceSimulator::answering(QVariant(true), key));
    ClientServlet client;
    client.setUrlAsString(simulator.url(QStringLiteral("/kavro/Session1")));
    client.setUserName(QStringLiteral("C-7"));
    client.setKey(key);

    ScopedVariable zone("TZ", "KRT-2");
    serviceManager.subscriptions = {subscription("/home/alice/Documents", "M1")};
    const std::optional<ClientHealthInfo> info = KRHealthReporter::getInstance()->collectHealthInfo();
    ASSERT_TRUE(info.has_value());
    KRErrorInfo error;
    client.submitHealthReport(&*info, &error);
    EXPECT_EQ(error, KRErrorInfo());

    const QList<QJsonObject> requests = simulator.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0]["method"].toString(), QStringLiteral("client.submitHealthReport"));
    const QVariantList params = ApplianceSimulator::untagged(requests[0]["params"]).toList();
    ASSERT_EQ(params.size(), 1);
    const QVariantMap sent = params[0].toMap();

    // What travels: every key of the record's dictionary form, dates to the second and
    // numbers as 32-bit integers.
    QVariantMap expected = info->hashtable();
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (it->metaType().id() == QMetaType::QDateTime) {
            // Dropping the milliseconds matters for dateInstalled, which may carry them; kNow has
            // none.
            QDateTime date = it->toDateTime();
            *it = QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), Qt::UTC);
        } else if (it->metaType().id() == QMetaType::ULongLong) {
            *it = QVariant(qint32(it->toULongLong()));
        }
    }
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(sent.value("date"), QVariant(kNow.addSecs(7200)));
    EXPECT_EQ(sent.value("attachedMonitors"), QVariant(QVariantMap{{"/home/alice/Documents", "M1"}}));
    // These keys must not appear at all, not even with an empty value.
    for (const char* absent : {"commProtocolRev", "domainName", "homeDromoSerialNumber", "securityRev"})
        EXPECT_FALSE(sent.contains(absent)) << absent;
}
