// The real KavroService posts its events into the console user's notification folder, which
// that user fills: links to a socket only root reaches, links to the user's own observer,
// sockets that never read, sockets of hers where another user's process listens, and
// sockets that never accept made and removed again and again. Root connects to none of the
// links, writes nothing where another user listens, holds no more than a few streams however
// long it goes on, and the user's client still hears the service. The service's own socket
// in root's folder does not outlive it either.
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
#include <QJsonArray>
#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Local users without accounts: dora at the console, and another.
constexpr uid_t kDora = 47321;
constexpr uid_t kEve = 47322;

int openDescriptorsOf(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// A process of the user's that keeps making sockets in a folder, a few at a time under names
// not used before, that never accept, and removing them again a moment later, until it is
// stopped. A socket's listener lives on a while after its name has gone, so that nothing
// written to it fails while it is listed; the process then tells how many connections came.
class SocketChurn {
public:
    SocketChurn(uid_t uid, const QString& folder, int atOnce)
    {
        // Made before the fork: the child of a threaded process makes no allocation.
        for (int i = 0; i < kNames; ++i) {
            sockaddr_un address;
            if (!UnixSocket::address(folder + QStringLiteral("/churn%1").arg(i), &address))
                return;
            m_addresses.push_back(address);
        }
        int stop[2];
        int told[2];
        if (::pipe2(stop, O_CLOEXEC) != 0)
            return;
        if (::pipe2(told, O_CLOEXEC) != 0) {
            ::close(stop[0]);
            ::close(stop[1]);
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            ::close(stop[1]);
            ::close(told[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
                ::_exit(3);
            ::_exit(churn(stop[0], told[1], atOnce));
        }
        ::close(stop[0]);
        ::close(told[1]);
        m_stop = stop[1];
        m_told = told[0];
    }
    ~SocketChurn() { stop(); }
    SocketChurn(const SocketChurn&) = delete;
    SocketChurn& operator=(const SocketChurn&) = delete;

    bool isRunning() const { return m_child > 0; }
    // Stops it; the connections its sockets took, -1 when it failed.
    long long stop()
    {
        if (m_child <= 0)
            return m_connections;
        ::close(m_stop);
        long long connections = -1;
        if (::read(m_told, &connections, sizeof connections) != ssize_t(sizeof connections))
            connections = -1;
        ::close(m_told);
        int status = 0;
        ::waitpid(m_child, &status, 0);
        m_child = -1;
        m_connections = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? connections : -1;
        return m_connections;
    }

private:
    static constexpr int kNames = 4000;
    static constexpr int kMostAtOnce = 16;

    // In the child: async-signal-safe calls only.
    int churn(int stop, int told, int atOnce)
    {
        long long connections = 0;
        int listening[kMostAtOnce];
        int unlisted[kMostAtOnce];
        int unlistedCount = 0;
        atOnce = atOnce < kMostAtOnce ? atOnce : kMostAtOnce;
        // Closes the listeners whose names went a round ago, counting what came to them.
        const auto closeUnlisted = [&] {
            for (int i = 0; i < unlistedCount; ++i) {
                for (int taken; (taken = ::accept(unlisted[i], nullptr, nullptr)) >= 0;) {
                    ++connections;
                    ::close(taken);
                }
                ::close(unlisted[i]);
            }
            unlistedCount = 0;
        };
        for (size_t next = 0;; next += size_t(atOnce)) {
            for (int i = 0; i < atOnce; ++i) {
                const sockaddr_un& address = m_addresses[(next + size_t(i)) % m_addresses.size()];
                listening[i] = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                if (listening[i] < 0 ||
                    ::bind(listening[i], reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                    ::listen(listening[i], 16) != 0)
                    return 4;
            }
            closeUnlisted();
            pollfd stopped{stop, POLLIN, 0};
            const int ended = ::poll(&stopped, 1, 50);
            for (int i = 0; i < atOnce; ++i) {
                ::unlink(m_addresses[(next + size_t(i)) % m_addresses.size()].sun_path);
                unlisted[unlistedCount++] = listening[i];
            }
            if (ended != 0) {
                closeUnlisted();
                return ::write(told, &connections, sizeof connections) == ssize_t(sizeof connections) ? 0 : 5;
            }
        }
    }

    std::vector<sockaddr_un> m_addresses;
    pid_t m_child = -1;
    int m_stop = -1;
    int m_told = -1;
    long long m_connections = -1;
};

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class PlantedObservers : public BackupRigFixture {
protected:
    // Dora is at the console, with a home and a runtime folder of her own.
    void SetUp() override
    {
        if (const QString reason = LocalUsers::whyUnavailableHere(); !reason.isNull())
            GTEST_SKIP() << reason.toStdString();
        home = LocalUsers::makeUser(kDora, QStringLiteral("dora"));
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

    // The target paths of the activities of that class the user's client heard, in order.
    QStringList heardActivities(const QString& classId)
    {
        QStringList paths;
        for (const QJsonObject& activity : rig.activities()) {
            if (activity.value("classId").toString() == classId)
                paths << activity.value("arguments").toArray().first().toString();
        }
        return paths;
    }

    QString home;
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

// Sockets in the user's folder that are hers, where a process of root's or of another user's
// listens, get nothing from the service, whose check of the listener is all that tells them
// from her own observers.
TEST_F(PlantedObservers, TheServiceWritesNothingWhereAnotherUserListensInTheUsersFolder)
{
    const int deviceEvents = deviceEventsOfARescan();
    ASSERT_GT(deviceEvents, 0);
    const QString folder = Paths::userNotificationFolder(kDora);
    // Named to come before the client's socket among hers, and after no process.
    struct Case {
        const char* listener;
        uid_t uid;
        QString name;
    };
    const std::vector<Case> cases{{"root", 0, QStringLiteral("0-root")},
                                  {"another user", kEve, QStringLiteral("0-eve")}};
    const QString elsewhere = qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere) && TemporaryRoot::openDownTo(elsewhere));
    ASSERT_TRUE(LocalUsers::makeFolder(elsewhere, 0, 0777));
    std::vector<int> listening;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listener);
        // Made where its listener may make it, then moved into her folder and given to her.
        const QString made = elsewhere + QLatin1Char('/') + c.name;
        const std::vector<int> fds = socketsListeningAs(c.uid, {made});
        ASSERT_EQ(fds.size(), 1u);
        listening.push_back(fds[0]);
        const QString planted = folder + QLatin1Char('/') + c.name;
        ASSERT_EQ(::rename(QFile::encodeName(made).constData(), QFile::encodeName(planted).constData()), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), kDora, kDora), 0);
    }

    EXPECT_EQ(deviceEventsOfARescan(), deviceEvents) << rig.serviceLogExcerpt(QStringLiteral("observer")).toStdString();
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(receivedOn(listening[i]).bytes, 0) << cases[i].listener;
        ::close(listening[i]);
    }
}

