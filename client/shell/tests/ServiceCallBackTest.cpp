// The receiver of the service's events: every row of the event table delivered 0.5 s
// later as its signal with its records rebuilt exactly, to those who followed it from its
// arrival to its delivery, the user filter, the login and file-list extra steps, and
// deliveries held while a modal window runs.
#include "EventRecorder.h"

#include "client/shell/ServiceCallBackAccessPoint.h"
#include "client/testing/FakeKavroService.h"
#include "core/records/ItemInfo.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/ipc/IpcRuntime.h"
#include "testing/ChildProcess.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"
#include "testing/TemporaryRoot.h"
#include "testing/WaitFor.h"

#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Delivery = EventRecorder::Delivery;

// A fixed UTC time in whole seconds, so neither the local time zone nor a lost fraction can make a
// rebuilt record differ from the expected one.
const QDateTime kWhen = QDateTime::fromSecsSinceEpoch(1200000000, Qt::UTC);

QVariantMap configuration(const QString& serial)
{
    // An empty text is a value; the fields left out stay nil.
    return {{TAG_SERIAL_VAL, serial}, {TAG_HUMAN_NAME, QStringLiteral("Den")}, {TAG_DNS_DOMAINNAME, QString("")}};
}

QVariantMap activity(const QString& id)
{
    // The id is the only thing that varies, so A2 and A3 show whether a list kept its order. The
    // second argument is an empty text, which must survive next to a filled one.
    KRActivityInfo record = KRActivityInfo::activityInfoWithClassId(QStringLiteral("Activity.FileBackingUp"));
    record.setId(id);
    record.setArguments(QStringList{QStringLiteral("/home/u/a.txt"), QString("")});
    record.setTimeStamp(kWhen);
    record.setDisplayable(true);
    return record.hashtable();
}

QVariantMap alert()
{
    AlertInfo record = AlertInfo::alertInfoWithClassId(QStringLiteral("KavroNode.DiskSpaceLow"),
                                                      QVariantList{QStringLiteral("5"), QStringLiteral("120")});
    // The id and time are fixed because alert() is called once for the event and again for the
    // expected delivery, and both maps must be equal.
    record.setFakeId(QStringLiteral("F-1"));
    record.setTimeStamp(kWhen);
    return record.hashtable();
}

QVariantMap share(const QString& id)
{
    ShareInfo record;
    record.setId(id);
    // The id is part of the name, so shares S1 and S2 differ in two fields and a mix-up between
    // them shows in the comparison.
    record.setName(QStringLiteral("Photos ") + id);
    record.setMessage(QString(""));
    record.setRelpath(QStringLiteral("Photos"));
    record.setShareType(1);
    return record.hashtable();
}

QVariantMap user()
{
    UserInfo record;
    record.setId(QStringLiteral("U1"));
    record.setName(QStringLiteral("ann"));
    record.setEmail(QString(""));
    return record.hashtable();
}

QVariantMap transfer()
{
    KRFolderTransferInformation record;
    record.setLocalPath(QStringLiteral("/home/u/Photos"));
    // Larger than 32 bits can hold (4294967295 at most), so a size cut short on the way would come
    // out as a different number.
    record.setFolderSize(qint64(5000000000));
    record.setCompletedBytes(qint64(1024));
    record.setStartDate(kWhen);
    record.setShareId(QString(""));
    return record.hashtable();
}

// The record's whole dictionary form, as the service sends it.
template <class R>
QVariantMap form(const QVariantMap& fields)
{
    // Passing the fields through a record gives the map that record type writes itself. A
    // delivered record is compared in that form, and the bare input fields need not be equal to
    // it.
    R record;
    record.initWithDictionary(fields);
    return record.hashtable();
}

QVariantMap named(const QString& id, const QString& name)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

// The event goes in under its full selector, colons included, while the expected delivery has the
// short name. "fileList:withRelPath:withToken:withList:", for example, comes out as "fileList"
// with four arguments.
struct Row {
    QString selectorName;
    QVariantMap userInfo;
    Delivery expected;
};

