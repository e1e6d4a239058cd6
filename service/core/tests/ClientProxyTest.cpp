// The client bridge: every event as "KavroClientNotification" with its exact user
// information, the events kept back while no client is registered, the contextual-menu
// requests that wait for a client, and the console user as the only receiver.
#include "service/core/KRClientProxy.h"
#include "service/core/KRServiceDataStore.h"
#include "service/core/tests/BridgeTestSupport.h"
#include "service/core/tests/StoreTestSupport.h"

#include "core/records/AlertInfo.h"
#include "core/records/ApplianceInfo.h"
#include "core/records/ClientInfo.h"
#include "core/records/KRActivityInfo.h"
#include "core/records/KRFolderTransferInformation.h"
#include "core/records/KRKavroConfiguration.h"
#include "core/records/KRWebUserInfo.h"
#include "core/records/MonitorInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "core/records/UserInfo.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/IpcRuntime.h"
#include "platform/ipc/tests/IpcTestSupport.h"
#include "testing/FakeConsoleUser.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <set>

#include <functional>
#include <vector>

namespace {

// Equal values of equal types, all the way down (QVariant's own equality converts numbers).
::testing::AssertionResult sameTree(const QVariant& got, const QVariant& expected, const QString& where = QStringLiteral("userInfo"))
{
    // QVariant would call an int 7 equal to a qlonglong 7, so the types are compared before the
    // values. A count posted as int where the table expects qlonglong therefore fails here, with
    // both type names in the message.
    if (got.metaType() != expected.metaType())
        return ::testing::AssertionFailure() << where.toStdString() << ": " << got.metaType().name() << " instead of "
                                             << expected.metaType().name();
    // Maps are walked by hand because comparing them whole would fall back on QVariant's
    // converting equality for the nested values.
    if (expected.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap a = got.toMap(), b = expected.toMap();
        // QMap hands out its keys in sorted order, so the order of insertion makes no difference.
        // Once the key lists agree, the lookup below finds an entry for each key; without this
        // check a missing key would just read as an invalid value, and a surplus one would go
        // unnoticed.
        if (a.keys() != b.keys())
            return ::testing::AssertionFailure() << where.toStdString() << ": keys " << a.keys().join(',').toStdString()
                                                 << " instead of " << b.keys().join(',').toStdString();
        for (auto it = b.begin(); it != b.end(); ++it) {
            // The path grows with the depth, so a failure names the exact place, such as
            // userInfo.folderList[1] for the second folder of a menu request.
            if (auto r = sameTree(a.value(it.key()), it.value(), where + '.' + it.key()); !r)
                return r;
        }
        return ::testing::AssertionSuccess();
    }
    if (expected.metaType().id() == QMetaType::QVariantList) {
        const QVariantList a = got.toList(), b = expected.toList();
        // The sizes have to agree before the loop, since it indexes both lists with the same i and
        // at() must stay in range.
        if (a.size() != b.size())
            return ::testing::AssertionFailure() << where.toStdString() << ": " << a.size() << " elements instead of " << b.size();
        for (int i = 0; i < b.size(); ++i) {
            if (auto r = sameTree(a.at(i), b.at(i), where + QStringLiteral("[%1]").arg(i)); !r)
                return r;
        }
        return ::testing::AssertionSuccess();
    }
    // QString's equality treats a null text and an empty one as the same, so the difference is
    // tested separately. Both sides are known to be strings here, because the types were compared
    // first.
    if (expected.metaType().id() == QMetaType::QString && got.toString().isNull() != expected.toString().isNull())
        return ::testing::AssertionFailure() << where.toStdString() << ": null and empty text differ";
    // Only leaves get this far, and they have the same type, so no conversion can take part in
    // this comparison.
    if (got != expected)
        return ::testing::AssertionFailure() << where.toStdString() << ": " << got.toString().toStdString() << " instead of "
                                             << expected.toString().toStdString();
    return ::testing::AssertionSuccess();
}

// Every "KavroClientNotification" this process receives.
class Observer {
public:
    // The callback captures this, so an Observer must stay where it was built and has to be taken
    // off the center before its lists are destroyed. The destructor body does that, as it runs
    // ahead of the destruction of the members.
    Observer()
    {
        DistributedNotificationCenter::defaultCenter()->addObserver(
            KRClientEvents::kNotificationName,
            [this](const DistributedNotificationCenter::Notification& n) {
                // Both lists grow together, so index i in one belongs to index i in the other;
                // whatever removes an entry must do so in both.
                received.append(n.userInfo);
                objects.append(n.object);
            },
            {}, &m_token);
    }
    ~Observer() { DistributedNotificationCenter::defaultCenter()->removeObserver(m_token); }
    // Succeeds with at least this many notifications, so it does not rule out extra ones. Tests
    // that need an exact number compare the lists afterwards, mostly after a drain.
    bool waitForCount(int count) { return waitFor([&] { return received.size() >= count; }, 10000); }
    QStringList selectors() const
    {
        // A notification without a selector name gives an empty entry instead of being skipped, so
        // the positions still match those in received.
        QStringList names;
        for (const QVariantMap& userInfo : received)
            names << userInfo.value(QStringLiteral("selectorName")).toString();
        return names;
    }
    // Posts a marker event that is always posted and waits for it: everything posted
    // before it has arrived by then. The marker itself is not kept.
    bool drain(KRClientProxy& bridge)
    {
        // The counter is static and is raised before use, so the markers run -1001, -1002 and so
        // on across all tests of the process. A late marker from an earlier drain cannot be
        // mistaken for this one, and the negative numbers stay clear of the 7 in the event table.
        static qint64 markers = 0;
        const QVariantMap marker = {{"selectorName", "numberOfFilesOutOfSynchChanged:"}, {"number", -1000 - ++markers}};
        bridge.numberOfFilesOutOfSynchChanged(marker.value("number").toLongLong());
        // The marker has to be the last entry, so nothing else may be posted while this waits. It
        // goes out without a registered client too, but as an ordinary event it is meant for the
        // console user, so drain suits tests in which this process runs as that user.
        if (!waitFor([&] { return !received.isEmpty() && received.last() == marker; }, 10000))
            return false;
        // Taking the marker out of both lists lets callers compare counts and selectors as if
        // drain had posted nothing.
        received.removeLast();
        objects.removeLast();
        return true;
    }

