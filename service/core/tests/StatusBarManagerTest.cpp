// The status-bar bridge: each call reaches only the object of the user whose session
// runs, nobody outside a session, and a status item found gone is forgotten.
#include "service/core/KRStatusBarManager.h"
#include "service/core/tests/BridgeTestSupport.h"

#include "core/protocols/KRStatusbarObjectProtocol.h"
#include "core/util/KRException.h"
#include "platform/ipc/IpcRuntime.h"
#include "platform/ipc/tests/IpcTestSupport.h"
#include "service/core/KRFolderOwners.h"
#include "service/core/KRServiceDataStore.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <mutex>

#include <functional>
#include <vector>

namespace {

// Only the path varies, because it is what the recording item prints and what the folder ownership
// checks go by. The share id, relpath and thumbnail composer are fixed filler that no expectation
// here looks at.
KRImageRequestInfo imageRequest(const QString& path)
{
    KRImageRequestInfo request;
    request.setFilePath(path);
    request.setShareId(QStringLiteral("SH1"));
    request.setRelpath(QStringLiteral("Pictures/a.jpg"));
    request.setThumbnailComposer(2);
    return request;
}

// A status item in this process: records each call the way the peer program prints it,
// or fails each call with the exception given.
class RecordingStatusItem : public KRStatusbarObjectProtocol {
public:
    void connectedToDromo() override { record(QStringLiteral("connectedToDromo")); }
    void notConnectedToDromo() override { record(QStringLiteral("notConnectedToDromo")); }
    void startApplication(const QString& path) override { record(QStringLiteral("startApplication: ") + path); }
    void kavroWasRestoredFromAnotherComputer() override { record(QStringLiteral("kavroWasRestoredFromAnotherComputer")); }
    void networkIsUp() override { record(QStringLiteral("networkIsUp")); }
    void networkIsDown() override { record(QStringLiteral("networkIsDown")); }
    void dromoIsUp() override { record(QStringLiteral("dromoIsUp")); }
    void dromoIsDown() override { record(QStringLiteral("dromoIsDown")); }
    void addImageRequest(const KRImageRequestInfo& request) override { record(QStringLiteral("addImageRequest: ") + request.getFilePath()); }
    // Writes one line for the whole batch, not one per picture, so a test sees both how the
    // requests were grouped and which of them arrived. Requests for /p/a.jpg and /p/b.jpg give
    // "addImageRequests: /p/a.jpg,/p/b.jpg". Each variant must hold a KRImageRequestInfo, since
    // the unpacked object is used at once.
    void addImageRequests(const QVariantList& requests) override
    {
        QStringList paths;
        for (const QVariant& request : requests)
            paths << codableFromVariant<KRImageRequestInfo>(request)->getFilePath();
        record(QStringLiteral("addImageRequests: ") + paths.join(QLatin1Char(',')));
    }
    void purgeImageRequestsWithShareId(const QString& shareId) override
    {
        record(QStringLiteral("purgeImageRequestsWithShareId: ") + shareId);
    }

    // Lines in order of arrival; the tests compare the whole list, so an extra, missing or
    // reordered call fails them.
    QStringList calls;
    // Name of the exception to throw; while it is empty, calls are recorded. It can be changed
    // between calls, which lets one test move from one kind of failure to another.
    QString failWith;

private:
    // Every protocol method ends here, so setting failWith makes all of them fail alike. The throw
    // comes before the append, so a failed call leaves no line in calls.
    void record(const QString& call)
    {
        if (!failWith.isEmpty())
            throw KRException(failWith, QStringLiteral("test failure"));
        calls << call;
    }
};

// Pairs a call on the bridge with the exact line the status item must produce for it.
struct ForwardCase {
    std::function<void(KRStatusBarManager&)> call;
    QString received;
};

// The table behind both the calls made and the lines expected, so its order is the order the tests
// check. A new forwarded method needs a case here to be covered. All pictures lie under /p: a test
// that expects every line must first give /p to the session user. The batch lambda captures by
// value because the local list is gone by the time the case runs.
std::vector<ForwardCase> everyCall()
{
    const QVariantList requests{codableVariant(imageRequest("/p/a.jpg")), codableVariant(imageRequest("/p/b.jpg"))};
    return {
        {[](KRStatusBarManager& b) { b.connectedToDromo(); }, "connectedToDromo"},
        {[](KRStatusBarManager& b) { b.notConnectedToDromo(); }, "notConnectedToDromo"},
        {[](KRStatusBarManager& b) { b.startApplication("/opt/kavro/bin/Kavro"); }, "startApplication: /opt/kavro/bin/Kavro"},
        {[](KRStatusBarManager& b) { b.kavroWasRestoredFromAnotherComputer(); }, "kavroWasRestoredFromAnotherComputer"},
        {[=](KRStatusBarManager& b) { b.addImageRequests(requests); }, "addImageRequests: /p/a.jpg,/p/b.jpg"},
        {[](KRStatusBarManager& b) { b.purgeImageRequestsWithShareId("SH9"); }, "purgeImageRequestsWithShareId: SH9"},
        {[](KRStatusBarManager& b) { b.addImageRequest(imageRequest("/p/c.jpg")); }, "addImageRequest: /p/c.jpg"},
        {[](KRStatusBarManager& b) { b.networkIsUp(); }, "networkIsUp"},
        {[](KRStatusBarManager& b) { b.networkIsDown(); }, "networkIsDown"},
        {[](KRStatusBarManager& b) { b.dromoIsUp(); }, "dromoIsUp"},
        {[](KRStatusBarManager& b) { b.dromoIsDown(); }, "dromoIsDown"},
    };
}

// Taken from the same table that callEverything walks, so the two cannot drift apart.
QStringList expectedCalls()
{
    QStringList calls;
    for (const ForwardCase& c : everyCall())
        calls << c.received;
    return calls;
}

// Gives each test its own data store, bridge and two status items. Folder owners live in a
// process-wide singleton instead, so they are cleared both before and after a test; an owner left
// behind would change which pictures the next one lets through.
class StatusBarManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IpcRuntime::ensureFolder(IpcRuntime::rootFolder(), 0755, nullptr);
        KRFolderOwners::getInstance()->clear();
    }
    void TearDown() override { KRFolderOwners::getInstance()->clear(); }
    void callEverything()
    {
        for (const ForwardCase& c : everyCall())
            c.call(bridge);
    }

    // Must stay declared before the bridge, which is given its address: members are built in this
    // order and destroyed in reverse.
    KRServiceDataStore dataStore;
    KRStatusBarManager bridge{&dataStore};
    std::shared_ptr<RecordingStatusItem> ann = std::make_shared<RecordingStatusItem>();
    std::shared_ptr<RecordingStatusItem> bob = std::make_shared<RecordingStatusItem>();
};