// One event of every row, with the delivery it must give.
QList<Row> eventRows()
{
    // These maps are built once and used on both sides of a row, as the event's payload and as the
    // expected argument.
    const QVariantMap webUser = form<KRWebUserInfo>({{QStringLiteral("email"), QStringLiteral("ann@example.org")},
                              {QStringLiteral("serviceAccountId"), QStringLiteral("A7")},
                              {QStringLiteral("userStatus"), 2},
                              {QStringLiteral("webAccessEnabled"), true}});
    const QVariantMap appliance = form<ApplianceInfo>({{QStringLiteral("diskFree"), 1200}, {QStringLiteral("diskUsed"), 800},
                                {QStringLiteral("numClients"), 2}, {QStringLiteral("serviceState"), QStringLiteral("6")}});
    const QVariantMap subscription = form<SubscriptionInfo>({{QStringLiteral("id"), QStringLiteral("SU1")},
                                   {QStringLiteral("shareId"), QStringLiteral("SH1")},
                                   {QStringLiteral("localPath"), QString("")},
                                   {QStringLiteral("type"), 2}});
    const QVariantList list{QVariantMap{{QStringLiteral("path"), QStringLiteral("/a")}}};
    // A list given as an argument is wrapped in QVariant in the rows below, so two folders count
    // as one argument and not as two.
    const QVariantList folders{QStringLiteral("/home/u/A"), QStringLiteral("/home/u/B")};
    const QVariantMap conf = configuration(QStringLiteral("SER1"));
    // Rows are delivered in this order. Two selectors appear twice to cover an edge: activities
    // with an empty list, and the completed date without a date, which arrives as an invalid
    // value. The view-folder row leaves out subscriptionId and expects an invalid third argument,
    // so the share type stays fourth.
    return {
        {"serviceWillConnectToDromo:", {{"kavroConfiguration", conf}}, {"serviceWillConnectToDromo", {conf}}},
        {"serviceDidConnectToDromo:", {{"kavroConfiguration", conf}}, {"serviceDidConnectToDromo", {conf}}},
        {"serviceInProgressToConnectToDromo:percentage:",
         {{"kavroConfiguration", conf}, {"percentage", 75}},
         {"serviceInProgressToConnectToDromo", {conf, 75}}},
        {"serviceFailedToConnectToDromo:reason:",
         {{"kavroConfiguration", conf}, {"reason", activity("R1")}},
         {"serviceFailedToConnectToDromo", {conf, activity("R1")}}},
        {"sessionEnded", {}, {"sessionEnded", {}}},
        {"newDeviceDetected:", {{"kavroConfiguration", configuration("SER2")}},
         {"newDeviceDetected", {configuration("SER2")}}},
        {"deviceDiscovery", {}, {"deviceDiscovery", {}}},
        {"webUserCreated:", {{"webUserInfo", webUser}}, {"webUserCreated", {webUser}}},
        {"newAlertAvailable:", {{"alertInfo", alert()}}, {"newAlertAvailable", {alert()}}},
        {"alertChanged:", {{"alertInfo", alert()}}, {"alertChanged", {alert()}}},
        {"alertDeleted:", {{"alertInfo", alert()}}, {"alertDeleted", {alert()}}},
        {"allAlertsDeleted", {}, {"allAlertsDeleted", {}}},
        {"newActivityAvailable:", {{"activityInfo", activity("A1")}}, {"newActivityAvailable", {activity("A1")}}},
        {"newActivitiesAvailable:",
         {{"activities", QVariantList{activity("A2"), activity("A3")}}},
         {"newActivitiesAvailable", {QVariant(QVariantList{activity("A2"), activity("A3")})}}},
        {"newActivitiesAvailable:", {{"activities", QVariantList{}}}, {"newActivitiesAvailable", {QVariant(QVariantList{})}}},
        {"removeFileBackingUpActivity:", {{"activityInfo", activity("A4")}},
         {"removeFileBackingUpActivity", {activity("A4")}}},
        {"allActivitiesDeleted", {}, {"allActivitiesDeleted", {}}},
        {"contextualMenuAddFoldersToBackup:", {{"folderList", folders}},
         {"contextualMenuAddFoldersToBackup", {QVariant(folders)}}},
        {"contextualMenuAddSharesViaWeb:", {{"folderList", folders}}, {"contextualMenuAddSharesViaWeb", {QVariant(folders)}}},
        {"contextualMenuAddSharesViaLAN:", {{"folderList", folders}}, {"contextualMenuAddSharesViaLAN", {QVariant(folders)}}},
        {"contextualMenuViewFolder:shareId:subscriptionId:shareType:",
         {{"folder", "/home/u/A"}, {"shareId", "SH1"}, {"shareType", 1}},
         {"contextualMenuViewFolder", {QStringLiteral("/home/u/A"), QStringLiteral("SH1"), QVariant(), 1}}},
        {"uploadProgressForFolder:", {{"folderUploadInfo", transfer()}},
         {"uploadProgressForFolder", {transfer()}}},
        {"downloadProgressForFolder:", {{"folderDownloadInfo", transfer()}},
         {"downloadProgressForFolder", {transfer()}}},
        {"numberOfFilesOutOfSynchChanged:", {{"number", 7}}, {"numberOfFilesOutOfSynchChanged", {7}}},
        {"lastCompletedDateChanged:", {{"date", kWhen}}, {"lastCompletedDateChanged", {kWhen}}},
        {"lastCompletedDateChanged:", {}, {"lastCompletedDateChanged", {QVariant()}}},
        {"enableWebAccessForNewBackupsChanged:", {{"enabled", true}}, {"enableWebAccessForNewBackupsChanged", {true}}},
        {"fileList:withRelPath:withToken:withList:",
         {{"monitorId", "M1"}, {"relPath", ""}, {"token", "T9"}, {"list", list}},
         {"fileList", {QStringLiteral("M1"), QString(""), QStringLiteral("T9"), list}}},
        {"monitorAvailable:", {{"monitorInfo", form<MonitorInfo>(named("M1", "Photos"))}},
         {"monitorAvailable", {form<MonitorInfo>(named("M1", "Photos"))}}},
        {"monitorDeleted:", {{"monitorId", "M1"}}, {"monitorDeleted", {QStringLiteral("M1")}}},
        {"setApplianceInfo:", {{"info", appliance}}, {"setApplianceInfo", {appliance}}},
        {"remoteUserCreated:", {{"user", user()}}, {"remoteUserCreated", {user()}}},
        {"setShareInfo:", {{"info", share("SH1")}}, {"setShareInfo", {share("SH1")}}},
        {"setSubscriptionInfo:", {{"info", subscription}}, {"setSubscriptionInfo", {subscription}}},
        {"localUserCreated:", {{"user", user()}}, {"localUserCreated", {user()}}},
        {"clientCreated:", {{"client", form<ClientInfo>(named("C1", "Desk"))}},
         {"clientCreated", {form<ClientInfo>(named("C1", "Desk"))}}},
        {"newSharesArrived:",
         {{"shares", QVariantList{share("S1"), share("S2"), share("S3")}}},
         {"newSharesArrived", {QVariant(QVariantList{share("S1"), share("S2"), share("S3")})}}},
        {"newProblemFilesFound:forOwnerId:",
         {{"newProblemFilesNumber", 3}, {"Id", "501"}},
         {"newProblemFilesFound", {3, QStringLiteral("501")}}},
        {"loginFunction:uid:", {{"userName", "ann"}, {"uid", 4242}}, {"loginFunction", {QStringLiteral("ann"), 4242}}},
        {"logoutFunction:uid:", {}, {"logoutFunction", {}}},
    };
}

class ServiceCallBackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the receiver is built, so that the half-second delay runs on a clock that
        // moves only when a test advances it.
        Clock::useTestClock();
        receiver = std::make_unique<ServiceCallBackAccessPoint>();
        // Observed after the receiver's own observer, so once this one has seen a
        // notification the receiver has handled it.
        DistributedNotificationCenter::defaultCenter()->addObserver(
            KRClientEvents::kNotificationName, [this](const DistributedNotificationCenter::Notification&) { ++seen; },
            {IpcRuntime::rootUid()}, &observer);
        delegate = std::make_unique<EventRecorder>(receiver->events());
    }
    void TearDown() override
    {
        // The observer goes first because its callback writes to this fixture. The recorder goes
        // before the receiver whose events it follows.
        DistributedNotificationCenter::defaultCenter()->removeObserver(observer);
        delegate.reset();
        receiver.reset();
        Clock::useSystemClock();
    }

    // Posts the events as the service does and waits until the receiver has had them.
    void post(const QList<QPair<QString, QVariantMap>>& events)
    {
        // Counted from the present value, so a test may post more than once: with 4 events already
        // seen, posting 1 more waits for 5.
        const int target = seen + int(events.size());
        for (const auto& [selectorName, userInfo] : events)
            FakeKavroService::postEvent(selectorName, userInfo);
        // A failed assertion here leaves only this helper; the test goes on and then fails on its
        // own checks. Success means that the events were handled on arrival, not that they were
        // delivered, which takes a clock advance.
        ASSERT_TRUE(waitFor([&] { return seen >= target; }));
    }
    void post(const QString& selectorName, const QVariantMap& userInfo = {}) { post({{selectorName, userInfo}}); }

    std::unique_ptr<ServiceCallBackAccessPoint> receiver;
    std::unique_ptr<EventRecorder> delegate;
    // Counts only what root posted, since the observer filters by sender. A post by another user
    // would not move it.
    int seen = 0;
    DistributedNotificationCenter::Token observer = 0;
};

