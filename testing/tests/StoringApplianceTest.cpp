/*
 * Drives the appliance simulator through backups, restores, listings, shares and subscriptions,
 * and compares what it hands out and keeps with the expected values. The fixture starts the
 * simulator, gives both servlets its address and one key, and makes one backup with subscription
 * S1, so a test begins with that news still waiting. Requests go in through the servlets or the
 * simulator's own calls, orders come out one at a time through work(), and exchange() moves the
 * bytes over the URLs in those orders. Reading an item takes it off the queue, so the order of
 * calls matters and workWith() loses whatever it skips.
 */
#include "service/protocol/ClientServlet.h"
#include "service/protocol/ConfigServlet.h"
#include "service/protocol/UserServlet.h"
#include "testing/ApplianceSimulator.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <future>

#include <curl/curl.h>

// The simulator as an appliance that stores files, driven by hand through one backup and
// restore cycle as the service would drive it.

namespace {

// Both sides must hold the same key: the servlets take these bytes as they are, the simulator's
// script takes them as hexadecimal text.
const QByteArray kKey = "storage key";

// A status of 0 means that the transfer failed without a complete HTTP answer, so a comparison
// with a real status code fails on it.
struct Reply {
    long status = 0;
    QByteArray body;
};

// libcurl may hand over one body in several pieces, so each is appended. Returning a number other
// than the one received would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * count));
    return size * count;
}

// One plain HTTP exchange: a GET, or a PUT of the body when one is given.
Reply exchange(const QString& url, const QByteArray* putBody = nullptr)
{
    Reply reply;
    CURL* curl = curl_easy_init();
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    if (putBody) {
        // The body is sent from memory through the POST options, and only the method's name is
        // changed to PUT. libcurl does not copy the bytes, so putBody must stay alive until the
        // transfer has ended, which it does because the call below blocks.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, putBody->constData());
        // The size has to be given because libcurl would otherwise measure the body with strlen. A
        // body that starts with a zero byte, as the metadata in the first test does, would be sent
        // empty.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(putBody->size()));
    }
    // Sent as written: ".." steps reach the simulator.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    // The limit covers the whole transfer, including the time a gate file holds it. A held
    // exchange whose gate stays longer than twenty seconds ends with status 0.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_cleanup(curl);
    return reply;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives a text of its own, so that a failed comparison tells it
    // from a file that is there but empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The change types used here are 1 for an edit, 2 for an addition and 3 for a deletion. The
// default mode is octal, a regular file with rw-r--r--. The access time comes back later as the
// "date" of a put order, so the first test relies on this very number.
FileChangeInfo change(const QString& relpath, qint32 type, qint32 mode = 0100644)
{
    FileChangeInfo info;
    info.setId(relpath);
    info.setChangeType(type);
    info.setPosixPermissions(mode);
    info.setLastAccessTime(1700000000);
    info.setSubscriptionId(QStringLiteral("S1"));
    return info;
}

// googletest builds a new fixture for each test, so the queue, the store and the share start
// afresh each time. SetUp leaves the news of the backup and of S1 unread, and tests either check
// it or skip it.
class StoringApplianceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QJsonObject script{{"keys", QJsonObject{{"*", QString::fromLatin1(kKey.toHex())}}},
                           {"appliance", QJsonObject{}}};
        KAVRO_START_SIMULATOR(simulator, script);
        // Two of these numbers can be seen again in the work items: "batch" is the argument of
        // getChanges and "sleep" that of the sleep item.
        simulator.enableStorage(QJsonObject{{"batch", 2}, {"sleep", 7}, {"permitEvery", 3600}});
        // The list's type is spelled out because the two pointers have different types, from which
        // the loop could not deduce a common one.
        for (ServletObject* servlet : std::initializer_list<ServletObject*>{&client, &user}) {
            servlet->setUrlAsString(simulator.url(QStringLiteral("/Session")));
            servlet->setKey(kKey);
        }
        client.setUserName(QStringLiteral("C1"));
        user.setUserName(QStringLiteral("U1"));

        MonitorInfo monitor;
        monitor.setId(QStringLiteral("M1"));
        monitor.setName(QStringLiteral("Documents"));
        KRErrorInfo error;
        const std::optional<ShareInfo> share = user.createMonitor(&monitor, &error);
        ASSERT_TRUE(share) << error.description().toStdString();
        // The simulator chooses the share's id, so it has to be kept before subscribe() can refer
        // to it. If an assertion above fails, googletest does not run the test's body.
        shareId = share->getId();
        subscribe(QStringLiteral("S1"));
    }

    void subscribe(const QString& id)
    {
        SubscriptionInfo subscription;
        subscription.setId(id);
        subscription.setClientId(QStringLiteral("C1"));
        subscription.setShareId(shareId);
        subscription.setMonitorId(QStringLiteral("M1"));
        KRErrorInfo error;
        // An ASSERT macro returns from the function it stands in, which must therefore return
        // void. Here it ends subscribe() alone; the caller goes on with the test already marked as
        // failed.
        ASSERT_TRUE(user.subscribe(&subscription, &error)) << error.description().toStdString();
    }

    // The next work item as {method, args}.
    QVariantMap work()
    {
        KRErrorInfo error;
        const std::optional<ClientWorkInfo> item = client.getWork(&error);
        EXPECT_TRUE(item) << error.description().toStdString();
        // Without an item the map is empty, so a caller comparing the method sees a mismatch and
        // the empty optional is never read.
        return item ? QVariantMap{{"method", item->getMethod()}, {"args", item->getArgs()}} : QVariantMap{};
    }

    // The arguments of the first of the next few items with that method.
    QVariantList workWith(const QString& method)
    {
        // The search needs a bound because an appliance with nothing to tell keeps answering
        // "sleep". Items passed over are lost to later calls, so a test that cares about them has
        // to read them first.
        for (int i = 0; i < 10; ++i) {
            const QVariantMap item = work();
            if (item.value("method") == method)
                return item.value("args").toList();
        }
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded and
        // an empty list returned. Callers take elements with value(0), which gives an invalid
        // variant on an empty list instead of reading past its end.
        ADD_FAILURE() << "no " << method.toStdString();
        return {};
    }

    // Declared before the servlets, the simulator is constructed first and destroyed after them.
    ApplianceSimulator simulator;
    ClientServlet client;
    UserServlet user;
    QString shareId;
};

