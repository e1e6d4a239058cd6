/*
 * Ties a bus connection to a receiver object on a private bus and watches both ends of its life. A
 * second connection sends the signal and asks the bus whether the receiver's unique name is still
 * registered, which tells whether the first connection is open.
 */
#include "platform/BusConnection.h"
#include "testing/PrivateSystemBus.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

class PingCounter : public QObject {
    Q_OBJECT
public:
    int pings = 0;
public slots:
    void ping() { ++pings; }
};

} // namespace

// The receiver's connection stays open with no handle left but the receiver, and closes when the
// receiver goes: QtDBus forgets the receiver before it closes the connection.
TEST(BusConnection, TheConnectionLastsExactlyAsLongAsItsReceiver)
{
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.isRunning());
    auto receiver = std::make_unique<PingCounter>();
    QString receiverName;
    {
        // The handle lives only in this block, so it is gone before the signal is sent.
        QDBusConnection connection =
            BusConnection::forReceiver(receiver.get(), bus.address(), QStringLiteral("BusConnectionTest"));
        ASSERT_TRUE(connection.isConnected());
        receiverName = connection.baseService();
        ASSERT_TRUE(connection.connect(QString(), QStringLiteral("/test"), QStringLiteral("org.kavro.Test"),
                                       QStringLiteral("Ping"), receiver.get(), SLOT(ping())));
    }
    QDBusConnection sender = QDBusConnection::connectToBus(bus.address(), QStringLiteral("BusConnectionTestSender"));
    ASSERT_TRUE(sender.send(
        QDBusMessage::createSignal(QStringLiteral("/test"), QStringLiteral("org.kavro.Test"), QStringLiteral("Ping"))));
    EXPECT_TRUE(waitFor([&] { return receiver->pings == 1; }));
    EXPECT_TRUE(sender.interface()->isServiceRegistered(receiverName));

    receiver.reset();
    // The bus drops the name some time after the connection closes, so this polls instead of
    // asking once.
    EXPECT_TRUE(waitFor([&] { return !sender.interface()->isServiceRegistered(receiverName).value(); }));
    // QtDBus keeps a named connection in a table of its own until it is disconnected by name.
    QDBusConnection::disconnectFromBus(QStringLiteral("BusConnectionTestSender"));
}

#include "BusConnectionTest.moc"