TEST_F(StatusBarManagerTest, OnlyTheSessionUsersStatusItemIsCalled)
{
    bridge.registerStatusbarObject(ann, "501");
    bridge.registerStatusbarObject(bob, "502");
    dataStore.setCurrentUserId(502);
    // Without an owner for /p the picture calls would be held back and bob's list would fall short
    // of expectedCalls.
    KRFolderOwners::getInstance()->setOwner("/p", 502);
    callEverything();
    EXPECT_EQ(bob->calls, expectedCalls());
    EXPECT_EQ(ann->calls, QStringList());
}

// The status item reads the pictures in its user's name and hands back thumbnails of
// them: it never learns the names of another user's pictures (root's included).
TEST_F(StatusBarManagerTest, AStatusItemIsAskedOnlyForPicturesOfItsUsersFolders)
{
    bridge.registerStatusbarObject(bob, "502");
    dataStore.setCurrentUserId(502);
    KRFolderOwners::getInstance()->setOwner("/home/ann/Private", 501);
    KRFolderOwners::getInstance()->setOwner("/home/bob/Pictures", 502);
    KRFolderOwners::getInstance()->setOwner("/home/bob/Pictures/rootsown", 0);
    // Of these four only b.jpg may pass: a.jpg lies in a folder of 501, c.jpg in a folder of root
    // nested inside bob's own, where the nearest owner counts, and d.jpg in a folder with no
    // recorded owner. The rest of a mixed batch still goes out.
    bridge.addImageRequests({codableVariant(imageRequest("/home/ann/Private/a.jpg")),
                             codableVariant(imageRequest("/home/bob/Pictures/b.jpg")),
                             codableVariant(imageRequest("/home/bob/Pictures/rootsown/c.jpg")),
                             codableVariant(imageRequest("/elsewhere/d.jpg"))});
    bridge.addImageRequest(imageRequest("/home/ann/Private/e.jpg"));
    // Nothing in this batch is left after filtering, so no call is made at all; an empty
    // "addImageRequests: " line would break the comparison below.
    bridge.addImageRequests({codableVariant(imageRequest("/root/f.jpg"))});
    bridge.addImageRequest(imageRequest("/home/bob/Pictures/g.jpg"));
    EXPECT_EQ(bob->calls, (QStringList{"addImageRequests: /home/bob/Pictures/b.jpg", "addImageRequest: /home/bob/Pictures/g.jpg"}));
}

TEST_F(StatusBarManagerTest, OutsideASessionNobodyIsCalled)
{
    bridge.registerStatusbarObject(ann, "501");
    // A status item that registered under the id of "no session" is not called either.
    bridge.registerStatusbarObject(bob, "-1");
    ASSERT_EQ(dataStore.getCurrentUserId(), KRServiceDataStore::kNoId);
    callEverything();
    EXPECT_EQ(ann->calls, QStringList());
    EXPECT_EQ(bob->calls, QStringList());
}