// The user keeps making sockets that never accept in her folder and removing them again
// while the service restores many files of hers: the service's descriptors stay flat, the
// restore completes byte-exact, and her client hears the restore of every file once.
TEST_F(PlantedObservers, SocketsComingAndGoingInTheUsersFolderCostTheServiceNothingOverTime)
{
    const QString documents = home + QStringLiteral("/Documents");
    const QString source = documents + QStringLiteral("/Source");
    ASSERT_TRUE(LocalUsers::makeFolder(documents, kDora, 0700));
    ASSERT_TRUE(LocalUsers::makeFolder(source, kDora, 0700));
    {
        QFile letter(source + QStringLiteral("/letter.txt"));
        ASSERT_TRUE(letter.open(QIODevice::WriteOnly) && letter.write("Dear Eve,\n") > 0);
    }
    ASSERT_EQ(::chown(QFile::encodeName(source + QStringLiteral("/letter.txt")).constData(), kDora, kDora), 0);
    ASSERT_EQ(rig.runClient({"add-folder", source}), 0);
    ASSERT_TRUE(rig.waitUntil([&] { return rig.simulator().storedFiles(rig.backupOf(source).shareId).size() == 1; },
                              testBudget(120000)))
        << rig.serviceLogExcerpt(source).toStdString();
    const BackupRig::Backup backup = rig.backupOf(source);
    // The bulk, stored into her backup as if from this computer.
    QTemporaryDir bulkFolder;
    const QStringList bulk = BackupRig::makeManyFiles(bulkFolder.path(), 600 / testTimeScale());
    rig.simulator().storeFolder(backup.shareId, bulkFolder.path(), QStringLiteral("bulk"));
    ASSERT_TRUE(rig.waitUntil(
        [&] { return rig.simulator().storedFiles(backup.shareId).size() == bulk.size() + 1; }, testBudget(120000)));
    QStringList files{QStringLiteral("letter.txt")};
    for (const QString& relpath : bulk)
        files << QStringLiteral("bulk/") + relpath;

    // The service has posted to her client before: its streams and watches are set up.
    ASSERT_GT(deviceEventsOfARescan(), 0);
    const qint64 service = rig.servicePid();
    ASSERT_GT(service, 0);
    const int descriptorsBefore = openDescriptorsOf(service);

    SocketChurn churn(kDora, Paths::userNotificationFolder(kDora), 16);
    ASSERT_TRUE(churn.isRunning());
    const QString target = documents + QStringLiteral("/Restored");
    ASSERT_EQ(rig.runClient({"restore-folder", backup.shareId, backup.monitorId, "", target}), 0);
    int mostAdded = 0;
    const bool restored = rig.waitUntil(
        [&] {
            mostAdded = std::max(mostAdded, openDescriptorsOf(service) - descriptorsBefore);
            return heardActivities(QStringLiteral("Activity.FileRestore")).size() >= files.size();
        },
        testBudget(240000));
    const long long reached = churn.stop();
    ASSERT_TRUE(restored) << heardActivities(QStringLiteral("Activity.FileRestore")).size() << " of " << files.size()
                          << " restores heard; logs: " << rig.logFolder().toStdString();

    // The attack went on throughout: the service reached many more of those sockets than
    // it may keep streams to.
    EXPECT_GT(reached, 2 * DistributedNotificationCenter::kMaxObserversPerFolder);
    EXPECT_LE(mostAdded, DistributedNotificationCenter::kMaxObserversPerFolder + 16);
    QStringList heard = heardActivities(QStringLiteral("Activity.FileRestore"));
    heard.sort();
    QStringList expected;
    for (const QString& relpath : files)
        expected << target + QLatin1Char('/') + relpath;
    expected.sort();
    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(heardActivities(QStringLiteral("Activity.FileRestoreFailed")).isEmpty());
    for (const QString& relpath : files) {
        const QString original =
            relpath.startsWith(QLatin1String("bulk/")) ? bulkFolder.path() + relpath.mid(4) : source + '/' + relpath;
        ASSERT_EQ(contentsOf(target + QLatin1Char('/') + relpath), contentsOf(original)) << relpath.toStdString();
    }
}