    // User information in order of arrival; the tests rely on that being the order of posting.
    QList<QVariantMap> received;
    // The sender object of each notification, index for index with received; a null text means
    // that none was given.
    QStringList objects;

private:
    DistributedNotificationCenter::Token m_token = 0;
};

// Overrides nothing, so the protocol's own defaults answer. The tests expect pingClient to be true
// for such a client, which lives in the same process and needs no connection.
class LocalClient : public KRClientProtocol {};

// A fixed record, so the form computed for the expectation and the one the bridge posts start from
// the same values. The serial is also read back by name in a spot check.
KRKavroConfiguration appliance()
{
    KRKavroConfiguration configuration;
    configuration.setSerialVal(QStringLiteral("SER-1"));
    configuration.setHumanName(QStringLiteral("Home"));
    configuration.setIpAddress(QStringLiteral("127.0.0.9"));
    configuration.setProtocolVersion(QStringLiteral("2.1"));
    return configuration;
}

// The time is fixed and the id is derived from the class, for example ID-Activity.A, so two calls
// with the same class id describe the same activity. The event table depends on this: it calls
// once to post and once more to build the expected form.
KRActivityInfo activity(const QString& classId)
{
    return KRActivityInfo::activityInfoWithClassId(classId, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC),
                                                   QStringLiteral("/home/ann/Docs"), QStringLiteral("ID-") + classId, true);
}

// The folder size of 5000000000 is above the 32-bit limit of 4294967295, so a size narrowed on its
// way through the notification would not match the expected form.
KRFolderTransferInformation transfer()
{
    KRFolderTransferInformation info;
    info.setLocalPath(QStringLiteral("/home/ann/Docs"));
    info.setShareId(QStringLiteral("SH1"));
    info.setFolderSize(qlonglong(5000000000LL));
    info.setCompletedBytes(qlonglong(1234));
    return info;
}

ShareInfo share(const QString& id)
{
    return ShareInfo::shareInfoWithDictionary({{"id", id}, {"name", "Docs"}, {"shareType", 0}});
}

// One call on the bridge together with what observers should receive from it. The call takes the
// bridge as an argument, so the same table serves tests that run with and without a client.
struct EventCase {
    QString name;
    std::function<void(KRClientProxy&)> post;
    std::optional<QVariantMap> expected; // nullopt: nothing is posted
    // True when the event is posted even though no client is registered. Such a case must also
    // have an expected form, because the test without a client reads it without checking.
    bool always = false;
};