TEST_F(StoringApplianceTest, BackupStoresVersionsByteExactAndRestoreOrdersServeThem)
{
    // A new backup: the reporter's permission, the news of the subscription once, then sleep.
    EXPECT_EQ(work(), (QVariantMap{{"method", "syncagent.getChanges"}, {"args", QVariantList{2}}}));
    const QVariantMap shareNews = work();
    EXPECT_EQ(shareNews.value("method"), "syncagent.setShareInfo");
    EXPECT_EQ(shareNews.value("args").toList().value(0).toMap().value("id"), shareId);
    // Action 1 comes with a new record. The later tests see 2 for a changed one and 3 for one that
    // is gone.
    EXPECT_EQ(shareNews.value("args").toList().value(0).toMap().value("action"), 1);
    const QVariantMap subscriptionNews = work();
    EXPECT_EQ(subscriptionNews.value("method"), "syncagent.setSubscriptionInfo");
    EXPECT_EQ(subscriptionNews.value("args").toList().value(0).toMap().value("id"), "S1");
    EXPECT_EQ(work(), (QVariantMap{{"method", "sleep"}, {"args", QVariantList{7}}}));
    // A second sleep shows that reading the news used it up and that the permission to report is
    // not repeated straight away.
    EXPECT_EQ(work().value("method"), "sleep");

    // Changes become fetch orders (Add, Edit) or completions (Delete), then the next permission.
    const QList<FileChangeInfo> changes{change("a/one file.txt", 2), change("b/two.bin", 1, 0100600),
                                        change("gone.txt", 3)};
    KRErrorInfo error;
    client.reportChanges(QStringLiteral("S1"), &changes, &error);
    ASSERT_EQ(error, KRErrorInfo()) << error.description().toStdString();
    const QVariantMap fetch = work();
    ASSERT_EQ(fetch.value("method"), "syncagent.filesGet");
    const QVariantList orders = fetch.value("args").toList().value(0).toList();
    // Three changes were reported, but the deletion of gone.txt has no bytes to fetch, so two
    // orders remain.
    ASSERT_EQ(orders.size(), 2);
    const QVariantMap first = orders[0].toMap(), second = orders[1].toMap();
    EXPECT_EQ(first.value("subscriptionId"), "S1");
    EXPECT_EQ(first.value("relPath"), "a/one file.txt");
    EXPECT_EQ(second.value("relPath"), "b/two.bin");
    EXPECT_NE(first.value("liaisonUrl"), second.value("liaisonUrl"));
    // The transaction names the stored version from here on: the metadata requests, the put orders
    // and the version calls of the later tests all refer to it.
    EXPECT_NE(first.value("transaction"), second.value("transaction"));
    // The deletion is complete without any upload, so its completion already comes now, ahead of
    // those of the two files still to be sent. The explicit QVariant makes the inner list one
    // single argument; bare nested braces could be taken as a copy of the list.
    EXPECT_EQ(work(), (QVariantMap{{"method", "syncagent.setCompletedFiles"},
                                   {"args", QVariantList{QVariant(QVariantList{QVariantMap{
                                                {"changeType", 3}, {"monId", "M1"}, {"relPath", "gone.txt"}}})}}}));
    EXPECT_EQ(work().value("method"), "syncagent.getChanges");

    // Metadata then data for the first file, data alone for the second.
    MetadataInfo request;
    request.setId(QStringLiteral("G1"));
    request.setShareId(shareId);
    request.setRelpath(QStringLiteral("a/one file.txt"));
    // The transaction of the fetch order ties the metadata to the version whose data is uploaded
    // below.
    request.setTransaction(first.value("transaction").toString());
    request.setMetadataType(3);
    const std::optional<MetadataInfo> metadataUrl = client.requestSetMetadataStream(&request, &error);
    ASSERT_TRUE(metadataUrl) << error.description().toStdString();
    // The lengths are given because both values contain zero bytes, where a QByteArray made from a
    // plain C string would end. This one begins with a zero and would come out empty.
    const QByteArray metadata("\x00\x05\x16\x07 AppleDouble\x00\xff", 16);
    const QByteArray data1("one\x00\r\n\xfe", 8);
    // Runs of zeros on both sides of one byte: the stored file may hold holes but the same bytes.
    QByteArray data2(200000, '\0');
    // This leaves 100,000 zeros before the byte and 99,999 after it.
    data2[100000] = 'x';
    EXPECT_EQ(exchange(metadataUrl->getLiaisonUrl(), &metadata).status, 201);
    EXPECT_EQ(exchange(first.value("liaisonUrl").toString(), &data1).status, 201);
    EXPECT_EQ(exchange(second.value("liaisonUrl").toString(), &data2).status, 201);
    // One-time: a used data URL says the file is there already; an unknown one is not found.
    EXPECT_EQ(exchange(first.value("liaisonUrl").toString(), &data2).status, 409);
    EXPECT_EQ(exchange(simulator.url("/storage/put/unknown"), &data1).status, 404);

    // The completions come once the data has arrived, both in one item and each with the change
    // type that was reported for it: 2 for the added file, 1 for the edited one.
    EXPECT_EQ(work(), (QVariantMap{{"method", "syncagent.setCompletedFiles"},
                                   {"args", QVariantList{QVariant(QVariantList{
                                                QVariantMap{{"changeType", 2}, {"monId", "M1"}, {"relPath", "a/one file.txt"}},
                                                QVariantMap{{"changeType", 1}, {"monId", "M1"}, {"relPath", "b/two.bin"}}})}}}));

    const QMap<QString, ApplianceSimulator::StoredFile> stored = simulator.storedFiles(shareId);
    ASSERT_EQ(stored.keys(), (QStringList{"a/one file.txt", "b/two.bin"}));
    // The refused second upload to this URL carried data2, so finding data1 here shows that it
    // replaced nothing.
    EXPECT_EQ(contents(stored["a/one file.txt"].data), data1);
    EXPECT_EQ(contents(stored["a/one file.txt"].metadata), metadata);
    EXPECT_EQ(contents(stored["b/two.bin"].data), data2);
    // No metadata was uploaded for this file, so its path is empty.
    EXPECT_EQ(stored["b/two.bin"].metadata, QString());
    EXPECT_EQ(stored["b/two.bin"].size, 200000);
    // This is the mode given in the change report, chosen to differ from the default of change()
    // so that a value merely assumed would be noticed.
    EXPECT_EQ(stored["b/two.bin"].posixAttributes, 0100600);

    // Restore into a second subscription: one put order per stored file, each URL good once.
    subscribe(QStringLiteral("S2"));
    simulator.queueRestore(shareId, QStringLiteral("S2"));
    const QVariantList puts = workWith(QStringLiteral("syncagent.filesPut")).value(0).toList();
    ASSERT_EQ(puts.size(), 2);
    // Sorting the orders by path keeps the checks below independent of the order in which the
    // simulator lists them.
    QMap<QString, QVariantMap> putByPath;
    for (const QVariant& put : puts)
        putByPath.insert(put.toMap().value("relPath").toString(), put.toMap());
    const QVariantMap put1 = putByPath.value("a/one file.txt"), put2 = putByPath.value("b/two.bin");
    EXPECT_EQ(put1.value("subscriptionId"), "S2");
    const QVariantMap attributes = put2.value("fileAttributes").toMap();
    // 200,000 bytes are 195.3 kilobytes of 1,024 bytes, hence 196.
    EXPECT_EQ(attributes.value("size"), 196); // kilobytes, rounded up
    EXPECT_EQ(attributes.value("posixAttributes"), 0100600);
    EXPECT_EQ(attributes.value("name"), "two.bin");
    EXPECT_EQ(attributes.value("date"), 1700000000);
    // The put order names the transaction under which the bytes were uploaded, which is how a
    // restored file is matched with its stored version.
    EXPECT_EQ(attributes.value("transaction"), second.value("transaction"));
    const Reply got1 = exchange(put1.value("liaisonUrl").toString());
    EXPECT_EQ(got1.status, 200);
    EXPECT_EQ(got1.body, data1);
    EXPECT_EQ(exchange(put2.value("liaisonUrl").toString()).body, data2);
    // A download URL that was used is unknown afterwards, unlike a used upload URL, which answered
    // 409 above.
    EXPECT_EQ(exchange(put1.value("liaisonUrl").toString()).status, 404);

    // The metadata of a version by its transaction; a version without any answers 404.
    request.setTransaction(put1.value("fileAttributes").toMap().value("transaction").toString());
    // The request from the upload is used again: the share, path and metadata type stay, and the
    // transaction now comes from the put order. That it finds the metadata shows that the order
    // names the same version as the upload did.
    const std::optional<MetadataInfo> readUrl = client.requestGetMetadataStream(&request, &error);
    ASSERT_TRUE(readUrl) << error.description().toStdString();
    EXPECT_EQ(exchange(readUrl->getLiaisonUrl()).body, metadata);
    request.setTransaction(second.value("transaction").toString());
    // The request still names "a/one file.txt", which does have metadata, with the transaction of
    // the other file. The path alone therefore does not find any. A URL is handed out all the
    // same, and the miss shows only when it is read.
    EXPECT_EQ(exchange(client.requestGetMetadataStream(&request, &error)->getLiaisonUrl()).status, 404);

    // A delete order carries a cookie that the confirmation hands back.
    simulator.queueDelete(QStringLiteral("S1"), QStringLiteral("b/two.bin"), 1234);
    const QVariantList deletion = workWith(QStringLiteral("syncagent.fileDelete"));
    ASSERT_EQ(deletion.size(), 4);
    EXPECT_EQ(deletion.mid(0, 3), (QVariantList{"S1", "b/two.bin", 1234}));
    // The client passes the cookie back exactly as it came, without building one of its own. The
    // simulator must then hold this one cookie and no other.
    client.confirmFileOp(deletion[3], &error);
    EXPECT_EQ(error, KRErrorInfo()) << error.description().toStdString();
    EXPECT_EQ(simulator.confirmedCookies(), QVariantList{deletion[3]});
    EXPECT_EQ(deletion[3].toMap().value("relPath"), "b/two.bin");
}