TEST_F(StatusBarManagerTest, ALaterRegistrationReplacesAndUnregisteringRemoves)
{
    LogRecorder log;
    dataStore.setCurrentUserId(501);
    bridge.registerStatusbarObject(ann, "501");
    // Same id, other object: the second registration takes the place of the first, so the next
    // call reaches bob alone.
    bridge.registerStatusbarObject(bob, "501");
    bridge.connectedToDromo();
    EXPECT_EQ(ann->calls, QStringList());
    EXPECT_EQ(bob->calls, QStringList{"connectedToDromo"});

    bridge.unregisterStatusbarObject("501");
    // With no entry for the session user the call does nothing and does not throw; bob's list
    // keeps its single line.
    bridge.notConnectedToDromo();
    EXPECT_EQ(bob->calls, QStringList{"connectedToDromo"});
    EXPECT_EQ(bridge.statusbarObjectForUID("501"), nullptr);
    EXPECT_TRUE(log.lines().contains("KRStatusBarManager|INFO|Status bar item with UID 501 unregistered"));

    // Registering nothing fails like any failed registration: the entry goes.
    bridge.registerStatusbarObject(ann, "501");
    // The null registration also removes ann's valid entry made just before, and its exception is
    // logged, not passed on to the caller.
    bridge.registerStatusbarObject(nullptr, "501");
    EXPECT_EQ(bridge.statusbarObjectForUID("501"), nullptr);
    EXPECT_EQ(log.lines().filter("|ERROR|Exception caught.\nException name = NSInvalidArgumentException.").size(), 1)
        << log.lines().join('\n').toStdString();
}

TEST_F(StatusBarManagerTest, AGoneStatusItemIsForgottenOtherFailuresAreOnlyLogged)
{
    LogRecorder log;
    dataStore.setCurrentUserId(501);
    bridge.registerStatusbarObject(ann, "501");
    // A timeout does not prove the item gone: it is logged as a warning and the entry stays, so
    // later calls still try it.
    ann->failWith = NSPortTimeoutException;
    bridge.connectedToDromo();
    EXPECT_EQ(bridge.statusbarObjectForUID("501"), ann);
    EXPECT_TRUE(log.lines().contains("KRStatusBarManager|WARN|Exception while calling the status bar.\nException name = "
                                     "NSPortTimeoutException.\nException reason = test failure"))
        << log.lines().join('\n').toStdString();

    ann->failWith = NSObjectInaccessibleException;
    bridge.connectedToDromo();
    // The item would still throw here, but the call before has already dropped it. That is why
    // "has died" is logged once for two calls.
    bridge.notConnectedToDromo();
    EXPECT_EQ(bridge.statusbarObjectForUID("501"), nullptr);
    EXPECT_EQ(log.lines().filter("has died").size(), 1);
    EXPECT_TRUE(log.lines().contains("KRStatusBarManager|WARN|Status bar object with UID:501 has died."));
}

// Status items of two users in processes of their own: calls travel to the session
// user's only, and a status item that quit without unregistering is dropped at the first
// call after it. Needs root to run the status items as their users.
TEST_F(StatusBarManagerTest, StatusItemsInOtherProcesses)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run status items as other users";
    if (!ChildProcess::reachableByOtherUsers(QStringLiteral(KAVRO_BINARY_DIR)))
        GTEST_SKIP() << "the build folder cannot be reached by another user";
    const uid_t annUid = kTestUid, bobUid = kTestUid + 1;
    openTestRootTo(annUid);
    openTestRootTo(bobUid);
    auto server = BridgeRegistrar::serve(nullptr, &bridge);
    ASSERT_TRUE(server);
    const QString annId = QString::number(annUid), bobId = QString::number(bobUid);
    BridgePeer annItem({"statusitem", kBridgeTestName, annId}, annUid);
    ASSERT_TRUE(annItem.isReady());
    BridgePeer bobItem({"statusitem", kBridgeTestName, bobId}, bobUid);
    ASSERT_TRUE(bobItem.isReady());
    // A user may register only under the own id.
    BridgePeer intruder({"statusitem", kBridgeTestName, annId}, bobUid);
    EXPECT_FALSE(intruder.isReady());
    // Both entries must be in place before any call, or lines meant for an item would be lost.
    ASSERT_TRUE(waitFor([&] { return bridge.statusbarObjectForUID(annId) && bridge.statusbarObjectForUID(bobId); }));

    LogRecorder log;
    dataStore.setCurrentUserId(bobUid);
    KRFolderOwners::getInstance()->setOwner("/p", bobUid);
    callEverything();
    for (const QString& expected : expectedCalls())
        EXPECT_EQ(bobItem.readLine(), expected);
    dataStore.setCurrentUserId(annUid);
    bridge.startApplication("/opt/kavro/bin/Kavro");
    // Had anything sent during bob's session reached ann's item, its first line would be
    // "connectedToDromo", the first case of the table.
    EXPECT_EQ(annItem.readLine(), "startApplication: /opt/kavro/bin/Kavro") << "the first call that reached this item";

    annItem.kill();
    // The first call meets the dead process and drops the entry; the second finds nobody and logs
    // nothing more. Bob's entry is untouched.
    bridge.connectedToDromo();
    bridge.connectedToDromo();
    EXPECT_EQ(bridge.statusbarObjectForUID(annId), nullptr);
    EXPECT_EQ(log.lines().filter("has died").size(), 1);
    EXPECT_TRUE(log.lines().contains("KRStatusBarManager|WARN|Status bar object with UID:" + annId + " has died."));
    EXPECT_NE(bridge.statusbarObjectForUID(bobId), nullptr);
    server->invalidate();
}

} // namespace
