// The client's link to its user's status item: found within a checker's second of the
// status item's appearance, the pulsation calls, the link's death and a new search, and
// another user's status item left alone.
#include "client/shell/KRStatusbarAccessPoint.h"

#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "platform/Clock.h"
#include "testing/FakeConsoleUser.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <QMutex>

#include <gtest/gtest.h>

namespace {

// The status item's registered name ends in this uid, and the fake console user has the same one.
// The last test uses the next higher uid for a stranger.
constexpr uid_t kUser = 4242;

// A user's status item as the client sees it.
class FakeStatusItem : public KRStatusbarPreferencesProtocol {
public:
    // Registers the item under the name built from the uid and returns null if the name cannot be
    // had. The delegate and the root object are set before the thread starts, so a client's first
    // call finds both in place.
    static std::shared_ptr<FakeStatusItem> start(uid_t uid)
    {
        auto item = std::make_shared<FakeStatusItem>();
        item->m_connection = Connection::registerName(kKavroStatusItemConnectionNamePrefix + QString::number(uid));
        if (!item->m_connection)
            return nullptr;
        item->m_connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        item->m_connection->setRootObject<KRStatusbarPreferencesProtocol>(item);
        item->m_connection->runInNewThread();
        return item;
    }
    // Ends the connection, which the client sees as the link's death. The pointer is empty
    // afterwards, so an item is stopped once; to come back, a new one is started.
    void stop()
    {
        m_connection->invalidate();
        m_connection.reset();
    }

    // The client's calls arrive on the connection's own thread while the test reads the counter
    // from another, so both sides take the lock.
    void clientOpened() override
    {
        QMutexLocker guard(&m_lock);
        ++m_clientOpened;
    }
    void setPulsationState(qint32 state) override
    {
        QMutexLocker guard(&m_lock);
        m_state = state;
    }
    qint32 pulsationState() override
    {
        QMutexLocker guard(&m_lock);
        return m_state;
    }
    int clientOpenedCount()
    {
        QMutexLocker guard(&m_lock);
        return m_clientOpened;
    }

private:
    std::shared_ptr<Connection> m_connection;
    // Guards the state and the counter below it.
    QMutex m_lock;
    qint32 m_state = 0;
    int m_clientOpened = 0;
};

class KRStatusbarAccessPointTest : public ::testing::Test {
protected:
    // With the test clock, the search for the status item moves on only when a test advances the
    // time. Both notifications go into one list, so their order and number can be checked
    // together.
    void SetUp() override
    {
        Clock::useTestClock();
        for (const QString& name : {kKavroConnectionToStatusItemOpened, kKavroConnectionToStatusItemClosed})
            tokens.append(NotificationCenter::defaultCenter()->addObserver(
                name, nullptr, [this](const NotificationCenter::Notification& n) { posted.append(n.name); }));
    }
    void TearDown() override
    {
        // The observers refer to this fixture and must be gone before it is. Removing them first
        // also keeps the closing caused by the next step out of the list.
        for (NotificationCenter::Token token : tokens)
            NotificationCenter::defaultCenter()->removeObserver(token);
        if (item)
            item->stop();
        Clock::useSystemClock();
    }

    FakeConsoleUser console{"ann", kUser, kUser};
    std::shared_ptr<FakeStatusItem> item;
    QStringList posted;
    QList<NotificationCenter::Token> tokens;
};

TEST_F(KRStatusbarAccessPointTest, TheLinkComesWithinASecondOfTheStatusItemAndCarriesThePulsation)
{
    // Created before the status item, so its first attempt finds nothing and the link has to come
    // from a later check.
    KRStatusbarAccessPoint accessPoint;
    EXPECT_FALSE(accessPoint.isConnected());
    // Without a link: nothing happens, the state reads 0.
    accessPoint.setPulsationState(1);
    accessPoint.clientOpened();
    EXPECT_EQ(accessPoint.pulsationState(), 0);

    item = FakeStatusItem::start(kUser);
    ASSERT_TRUE(item);
    // At 0.9 seconds the next check is not yet due; the further 0.1 completes the second and
    // brings the link.
    Clock::advance(0.9);
    EXPECT_FALSE(accessPoint.isConnected());
    Clock::advance(0.1);
    EXPECT_TRUE(accessPoint.isConnected());
    EXPECT_EQ(posted, QStringList{kKavroConnectionToStatusItemOpened});

    accessPoint.setPulsationState(1);
    EXPECT_EQ(accessPoint.pulsationState(), 1);
    accessPoint.clientOpened();
    // The count is 1 although clientOpened was called twice: the call made without a link was
    // dropped, not kept for later.
    EXPECT_EQ(item->clientOpenedCount(), 1);
    // Once found, no more searching.
    Clock::advance(5);
    EXPECT_EQ(posted, QStringList{kKavroConnectionToStatusItemOpened});
}

TEST_F(KRStatusbarAccessPointTest, TheLinksDeathIsPostedAndTheSearchStartsAgainAtOnce)
{
    item = FakeStatusItem::start(kUser);
    KRStatusbarAccessPoint accessPoint; // the first attempt is immediate
    ASSERT_TRUE(accessPoint.isConnected());

    item->stop();
    // The death is noticed through the connection and not through the test clock, so it is waited
    // for in real time.
    ASSERT_TRUE(waitFor([&] { return !accessPoint.isConnected(); }));
    EXPECT_EQ(posted, (QStringList{kKavroConnectionToStatusItemOpened, kKavroConnectionToStatusItemClosed}));
    EXPECT_EQ(accessPoint.pulsationState(), 0);

    item = FakeStatusItem::start(kUser);
    Clock::advance(1);
    EXPECT_TRUE(accessPoint.isConnected());
    // The third entry is the second opening, after the first opening and the closing.
    EXPECT_EQ(posted.size(), 3);
}

TEST_F(KRStatusbarAccessPointTest, AnotherUsersStatusItemIsNeverLinked)
{
    // The item is running, but under uid 4243, while the access point looks for the item of 4242.
    // Three seconds give it several checks in which to go wrong.
    item = FakeStatusItem::start(kUser + 1);
    ASSERT_TRUE(item);
    KRStatusbarAccessPoint accessPoint;
    Clock::advance(3);
    EXPECT_FALSE(accessPoint.isConnected());
    EXPECT_TRUE(posted.isEmpty());
}

} // namespace