// A served folder answers its regular files as often as asked, and nothing outside it.
TEST_F(StoringApplianceTest, AServedFolderAnswersItsOwnFilesOnly)
{
    // The served folder and the file beside it share one temporary directory. The paths that lead
    // out of the folder thus point at a file that exists, and a 404 for them cannot come from its
    // absence.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString folder = outside.filePath("served");
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    for (const auto& [path, body] : {std::pair{folder + "/sub/one.bin", QByteArray("one\x00\xff", 5)},
                                     std::pair{outside.filePath("secret"), QByteArray("secret")}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(body) == body.size());
    }
    // The link's own name lies inside the served folder and only its target outside, so looking at
    // the requested path alone would not tell that it leads out.
    ASSERT_TRUE(QFile::link(outside.filePath("secret"), folder + "/link"));
    simulator.serveFolder(QStringLiteral("/bench/"), folder);

    // The second round checks that reading does not use up the URL, as it does with the URLs in
    // put orders.
    for (int round = 0; round < 2; ++round) {
        const Reply got = exchange(simulator.url("/bench/sub/one.bin"));
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, QByteArray("one\x00\xff", 5));
    }
    // These are the folder itself, a subfolder, a name that does not exist, the link, a path that
    // climbs out and one with a doubled slash. "sub/../../secret" goes from served/sub up to
    // served, then to the directory above, where the file lies. exchange() sends the dots
    // unchanged; libcurl would otherwise resolve them before sending.
    for (const char* path : {"/bench/", "/bench/sub", "/bench/missing", "/bench/link", "/bench/sub/../../secret",
                             "/bench//sub/one.bin"})
        EXPECT_EQ(exchange(simulator.url(path)).status, 404) << path;
}

// A folder restore: the temporary share comes with the size of what it restores (a whole
// for the restore's progress), then the put orders of the files below its folder.
TEST_F(StoringApplianceTest, AFolderRestoreTellsItsSizeThenPutsTheFilesBelowItsFolder)
{
    // The files go straight into the store without change reports or uploads. Two of them lie
    // below "a/" and make up 1,500 + 3,000 bytes; the third lies outside and must appear neither
    // in the size nor in the orders.
    simulator.storeFiles(shareId, {{"a/one.txt", QByteArray(1500, 'x')},
                                   {"a/b/two.txt", QByteArray(3000, 'y')},
                                   {"other.txt", QByteArray("z")}});
    ShareInfo temporary;
    temporary.setId(QStringLiteral("T1"));
    temporary.setShareType(4);
    temporary.setRelpath(QStringLiteral("a/"));
    temporary.setMonitorId(QStringLiteral("M1"));
    KRErrorInfo error;
    // The second argument is the backup whose files are restored, while the record passed in
    // describes the temporary share made from it. The subscription below refers to that share as
    // T1, so the share has to be made first.
    ASSERT_TRUE(user.createShare(&temporary, shareId, &error)) << error.description().toStdString();
    SubscriptionInfo subscription;
    subscription.setId(QStringLiteral("R1"));
    subscription.setClientId(QStringLiteral("C1"));
    subscription.setShareId(QStringLiteral("T1"));
    subscription.setMonitorId(QStringLiteral("M1"));
    ASSERT_TRUE(user.subscribe(&subscription, &error)) << error.description().toStdString();

    QVariantMap told;
    QVariantList puts;
    // The loop stops at the first put orders and remembers the news of T1 only if it came before
    // them. News in the wrong order would leave "told" empty and fail the size check.
    for (int i = 0; i < 12 && puts.isEmpty(); ++i) {
        const QVariantMap item = work();
        const QVariantMap first = item.value("args").toList().value(0).toMap();
        if (item.value("method") == "syncagent.setShareInfo" && first.value("id") == "T1")
            told = first;
        else if (item.value("method") == "syncagent.filesPut")
            puts = item.value("args").toList().value(0).toList();
    }
    // 4,500 / 1,024 is 4.39, rounded up to 5.
    EXPECT_EQ(told.value("size"), 5); // 4,500 bytes
    QStringList paths;
    for (const QVariant& put : std::as_const(puts)) {
        paths << put.toMap().value("relPath").toString();
        EXPECT_EQ(put.toMap().value("subscriptionId"), "R1");
    }
    // The paths are relative to the share's folder: "a/b/two.txt" becomes "b/two.txt", and
    // "other.txt" is not among them.
    EXPECT_EQ(paths, (QStringList{"b/two.txt", "one.txt"}));
    EXPECT_EQ(simulator.applianceState().value("shares").toObject().value("T1").toObject().value("size"), 5);
}