// The service's socket in root's folder goes with it when the system stops it or when the
// service ends itself on its monitor's end, and the one a killed service left goes when the
// next one starts: none piles up across restarts, none stays after both daemons stop.
TEST_F(PlantedObservers, TheServiceLeavesNoSocketOfItsOwnInRootsFolder)
{
    const QString folder = Paths::location(Paths::RootNotificationFolder);
    // The names of the sockets there, as one text.
    const auto sockets = [&] {
        return QDir(folder).entryList(QDir::System | QDir::NoDotAndDotDot).join(QLatin1Char(' ')).toStdString();
    };
    QString reason;
    ASSERT_EQ(sockets(), QString::number(rig.servicePid()).toStdString());
    rig.killService();
    ASSERT_TRUE(rig.restartDaemons(&reason) && rig.waitForSession(testBudget(120000), &reason)) << reason.toStdString();
    EXPECT_EQ(sockets(), QString::number(rig.servicePid()).toStdString());

    rig.killMonitor();
    ASSERT_TRUE(rig.waitForDaemonsToEnd(&reason)) << reason.toStdString();
    EXPECT_EQ(sockets(), "");

    ASSERT_TRUE(rig.startDaemons(&reason) && rig.waitForSession(testBudget(120000), &reason)) << reason.toStdString();
    rig.stopService();
    ASSERT_TRUE(rig.waitForDaemonsToEnd(&reason)) << reason.toStdString();
    EXPECT_EQ(sockets(), "");
}