// The map is taken by value, so the caller's copy stays as it was. An event without arguments ends
// up with the selector name as its single entry.
QVariantMap with(const QString& selector, QVariantMap userInfo = {})
{
    userInfo.insert(QStringLiteral("selectorName"), selector);
    return userInfo;
}

// The order of the cases matters: notifications are matched to them by position, the first one
// must carry a configuration for the spot check, and the always events are compared with a
// written-out list. A new event in the client's table needs a case here, or the table test fails.
std::vector<EventCase> everyEvent()
{
    const KRKavroConfiguration configuration = appliance();
    // Records travel as their hashtable form, so the expectations are built from the same
    // conversion and not from the record objects.
    const QVariant configurationForm = configuration.hashtable();
    const AlertInfo alert = AlertInfo::alertInfoWithClassId(QStringLiteral("Alert.DiskFull"), QVariant(QVariantList{"80"}));
    const KRWebUserInfo webUser = KRWebUserInfo::webUserInfoWithDictionary({{"email", "ann@example.org"}});
    const MonitorInfo monitor = MonitorInfo::monitorInfoWithDictionary({{"id", "M1"}, {"name", "Docs"}});
    const ApplianceInfo applianceInfo = ApplianceInfo::applianceInfoWithDictionary({{"id", "A1"}});
    const UserInfo user = UserInfo::userInfoWithDictionary({{"id", "U1"}, {"name", "ann"}});
    const SubscriptionInfo subscription = SubscriptionInfo::subscriptionInfoWithDictionary({{"id", "SU1"}, {"localPath", "/x"}});
    const ClientInfo client = ClientInfo::clientInfoWithDictionary({{"id", "C1"}, {"name", "laptop"}});
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1700000123, Qt::UTC);
    const QVariantList listing{QVariantMap{{"name", "a.txt"}, {"size", 12}}};
    const QStringList folders{"/home/ann/A", "/home/ann/B"};
    // The bridge is called with a QStringList, but a list of variants is expected to arrive. The
    // two are different types, so sameTree would reject a QStringList posted as it is.
    const QVariantList folderForms{"/home/ann/A", "/home/ann/B"};

    // The lambdas that use the locals above copy them, because they run after this function has
    // returned. Some cases pin down what happens to absent values: a null share id or an invalid
    // date leaves its key out, an empty folder list still travels as an empty list, and a download
    // without a record posts nothing at all.
    return {
        {"will connect", [=](KRClientProxy& b) { b.serviceWillConnectToDromo(configuration); },
         with("serviceWillConnectToDromo:", {{"kavroConfiguration", configurationForm}})},
        {"progress", [=](KRClientProxy& b) { b.serviceInProgressToConnectToDromo(configuration, 82); },
         with("serviceInProgressToConnectToDromo:percentage:", {{"kavroConfiguration", configurationForm}, {"percentage", 82}})},
        {"did connect", [=](KRClientProxy& b) { b.serviceDidConnectToDromo(configuration); },
         with("serviceDidConnectToDromo:", {{"kavroConfiguration", configurationForm}}), true},
        {"failed", [=](KRClientProxy& b) { b.serviceFailedToConnectToDromo(configuration, activity("ConnectionError.GenericError")); },
         with("serviceFailedToConnectToDromo:reason:",
              {{"kavroConfiguration", configurationForm}, {"reason", activity("ConnectionError.GenericError").hashtable()}})},
        {"session ended", [](KRClientProxy& b) { b.sessionEnded(); }, with("sessionEnded"), true},
        {"new device", [=](KRClientProxy& b) { b.newDeviceDetected(configuration); },
         with("newDeviceDetected:", {{"kavroConfiguration", configurationForm}})},
        {"discovery", [](KRClientProxy& b) { b.deviceDiscovery(); }, with("deviceDiscovery")},
        {"web user", [=](KRClientProxy& b) { b.webUserCreated(webUser); }, with("webUserCreated:", {{"webUserInfo", webUser.hashtable()}})},
        {"new alert", [=](KRClientProxy& b) { b.newAlertAvailable(alert); }, with("newAlertAvailable:", {{"alertInfo", alert.hashtable()}})},
        {"alert changed", [=](KRClientProxy& b) { b.alertChanged(alert); }, with("alertChanged:", {{"alertInfo", alert.hashtable()}})},
        {"alert deleted", [=](KRClientProxy& b) { b.alertDeleted(alert); }, with("alertDeleted:", {{"alertInfo", alert.hashtable()}})},
        {"all alerts", [](KRClientProxy& b) { b.allAlertsDeleted(); }, with("allAlertsDeleted")},
        {"new activity", [](KRClientProxy& b) { b.newActivityAvailable(activity("Activity.A")); },
         with("newActivityAvailable:", {{"activityInfo", activity("Activity.A").hashtable()}})},
        {"new activities", [](KRClientProxy& b) { b.newActivitiesAvailable({activity("Activity.A"), activity("Activity.B")}); },
         with("newActivitiesAvailable:",
              {{"activities", QVariantList{activity("Activity.A").hashtable(), activity("Activity.B").hashtable()}}})},
        {"no activities", [](KRClientProxy& b) { b.newActivitiesAvailable({}); },
         with("newActivitiesAvailable:", {{"activities", QVariantList{}}})},
        {"remove activity", [](KRClientProxy& b) { b.removeFileBackingUpActivity(activity("Activity.C")); },
         with("removeFileBackingUpActivity:", {{"activityInfo", activity("Activity.C").hashtable()}})},
        {"all activities", [](KRClientProxy& b) { b.allActivitiesDeleted(); }, with("allActivitiesDeleted")},
        {"menu backup", [=](KRClientProxy& b) { b.contextualMenuAddFoldersToBackup(folders); },
         with("contextualMenuAddFoldersToBackup:", {{"folderList", folderForms}})},
        {"menu web", [=](KRClientProxy& b) { b.contextualMenuAddSharesViaWeb(folders); },
         with("contextualMenuAddSharesViaWeb:", {{"folderList", folderForms}})},
        {"menu lan, empty list", [](KRClientProxy& b) { b.contextualMenuAddSharesViaLAN({}); },
         with("contextualMenuAddSharesViaLAN:", {{"folderList", QVariantList{}}})},
        {"menu view, empty subscription",
         [](KRClientProxy& b) { b.contextualMenuViewFolder("/home/ann/A", "SH1", "", 2); },
         with("contextualMenuViewFolder:shareId:subscriptionId:shareType:",
              {{"folder", "/home/ann/A"}, {"shareId", "SH1"}, {"subscriptionId", ""}, {"shareType", 2}})},
        {"menu view, no share id",
         [](KRClientProxy& b) { b.contextualMenuViewFolder("/home/ann/A", QString(), "SU1", 0); },
         with("contextualMenuViewFolder:shareId:subscriptionId:shareType:",
              {{"folder", "/home/ann/A"}, {"subscriptionId", "SU1"}, {"shareType", 0}})},
        {"upload", [](KRClientProxy& b) { b.uploadProgressForFolder(transfer()); },
         with("uploadProgressForFolder:", {{"folderUploadInfo", transfer().hashtable()}}), true},
        {"download", [](KRClientProxy& b) { b.downloadProgressForFolder(transfer()); },
         with("downloadProgressForFolder:", {{"folderDownloadInfo", transfer().hashtable()}})},
        {"download without a record", [](KRClientProxy& b) { b.downloadProgressForFolder(std::nullopt); }, std::nullopt},
        {"files out of synch", [](KRClientProxy& b) { b.numberOfFilesOutOfSynchChanged(7); },
         with("numberOfFilesOutOfSynchChanged:", {{"number", qlonglong(7)}}), true},
        {"last completed", [=](KRClientProxy& b) { b.lastCompletedDateChanged(date); },
         with("lastCompletedDateChanged:", {{"date", date}}), true},
        {"last completed, no date", [](KRClientProxy& b) { b.lastCompletedDateChanged(QDateTime()); },
         with("lastCompletedDateChanged:"), true},
        {"web access default", [](KRClientProxy& b) { b.enableWebAccessForNewBackupsChanged(true); },
         with("enableWebAccessForNewBackupsChanged:", {{"enabled", true}})},
        {"file list, top folder", [=](KRClientProxy& b) { b.fileList("M1", "", "T-9", listing); },
         with("fileList:withRelPath:withToken:withList:", {{"monitorId", "M1"}, {"relPath", ""}, {"token", "T-9"}, {"list", listing}})},
        {"monitor", [=](KRClientProxy& b) { b.monitorAvailable(monitor); }, with("monitorAvailable:", {{"monitorInfo", monitor.hashtable()}})},
        {"monitor deleted", [](KRClientProxy& b) { b.monitorDeleted("M1"); }, with("monitorDeleted:", {{"monitorId", "M1"}})},
        {"appliance info", [=](KRClientProxy& b) { b.setApplianceInfo(applianceInfo); },
         with("setApplianceInfo:", {{"info", applianceInfo.hashtable()}})},
        {"remote user", [=](KRClientProxy& b) { b.remoteUserCreated(user); }, with("remoteUserCreated:", {{"user", user.hashtable()}})},
        {"share", [](KRClientProxy& b) { b.setShareInfo(share("SH1")); }, with("setShareInfo:", {{"info", share("SH1").hashtable()}})},
        {"subscription", [=](KRClientProxy& b) { b.setSubscriptionInfo(subscription); },
         with("setSubscriptionInfo:", {{"info", subscription.hashtable()}})},
        {"local user", [=](KRClientProxy& b) { b.localUserCreated(user); }, with("localUserCreated:", {{"user", user.hashtable()}})},
        {"client", [=](KRClientProxy& b) { b.clientCreated(client); }, with("clientCreated:", {{"client", client.hashtable()}})},
        {"shares", [](KRClientProxy& b) { b.newSharesArrived({share("SH1"), share("SH2")}); },
         with("newSharesArrived:", {{"shares", QVariantList{share("SH1").hashtable(), share("SH2").hashtable()}}})},
        {"problem files", [](KRClientProxy& b) { b.newProblemFilesFound(3, "501"); },
         with("newProblemFilesFound:forOwnerId:", {{"newProblemFilesNumber", 3}, {"Id", "501"}})},
        {"login", [](KRClientProxy& b) { b.loginFunction("ann", 501); },
         with("loginFunction:uid:", {{"userName", "ann"}, {"uid", 501}}), true},
        // The name ends in "uid:" but nothing else travels.
        {"logout", [](KRClientProxy& b) { b.logoutFunction(); }, with("logoutFunction:uid:")},
    };
}