// What the appliance reports of its store: each backup's size in kilobytes and the disk's
// figures in megabytes, rounded up.
TEST_F(StoringApplianceTest, ReportsTheBackupsSizeAndTheDisksFiguresFromItsStore)
{
    ConfigServlet config;
    config.setUrlAsString(simulator.url(QStringLiteral("/Session")));
    config.setKey(kKey);
    config.setUserName(QStringLiteral("C1"));
    const QJsonObject storage{{"batch", 2}, {"sleep", 7}, {"permitEvery", 3600}, {"diskSize", 5000}};
    // SetUp has already enabled the storage; this second call adds a disk size, from which the
    // free space is worked out.
    simulator.enableStorage(storage);
    KRErrorInfo error;
    const auto disk = [&] {
        const std::optional<ApplianceInfo> info = config.getApplianceInfo(&error);
        EXPECT_TRUE(info) << error.description().toStdString();
        // Without an answer both figures are -1, which no expectation below accepts.
        return info ? std::pair{info->getDiskFree(), info->getDiskUsed()} : std::pair<qint64, qint64>{-1, -1};
    };
    EXPECT_EQ(disk(), (std::pair<qint64, qint64>{5000, 0}));

    // One round of a backup: report the change, wait for its fetch order, upload to the order's
    // URL. Only one change is reported at a time, so the wanted order is the first of its item.
    // Items ahead of it, such as a renewed permission, are dropped on the way.
    const auto store = [&](const QString& relpath, qint32 type, const QByteArray& data) {
        const QList<FileChangeInfo> changes{change(relpath, type)};
        client.reportChanges(QStringLiteral("S1"), &changes, &error);
        const QVariantMap order = workWith(QStringLiteral("syncagent.filesGet")).value(0).toList().value(0).toMap();
        EXPECT_EQ(exchange(order.value("liaisonUrl").toString(), &data).status, 201);
    };
    // The size the client hears once it has nothing else to do: one news for several files.
    const auto toldShare = [&] {
        const QVariantMap share = workWith(QStringLiteral("syncagent.setShareInfo")).value(0).toMap();
        return std::pair{share.value("action").toInt(), share.value("size").toLongLong()};
    };
    // The news of the new backup has to be read first, or the next call would get it in place of
    // the changed size.
    EXPECT_EQ(toldShare(), (std::pair{1, 0LL})) << "the new backup's own news";
    store(QStringLiteral("a.bin"), 2, QByteArray(3000, 'a'));
    store(QStringLiteral("b.bin"), 2, QByteArray(2000, 'b'));
    // 3,000 + 2,000 bytes are 4.88 kilobytes, hence 5. Both uploads are covered by this one item.
    EXPECT_EQ(toldShare(), (std::pair{2, 5LL}));
    // A newer version counts alone in the size, every version on the disk; a deletion
    // leaves the file's bytes out of the size.
    store(QStringLiteral("a.bin"), 1, QByteArray(10, 'a'));
    // Only the newest version of a.bin counts: 10 + 2,000 bytes are 1.96 kilobytes, hence 2.
    EXPECT_EQ(toldShare(), (std::pair{2, 2LL}));
    const QList<FileChangeInfo> deletion{change(QStringLiteral("b.bin"), 3)};
    client.reportChanges(QStringLiteral("S1"), &deletion, &error);
    // With b.bin deleted the 10 bytes of a.bin are left, which round up to 1.
    EXPECT_EQ(toldShare(), (std::pair{2, 1LL}));
    // All three uploads still lie on the disk, 3,000 + 2,000 + 10 bytes. This is far below a
    // megabyte but rounds up to 1, which is then taken off the free space.
    EXPECT_EQ(disk(), (std::pair<qint64, qint64>{5000 - 1, 1}));

    // The information told to the clients as a change carries the same figures, those it
    // gives kept.
    simulator.announce(QJsonObject{{"clients", QJsonArray{QJsonObject{{"id", "C1"}, {"name", "Kitchen"}}}}});
    // Sets the appliance's information and reads the figures from the news that this sends to the
    // client. The name is checked as well, so that the news is known to carry the given fields
    // along with the computed ones.
    const auto told = [&](const QJsonObject& info) {
        simulator.setApplianceInfo(info);
        const QVariantMap news = workWith(QStringLiteral("syncagent.setApplianceInfo")).value(0).toMap();
        EXPECT_EQ(news.value("name"), QVariant("Basement"));
        return std::pair{news.value("diskFree").toLongLong(), news.value("diskUsed").toLongLong()};
    };
    EXPECT_EQ(told({{"name", "Basement"}}), (std::pair<qint64, qint64>{5000 - 1, 1}));
    // The two figures are settled separately: a free space that is given wins over the computed
    // 4,999, while the used space is still worked out from the store.
    EXPECT_EQ(told({{"name", "Basement"}, {"diskFree", 123}}), (std::pair<qint64, qint64>{123, 1}));
    // A client that asks gets the same figures as one that is told.
    EXPECT_EQ(disk(), (std::pair<qint64, qint64>{123, 1}));

    // Figures the appliance's information gives are kept.
    simulator.setScript(QJsonObject{{"keys", QJsonObject{{"*", QString::fromLatin1(kKey.toHex())}}},
                                    {"appliance", QJsonObject{{"applianceInfo", QJsonObject{{"diskFree", 123}}}}},
                                    {"storage", storage}});
    // The used space is still 1, so the files stored earlier survived the change of script.
    EXPECT_EQ(disk(), (std::pair<qint64, qint64>{123, 1}));
}

