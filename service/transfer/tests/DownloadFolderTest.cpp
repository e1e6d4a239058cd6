// The folder kept from one download to the next: it serves only while it is still the
// folder at its path, its work folder only while it still stands in it, and closing it
// leaves nothing behind.
#include "service/transfer/KRDownloadFolder.h"

#include "platform/Paths.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUuid>

#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kUser = 41234;
constexpr gid_t kGroup = 41235;
using Missing = KRSubscriptionPath::Missing;

QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

// The folder or file a descriptor or a path stands for, as "device:inode"; empty when none.
QString identityOf(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino) : QString();
}

QString identityOf(const QString& path)
{
    struct stat st {};
    return ::lstat(local(path).constData(), &st) == 0 ? QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino) : QString();
}

QStringList notes()
{
    return QDir(Paths::location(Paths::DaemonTemporaryFolder)).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class DownloadFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_base = QDir::homePath() + QStringLiteral("/kept-") + QUuid::createUuid().toString(QUuid::Id128);
        m_volume = m_base + QStringLiteral("/volume");
        ASSERT_TRUE(QDir().mkpath(m_volume));
        ASSERT_EQ(::chown(local(m_volume).constData(), kUser, kGroup), 0);
        m_folder = m_volume + QStringLiteral("/Restored/photos");
    }
    void TearDown() override { QDir(m_base).removeRecursively(); }

    // The folder below the volume, made for the user when missing.
    int open() { return m_kept.open(m_folder, m_volume, kUser, kGroup, Missing::Create, 0750); }

    QString m_base;
    QString m_volume;
    QString m_folder;
    KRDownloadFolder m_kept;
};

TEST_F(DownloadFolderTest, AKeptFolderServesWhileItIsStillTheFolderAtItsPath)
{
    const QString work = m_folder + QStringLiteral("/.kavro_unzip_folder");
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        bool sameFolder;
        bool sameWorkFolder;
    };
    const std::vector<Case> cases = {
        {"nothing happens", [] {}, true, true},
        {"its user removes the work folder", [&] { ASSERT_EQ(::rmdir(local(work).constData()), 0); }, true, false},
        {"its user removes the folder",
         [&] { ASSERT_TRUE(QDir(m_folder).removeRecursively()); }, false, false},
        {"its user moves the folder away",
         [&] { ASSERT_EQ(::rename(local(m_folder).constData(), local(m_base + QStringLiteral("/moved")).constData()), 0); },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int first = open();
        ASSERT_GE(first, 0);
        const int firstWork = m_kept.workFolder();
        ASSERT_GE(firstWork, 0);
        // Held open, so that no new folder gets their numbers meanwhile.
        const QString folderBefore = identityOf(first), workBefore = identityOf(firstWork);
        ASSERT_EQ(notes().size(), 1);

        c.meanwhile();
        const int second = open();
        ASSERT_GE(second, 0);
        const int secondWork = m_kept.workFolder();
        ASSERT_GE(secondWork, 0);
        // Always the folder and work folder that stand at their paths now.
        EXPECT_EQ(identityOf(second), identityOf(m_folder));
        EXPECT_EQ(identityOf(secondWork), identityOf(work));
        EXPECT_EQ(identityOf(second) == folderBefore, c.sameFolder);
        EXPECT_EQ(identityOf(secondWork) == workBefore, c.sameWorkFolder);
        struct stat st {};
        ASSERT_EQ(::fstat(secondWork, &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        for (const int fd : {first, firstWork, second, secondWork})
            ::close(fd);

        m_kept.close();
        EXPECT_FALSE(QFileInfo::exists(work));
        EXPECT_EQ(notes(), QStringList());
        QDir(m_base + QStringLiteral("/moved")).removeRecursively();
    }
}

TEST_F(DownloadFolderTest, AFolderTurnedIntoALinkIsNotFollowed)
{
    const QString outside = m_base + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    const int first = open();
    ASSERT_GE(first, 0);
    ::close(first);
    ::close(m_kept.workFolder());

    ASSERT_EQ(::rename(local(m_folder).constData(), local(m_base + QStringLiteral("/moved")).constData()), 0);
    ASSERT_EQ(::symlink(local(outside).constData(), local(m_folder).constData()), 0);
    errno = 0;
    EXPECT_EQ(open(), -1);
    EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
    EXPECT_EQ(m_kept.workFolder(), -1);
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    // The work folder left in the folder that moved went with the kept folder.
    EXPECT_FALSE(QFileInfo::exists(m_base + QStringLiteral("/moved/.kavro_unzip_folder")));
    EXPECT_EQ(notes(), QStringList());
}