// The members are built anew for each test, so each starts with no client, no waiting requests and
// no notifications. The console user is declared first and so is in place before the bridge and
// the observer exist, and outlasts them both.
class ClientProxyTest : public ::testing::Test {
protected:
    void SetUp() override { IpcRuntime::ensureFolder(IpcRuntime::rootFolder(), 0755, nullptr); }

    // The test's own user is at the console, so its observer is one of the receivers.
    FakeConsoleUser console{"tester", ::geteuid(), ::getegid()};
    // A bridge of the test's own, apart from the process-wide instance, so registrations do not
    // carry over from one test to the next.
    KRClientProxy bridge;
    Observer observer;
};

TEST_F(ClientProxyTest, EveryEventCarriesItsExactUserInformation)
{
    // Must exist before the events are posted, since the logout line checked at the end is written
    // during the loop.
    LogRecorder log;
    bridge.registerClient(std::make_shared<LocalClient>());
    const std::vector<EventCase> cases = everyEvent();
    // Points into cases, which is const and outlives the list, so the pointers stay valid.
    QList<const EventCase*> posted;
    for (const EventCase& c : cases) {
        c.post(bridge);
        // Cases that should post nothing are called as well but not counted, so a notification
        // from one of them shows up as a surplus below.
        if (c.expected)
            posted.append(&c);
    }
    ASSERT_TRUE(observer.waitForCount(int(posted.size()))) << observer.selectors().join(' ').toStdString();
    // Reaching the count does not show that nothing more is on its way; the drain brings in any
    // surplus before the exact comparison.
    ASSERT_TRUE(observer.drain(bridge));
    // Fatal on purpose: the loop below uses one index for both lists, and a surplus or a gap would
    // shift the pairs after it.
    ASSERT_EQ(observer.received.size(), posted.size());
    for (int i = 0; i < posted.size(); ++i) {
        SCOPED_TRACE(posted.at(i)->name.toStdString());
        EXPECT_TRUE(sameTree(observer.received.at(i), *posted.at(i)->expected));
        EXPECT_TRUE(observer.objects.at(i).isNull()) << "posted without a sender object";
    }
    // A spot check that the forms are the records' own, not something that merely agrees with itself.
    EXPECT_EQ(observer.received.at(0).value("kavroConfiguration").toMap().value(TAG_SERIAL_VAL), QStringLiteral("SER-1"));
    // The line is logged at ERROR level even though the logout is posted. Without a client a
    // different text is logged, which another test checks.
    EXPECT_TRUE(log.lines().contains(QStringLiteral("KRClientProxy|ERROR|Posting logout notification")));
}

