// Records cross a named connection by copy, in their coded form.
#include "RecordChecks.h"

#include "core/records/ItemInfo.h"
#include "core/records/MonitorInfo.h"
#include "core/records/ShareInfo.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "platform/ipc/Connection.h"

namespace {

// The interface shared by both ends of the connection: the proxy and the served object derive from
// it, and protocolTable lists its methods for the connection. The three methods carry a single
// record, a mixed list and an optional result.
class RecordEchoProtocol {
public:
    virtual ~RecordEchoProtocol() = default;
    virtual ItemInfo item(const ItemInfo& item) = 0;
    virtual QVariantList records(const QVariantList& records) = 0;
    virtual std::optional<ShareInfo> share(const QString& shareId) = 0;
    static const ProtocolTable<RecordEchoProtocol>& protocolTable();
};

// The calling side. Each override hands its own member pointer and argument to send, so a method
// added to the protocol needs an override here as well as an entry in the table.
class RecordEchoProxy : public RecordEchoProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    ItemInfo item(const ItemInfo& item) override { return send(&RecordEchoProtocol::item, item); }
    QVariantList records(const QVariantList& records) override { return send(&RecordEchoProtocol::records, records); }
    std::optional<ShareInfo> share(const QString& shareId) override { return send(&RecordEchoProtocol::share, shareId); }
};

// The serving side. Records go back just as they arrived, so any difference the caller sees comes
// from the crossing itself.
class RecordEcho : public RecordEchoProtocol {
public:
    ItemInfo item(const ItemInfo& item) override { return item; }
    QVariantList records(const QVariantList& records) override { return records; }
    std::optional<ShareInfo> share(const QString& shareId) override
    {
        // Gives the test a way to have an absent result cross the connection.
        if (shareId.isEmpty())
            return std::nullopt;
        return ShareInfo::shareInfoWithDictionary({{"id", shareId}, {"localClients", QVariantList{"$AllClients"}}});
    }
};

const ProtocolTable<RecordEchoProtocol>& RecordEchoProtocol::protocolTable()
{
    // Built once, on first use, and then shared by every caller, which is why a reference can be
    // returned.
    static const ProtocolTable<RecordEchoProtocol> table("RecordEchoProtocol", ipcProxyFactory<RecordEchoProxy>(),
                                                         {
                                                             ipcMethod("item:", &RecordEchoProtocol::item),
                                                             ipcMethod("records:", &RecordEchoProtocol::records),
                                                             ipcMethod("share:", &RecordEchoProtocol::share),
                                                         });
    return table;
}

}

TEST(RecordConnection, RecordsCrossByCopy)
{
    auto server = Connection::registerName(QStringLiteral("TestRecordEcho"));
    ASSERT_TRUE(server);
    server->setRootObject<RecordEchoProtocol>(std::make_shared<RecordEcho>());
    server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    // Started last, so the root object and the delegate are in place before the thread begins to
    // serve requests.
    server->runInNewThread();

    auto connection = Connection::connectionWithRegisteredName(QStringLiteral("TestRecordEcho"));
    ASSERT_TRUE(connection);
    connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    auto proxy = connection->rootProxy<RecordEchoProtocol>();

    // The attribute value has its top bit set, so as a signed 32-bit number it is negative
    // (-1610579548). A crossing that widened it without its sign or cut it short would show.
    const QVariantMap version{{"id", "V1"}, {"name", "a.txt"}, {"posixAttributes", qint32(0xA00081A4u)}};
    const ItemInfo item = ItemInfo::itemInfoWithDictionary(
        {{"id", "007"}, {"path", "/Docs/a.txt"}, {"size", 12}, {"isPending", true}, {"versions", QVariantList{version}}});
    const ItemInfo back = proxy->item(item);
    EXPECT_EQ(back.hashtable(), item.hashtable());
    EXPECT_EQ(back.getId(), "007");

    MonitorInfo monitor;
    monitor.setId("M1");
    // Two record classes and an invalid variant in one list: each must come back at its own
    // position and in its own class, and the invalid one must not be dropped.
    const QVariantList records = proxy->records({codableVariant(item), codableVariant(monitor), QVariant()});
    ASSERT_EQ(records.size(), 3);
    ASSERT_NE(codableFromVariant<ItemInfo>(records.at(0)), nullptr);
    EXPECT_EQ(codableFromVariant<ItemInfo>(records.at(0))->getVersions().at(0).getPosixPermissions(),
              qint32(0xA00081A4u));
    EXPECT_EQ(codableFromVariant<MonitorInfo>(records.at(1))->getId(), "M1");
    EXPECT_FALSE(records.at(2).isValid());

    // The served share lists "$AllClients", so it contains whatever client is asked about. This
    // shows that the client list crossed along with the id.
    EXPECT_TRUE(proxy->share("SH1")->containsClientId("anyone"));
    EXPECT_FALSE(proxy->share(QString()).has_value());
}
