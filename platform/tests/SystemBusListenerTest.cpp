#include "platform/SystemBusListener.h"
#include "testing/FakeLogind.h"
#include "testing/PrivateSystemBus.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QObject>

namespace {

// Counts what it is handed and tells how many watch its end.
class CountingReceiver : public QObject {
    Q_OBJECT

public:
    int count = 0;
    int watchersOfItsEnd() const { return receivers(SIGNAL(destroyed(QObject*))); }

public slots:
    void prepareForSleep(bool) { ++count; }
};

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

// Closing leaves nothing of the receiver with the bus: no signal, no watch of its end that
// the bus's thread would read when the connection closes later.
TEST(SystemBusListener, ClosingDropsTheReceiversSignalsAndTheWatchOfItsEnd)
{
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakeLogind logind(bus.address());
    ASSERT_TRUE(logind.isRunning());
    CountingReceiver receiver;
    SystemBusListener listener(&receiver, QStringLiteral("SystemBusListenerTest"));
    ASSERT_TRUE(listener.open(bus.address()));
    ASSERT_TRUE(listener.listen(kLogind, kPath, kManager, QStringLiteral("PrepareForSleep"),
                                SLOT(prepareForSleep(bool))));
    EXPECT_GE(receiver.watchersOfItsEnd(), 1);
    logind.emitPrepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return receiver.count == 1; }));

    listener.close();
    EXPECT_EQ(receiver.watchersOfItsEnd(), 0);
    EXPECT_FALSE(listener.bus().isConnected());
    logind.emitPrepareForSleep(false);
    // A second listener on the same bus sees the signal arrive; the closed one got nothing.
    CountingReceiver witness;
    SystemBusListener second(&witness, QStringLiteral("SystemBusListenerTest"));
    ASSERT_TRUE(second.open(bus.address()));
    ASSERT_TRUE(second.listen(kLogind, kPath, kManager, QStringLiteral("PrepareForSleep"),
                              SLOT(prepareForSleep(bool))));
    logind.emitPrepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return witness.count == 1; }));
    EXPECT_EQ(receiver.count, 1);
}

#include "SystemBusListenerTest.moc"