// The client decodes the events from the same table: each posted name is the table's
// name of one event, with no key but the table's, and every event of the table is posted.
TEST_F(ClientProxyTest, TheClientsEventTableNamesEveryEventWithItsKeysAsTheServicePostsIt)
{
    bridge.registerClient(std::make_shared<LocalClient>());
    std::set<KRClientEvent> posted;
    for (const EventCase& c : everyEvent()) {
        if (!c.expected)
            continue;
        SCOPED_TRACE(c.name.toStdString());
        QVariantMap userInfo = *c.expected;
        // take also removes the selector name, so that what remains in the map is just the event's
        // arguments.
        const QString name = userInfo.take(KRClientEvents::kSelectorNameKey).toString();
        const std::optional<KRClientEvent> event = KRClientEvents::eventNamed(name);
        // Fatal, because the lines below dereference the event.
        ASSERT_TRUE(event) << name.toStdString();
        EXPECT_EQ(KRClientEvents::selectorName(*event), name);
        // The check runs one way: a posted key must be in the table, but a table key may be absent
        // from a case, as with a completed date that is not set.
        for (const QString& key : userInfo.keys())
            EXPECT_TRUE(KRClientEvents::keys(*event).contains(key)) << key.toStdString();
        // A set, because several cases can belong to one event, such as the two variants of
        // viewing a folder.
        posted.insert(*event);
    }
    // The other direction: an event added to the table without a case in everyEvent is reported
    // here by its selector name.
    for (KRClientEvent event : KRClientEvents::allEvents())
        EXPECT_TRUE(posted.count(event)) << KRClientEvents::selectorName(event).toStdString();
    // Names must match in full, colons included; a shortened or null name gives no event.
    EXPECT_FALSE(KRClientEvents::eventNamed(QStringLiteral("logoutFunction")));
    EXPECT_FALSE(KRClientEvents::eventNamed(QString()));
}

