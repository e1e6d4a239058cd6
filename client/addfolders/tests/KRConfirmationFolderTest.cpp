// The confirmation scan: the exact figures of a tree with every kind of item the rules
// name, a reader who may not open part of it, the reporting rhythm, pause, abort and rescan.
#include "client/addfolders/KRConfirmationFolder.h"

#include "platform/FileCatalog.h"
#include "platform/NotificationCenter.h"
#include "testing/FakeConsoleUser.h"
#include "testing/TemporaryFolder.h"
#include "testing/WaitFor.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct Figures {
    quint64 files = 0, size = 0, excluded = 0, hiddenFiles = 0, problems = 0, hiddenFolders = 0, empty = 0;
    bool operator==(const Figures&) const = default;
};

void PrintTo(const Figures& f, std::ostream* out)
{
    *out << "files " << f.files << " size " << f.size << " excluded " << f.excluded << " hiddenFiles "
         << f.hiddenFiles << " problems " << f.problems << " hiddenFolders " << f.hiddenFolders << " empty " << f.empty;
}

Figures figuresOf(const KRConfirmationFolder& scan)
{
    return {scan.getNumberOfFiles(), scan.getFolderSize(),    scan.getExcludedSize(), scan.getHiddenFiles(),
            scan.getProblemFiles(),  scan.getHiddenFolders(), scan.getEmptyFolders()};
}

void makeFile(const QByteArray& path, int size, mode_t mode = 0644)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path.constData();
    const QByteArray bytes(size, 'x');
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(size)), size);
    ::fchmod(fd, mode);
    ::close(fd);
}

void makeFolder(const QByteArray& path, mode_t mode = 0755)
{
    ASSERT_EQ(::mkdir(path.constData(), mode), 0) << path.constData();
    ::chmod(path.constData(), mode);
}

void setInvisible(const QByteArray& path)
{
    MacMetadata metadata;
    metadata.finderInfo = QByteArray(32, '\0');
    metadata.finderInfo[8] = char(0x40); // Finder flags, big-endian: 0x4000 invisible
    ASSERT_TRUE(FileCatalog::writeMetadata(path, metadata));
}

// Every kind of item once, with the figures it must give: the files the backup sends, and
// what it leaves out. Names differing only in case are told apart by byte order, as the
// listing comes: the later one is not backed up.
const Figures kFixtureFigures{
    5,                // A.TXT, b.bin, ..twodots, pkg.app/.dotinpkg, EMPTY/x
    8 + 100 + 3 + 4 + 1,
    7 + 13 + 2 + 20 + 5, // .dotfile, invisible.txt, and all of .hiddenfolder: .innerdot, inner.txt, sub/deep.txt
    3,                // .dotfile, invisible.txt, .hiddenfolder/.innerdot
    6,                // unreadable.txt, the over-long name, the 32-bit character, the non-UTF-8 name,
                      // a.txt after A.TXT, the folder empty after EMPTY
    1,                // .hiddenfolder (its subfolder is left out with it)
    1,                // void
};

void makeFixture(const QByteArray& root)
{
    makeFolder(root);
    makeFile(root + "/a.txt", 10);
    makeFile(root + "/A.TXT", 8);
    makeFile(root + "/b.bin", 100);
    makeFile(root + "/..twodots", 3);
    makeFile(root + "/.dotfile", 7);
    makeFile(root + "/unreadable.txt", 50, 0000);
    makeFile(root + '/' + QByteArray(250, 'n') + "::", 6); // 256 bytes once ":" is escaped
    makeFile(root + "/smile\xF0\x9F\x98\x80.txt", 9);
    makeFile(root + "/\xFF\xFE.bin", 11);
    makeFile(root + "/invisible.txt", 13);
    setInvisible(root + "/invisible.txt");
    ASSERT_EQ(::mkfifo((root + "/pipe").constData(), 0644), 0);
    makeFolder(root + "/empty");
    makeFolder(root + "/EMPTY");
    makeFile(root + "/EMPTY/x", 1);
    makeFolder(root + "/void");
    makeFolder(root + "/.hiddenfolder");
    makeFile(root + "/.hiddenfolder/inner.txt", 20);
    makeFile(root + "/.hiddenfolder/.innerdot", 2);
    makeFolder(root + "/.hiddenfolder/sub");
    makeFile(root + "/.hiddenfolder/sub/deep.txt", 5);
    makeFolder(root + "/.hiddenfolder/sub/nothing");
    makeFolder(root + "/pkg.app");
    makeFile(root + "/pkg.app/.dotinpkg", 4);
    makeFolder(root + "/Library");
    makeFolder(root + "/Library/Caches");
    makeFile(root + "/Library/Caches/cache.bin", 1000);
}

class KRConfirmationFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_token = NotificationCenter::defaultCenter()->addObserver(
            QString::fromLatin1(KRConfirmationFolder::kUpdateNotification), nullptr,
            [this](const NotificationCenter::Notification& n) {
                const auto* scan = static_cast<const KRConfirmationFolder*>(n.sender);
                m_statuses.append(scan->getScanStatus());
            });
    }
    void TearDown() override { NotificationCenter::defaultCenter()->removeObserver(m_token); }

    QByteArray path(const char* name) const { return QFile::encodeName(m_dir.path()) + '/' + name; }

    std::unique_ptr<KRConfirmationFolder> scanOf(const QByteArray& root, const QStringList& excluded = {})
    {
        auto scan = KRConfirmationFolder::confirmationFolder();
        KRMonitoredFolder folder;
        folder.setPath(QFile::decodeName(root));
        folder.setName(QStringLiteral("backup"));
        scan->setMonitoredFolder(folder);
        scan->setExcludedRelpaths(excluded);
        return scan;
    }

    static bool finished(KRConfirmationFolder& scan)
    {
        return waitFor([&] { return scan.getScanStatus() == KRConfirmationFolder::Finished; }, 30000);
    }

    TemporaryFolder m_dir;
    NotificationCenter::Token m_token = 0;
    QList<int> m_statuses;
    FakeConsoleUser m_console{"root", 0, 0};
};

TEST_F(KRConfirmationFolderTest, FixtureTreeGivesExactFigures)
{
    makeFixture(path("tree"));
    auto scan = scanOf(path("tree"), {QStringLiteral("library/caches")});
    scan->doJob();
    ASSERT_TRUE(finished(*scan));
    EXPECT_EQ(figuresOf(*scan), kFixtureFigures);
    // The record goes back as it was given.
    EXPECT_EQ(scan->getBackupName(), QStringLiteral("backup"));
    EXPECT_EQ(scan->getFolderPath(), QFile::decodeName(path("tree")));
}

TEST_F(KRConfirmationFolderTest, EmptyRootIsOneEmptyFolderWithAStartAndAnEndReport)
{
    makeFolder(path("empty"));
    auto scan = scanOf(path("empty"));
    EXPECT_EQ(scan->getScanStatus(), KRConfirmationFolder::NotStarted);
    scan->doJob();
    ASSERT_TRUE(finished(*scan));
    waitFor([&] { return m_statuses.size() >= 2; });
    EXPECT_EQ(figuresOf(*scan), (Figures{0, 0, 0, 0, 0, 0, 1}));
    // One report at the start and one at the end (the status is read when each arrives).
    EXPECT_EQ(m_statuses.size(), 2);
    EXPECT_EQ(m_statuses.last(), KRConfirmationFolder::Finished);
}

TEST_F(KRConfirmationFolderTest, HiddenRootCountsOneHiddenFolderAndAllItsFilesAsExcludedBytes)
{
    makeFolder(path(".root"));
    makeFile(path(".root/f"), 30);
    makeFolder(path(".root/inner"));
    makeFile(path(".root/inner/g"), 4);
    auto scan = scanOf(path(".root"));
    scan->doJob();
    ASSERT_TRUE(finished(*scan));
    EXPECT_EQ(figuresOf(*scan), (Figures{0, 0, 34, 0, 0, 1, 0}));
}

// A report goes out after the first read that listed anything and after each read in
// which the item count crossed a multiple of 25, never more than once a read.
TEST_F(KRConfirmationFolderTest, ReportsFollowTheItemCountInStepsOfTwentyFive)
{
    makeFolder(path("r"));
    // 600 items: reads of 292, 292 and 16 items cross 25 in each read.
    for (int n = 0; n < 600; ++n)
        makeFile(path("r") + "/f" + QByteArray::number(n), 1);
    // Two folders of 9 items after them: 611 and 620 items stay in the chunk of 602 (24).
    makeFolder(path("r/x"));
    makeFolder(path("r/y"));
    for (int n = 0; n < 9; ++n) {
        makeFile(path("r/x") + "/f" + QByteArray::number(n), 1);
        makeFile(path("r/y") + "/f" + QByteArray::number(n), 1);
    }
    auto scan = scanOf(path("r"));
    scan->doJob();
    ASSERT_TRUE(finished(*scan));
    waitFor([&] { return !m_statuses.isEmpty() && m_statuses.last() == KRConfirmationFolder::Finished; });
    // Start, the three reads of r (602 items), x (611: 24 → 24, none), y (620: none), end.
    EXPECT_EQ(m_statuses.size(), 1 + 3 + 1);
    EXPECT_EQ(scan->getNumberOfFiles(), 618u);
}