TEST_F(ServiceCallBackTest, EveryEventReachesTheDelegateHalfASecondLaterWithItsRecordsRebuilt)
{
    const QList<Row> rows = eventRows();
    QList<QPair<QString, QVariantMap>> events;
    QList<Delivery> expected;
    for (const Row& row : rows) {
        events.append({row.selectorName, row.userInfo});
        expected.append(row.expected);
    }
    // The clock stands still while the events arrive, so all of them fall due at the same moment
    // and their order has to come from their arrival.
    post(events);

    // Just short of the delay: nothing may arrive at 0.49 s, and the remaining 0.01 s makes up the
    // full 0.5 s.
    Clock::advance(0.49);
    EXPECT_TRUE(delegate->deliveries.isEmpty());
    Clock::advance(0.01);
    // In the order the events arrived.
    ASSERT_EQ(delegate->deliveries.size(), expected.size());
    // The sizes were asserted equal first, which keeps at(i) within both lists. Comparing one by
    // one names the event that differs.
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(delegate->deliveries.at(i), expected.at(i)) << rows.at(i).selectorName.toStdString();
}

TEST_F(ServiceCallBackTest, NullAndEmptyTextsOfARecordStayApart)
{
    post(QStringLiteral("serviceDidConnectToDromo:"), {{QStringLiteral("kavroConfiguration"), configuration("SER1")}});
    Clock::advance(0.5);
    ASSERT_EQ(delegate->deliveries.size(), 1);
    // The first argument of the only delivery, the configuration's map; a record is made from it
    // again so that its getters can be asked.
    const QVariantMap rebuilt = delegate->deliveries.first().second.first().toMap();
    const KRKavroConfiguration record = KRKavroConfiguration::kavroConfigurationWithDictionary(rebuilt);
    EXPECT_TRUE(record.getDnsDomainName().isEmpty());
    // isEmpty() is true for a null text as well, so only isNull() tells the two apart. The domain
    // name was sent as an empty text, and the MAC address was never set.
    EXPECT_FALSE(record.getDnsDomainName().isNull());
    EXPECT_TRUE(record.getMacAddress().isNull());
}

TEST_F(ServiceCallBackTest, UnknownOrIncompleteEventsAreIgnored)
{
    // A record key missing gives an empty record; the rest match no row.
    post({{QStringLiteral("logoutFunction"), {}},
          {QStringLiteral("lastActivityDateChanged:"), {}},
          {QStringLiteral("setAlertInfo:"), {}},
          {QString(), {}},
          {QStringLiteral("newAlertAvailable:"), {}}});
    // Twice the delay, so that an event wrongly accepted would have been delivered by now. Of the
    // five posted, one is expected.
    Clock::advance(1);
    ASSERT_EQ(delegate->deliveries.size(), 1);
    // The first event shows that the full selector must match: "logoutFunction" without its
    // ":uid:" is no known event, while "newAlertAvailable:" with no payload still delivers a
    // default alert.
    EXPECT_EQ(delegate->deliveries.first(), Delivery(QStringLiteral("newAlertAvailable"), {AlertInfo().hashtable()}));
}

TEST_F(ServiceCallBackTest, ValuesOfTheWrongKindGiveEmptyRecords)
{
    // A value that cannot be read is replaced, and the event is still delivered. The 7 in the
    // activities becomes an empty record and keeps its place before A1, a text in place of the
    // share list gives an empty list, and the percentage "x" gives 0.
    post({{QStringLiteral("newAlertAvailable:"), {{QStringLiteral("alertInfo"), QStringLiteral("not a record")}}},
          {QStringLiteral("newActivitiesAvailable:"), {{QStringLiteral("activities"), QVariantList{7, activity("A1")}}}},
          {QStringLiteral("newSharesArrived:"), {{QStringLiteral("shares"), QStringLiteral("S1")}}},
          {QStringLiteral("serviceInProgressToConnectToDromo:percentage:"), {{QStringLiteral("percentage"), QStringLiteral("x")}}}});
    Clock::advance(0.5);
    EXPECT_EQ(delegate->deliveries,
              (QList<Delivery>{
                  {QStringLiteral("newAlertAvailable"), {AlertInfo().hashtable()}},
                  {QStringLiteral("newActivitiesAvailable"), {QVariant(QVariantList{KRActivityInfo().hashtable(), activity("A1")})}},
                  {QStringLiteral("newSharesArrived"), {QVariant(QVariantList{})}},
                  {QStringLiteral("serviceInProgressToConnectToDromo"), {KRKavroConfiguration().hashtable(), 0}},
              }));
}