TEST_F(ClientProxyTest, WithoutAClientOnlyTheAlwaysEventsAreTold)
{
    LogRecorder log;
    QStringList always;
    for (const EventCase& c : everyEvent()) {
        c.post(bridge);
        // Gathered in posting order and with repeats, so the comparison also covers order and
        // number.
        if (c.always)
            always << c.expected->value("selectorName").toString();
    }
    // Works without a client because the marker is itself one of the always events.
    ASSERT_TRUE(observer.drain(bridge));
    EXPECT_EQ(observer.selectors(), always);
    // Written out so that a changed flag in the table cannot pass unseen. The completed date
    // stands twice since it has two cases, one with a date and one without.
    EXPECT_EQ(always, (QStringList{"serviceDidConnectToDromo:", "sessionEnded", "uploadProgressForFolder:",
                                   "numberOfFilesOutOfSynchChanged:", "lastCompletedDateChanged:", "lastCompletedDateChanged:",
                                   "loginFunction:uid:"}));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("KRClientProxy|ERROR|No client detected. Do not post logout notification")))
        << log.lines().join('\n').toStdString();
}

TEST_F(ClientProxyTest, WaitingRequestsArePostedOnceWhenAClientRegisters)
{
    // Handed over as one map; the expected notification is this same map with the selector name
    // added.
    const QVariantMap view{{"folder", "/home/ann/V"}, {"shareId", "SH3"}, {"subscriptionId", "SU3"}, {"shareType", 1}};
    bridge.setContextualMenuFoldersForBackup({"/home/ann/first"});
    bridge.setContextualMenuFoldersForBackup({"/home/ann/second"}); // replaces the first
    bridge.setContextualMenuSharesForWeb({"/home/ann/W"});
    bridge.setContextualMenuSharesForLAN({"/home/ann/L"});
    bridge.setContextualMenuFolderToView(view);
    auto client = std::make_shared<LocalClient>();
    bridge.registerClient(client);
    bridge.registerClient(client); // nothing waits any more
    ASSERT_TRUE(observer.drain(bridge));

    // Five requests were set and four arrive, as the second backup list took the place of the
    // first. Had the second registration posted them again, there would be eight.
    ASSERT_EQ(observer.received.size(), 4);
    EXPECT_TRUE(sameTree(observer.received.at(0),
                         with("contextualMenuAddFoldersToBackup:", {{"folderList", QVariantList{"/home/ann/second"}}})));
    EXPECT_TRUE(sameTree(observer.received.at(1), with("contextualMenuAddSharesViaWeb:", {{"folderList", QVariantList{"/home/ann/W"}}})));
    EXPECT_TRUE(sameTree(observer.received.at(2), with("contextualMenuAddSharesViaLAN:", {{"folderList", QVariantList{"/home/ann/L"}}})));
    EXPECT_TRUE(sameTree(observer.received.at(3), with("contextualMenuViewFolder:shareId:subscriptionId:shareType:", view)));
}