TEST_F(StoringApplianceTest, RefusedAndFailedUploadsStoreNothing)
{
    const QList<FileChangeInfo> changes{change("x.txt", 2)};
    KRErrorInfo error;
    client.reportChanges(QStringLiteral("unknown"), &changes, &error);
    EXPECT_EQ(error.getXMLRPCFaultCode(), 2);

    MetadataInfo request;
    request.setShareId(QStringLiteral("unknown"));
    request.setMetadataType(3);
    // The error is cleared because it still holds code 2 from the call before, and the next check
    // for code 2 would pass even if this request reported nothing.
    error = KRErrorInfo();
    EXPECT_FALSE(client.requestSetMetadataStream(&request, &error));
    EXPECT_EQ(error.getXMLRPCFaultCode(), 2);

    error = KRErrorInfo();
    client.reportChanges(QStringLiteral("S1"), &changes, &error);
    ASSERT_EQ(error, KRErrorInfo()) << error.description().toStdString();
    // The URL is kept in a variable because the same one is used for the failing upload and for
    // the retry.
    const QString url = workWith(QStringLiteral("syncagent.filesGet")).value(0).toList().value(0).toMap()
                            .value("liaisonUrl").toString();
    // The script's upload rules still come first; the URL stays good for the retry.
    const QByteArray data("retried");
    // A new script takes the place of the whole old one, so the key has to be given again for the
    // servlets' calls, along with the storage section that keeps the appliance storing.
    QJsonObject script{{"keys", QJsonObject{{"*", QString::fromLatin1(kKey.toHex())}}},
                       {"appliance", QJsonObject{}},
                       {"storage", QJsonObject{}}};
    QJsonObject failing = script;
    failing.insert("uploads", QJsonObject{{"*", QJsonObject{{"http", 500}}}});
    simulator.setScript(failing);
    EXPECT_EQ(exchange(url, &data).status, 500);
    EXPECT_TRUE(simulator.storedFiles(shareId).isEmpty());
    // Setting the script without the "uploads" section takes the failure rule away again.
    simulator.setScript(script);
    // A status of 201 instead of 409 shows that the failed attempt did not count as the URL's one
    // use.
    EXPECT_EQ(exchange(url, &data).status, 201);
    EXPECT_EQ(contents(simulator.storedFiles(shareId).value("x.txt").data), data);
}

// An upload held while the test's gate file is there: begun, nothing stored, until the
// gate goes.
TEST_F(StoringApplianceTest, AnUploadWaitsWhileItsGateIsThere)
{
    const QList<FileChangeInfo> changes{change("held.txt", 2)};
    KRErrorInfo error;
    client.reportChanges(QStringLiteral("S1"), &changes, &error);
    const QString url = workWith(QStringLiteral("syncagent.filesGet")).value(0).toList().value(0).toMap()
                            .value("liaisonUrl").toString();
    QTemporaryDir gates;
    const QString gate = gates.filePath(QStringLiteral("gate"));
    // The temporary QFile creates an empty file and closes it at the end of the statement. Only
    // the file's presence matters, not its contents.
    ASSERT_TRUE(QFile(gate).open(QIODevice::WriteOnly));
    // The rule has to be in place before the upload starts, or the upload could finish without
    // being held.
    simulator.setUploadRules(QJsonObject{{"*", QJsonObject{{"holdWhile", gate}}}});
    const QByteArray data("held back");
    // The exchange blocks until it is answered, so it needs a thread of its own. Without
    // launch::async it might be put off until get(), and the wait for its beginning would then run
    // out. If an assertion below ends the test early, the future's destructor still waits for the
    // exchange, which libcurl's time limit ends.
    std::future<Reply> upload = std::async(std::launch::async, [&] { return exchange(url, &data); });
    const auto begun = [&] {
        for (const QJsonObject& request : simulator.requests())
            if (request.value("method") == "PUT" && request.value("phase") == "begun")
                return true;
        return false;
    };
    // Waiting for the upload to begin gives the next check its meaning: before the request arrives
    // the store would be empty in any case.
    ASSERT_TRUE(waitFor(begun, 20000));
    EXPECT_TRUE(simulator.storedFiles(shareId).isEmpty());
    ASSERT_TRUE(QFile::remove(gate));
    // get() returns only when the exchange is over, so the store is read after the upload has been
    // answered.
    EXPECT_EQ(upload.get().status, 201);
    EXPECT_EQ(contents(simulator.storedFiles(shareId).value("held.txt").data), data);
}

// A download held while its gate is there: its first bytes go out, then nothing more
// until the gate goes, and then the rest, byte-exact.
TEST_F(StoringApplianceTest, ADownloadStopsAfterItsFirstBytesWhileItsGateIsThere)
{
    const QList<FileChangeInfo> changes{change("held.bin", 2)};
    KRErrorInfo error;
    client.reportChanges(QStringLiteral("S1"), &changes, &error);
    const QString putUrl = workWith(QStringLiteral("syncagent.filesGet")).value(0).toList().value(0).toMap()
                               .value("liaisonUrl").toString();
    // No two neighbouring blocks alike, so that a byte lost or sent twice shows.
    QByteArray data(300000, Qt::Uninitialized);
    // 251 does not divide the usual block sizes, so the pattern shifts from block to block. Byte 0
    // is 0, for example, while byte 1,024 is 1,024 % 251 = 20.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i % 251);
    ASSERT_EQ(exchange(putUrl, &data).status, 201);
    QTemporaryDir gates;
    const QString gate = gates.filePath(QStringLiteral("gate"));
    ASSERT_TRUE(QFile(gate).open(QIODevice::WriteOnly));
    // The hold has to be set before the download starts. The 1,000 is the number of bytes let
    // through first, and the request log shows it again as "held" once the download has stopped
    // there.
    simulator.holdDownloads(QStringLiteral("held.bin"), 1000, gate);
    simulator.queueRestore(shareId, QStringLiteral("S1"));
    const QString url = workWith(QStringLiteral("syncagent.filesPut")).value(0).toList().value(0).toMap()
                            .value("liaisonUrl").toString();

    std::future<Reply> download = std::async(std::launch::async, [&] { return exchange(url); });
    const auto held = [&] {
        for (const QJsonObject& request : simulator.requests())
            if (request.value("method") == "GET" && request.value("held").toInteger() == 1000)
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor(held, 20000));
    // With a wait of zero seconds this only asks for the state: "timeout" means that the exchange
    // is still running. The request log above has already shown that it stands at the gate, so
    // this is not merely a download that has yet to start.
    EXPECT_EQ(download.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    ASSERT_TRUE(QFile::remove(gate));
    // The body puts together the 1,000 bytes sent before the hold and the 299,000 sent after it,
    // so the comparison below covers the seam between them.
    const Reply reply = download.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, data);
}

} // namespace