TEST_F(ServiceCallBackTest, EachEventIsLoggedUnderItsName)
{
    LogRecorder log;
    // The lines looked for are at debug level, so that level is switched on for this one logger
    // while the test runs.
    DebugLevel debug("ServiceCallBackAccessPoint");
    post({{QStringLiteral("sessionEnded"), {}},
          {QStringLiteral("serviceInProgressToConnectToDromo:percentage:"), {{QStringLiteral("percentage"), 75}}},
          {QStringLiteral("newProblemFilesFound:forOwnerId:"), {}},
          {QStringLiteral("fileList:withRelPath:withToken:withList:"), {}}});
    QStringList received;
    for (const QString& line : log.lines())
        if (line.startsWith(QLatin1String("ServiceCallBackAccessPoint|DEBUG|")))
            received.append(line.section(QLatin1Char('|'), 2));
    // Four events give three lines, as the file list writes none here. The clock is not advanced,
    // so the lines are written on arrival and not at delivery.
    EXPECT_EQ(received, (QStringList{
                            "Received sessionEnded notification from KavroService",
                            "Received serviceInProgressToConnectToDromo notification from KavroService. Percentage of "
                            "connection = 75",
                            "Received newProblemFilesFound:forOwnerId: notification from KavroService",
                        }));
}

TEST_F(ServiceCallBackTest, AnotherUsersSessionGetsOnlyLoginAndLogout)
{
    int notified = 0;
    receiver->setUserNotifier([&](const AlertInfo&) { ++notified; });
    // Any id other than the client's own will do; it puts somebody else at the console.
    receiver->updateCurrentUser(receiver->userUID() + 1);
    post({{QStringLiteral("newAlertAvailable:"), {{QStringLiteral("alertInfo"), alert()}}},
          {QStringLiteral("sessionEnded"), {}},
          {QStringLiteral("loginFunction:uid:"), {{QStringLiteral("userName"), QStringLiteral("bob")}, {QStringLiteral("uid"), 4243}}},
          {QStringLiteral("logoutFunction:uid:"), {}}});
    Clock::advance(0.5);
    // The alert's notifier is held back as well as its delivery, so the client's user is not told
    // of an alert during another user's session.
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(delegate->deliveries,
              (QList<Delivery>{{QStringLiteral("loginFunction"), {QStringLiteral("bob"), 4243}},
                               {QStringLiteral("logoutFunction"), {}}}));

    // The client's user is back at the console.
    delegate->deliveries.clear();
    // Events dropped in the meantime are not made up for: after the switch back, only the alert
    // posted next is notified and delivered.
    receiver->updateCurrentUser(receiver->userUID());
    post(QStringLiteral("newAlertAvailable:"), {{QStringLiteral("alertInfo"), alert()}});
    Clock::advance(0.5);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(delegate->deliveries, (QList<Delivery>{{QStringLiteral("newAlertAvailable"), {alert()}}}));
}

