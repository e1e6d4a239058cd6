// A user's folders and files as root reaches them for that user's report: from "/" without
// following a link, and only when they are that user's.
#include "report/ReportUser.h"
#include "report/UserFolder.h"

#include "platform/Paths.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One number serves as user and group id. It differs from root's 0, so a file left with its
// maker's owner is noticed.
constexpr uid_t kUser = 4711;
const ReportUser kReportUser{kUser, kUser};

// Builds a new tree for each test: a home of kUser's inside a folder of root's. Handing files to
// kUser takes root's rights, so the tests need them.
class UserFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder stays root's but is opened to 0755, because the forked child in the last test
        // has to pass through it with the user's rights.
        ASSERT_TRUE(m_root.isValid());
        ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
        // The user's home, with a secret of root's beside it.
        ASSERT_TRUE(QDir().mkpath(path("home/docs")));
        // mkpath ran as root, so both levels are handed over one by one.
        own("home");
        own("home/docs");
        put("home/docs/mine.log", "the user's line\n");
        own("home/docs/mine.log");
        put("secret", "root's key store\n");
        ::chmod(QFile::encodeName(path("secret")).constData(), 0600);
    }

    QString path(const QString& relative) const { return m_root.filePath(relative); }
    void own(const QString& relative)
    {
        // lchown changes a link itself. With chown, link() would hand root's secret to the user
        // and the refusals below would mean nothing.
        ASSERT_EQ(::lchown(QFile::encodeName(path(relative)).constData(), kUser, kUser), 0) << relative.toStdString();
    }
    void put(const QString& relative, const QByteArray& data)
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // The target is stored as given, so callers pass a full path. This method hides the system
    // call of the same name, which is why the hard link below is made with ::link.
    void link(const QString& target, const QString& relative)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()), 0);
        own(relative);
    }

    QTemporaryDir m_root;
};

// Takes over fd, which is closed with the QFile. A failed open gives a marker text, so it cannot
// pass for an empty file.
QByteArray readAll(int fd)
{
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return "<not open>";
    return file.readAll();
}

} // namespace

TEST_F(UserFolderTest, FilesAreTheUsersOwnReachedWithoutALink)
{
    link(path("secret"), "home/docs/linked.log");
    link(path("."), "home/up");
    // A hard link is the same file as secret and so still root's: nothing is followed, and the
    // refusal is EPERM instead of ELOOP.
    ASSERT_EQ(::link(QFile::encodeName(path("secret")).constData(),
                     QFile::encodeName(path("home/docs/hard.log")).constData()),
              0);
    // The pipe is the user's own, so its kind is the reason to refuse it. A plain blocking open
    // for reading would wait here for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("home/docs/pipe.log")).constData(), 0600), 0);
    own("home/docs/pipe.log");

    EXPECT_EQ(readAll(UserFolder::openFile(path("home/docs/mine.log"), kReportUser)), "the user's line\n");
    // ELOOP means a link at the end of the path or on the way, EPERM a wrong owner or kind. EINVAL
    // is for the path's form: ".." is refused even where it leads to the file just read.
    const struct {
        QString path;
        int error;
    } refused[] = {
        {path("home/docs/linked.log"), ELOOP},
        {path("home/up/secret"), ELOOP},
        {path("home/docs/hard.log"), EPERM},
        {path("home/docs/pipe.log"), EPERM},
        {path("home/docs"), EPERM},
        {path("home/docs/missing.log"), ENOENT},
        {path("home/docs/../docs/mine.log"), EINVAL},
        {QStringLiteral("home/docs/mine.log"), EINVAL},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path.toStdString());
        // Cleared so that an error left by an earlier call cannot pass for the expected one.
        errno = 0;
        EXPECT_EQ(UserFolder::openFile(c.path, kReportUser), -1);
        EXPECT_EQ(errno, c.error);
    }
}