// What the browser asks of a storing appliance: listings with every version kept,
// save-as of a version, revert, undelete and the purges, from what was backed up.
TEST_F(StoringApplianceTest, ListingsVersionsRestoresUndeleteAndPurgesComeFromTheStore)
{
    KRErrorInfo error;
    // Like a client's backup of one file, with the transaction of the fetch order as the result.
    // Save-as and revert need it further down to name the version they want.
    auto store = [&](const QString& relpath, qint32 type, const QByteArray& data) {
        const QList<FileChangeInfo> changes{change(relpath, type)};
        client.reportChanges(QStringLiteral("S1"), &changes, &error);
        const QVariantMap order = workWith(QStringLiteral("syncagent.filesGet")).value(0).toList().value(0).toMap();
        EXPECT_EQ(exchange(order.value("liaisonUrl").toString(), &data).status, 201);
        return order.value("transaction").toString();
    };
    const QString first = store(QStringLiteral("a/f.txt"), 2, "first");
    const QString second = store(QStringLiteral("a/f.txt"), 1, "second");
    store(QStringLiteral("a/g.txt"), 2, "g");
    // 2,049 bytes are one more than two kilobytes, so the listing must say 3; rounding down or to
    // the nearest would give 2.
    store(QStringLiteral("b.txt"), 2, QByteArray(2049, 'b'));
    const QList<FileChangeInfo> deletion{change(QStringLiteral("a/g.txt"), 3)};
    client.reportChanges(QStringLiteral("S1"), &deletion, &error);

    // Each item with its versions' change types; with sizes, each size (the item's, then
    // its versions') in kilobytes after the path.
    auto listing = [&](const QString& folder, bool sizes = false) {
        user.requestFileList(shareId, folder, &error);
        EXPECT_EQ(error, KRErrorInfo()) << error.description().toStdString();
        const QVariantList args = workWith(QStringLiteral("syncagent.fileList"));
        EXPECT_EQ(args.mid(0, 2), (QVariantList{"M1", folder}));
        QStringList items;
        for (const QVariant& element : args.value(3).toList()) {
            const QVariantMap item = element.toMap();
            QStringList changes;
            QStringList kilobytes{item.value("size").toString()};
            for (const QVariant& version : item.value("versions").toList()) {
                changes.append(version.toMap().value("changeType").toString());
                kilobytes.append(version.toMap().value("size").toString());
            }
            items.append(item.value("path").toString() + (item.value("isFolder").toBool() ? "/" : "")
                         + (sizes ? " " + kilobytes.join(',') + " KB" : QString())
                         + (item.value("isDeleted").toBool() ? " deleted" : "") + " " + changes.join(','));
        }
        return items;
    };
    // b.txt has size 3 itself and one version of size 3, added with type 2. The folder "a" has
    // size 0 and no versions, which leaves nothing after the final space.
    EXPECT_EQ(listing(QString(), true), (QStringList{"b.txt 3,3 KB 2", "a/ 0 KB "}));
    // The versions stand oldest first. f.txt was added (2) and then edited (1); g.txt was added
    // (2) and then deleted (3), and it stays in the listing with its size.
    EXPECT_EQ(listing(QStringLiteral("a"), true), (QStringList{"a/f.txt 1,1,1 KB 2,1", "a/g.txt 1,1,1 KB deleted 2,3"}));

    // A listing held back is answered at once but handed out only once released.
    simulator.holdListings(true);
    user.requestFileList(shareId, QStringLiteral("a"), &error);
    EXPECT_EQ(error, KRErrorInfo()) << error.description().toStdString();
    // Four items are enough of a look, since an idle appliance answers for ever and the absence of
    // a listing can only be checked over a limited number of calls.
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(work().value("method"), "syncagent.fileList");
    simulator.holdListings(false);
    EXPECT_EQ(workWith(QStringLiteral("syncagent.fileList")).mid(0, 2), (QVariantList{"M1", "a"}));

    // An older version saved elsewhere: a save-as order to the path asked for, of those bytes.
    user.getFiles(shareId, QStringLiteral("/tmp/restored/f.txt"), QStringLiteral("a/f.txt"), first, &error);
    // In a save-as order the wanted path stands where the subscription's id is otherwise, and
    // relPath holds a fixed value in place of the file's path.
    const QVariantMap saveAs = workWith(QStringLiteral("syncagent.filesPut")).value(0).toList().value(0).toMap();
    EXPECT_EQ(saveAs.value("subscriptionId"), "/tmp/restored/f.txt");
    EXPECT_EQ(saveAs.value("relPath"), "EC8EBDA0-93D7-4A02-9C28-AB6214CBA031");
    EXPECT_EQ(saveAs.value("fileAttributes").toMap().value("transaction"), first);
    EXPECT_EQ(exchange(saveAs.value("liaisonUrl").toString()).body, "first");

    // Undelete and revert put the files back in place.
    user.undelete(shareId, QStringLiteral("a"), &error);
    // Only a/g.txt below the folder was deleted, so it is the one file to come back, through the
    // ordinary subscription S1.
    const QVariantMap back = workWith(QStringLiteral("syncagent.filesPut")).value(0).toList().value(0).toMap();
    EXPECT_EQ(back.value("subscriptionId"), "S1");
    EXPECT_EQ(back.value("relPath"), "a/g.txt");
    EXPECT_EQ(exchange(back.value("liaisonUrl").toString()).body, "g");
    user.revertFile(shareId, QStringLiteral("a/f.txt"), first, &error);
    const QVariantMap reverted = workWith(QStringLiteral("syncagent.filesPut")).value(0).toList().value(0).toMap();
    EXPECT_EQ(reverted.value("relPath"), "a/f.txt");
    EXPECT_EQ(exchange(reverted.value("liaisonUrl").toString()).body, "first");
    // Reverting f.txt keeps the two known versions and adds a third, so its types go from 2,1 to
    // 2,1,2. Undeleting g.txt takes the deletion away again, from 2,3 to 2.
    EXPECT_EQ(listing(QStringLiteral("a")), (QStringList{"a/f.txt 2,1,2", "a/g.txt 2"}));

    // Purges: old versions of a file, then deleted files of the whole share.
    QStringList items{QStringLiteral("a/f.txt")};
    user.purgeVersions(shareId, &items, &error);
    // After a purge the fourth argument lists plain paths, those that were purged, where an answer
    // to a listing has items with versions.
    EXPECT_EQ(workWith(QStringLiteral("syncagent.fileList")).value(3), QVariantList{"a/f.txt"});
    const QList<FileChangeInfo> again{change(QStringLiteral("b.txt"), 3)};
    client.reportChanges(QStringLiteral("S1"), &again, &error);
    QStringList everything{QStringLiteral("/")};
    user.purgeDeleted(shareId, &everything, &error);
    // "/" stands for the whole share, yet only b.txt is named: a/g.txt was undeleted above and no
    // longer counts as deleted.
    EXPECT_EQ(workWith(QStringLiteral("syncagent.fileList")).value(3), QVariantList{"b.txt"});
    EXPECT_EQ(listing(QString()), QStringList{"a/ "});
    // Of the three versions of f.txt the purge left the newest, the one made by the revert.
    EXPECT_EQ(listing(QStringLiteral("a")), (QStringList{"a/f.txt 2", "a/g.txt 2"}));
    ASSERT_EQ(error, KRErrorInfo()) << error.description().toStdString();
    // Two uploads of the same path have different transactions; without this the older version
    // could not be named in the save-as and the revert above.
    EXPECT_NE(first, second);
}