TEST_F(ClientProxyTest, RegisteringNobodyOrDisconnectingDropsTheWaitingRequests)
{
    bridge.setContextualMenuFoldersForBackup({"/home/ann/A"});
    bridge.setContextualMenuFolderToView({{"folder", "/home/ann/V"}});
    // Registering null leaves the bridge without a client and discards the backup and view
    // requests set above, so the client registered next must not be told of them.
    bridge.registerClient(nullptr);
    EXPECT_FALSE(bridge.hasClient());
    bridge.registerClient(std::make_shared<LocalClient>());
    EXPECT_TRUE(bridge.pingClient());

    // Set while a client is registered, then dropped with the connection; the empty list at the
    // end shows that it was posted neither now nor at the next registration.
    bridge.setContextualMenuSharesForWeb({"/home/ann/W"});
    bridge.destroyConnectionToClient();
    EXPECT_FALSE(bridge.hasClient());
    EXPECT_FALSE(bridge.pingClient());
    bridge.newAlertAvailable(AlertInfo::alertInfoWithClassId("Alert.X", QVariant())); // no client: dropped
    bridge.registerClient(std::make_shared<LocalClient>());
    ASSERT_TRUE(observer.drain(bridge));
    // One comparison covers the whole test: the requests dropped by both routes and the alert sent
    // while nobody was registered.
    EXPECT_EQ(observer.selectors(), QStringList());
}

TEST_F(ClientProxyTest, OnlyTheConsoleUserHearsEventsButEveryoneHearsLogins)
{
    // Takes the place of the fixture's console user until the end of this test. With an id 1000
    // above the test's own, this process no longer counts as the user at the console.
    FakeConsoleUser someoneElse("other", ::geteuid() + 1000, ::getegid());
    bridge.registerClient(std::make_shared<LocalClient>());
    // Posted ahead of the login on purpose: if this event or the alert got through, it would
    // arrive first and spoil the list compared below.
    bridge.serviceDidConnectToDromo(appliance());
    bridge.newAlertAvailable(AlertInfo::alertInfoWithClassId("Alert.X", QVariant()));
    bridge.loginFunction("other", int(::geteuid() + 1000));
    bridge.logoutFunction();
    // Waits by count instead of draining, because the drain marker is an ordinary event and this
    // process is not the console user's here.
    ASSERT_TRUE(observer.waitForCount(2));
    EXPECT_EQ(observer.selectors(), (QStringList{"loginFunction:uid:", "logoutFunction:uid:"}));
}

TEST_F(ClientProxyTest, TheSingleInstanceIsTheStoresBridge)
{
    KRClientProxy* instance = KRClientProxy::getInstance();
    EXPECT_EQ(KRClientProxy::getInstance(), instance);
    // The cast turns the instance into a pointer to the base class, so both sides are compared as
    // the same type.
    EXPECT_EQ(KRClientBridge::clientBridge().get(), static_cast<KRClientBridge*>(instance));

    // A store's change reaches the client's observers through it.
    KRServiceDataStore store;
    // A fresh folder keeps data stored by other tests out of this store.
    store.setPath(freshFolder(QStringLiteral("store")));
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1700000500, Qt::UTC);
    // No client is registered with the single instance in this test; the change is still heard
    // because the completed date is one of the always events. The fixture's observer receives it
    // although it came from another bridge, as it listens by notification name.
    store.setLastCompletedDate(date);
    ASSERT_TRUE(observer.waitForCount(1));
    EXPECT_TRUE(sameTree(observer.received.at(0), with("lastCompletedDateChanged:", {{"date", date}})));
}

