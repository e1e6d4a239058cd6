// The real KavroService posts its events into the console user's notification folder, which
// that user fills: links to a socket only root reaches, links to the user's own observer,
// and sockets that never read. Root connects to none of the links, holds no more than a few
// streams, and the user's client still hears the service.
#include "testing/endtoend/BackupRigFixture.h"
#include "testing/endtoend/LocalUsers.h"

#include "platform/Paths.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/tests/IpcTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryRoot.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A local user without an account.
constexpr uid_t kDora = 47321;

int openDescriptorsOf(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

class PlantedObservers : public BackupRigFixture {
protected:
    // Dora is at the console, with a home and a runtime folder of her own.
    void SetUp() override
    {
        if (const QString reason = LocalUsers::whyUnavailableHere(); !reason.isNull())
            GTEST_SKIP() << reason.toStdString();
        const QString home = LocalUsers::makeUser(kDora, QStringLiteral("dora"));
        ASSERT_FALSE(home.isNull());
        rig.setConsoleUser(kDora, home);
        BackupRigFixture::SetUp();
    }

    // The device events the user's client hears after a rescan: -1 when none came in time.
    int deviceEventsOfARescan()
    {
        const qsizetype seen = rig.events().size();
        const auto detected = [&] {
            int count = 0;
            const QList<QJsonObject> events = rig.events();
            for (qsizetype i = seen; i < events.size(); ++i)
                count += events.at(i).value("selectorName").toString() == QLatin1String("newDeviceDetected:") ? 1 : 0;
            return count;
        };
        if (rig.runClient({"rescan"}) != 0 || !rig.waitUntil([&] { return detected() > 0; }, testBudget(30000)))
            return -1;
        // Whatever else the rescan brings has come meanwhile.
        rig.waitUntil([] { return false; }, 1000);
        return detected();
    }
};

} // namespace

TEST_F(PlantedObservers, TheServicePostsOnlyToAFewOfTheConsoleUsersOwnListeners)
{
    const int deviceEvents = deviceEventsOfARescan();
    ASSERT_GT(deviceEvents, 0);
    const qint64 service = rig.servicePid();
    ASSERT_GT(service, 0);
    const int descriptorsBefore = openDescriptorsOf(service);

    // Root's socket in a folder the user cannot reach, listening, never accepting.
    const QString secretPath = qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/rootonly/secret");
    QString error;
    const int secret = listenerOnlyRootReaches(secretPath, &error);
    ASSERT_GE(secret, 0) << error.toStdString();

    // What the user plants beside the client's socket.
    const QString folder = Paths::userNotificationFolder(kDora);
    const QStringList clients = QDir(folder).entryList(QDir::System | QDir::NoDotAndDotDot);
    ASSERT_FALSE(clients.isEmpty()) << "the user's client observes in " << folder.toStdString();
    QStringList toSecret;
    QStringList toClient;
    for (int i = 0; i < 3000; ++i)
        toSecret << folder + QStringLiteral("/link%1").arg(i);
    for (int i = 0; i < 100; ++i)
        toClient << folder + QStringLiteral("/mirror%1").arg(i);
    ASSERT_TRUE(linksMadeAs(kDora, secretPath, toSecret));
    ASSERT_TRUE(linksMadeAs(kDora, folder + QLatin1Char('/') + clients.first(), toClient));
    QStringList neverReading;
    for (int i = 0; i < 200; ++i)
        neverReading << folder + QStringLiteral("/never%1").arg(i);
    const std::vector<int> stalled = socketsListeningAs(kDora, neverReading);
    ASSERT_EQ(stalled.size(), size_t(neverReading.size()));

    // The client still hears the service, and once for each event, not through each link.
    EXPECT_EQ(deviceEventsOfARescan(), deviceEvents) << rig.serviceLogExcerpt(QStringLiteral("observer")).toStdString();
    EXPECT_EQ(receivedOn(secret).connections, 0);
    // A stream for each socket it reached, and a few for whatever else the service does.
    EXPECT_LE(openDescriptorsOf(service) - descriptorsBefore, DistributedNotificationCenter::kMaxObserversPerFolder + 16);
    int reached = 0;
    for (int fd : stalled) {
        reached += receivedOn(fd).connections;
        ::close(fd);
    }
    EXPECT_LE(reached, DistributedNotificationCenter::kMaxObserversPerFolder);
    ::close(secret);
}