TEST_F(StoringApplianceTest, SharesWebAccountsAndAnnouncedRecordsAreKeptAsTheApplianceWould)
{
    KRErrorInfo error;
    // A new share posted from the backup is kept under its own id; the backup stays as it was.
    ShareInfo made;
    // The record has its own id, while the call below names the backup it is made from. The two
    // ids must not be mixed up, so both shares are checked afterwards.
    made.setId(QStringLiteral("N1"));
    made.setAction(1);
    made.setShareType(1);
    made.setName(QStringLiteral("Reports"));
    made.setRelpath(QStringLiteral("Reports/"));
    made.setSharePermission(0x400b8);
    made.setRemoteUsers(QStringList{QStringLiteral("bo@example.com")});
    user.postShare(shareId, &made, &error);
    ASSERT_EQ(error, KRErrorInfo()) << error.description().toStdString();
    QJsonObject shares = simulator.applianceState().value("shares").toObject();
    EXPECT_EQ(shares.value("N1").toObject().value("remoteUsers").toArray(), QJsonArray{"bo@example.com"});
    // The posted record has no monitor of its own, so the simulator must have taken M1 from the
    // backup.
    EXPECT_EQ(shares.value("N1").toObject().value("monitorId").toString(), QStringLiteral("M1"));
    EXPECT_EQ(shares.value("N1").toObject().value("sharePermission").toInt(), 0x400b8);
    EXPECT_EQ(shares.value(shareId).toObject().value("shareType").toInt(), 0);
    EXPECT_FALSE(shares.value(shareId).toObject().contains("remoteUsers"));

    // A change, sent with the backup's id as the client's panel does, reaches the share it names.
    made.setAction(2);
    made.setSharePermission(0xc009f);
    made.setRemoteUsers(QStringList{QStringLiteral("cy@example.com")});
    user.postShare(shareId, &made, &error);
    shares = simulator.applianceState().value("shares").toObject();
    EXPECT_EQ(shares.value("N1").toObject().value("sharePermission").toInt(), 0xc009f);
    EXPECT_EQ(shares.value("N1").toObject().value("remoteUsers").toArray(), QJsonArray{"cy@example.com"});
    // The backup keeps its own permission value although its id was the one sent with the call.
    EXPECT_EQ(shares.value(shareId).toObject().value("sharePermission").toInt(), 2147483647);
    // A share the appliance does not know is refused.
    made.setId(QStringLiteral("unknown"));
    user.postShare(QStringLiteral("unknown"), &made, &error);
    EXPECT_NE(error, KRErrorInfo());
    // The refusal was expected, so it is cleared here to keep it out of the later checks that
    // there is no error.
    error = KRErrorInfo();

    // The web account asked for waits for the test's word.
    UserInfo web;
    web.setEmail(QStringLiteral("ann@example.com"));
    user.userCreateRemote(&web, &error);
    ASSERT_EQ(error, KRErrorInfo()) << error.description().toStdString();
    // The account is looked up by its e-mail address in a collection of its own. It becomes one of
    // the remote users only when the test announces it below.
    EXPECT_TRUE(simulator.applianceState().value("webAccounts").toObject().contains("ann@example.com"));

    // Announced records are kept and told to every client in order, the appliance's new
    // information last.
    simulator.announce(QJsonObject{
        {"clients", QJsonArray{QJsonObject{{"id", "C1"}, {"name", "Kitchen"}}, QJsonObject{{"id", "C2"}, {"name", "Study"}}}},
        {"localUsers", QJsonArray{QJsonObject{{"id", "U2"}, {"name", "bob"}, {"clientId", "C2"}}}},
        {"remoteUsers", QJsonArray{QJsonObject{{"email", "ann@example.com"}, {"serviceAccountId", 77}}}},
        {"shares", QJsonArray{QJsonObject{{"id", "R1"}, {"shareType", 1}, {"creatorUserId", "U2"}, {"localUsers", QJsonArray{"U1"}}}}}});
    // This comes after the announcement because the news is expected in the order in which it was
    // caused.
    simulator.setApplianceInfo(QJsonObject{{"name", "Basement"}, {"serviceState", "ErrorDNS"}});
    QStringList told;
    QVariantList shareTold;
    // The loop ends once six items of interest were seen, or after twelve in all, so that missing
    // news fails the comparison below instead of keeping the test waiting.
    for (int i = 0; i < 12 && told.size() < 6; ++i) {
        const QVariantMap item = work();
        const QString method = item.value("method").toString();
        // These items are left over from the set-up or belong to an idle queue: the permission to
        // report, sleep, the news of S1 and that of the backup itself. Share news is skipped only
        // for the backup's id, so that of R1 still counts.
        if (method == QLatin1String("syncagent.getChanges") || method == QLatin1String("sleep")
            || method == QLatin1String("syncagent.setSubscriptionInfo")
            || (method == QLatin1String("syncagent.setShareInfo") && item.value("args").toList().value(0).toMap().value("id") == shareId))
            continue;
        told << method;
        if (method == QLatin1String("syncagent.setShareInfo") || method == QLatin1String("syncagent.setApplianceInfo"))
            shareTold << item.value("args").toList().value(0);
    }
    EXPECT_EQ(told, (QStringList{"syncagent.clientCreated", "syncagent.clientCreated", "syncagent.localUserCreated",
                                 "syncagent.remoteUserCreated", "syncagent.setShareInfo", "syncagent.setApplianceInfo"}));
    // The size is asserted because at() requires a valid index. The first element is the share's
    // record, the second the appliance's information.
    ASSERT_EQ(shareTold.size(), 2);
    EXPECT_EQ(shareTold.at(0).toMap().value("action"), QVariant(1));
    EXPECT_EQ(shareTold.at(0).toMap().value("localUsers"), QVariant(QVariantList{"U1"}));
    EXPECT_EQ(shareTold.at(1).toMap().value("serviceState"), QVariant("ErrorDNS"));
    const QJsonObject state = simulator.applianceState();
    EXPECT_EQ(state.value("clients").toObject().keys(), (QStringList{"C1", "C2"}));
    EXPECT_EQ(state.value("remoteUsers").toObject().value("ann@example.com").toObject().value("serviceAccountId").toInt(), 77);
    EXPECT_TRUE(state.value("shares").toObject().contains("R1"));

    // A change of a share is told back to the clients as the appliance keeps it.
    made.setId(QStringLiteral("N1"));
    // The same record is used again; its id had been changed to an unknown one for the refusal
    // above.
    made.setAction(2);
    made.setMessage(QStringLiteral("changed"));
    user.postShare(shareId, &made, &error);
    ASSERT_EQ(error, KRErrorInfo()) << error.description().toStdString();
    const QVariantMap toldBack = workWith(QStringLiteral("syncagent.setShareInfo")).value(0).toMap();
    EXPECT_EQ(toldBack.value("id"), QVariant("N1"));
    EXPECT_EQ(toldBack.value("action"), QVariant(2));
    EXPECT_EQ(toldBack.value("message"), QVariant("changed"));
    // The record sent never had a monitor id, so the clients are told the share as the appliance
    // keeps it and not merely what was posted.
    EXPECT_EQ(toldBack.value("monitorId"), QVariant("M1"));

    // The user's new details replace the known ones.
    UserInfo bob;
    // U2 is the user announced above under the name "bob". The id decides which record is
    // replaced.
    bob.setId(QStringLiteral("U2"));
    bob.setName(QStringLiteral("Bob B."));
    user.setUserInfo(&bob, &error);
    ASSERT_EQ(error, KRErrorInfo()) << error.description().toStdString();
    EXPECT_EQ(simulator.applianceState().value("localUsers").toObject().value("U2").toObject().value("name").toString(),
              QStringLiteral("Bob B."));

    // A share stopped is gone, and the clients are told so.
    user.deleteShare(QStringLiteral("N1"), &error);
    ASSERT_EQ(error, KRErrorInfo()) << error.description().toStdString();
    EXPECT_FALSE(simulator.applianceState().value("shares").toObject().contains("N1"));
    // A deletion is told with the same method as a new or changed share, and only the action, here
    // 3, sets it apart.
    const QVariantMap gone = workWith(QStringLiteral("syncagent.setShareInfo")).value(0).toMap();
    EXPECT_EQ(gone.value("id"), QVariant("N1"));
    EXPECT_EQ(gone.value("action"), QVariant(3));
}