// A client in another process: the ping is a round trip, and a client that quit
// without unregistering stays registered but no longer answers.
TEST_F(ClientProxyTest, PingReachesAClientInAnotherProcess)
{
    // There is no status bar bridge, which holds as long as the peer registers nothing but a
    // client; a status bar object would be passed on through the null pointer.
    auto server = BridgeRegistrar::serve(&bridge, nullptr);
    ASSERT_TRUE(server);

    // Left waiting before the peer starts, so its arrival shows that a registration from another
    // process releases requests just as a local one does.
    bridge.setContextualMenuSharesForLAN({"/home/ann/L"});
    BridgePeer client({"client", kBridgeTestName});
    ASSERT_TRUE(client.isReady());
    // The registration comes in on the server's connection thread, so it is waited for and not
    // assumed once the peer says it is ready.
    ASSERT_TRUE(waitFor([&] { return bridge.hasClient(); }));
    EXPECT_TRUE(bridge.pingClient());
    ASSERT_TRUE(observer.drain(bridge));
    EXPECT_EQ(observer.selectors(), QStringList{"contextualMenuAddSharesViaLAN:"});

    // SIGKILL gives the peer no chance to unregister, which is the situation to be tested.
    client.kill();
    // Polled, since the loss of the peer need not be noticed by the very first ping.
    EXPECT_TRUE(waitFor([&] { return !bridge.pingClient(); }));
    EXPECT_TRUE(bridge.hasClient());
    bridge.deviceDiscovery(); // registered events still go out
    ASSERT_TRUE(observer.drain(bridge));
    // The LAN request received earlier is still at position 0, so the comparison starts after it.
    EXPECT_EQ(observer.selectors().mid(1), QStringList{"deviceDiscovery"});
    // The served object holds a plain pointer to the fixture's bridge, so serving is ended while
    // that bridge still exists.
    server->invalidate();
}

// Observers of three users: the console user's gets the events, another user's only the
// login; root's as well. Needs root to run the observers as other users.
TEST_F(ClientProxyTest, EventsReachTheConsoleUsersObserversOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run observers as other users";
    const uid_t consoleUid = kTestUid, otherUid = kTestUid + 1;
    // Both peers run under ids other than root's and need access to the test's root folder before
    // they start.
    openTestRootTo(consoleUid);
    openTestRootTo(otherUid);
    FakeConsoleUser atConsole("ann", consoleUid, consoleUid);
    BridgePeer consoleObserver({"observe"}, consoleUid);
    // The first peer decides whether programs can run as another user here, and the test is
    // skipped if not. After that, a second peer that fails to start counts as a real failure.
    if (!consoleObserver.isReady())
        GTEST_SKIP() << "the peer program cannot run as another user here";
    BridgePeer otherObserver({"observe"}, otherUid);
    ASSERT_TRUE(otherObserver.isReady());

    bridge.registerClient(std::make_shared<LocalClient>());
    bridge.serviceDidConnectToDromo(appliance());
    bridge.newActivityAvailable(activity("Activity.A"));
    bridge.loginFunction("ann", int(consoleUid));
    bridge.logoutFunction();

    const QString console = QString::number(consoleUid), other = QString::number(otherUid);
    // The peer prints its own user id and the selector name for each notification, so a line also
    // proves which user received it. Each read waits for the next line, and the order must be that
    // of posting.
    EXPECT_EQ(consoleObserver.readLine(), console + " serviceDidConnectToDromo:");
    EXPECT_EQ(consoleObserver.readLine(), console + " newActivityAvailable:");
    EXPECT_EQ(consoleObserver.readLine(), console + " loginFunction:uid:");
    EXPECT_EQ(consoleObserver.readLine(), console + " logoutFunction:uid:");
    // The connection and the activity were posted before the login, so a login as the first line
    // shows that neither of them reached this user.
    EXPECT_EQ(otherObserver.readLine(), other + " loginFunction:uid:");
    EXPECT_EQ(otherObserver.readLine(), other + " logoutFunction:uid:");
    // The test process runs as root, which is not at the console, and so is expected to hear the
    // login and logout alone.
    ASSERT_TRUE(observer.waitForCount(2));
    EXPECT_EQ(observer.selectors(), (QStringList{"loginFunction:uid:", "logoutFunction:uid:"}));
}

} // namespace
