/*
 * Checks how a file transfer record uses its attached get, put and delete orders. The operation
 * number selects the order that supplies the subscription id, and the worker's share and path
 * follow from the operation and the put order. The fixtures attach all three orders with different
 * ids, so a wrong choice shows. The second test covers equality by path, archiving and damaged
 * data.
 */
#include "core/records/KRFileTransferInformation.h"
#include "core/records/tests/ClientRecordTesting.h"

#include <gtest/gtest.h>

namespace {

using Info = KRFileTransferInformation;
const QString kSaveAsMarker = FilePutInfo::kSaveAsMarker;

FilePutInfo putOrder(const QString& relpath)
{
    // The save-as fields are filled in each order built here, so the plain download case also
    // proves that they are ignored unless the path is the marker.
    FilePutInfo put;
    put.setSubscriptionId("SUB-PUT");
    put.setRelpath(relpath);
    put.setLiaisonUrl("http://127.0.0.1/once/2");
    put.setSaveAsRelPath("Elsewhere/copy.txt");
    put.setSaveAsShareId("SH-SAVEAS");
    return put;
}

// Operation 0 is an upload and goes with the get order, 1 is a download and goes with the put
// order, 2 is a local delete and 3 is none.
Info withOrders(qint32 operation, const QString& putRelpath = "Docs/a.txt")
{
    Info info;
    FileGetInfo get;
    get.setSubscriptionId("SUB-GET");
    get.setRelpath("Docs/a.txt");
    FileDeleteInfo del;
    // No path is set on the delete order, so the path expected for a local delete has to come from
    // another order.
    del.setSubscriptionId("SUB-DEL");
    info.setFileGetInfo(get);
    info.setFilePutInfo(putOrder(putRelpath));
    info.setFileDeleteInfo(del);
    info.setTransferOperation(operation);
    info.setShareId("SH1");
    return info;
}

}

TEST(KRFileTransferInformation, DefaultsAndTheOrderOfTheOperation)
{
    const Info fresh;
    EXPECT_EQ(fresh.transferOperation(), 3);
    EXPECT_EQ(fresh.fileChangeType(), 1);
    EXPECT_EQ(fresh.subscriptionType(), -1);
    EXPECT_EQ(fresh.sharePermissions(), 0);
    EXPECT_EQ(fresh.shareType(), 4);
    EXPECT_EQ(fresh.ownerId(), 4294967295u);
    EXPECT_EQ(fresh.groupId(), 4294967295u);

    struct Case {
        const char* name;
        Info info;
        // An upload that lost its get order still has a path, which the put order holds, while a
        // download without the put order has none even though the get order has one.
        QString subscriptionId, workerShareId, workerRelPath;
    } cases[] = {
        {"upload", withOrders(0), "SUB-GET", "SH1", "Docs/a.txt"},
        {"download", withOrders(1), "SUB-PUT", "SH1", "Docs/a.txt"},
        {"save-as download", withOrders(1, kSaveAsMarker), "SUB-PUT", "SH-SAVEAS", "Elsewhere/copy.txt"},
        {"marker in other case is no save-as", withOrders(1, kSaveAsMarker.toLower()), "SUB-PUT", "SH1",
         kSaveAsMarker.toLower()},
        {"local delete", withOrders(2), "SUB-DEL", "SH1", "Docs/a.txt"},
        {"no operation", withOrders(3), QString(), QString(), QString()},
        {"upload without its order", [] { Info i = withOrders(0); i.setFileGetInfo(std::nullopt); return i; }(),
         QString(), "SH1", "Docs/a.txt"},
        {"download without put order", [] { Info i = withOrders(1); i.setFilePutInfo(std::nullopt); return i; }(),
         QString(), "SH1", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.info.subscriptionId(), c.subscriptionId);
        EXPECT_EQ(c.info.subscriptionId().isNull(), c.subscriptionId.isNull());
        EXPECT_EQ(c.info.workerShareId(), c.workerShareId);
        EXPECT_EQ(c.info.workerRelPath(), c.workerRelPath);
        EXPECT_EQ(c.info.workerRelPath().isNull(), c.workerRelPath.isNull());
    }
}

TEST(KRFileTransferInformation, EqualityCodingAndDamage)
{
    Info a, b;
    EXPECT_FALSE(a.isEqual(b)) << "records without path are different files";
    a.setFilePath("/home/ann/Docs/a.txt");
    b.setFilePath("/home/ann/Docs/a.txt");
    // The operations now differ, which must not matter: the path decides, with case, and a bare
    // path string can stand in for a record.
    b.setTransferOperation(1);
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_TRUE(a.isEqual(QStringLiteral("/home/ann/Docs/a.txt")));
    EXPECT_FALSE(a.isEqual(QStringLiteral("/home/ann/docs/a.txt")));

    Info full = withOrders(1, kSaveAsMarker);
    full.setFilePath("/home/ann/Docs/a.txt");
    full.setAddedDate(QDateTime::fromSecsSinceEpoch(1200000000, Qt::UTC));
    full.setFileChangeType(6);
    full.setSubscriptionType(2);
    full.setSharePermissions(524288);
    full.setMountName("/");
    full.setMonitorId("M1");
    full.setGroupId(20);
    for (const Info& info : {full, Info()}) {
        const Info back = archivedAndRead(info);
        // Descriptions are compared because isEqual() goes by the path, and is false for two
        // records without one.
        EXPECT_EQ(back.description(), info.description());
        EXPECT_EQ(back.ownerId(), info.ownerId());
        EXPECT_EQ(back.filePutInfo().has_value(), info.filePutInfo().has_value());
    }
    EXPECT_EQ(archivedAndRead(full).workerRelPath(), "Elsewhere/copy.txt");
    EXPECT_TRUE(full.description().contains("ownerId = 4294967295\n"));
    EXPECT_TRUE(full.description().contains("sharePermissions = 524288\n"));

    expectEveryTruncationRefused(full);
    expectForgedFieldsRefused("KRFileTransferInformation");
}