TEST_F(KRConfirmationFolderTest, PauseHoldsTheScanAndAbortEndsThePassWithItsFinishedReads)
{
    makeFolder(path("big"));
    for (int folder = 0; folder < 20; ++folder) {
        const QByteArray sub = path("big") + "/d" + QByteArray::number(folder);
        makeFolder(sub);
        for (int n = 0; n < 30; ++n)
            makeFile(sub + "/f" + QByteArray::number(n), 2);
    }
    auto scan = scanOf(path("big"));
    scan->doJob();
    scan->pause();
    // Held at the report of the root's read (20 folders): nothing counted, still scanning.
    ASSERT_TRUE(waitFor([&] { return !m_statuses.isEmpty(); }));
    QThread::msleep(300);
    EXPECT_EQ(scan->getNumberOfFiles(), 0u);
    EXPECT_EQ(scan->getScanStatus(), KRConfirmationFolder::Scanning);
    // doJob on a running scan only resumes it.
    scan->doJob();
    ASSERT_TRUE(waitFor([&] { return scan->getNumberOfFiles() > 0; }));
    scan->pause();
    scan->abort();
    ASSERT_TRUE(finished(*scan));
    EXPECT_LT(scan->getNumberOfFiles(), 600u);
    EXPECT_EQ(scan->getNumberOfFiles() % 30, 0u); // whole folders only: each is one read
}

TEST_F(KRConfirmationFolderTest, RescanStartsEveryFigureFromZero)
{
    makeFixture(path("tree"));
    auto scan = scanOf(path("tree"));
    scan->doJob();
    ASSERT_TRUE(finished(*scan));
    const Figures withCaches{kFixtureFigures.files + 1, kFixtureFigures.size + 1000, kFixtureFigures.excluded,
                             kFixtureFigures.hiddenFiles, kFixtureFigures.problems, kFixtureFigures.hiddenFolders,
                             kFixtureFigures.empty};
    EXPECT_EQ(figuresOf(*scan), withCaches);

    // After the end: a fresh scan at once.
    scan->setExcludedRelpaths({QStringLiteral("Library/Caches")});
    scan->setRescanReqested();
    ASSERT_TRUE(waitFor([&] { return scan->getScanStatus() != KRConfirmationFolder::NotStarted; }));
    ASSERT_TRUE(finished(*scan));
    EXPECT_EQ(figuresOf(*scan), kFixtureFigures);

    // While running: the pass is cut short and a new one runs in full on the same thread.
    scan->setExcludedRelpaths({});
    scan->setRescanReqested();
    scan->pause();
    ASSERT_TRUE(waitFor([&] { return scan->getScanStatus() == KRConfirmationFolder::Scanning; }));
    scan->setExcludedRelpaths({QStringLiteral("Library/Caches")});
    scan->setRescanReqested();
    scan->abort();
    scan->doJob();
    ASSERT_TRUE(finished(*scan));
    EXPECT_EQ(figuresOf(*scan), kFixtureFigures);
}

// The client runs as the user: a folder it may not open counts as one problem file and
// nothing in it is counted; a file it may not read is a problem file. Root reads
// everything, so the scan runs in a child under a throwaway uid.
TEST_F(KRConfirmationFolderTest, FolderAReaderMayNotOpenCountsOnceAsAProblem)
{
    constexpr uid_t kReader = 65534;
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    makeFolder(path("shared"));
    makeFile(path("shared/open.txt"), 8, 0644);
    makeFile(path("shared/private.txt"), 16, 0600);
    makeFolder(path("shared/locked"), 0700);
    makeFile(path("shared/locked/a.txt"), 32);
    makeFile(path("shared/locked/b.txt"), 32);
    makeFile(path("shared/\x80name.txt"), 5, 0644);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && ::setresuid(kReader, kReader, kReader) != 0)
            ::_exit(2);
        qputenv("KAVRO_CONSOLE_USER", "nobody:65534:65534");
        auto scan = scanOf(path("shared"));
        scan->doJob();
        while (scan->getScanStatus() != KRConfirmationFolder::Finished)
            QThread::msleep(5);
        const bool ok = figuresOf(*scan) == Figures{1, 8, 0, 0, 3, 0, 0};
        if (!ok)
            PrintTo(figuresOf(*scan), &std::cerr);
        scan.reset(); // joins the scan's thread, which the report that would join it never reaches here
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}