// A share another computer made for this one, synchronised into a folder here: the new
// subscription is told back with every stored file of the share put into it, the end of the
// first download makes it an ordinary subscription, and unsubscribing removes it.
TEST_F(StoringApplianceTest, SynchronisingAReceivedShareDownloadsItsStoredFilesUntilUnsubscribed)
{
    // The share belongs to another user, U2, and has its own monitor M2; "localClients" names C1
    // as the computer it was made for. The set-up's backup with S1 exists beside it, and its
    // leftover news has to be told apart below.
    simulator.announce(QJsonObject{
        {"clients", QJsonArray{QJsonObject{{"id", "C1"}, {"name", "Kitchen"}}}},
        {"monitors", QJsonArray{QJsonObject{{"id", "M2"}, {"name", "Holiday"}, {"creatorUserId", "U2"}}}},
        {"shares", QJsonArray{QJsonObject{{"id", "R1"}, {"shareType", 1}, {"monitorId", "M2"}, {"name", "Holiday"},
                                          {"creatorUserId", "U2"}, {"localClients", QJsonArray{"C1"}}}}}});
    const QByteArray binary("\x00\x01\xfe\xff binary", 11);
    // The files must be in the store before the subscription is made, since subscribing is what
    // queues the put orders for them.
    simulator.storeFiles(QStringLiteral("R1"), {{"notes.txt", "first notes\n"}, {"Photos/beach.raw", binary}});
    SubscriptionInfo subscription;
    subscription.setId(QStringLiteral("S2"));
    subscription.setClientId(QStringLiteral("C1"));
    subscription.setShareId(QStringLiteral("R1"));
    subscription.setMonitorId(QStringLiteral("M2"));
    subscription.setLocalPath(QStringLiteral("/home/al/Holiday"));
    // Type 2 is in force while the first download runs; at its end the type is expected to turn to
    // 0.
    subscription.setType(2);
    KRErrorInfo error;
    ASSERT_TRUE(user.subscribe(&subscription, &error)) << error.description().toStdString();

    // What the client is told of S2, in order, and the stored files put into it.
    QStringList told;
    QVariantList puts;
    // The loop reads until the put orders arrive, so "told" holds only what came before them. News
    // of S2 that came later, or came twice, would fail the comparison with exactly one entry.
    for (int i = 0; i < 12 && puts.isEmpty(); ++i) {
        const QVariantMap item = work();
        const QString method = item.value("method").toString();
        const QVariantList args = item.value("args").toList();
        if (method == QLatin1String("syncagent.monitorAvailable")) {
            EXPECT_EQ(args.value(0).toMap().value("creatorUserId"), QVariant("U2"));
        }
        if (method == QLatin1String("syncagent.setSubscriptionInfo") && args.value(0).toMap().value("id") == "S2") {
            EXPECT_EQ(args.value(0).toMap().value("action"), QVariant(1));
            told << method;
        }
        if (method == QLatin1String("syncagent.filesPut"))
            puts = args.value(0).toList();
    }
    EXPECT_EQ(told, QStringList{"syncagent.setSubscriptionInfo"});
    ASSERT_EQ(puts.size(), 2);
    const QMap<QString, QByteArray> expected{{"Photos/beach.raw", binary}, {"notes.txt", "first notes\n"}};
    for (const QVariant& element : std::as_const(puts)) {
        const QVariantMap put = element.toMap();
        const QString relPath = put.value("relPath").toString();
        EXPECT_EQ(put.value("subscriptionId"), QVariant("S2"));
        // Adding 1,023 before the whole-number division rounds up: both files are shorter than a
        // kilobyte, and (12 + 1,023) / 1,024 gives 1 where 12 / 1,024 would give 0.
        EXPECT_EQ(put.value("fileAttributes").toMap().value("size").toLongLong(), (expected.value(relPath).size() + 1023) / 1024)
            << relPath.toStdString();
        // storeFiles() was given no permissions, so this is the mode the simulator uses for such
        // files.
        EXPECT_EQ(put.value("fileAttributes").toMap().value("posixAttributes").toInt(), 0100644);
        const QString url = put.value("liaisonUrl").toString();
        EXPECT_EQ(exchange(url).body, expected.value(relPath)) << relPath.toStdString();
        EXPECT_EQ(exchange(url).status, 404) << "one-time";
    }

    // The first download over: S2 is kept in step both ways from now on.
    simulator.endFirstDownload(QStringLiteral("S2"));
    // The variable is used again for the news of the unsubscribing further down.
    QVariantMap changed = workWith(QStringLiteral("syncagent.setSubscriptionInfo")).value(0).toMap();
    EXPECT_EQ(changed.value("id"), QVariant("S2"));
    EXPECT_EQ(changed.value("action"), QVariant(2));
    EXPECT_EQ(changed.value("type"), QVariant(0));
    // The kept record must have changed along with the news, not the news alone.
    EXPECT_EQ(simulator.applianceState().value("subscriptions").toObject().value("S2").toObject().value("type").toInt(), 0);

    // Unsubscribing forgets it and tells the client; an unknown subscription is refused.
    client.unsubscribe(QStringLiteral("S2"), &error);
    ASSERT_EQ(error, KRErrorInfo()) << error.description().toStdString();
    EXPECT_FALSE(simulator.applianceState().value("subscriptions").toObject().contains("S2"));
    // S1 belongs to the same client and has to survive the removal of S2.
    EXPECT_TRUE(simulator.applianceState().value("subscriptions").toObject().contains("S1"));
    changed = workWith(QStringLiteral("syncagent.setSubscriptionInfo")).value(0).toMap();
    EXPECT_EQ(changed.value("id"), QVariant("S2"));
    EXPECT_EQ(changed.value("action"), QVariant(3));
    // S2 is no longer known after the first call, so repeating it serves as the case of an unknown
    // subscription.
    client.unsubscribe(QStringLiteral("S2"), &error);
    EXPECT_NE(error, KRErrorInfo());
}