TEST_F(ServiceCallBackTest, WithoutFollowersTheAlertStillNotifiesAndTheFileListIsPostedInProcess)
{
    // The recorder stops before anything is posted, so what the test sees comes from the two extra
    // steps alone.
    delegate->stopFollowing();
    QList<AlertInfo> notified;
    receiver->setUserNotifier([&](const AlertInfo& alert) { notified.append(alert); });
    QList<QVariantMap> listings;
    // This centre works within the process, unlike the distributed one that brings the service's
    // events. The callback fills a local list, so it is removed as soon as the posting is done.
    const NotificationCenter::Token token = NotificationCenter::defaultCenter()->addObserver(
        kKavroClientFileListNotification, nullptr,
        [&](const NotificationCenter::Notification& n) { listings.append(n.userInfo); });
    const QVariantMap listing{{QStringLiteral("monitorId"), QStringLiteral("M1")},
                              {QStringLiteral("relPath"), QStringLiteral("/Docs")},
                              {QStringLiteral("list"), QVariantList{QVariantMap{{QStringLiteral("path"), QStringLiteral("/Docs/a")}}}}};
    post({{QStringLiteral("newAlertAvailable:"), {{QStringLiteral("alertInfo"), alert()}}},
          {QStringLiteral("fileList:withRelPath:withToken:withList:"), listing}});
    NotificationCenter::defaultCenter()->removeObserver(token);

    // Checked before the clock moves: the notifier and the file-list notification run on arrival
    // and do not wait for the half second.
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(notified.first().hashtable(), alert());
    QVariantMap received = listing;
    // The in-process notification carries the event's own entries plus its selector name, so the
    // expected map is the listing with that one key added.
    received.insert(QStringLiteral("selectorName"), QStringLiteral("fileList:withRelPath:withToken:withList:"));
    EXPECT_EQ(listings, QList<QVariantMap>{received});
    Clock::advance(1);
    EXPECT_TRUE(delegate->deliveries.isEmpty());
}

TEST_F(ServiceCallBackTest, AnEventReachesThoseWhoFollowedItFromItsArrivalToItsDelivery)
{
    EventRecorder leaving(receiver->events());
    // Held by pointer so that it can be destroyed between the event's arrival and its delivery,
    // while the others live on.
    auto gone = std::make_unique<EventRecorder>(receiver->events());
    // One that raises keeps nobody else from the event.
    KRServiceEventsScope failing(receiver->events());
    // Shows that the raising follower was really called; without it the test would also pass if
    // that follower had been skipped.
    int raised = 0;
    failing.follow(&KRServiceEvents::uploadProgressForFolder, receiver.get(), [&] {
        ++raised;
        throw KRException(QStringLiteral("NSInvalidArgumentException"), QStringLiteral("refused"));
    });
    // All followers but the late one are in place at this point, and the delay starts here: 0.2 s,
    // the changes, then 0.3 s make up the 0.5 s.
    post(QStringLiteral("uploadProgressForFolder:"), {{QStringLiteral("folderUploadInfo"), transfer()}});

    // One that stops following after the event came (a tab hidden, a window closed) gets
    // nothing, nor does one destroyed meanwhile, nor one that began following after it came.
    Clock::advance(0.2);
    leaving.stopFollowing();
    gone.reset();
    // Begins following at 0.2 s, before the delivery but after the arrival, which is too late for
    // this event.
    EventRecorder late(receiver->events());
    Clock::advance(0.3);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(delegate->deliveries, (QList<Delivery>{{QStringLiteral("uploadProgressForFolder"), {transfer()}}}));
    EXPECT_TRUE(leaving.deliveries.isEmpty());
    EXPECT_TRUE(late.deliveries.isEmpty());

    // The next event reaches the late one too.
    post(QStringLiteral("sessionEnded"));
    Clock::advance(0.5);
    // One delivery only: the upload progress that came before it began following is not handed to
    // it later.
    EXPECT_EQ(late.deliveries, (QList<Delivery>{{QStringLiteral("sessionEnded"), {}}}));
}

TEST_F(ServiceCallBackTest, ANullPlaceholderOfTheViewFolderRequestBecomesNothing)
{
    // A valid QVariant that holds a null pointer. It is not the same as QVariant(), which holds
    // nothing and answers false to isValid().
    const QVariant null = QVariant::fromValue(nullptr);
    // Called directly, without a posted notification, so that the placeholders reach the receiver
    // exactly as written here. The delivery is still half a second away.
    receiver->contextualMenuViewFolder(null, null, QStringLiteral("SU1"), null);
    Clock::advance(0.5);
    ASSERT_EQ(delegate->deliveries.size(), 1);
    const QVariantList arguments = delegate->deliveries.first().second;
    EXPECT_EQ(arguments.at(0).typeId(), QMetaType::Nullptr); // the folder is handed on as it came
    // The share id and type lose their placeholder and become invalid, while the subscription id,
    // a real text, passes unchanged between them.
    EXPECT_FALSE(arguments.at(1).isValid());
    EXPECT_EQ(arguments.at(2), QVariant(QStringLiteral("SU1")));
    EXPECT_FALSE(arguments.at(3).isValid());
}