TEST_F(UserFolderTest, FoldersAreTheUsersOwnAndMadeOnlyInTheUsersFolders)
{
    link(path("."), "home/Desktop");
    // The order matters: home/new/deeper is tried without createMissing first, since the later row
    // makes it. createMissing gets no one past a link or into a folder of root's.
    const struct {
        QString path;
        bool createMissing;
        int error; // 0: opened
    } cases[] = {
        {path("home/docs"), false, 0},
        {path("home/Desktop"), true, ELOOP},
        {path("home/Desktop/home"), true, ELOOP},
        {m_root.path(), false, EPERM},
        {path("home/new/deeper"), false, ENOENT},
        {path("home/new/deeper"), true, 0},
        {path("roots/new"), true, EPERM},
        {path("home/./docs"), false, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const UserFolder folder = UserFolder::open(c.path, kReportUser, c.createMissing);
        EXPECT_EQ(folder.isOpen(), c.error == 0);
        EXPECT_EQ(folder.error(), c.error);
    }
    // The folders made are the user's own.
    for (const QString& made : {path("home/new"), path("home/new/deeper")}) {
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(made).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, kUser);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    }
    // The refusal came before the first missing level was made, so nothing is left behind in
    // root's folder.
    EXPECT_FALSE(QFile::exists(path("roots")));
}

TEST_F(UserFolderTest, NewFilesAreTheUsersAndNeverAnEntryAlreadyThere)
{
    link(path("secret"), "home/docs/KavroReport.txt");
    const UserFolder folder = UserFolder::open(path("home/docs"), kReportUser, false);
    ASSERT_TRUE(folder.isOpen());
    errno = 0;
    // The name is taken by a link to secret: creating must fail instead of writing through it.
    EXPECT_EQ(folder.createFile(QStringLiteral("KavroReport.txt"), 0600), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(folder.hasEntry(QStringLiteral("KavroReport.txt")));
    // Removing the entry removes the link, never what it points to.
    EXPECT_TRUE(folder.removeEntry(QStringLiteral("KavroReport.txt")));
    EXPECT_FALSE(folder.hasEntry(QStringLiteral("KavroReport.txt")));
    EXPECT_TRUE(QFile::exists(path("secret")));

    const int fd = folder.createFile(QStringLiteral("KavroReport.txt"), 0600);
    ASSERT_GE(fd, 0);
    struct stat info {};
    // Asks the open descriptor and not the name, so the file checked is the one just created.
    ASSERT_EQ(::fstat(fd, &info), 0);
    ::close(fd);
    EXPECT_EQ(info.st_uid, kUser);
    EXPECT_EQ(info.st_gid, kUser);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Root running with a user's home makes the report for the owner of that home.
TEST_F(UserFolderTest, RootsRunIsForTheOwnerOfTheHome)
{
    ASSERT_EQ(::geteuid(), 0u) << "the tests run as root";
    // The link is the user's, but the folder it leads to is root's; the expected user is root, so
    // the link's owner must not count.
    link(path("."), "home/linked-home");
    // HOME belongs to the whole process, so it is put back for the tests that run later.
    const QByteArray savedHome = qgetenv("HOME");
    const struct {
        QString home;
        ReportUser user;
    } cases[] = {
        {path("home"), kReportUser},
        {path("home/linked-home"), ReportUser{0, 0}},
    };
    for (const auto& c : cases) {
        qputenv("HOME", QFile::encodeName(c.home));
        EXPECT_EQ(ReportUser::forThisRun(), c.user) << c.home.toStdString();
    }
    qputenv("HOME", savedHome);
}

TEST_F(UserFolderTest, TheUsersOwnRunFollowsTheUsersLinks)
{
    ASSERT_TRUE(QDir().mkpath(path("home/real-desktop")));
    own("home/real-desktop");
    link(path("home/real-desktop"), "home/Desktop");
    link(path("home/docs/mine.log"), "home/docs/linked.log");
    link(path("secret"), "home/docs/secret.log");
    // The user's own process: links lead where the user's rights let it go, and still only to
    // what is the user's.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code, as its test failures would not reach the parent: 10
    // means the rights were not dropped, 11 to 13 name the failed check.
    if (child == 0) {
        // The group goes first: once the user id is no longer root's, the process may not change
        // its group.
        if (::setresgid(kUser, kUser, kUser) != 0 || ::setresuid(kUser, kUser, kUser) != 0)
            ::_exit(10);
        const UserFolder desktop = UserFolder::open(path("home/Desktop"), kReportUser, true);
        if (!desktop.isOpen())
            ::_exit(11);
        if (readAll(UserFolder::openFile(path("home/docs/linked.log"), kReportUser)) != "the user's line\n")
            ::_exit(12);
        // The link can be followed, but secret is root's with mode 0600, so opening must still
        // fail.
        if (UserFolder::openFile(path("home/docs/secret.log"), kReportUser) != -1)
            ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