TEST_F(ServiceCallBackTest, DeliveriesWaitWhileAModalWindowRuns)
{
    post(QStringLiteral("sessionEnded"));
    // Begun after the event has arrived, so what is held back is a delivery already on its way.
    RunLoop::beginModalSession();
    Clock::advance(0.5);
    EXPECT_TRUE(delegate->deliveries.isEmpty());
    RunLoop::endModalSession();
    // The clock is not advanced again: the delivery was already due, and the end of the session
    // lets it through once the event loop runs.
    EXPECT_TRUE(waitFor([&] { return !delegate->deliveries.isEmpty(); }));
    EXPECT_EQ(delegate->deliveries, (QList<Delivery>{{QStringLiteral("sessionEnded"), {}}}));
}

TEST_F(ServiceCallBackTest, TheLoginEventEndsARunningModalWindow)
{
    QDialog dialog;
    // A zero timer fires only when an event loop runs, which is inside exec(), so the login
    // arrives while the dialog is open.
    QTimer::singleShot(0, [&] {
        FakeKavroService::postEvent(QStringLiteral("loginFunction:uid:"),
                                    {{QStringLiteral("userName"), QStringLiteral("ann")}, {QStringLiteral("uid"), 4242}});
    });
    // A bound, should the login never come.
    QTimer::singleShot(testBudget(10000), &dialog, [&] { dialog.done(42); });
    int result = 0;
    {
        // The session ends with this block, before the clock moves; while it ran, the login's
        // delivery would be held back.
        RunLoop::ModalSession session;
        result = dialog.exec();
    }
    // The login closes the dialog as a rejection, so a caller of exec() sees the same result as
    // after a cancel.
    EXPECT_EQ(result, QDialog::Rejected);
    Clock::advance(0.5);
    EXPECT_EQ(delegate->deliveries, (QList<Delivery>{{QStringLiteral("loginFunction"), {QStringLiteral("ann"), 4242}}}));
}

TEST_F(ServiceCallBackTest, EventsPostedByAnotherUserAreNotBelieved)
{
    // The peer program runs from the build folder as another user, so without access to that
    // folder the test cannot be made and is skipped, not failed.
    if (!ChildProcess::reachableByOtherUsers(QStringLiteral(KAVRO_BINARY_DIR)))
        GTEST_SKIP() << "the build folder cannot be reached by another user";
    // Any user may post to root's notification folder; only the service speaks for it.
    constexpr uid_t kStranger = 54321;
    // The other user must be able to get to root's notification folder, or its post would not
    // arrive and the test would prove nothing.
    ASSERT_TRUE(TemporaryRoot::openDownTo(IpcRuntime::rootNotificationFolder()));
    int fromStranger = 0;
    DistributedNotificationCenter::Token anyone = 0;
    // This observer has no sender filter, unlike the fixture's. It sees the stranger's post and
    // counts it by the sender's uid.
    DistributedNotificationCenter::defaultCenter()->addObserver(
        KRClientEvents::kNotificationName,
        [&](const DistributedNotificationCenter::Notification& n) { fromStranger += n.senderUid == kStranger; }, {},
        &anyone);

    ChildProcess peer;
    ChildProcess::Options options;
    // The peer posts under this uid, so the notification differs from a real event in its sender
    // and not in its name.
    options.dropUid = kStranger;
    ASSERT_TRUE(peer.start(QStringLiteral(KAVRO_BINARY_DIR "/platform/ipc_test_peer"),
                           {"post", KRClientEvents::kNotificationName, "", "1", "sessionEnded"}, options));
    const QByteArray ready = peer.readLine(testBudget(10000));
    // No first line within the time allowed means that the peer could not start as the other user,
    // so the test is skipped before anything is expected of it.
    if (ready.isNull())
        GTEST_SKIP() << "the peer program cannot run as another user here";
    EXPECT_EQ(peer.readLine(testBudget(10000)), QByteArray("posted"));
    // Proves that the post did arrive. Without this, an empty delivery list could just mean that
    // nothing had been sent.
    EXPECT_TRUE(waitFor([&] { return fromStranger == 1; }));
    DistributedNotificationCenter::defaultCenter()->removeObserver(anyone);

    // Well past the half second, so an event taken from the stranger would have been delivered by
    // now.
    Clock::advance(1);
    EXPECT_TRUE(delegate->deliveries.isEmpty());
}

} // namespace
