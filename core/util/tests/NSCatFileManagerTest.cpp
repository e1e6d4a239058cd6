/*
 * Checks the path rules, permission rules and file operations of NSCatFileManager. Pure rules run
 * from tables of inputs and expected results; the rest works on real files below the folder named
 * by KAVRO_ROOT, which the environment must provide. Two tests also mount a small tmpfs and skip
 * their remaining checks when that is not possible. Many tests build on files made earlier in the
 * same test, so the order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/util/NSCatFileManager.h"
#include "platform/FileCatalog.h"
#include "platform/Paths.h"
#include "testing/PrivateMount.h"

namespace {

using FM = NSCatFileManager;

// With the variable unset the path would begin at "/", outside the test's own folder.
QString rootPath(const QString& relative)
{
    return qEnvironmentVariable("KAVRO_ROOT") + QLatin1Char('/') + relative;
}

void makeFile(const QString& path, const QByteArray& content = "data", mode_t mode = 0644)
{
    QDir().mkpath(QFileInfo(path).path());
    // open() reduces the mode by the process's umask; the fchmod() below then sets exactly the
    // bits asked for.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    // A failed ASSERT leaves just this helper: the calling test goes on, though it is marked as
    // failed.
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::fchmod(fd, mode);
    ::close(fd);
}

mode_t modeOf(const QString& path)
{
    // The zeroed structure makes a missing path answer 0, and lstat() reports a link itself
    // instead of its target.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

void setFinderFlags(const QString& path, quint16 flags)
{
    MacMetadata metadata;
    metadata.finderInfo = QByteArray(32, '\0');
    // The flags are a 16-bit big-endian value at offset 8 of the Finder information: 0x4000 is
    // stored as 40 00.
    metadata.finderInfo[8] = char(flags >> 8);
    metadata.finderInfo[9] = char(flags & 0xff);
    ASSERT_TRUE(FileCatalog::writeMetadata(QFile::encodeName(path), metadata));
}

// Must differ from the user who runs the tests, so that the files made here belong to somebody
// else from its point of view.
constexpr uid_t kOtherUser = 1234;

}

TEST(NSCatFileManager, WindowsLegalEncoderAndItsLengthLimit)
{
    // A dot or space is escaped just at the end of a name, where Windows would drop it: "x. "
    // keeps its dot and becomes "x.%20". "/" stays a separator, "%" is escaped so that decoding is
    // unambiguous, and decomposed letters come out composed.
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("a:b/c."), QStringLiteral("a%3Ab/c%2E")},
        {QStringLiteral("x. /y"), QStringLiteral("x.%20/y")},
        {QStringLiteral("100%"), QStringLiteral("100%25")},
        {QStringLiteral("\"*<>?\\|"), QStringLiteral("%22%2A%3C%3E%3F%5C%7C")},
        {QStringLiteral("tab\there\x1f"), QStringLiteral("tab%09here%1F")},
        {QStringLiteral("a.b c/d"), QStringLiteral("a.b c/d")},
        {QStringLiteral("e\u0301t\u00e9"), QStringLiteral("\u00e9t\u00e9")},
        {QStringLiteral("del\x7f/"), QStringLiteral("del\x7f/")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FM::convertToWindowsLegalPath(c.in), c.out) << c.in.toStdString();

    // The longest accepted name has 253 characters, counted after encoding. The second name has
    // 253 characters before encoding and is still refused, because its final dot grows to three.
    const QString name253 = QString(253, QLatin1Char('n'));
    const QString name254 = QString(251, QLatin1Char('n')) + QStringLiteral("\u00e9.");  // 251 + 2 + "%2E" = 256
    // The two results tell whether the last name or a folder above it is too long. In the last row
    // 252 letters and a colon become 252 + 3 = 255.
    const struct {
        QString path;
        int problem;
    } limits[] = {
        {QStringLiteral("/f/") + name253, FM::kNoProblem},
        {QStringLiteral("/f/") + QString(254, QLatin1Char('n')), FM::kNameTooLong},
        {QStringLiteral("/f/") + name254, FM::kNameTooLong},
        {QStringLiteral("/") + QString(254, QLatin1Char('n')) + QStringLiteral("/f"), FM::kFolderNameTooLong},
        {QStringLiteral("/") + QString(252, QLatin1Char('n')) + QStringLiteral(":/f"), FM::kFolderNameTooLong},
    };
    for (const auto& c : limits) {
        int problem = -1;
        const QString out = FM::convertToWindowsLegalPath(c.path, &problem);
        EXPECT_EQ(problem, c.problem) << c.path.size();
        // A refused path gives an empty result, so the output cannot be mistaken for a usable
        // path.
        EXPECT_EQ(out.isEmpty(), c.problem != FM::kNoProblem);
        EXPECT_EQ(FM::isProblemFile(c.path), c.problem != FM::kNoProblem);
    }
    // The name is short, so the cause is its character, which lies beyond U+FFFF and takes two
    // UTF-16 units.
    EXPECT_TRUE(FM::isProblemFile(QStringLiteral("/a/smile\U0001F600")));
}

TEST(NSCatFileManager, WindowsLegalDecoderNeverLeavesItsFolder)
{
    // Unknown or cut-off escapes stay as they are. "%2E" and "%20" are decoded just at the end of
    // a name, where the encoder writes them, and in "%2E%2E" only the second qualifies. Decoding
    // is a single pass, so "%2525" gives "%25" and not "%". "%00" stays encoded.
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("a%3Ab/c%2E"), QStringLiteral("a:b/c.")},
        {QStringLiteral("%3a"), QStringLiteral("%3a")},
        {QStringLiteral("x%2Ey"), QStringLiteral("x%2Ey")},
        {QStringLiteral("a%2e/b"), QStringLiteral("a./b")},
        {QStringLiteral("x%20/y%20"), QStringLiteral("x /y ")},
        {QStringLiteral("50%"), QStringLiteral("50%")},
        {QStringLiteral("50%4"), QStringLiteral("50%4")},
        {QStringLiteral("%ZZ"), QStringLiteral("%ZZ")},
        {QStringLiteral("100%25"), QStringLiteral("100%")},
        {QStringLiteral("%2525"), QStringLiteral("%25")},
        {QStringLiteral("a%0Bb%09c%00"), QStringLiteral("a\x0b" "b\tc%00")},
        {QStringLiteral("e\u0301%3A"), QStringLiteral("\u00e9:")},
        {QStringLiteral("%2E%2E"), QStringLiteral("%2E.")},
        {QStringLiteral("/Users/ann/plain"), QStringLiteral("/Users/ann/plain")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FM::convertFromWindowsLegalPath(c.in), c.out) << c.in.toStdString();
    // The encoder's output always comes back.
    const QString odd = QStringLiteral("a:b*c/d. /e%f ");
    // On the way the path reads "a%3Ab%2Ac/d.%20/e%25f%20".
    EXPECT_EQ(FM::convertFromWindowsLegalPath(FM::convertToWindowsLegalPath(odd)), odd);

    // A decoded separator or a "." or ".." component refuses the whole path with a null string.
    // The check has to follow decoding, since "x/%2e" turns into "x/." only then.
    for (const char* refused : {"a%2Fb", "%2F", "../x", "a/../b", "a/./b", "..", "x/%2e", "%2e"})
        EXPECT_TRUE(FM::convertFromWindowsLegalPath(QString::fromLatin1(refused)).isNull()) << refused;
    // A system call would stop at the NUL and act on "a" instead of the path that was checked.
    EXPECT_TRUE(FM::convertFromWindowsLegalPath(QStringLiteral("a") + QChar(0) + QStringLiteral("b")).isNull());
}

TEST(NSCatFileManager, ComposedNamesFindFilesStoredInEitherNormalForm)
{
    QTemporaryDir root;
    // The folder is stored decomposed and the file's parent composed, so normalising the whole
    // path to either form could not find the file.
    const QString decomposed = QStringLiteral("cre\u0300me"), composed = QStringLiteral("cr\u00e8me");
    ASSERT_TRUE(QDir(root.path()).mkpath(decomposed + QStringLiteral("/caf\u00e9")));
    QFile file(root.path() + QLatin1Char('/') + decomposed + QStringLiteral("/caf\u00e9/f.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Every component is matched against the disk by itself. Once one is missing, the rest is
    // appended unchanged, while the parts already found keep their stored form.
    const struct {
        QString relative, onDisk;
    } cases[] = {
        {composed + QStringLiteral("/caf\u00e9/f.txt"), decomposed + QStringLiteral("/caf\u00e9/f.txt")},
        {decomposed + QStringLiteral("/cafe\u0301/f.txt"), decomposed + QStringLiteral("/caf\u00e9/f.txt")},
        // Not on disk yet: the rest stays as given.
        {composed + QStringLiteral("/new \u00e9/g.txt"), decomposed + QStringLiteral("/new \u00e9/g.txt")},
        {QStringLiteral("plain/x"), QStringLiteral("plain/x")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FM::pathAsStoredOnDisk(root.path(), c.relative), root.path() + QLatin1Char('/') + c.onDisk)
            << c.relative.toStdString();
}

TEST(NSCatFileManager, DecodingTables)
{
    const QVariantMap windows = FM::getWindowsIllegalCharCodes();
    EXPECT_EQ(windows.size(), 13);
    EXPECT_EQ(windows.value(QStringLiteral("%2F")).toString(), QStringLiteral("/"));
    EXPECT_EQ(windows.value(QStringLiteral("%0D")).toString(), QStringLiteral("\r"));
    const QVariantMap xml = FM::getXMLParserIllegalCharCodes();
    EXPECT_EQ(xml.size(), 28); // U+0001-U+001F but tab, line feed and carriage return
    EXPECT_EQ(xml.value(QStringLiteral("%1F")).toString(), QString(QChar(0x1f)));
    // Tab, line feed and carriage return are the control characters that XML 1.0 permits, so they
    // need no escape.
    EXPECT_FALSE(xml.contains(QStringLiteral("%09")));
    EXPECT_EQ(FM::getXMLParserIllegalCharSet().size(), 28);
    EXPECT_FALSE(FM::getXMLParserIllegalCharSet().contains(QLatin1Char('\n')));
}

TEST(NSCatFileManager, ReadAndWriteRules)
{
    const uid_t me = 501;
    // Group membership plays no part: the 0640 file is unreadable for a user who is not its owner.
    // Ignored ownership applies the owner bits to anybody, and so does owner 99. Group 99 grants
    // reading even at 0600, but not writing.
    const struct {
        const char* what;
        FSPermissionInfo permissions;
        // A folder needs its execute bit too: others may read at 0755 but not at 0744, and even
        // the owner is refused at 0400.
        bool ignoresOwnership, isFolder, read, write;
    } cases[] = {
        {"group member of a 0640 file", {20, 20, 0640}, false, false, false, false},
        {"0640 file, ownership ignored", {20, 20, 0640}, true, false, true, true},
        {"owner of a 0744 folder", {me, 20, 0744}, false, true, true, true},
        {"other of a 0744 folder", {20, 20, 0744}, false, true, false, false},
        {"other of a 0755 folder", {20, 20, 0755}, false, true, true, false},
        {"owner 99", {99, 20, 0600}, false, false, true, true},
        {"group 99", {20, 99, 0600}, false, false, true, false},
        {"0604 file for others", {20, 20, 0604}, false, false, true, false},
        {"0602 file for others", {20, 20, 0602}, false, false, false, true},
        {"ignored ownership folder 0540", {20, 20, 0540}, true, true, true, false},
        {"ignored ownership folder 0444", {20, 20, 0444}, true, true, false, false},
        {"owner of a 0400 folder", {me, 20, 0400}, false, true, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FM::hasUserReadRightsOnFileWithPermissions(me, c.permissions, c.ignoresOwnership, c.isFolder), c.read)
            << c.what;
        EXPECT_EQ(FM::hasUserWriteRightsOnFileWithPermissions(me, c.permissions, c.ignoresOwnership, c.isFolder),
                  c.write)
            << c.what;
    }
}

TEST(NSCatFileManager, DotAndPackageRules)
{
    // The paths are not created here, so the answers must come from the names. A second dot stops
    // a name from counting as a dot file, except that "." alone counts. Any extension makes a
    // package, as in "My.Project", unless the name starts with a dot. A path is not its own
    // parent, so ".git" has no dot parent.
    const struct {
        const char* path;
        bool dot, dotParent, package, insidePackage;
    } cases[] = {
        {"/a/.DS_Store", true, false, false, false},
        {"/a/..foo", false, false, false, false},
        {"/a/.", true, false, false, false},
        {"/a/..", false, false, false, false},
        {"/a/.svn/entries", false, true, false, false},
        {"/My.Project/.git", true, false, false, true},
        {"/Apps/Mail.app", false, false, true, false},
        {"/Apps/Mail.app/Contents/x", false, false, false, true},
        {"/a/.hidden.app", true, false, false, false},
        {"/a/noext", false, false, false, false},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromLatin1(c.path);
        EXPECT_EQ(FM::fileIsDot(path), c.dot) << c.path;
        EXPECT_EQ(FM::fileHasDotParent(path), c.dotParent) << c.path;
        EXPECT_EQ(FM::fileIsDotOrHasDotParent(path), c.dot || c.dotParent) << c.path;
        EXPECT_EQ(FM::isPackage(path), c.package) << c.path;
        EXPECT_EQ(FM::isInsidePackageFolder(path), c.insidePackage) << c.path;
    }
}

// Works through the reasons for hiding a file: a leading dot, the Finder flag, the list of hidden
// names and missing read permission. A dot file inside a package stays visible.
TEST(NSCatFileManager, HiddenFileRule)
{
    const QString dir = rootPath(QStringLiteral("hidden"));
    makeFile(dir + QStringLiteral("/.DS_Store"));
    makeFile(dir + QStringLiteral("/..foo"));
    makeFile(dir + QStringLiteral("/My.Project/.git"));
    makeFile(dir + QStringLiteral("/plain"));
    makeFile(dir + QStringLiteral("/invisible"));
    setFinderFlags(dir + QStringLiteral("/invisible"), FM::kFinderInvisibleFlag);
    makeFile(dir + QStringLiteral("/private"), "x", 0600); // owned by whoever runs the test, never kOtherUser
    // The list applies to the top level alone: "/listed" is hidden, while the same name inside the
    // test folder is not.
    makeFile(Paths::location(Paths::HiddenNamesFile), "bin\nlost+found\nlisted");

    // A missing file counts as visible, but a name of 1100 characters, more than a Linux file
    // system can store, counts as hidden.
    const struct {
        QString path;
        bool hidden, becauseNoPermission;
    } cases[] = {
        {dir + QStringLiteral("/.DS_Store"), true, false},
        {dir + QStringLiteral("/..foo"), false, false},
        {dir + QStringLiteral("/My.Project/.git"), false, false},
        {dir + QStringLiteral("/plain"), false, false},
        {dir + QStringLiteral("/invisible"), true, false},
        {dir + QStringLiteral("/private"), true, true},
        {dir + QStringLiteral("/missing"), false, false},
        {QStringLiteral("/listed"), true, false},
        {QStringLiteral("/lost+found"), true, false},
        {dir + QStringLiteral("/listed"), false, false},
        {QStringLiteral("/"), false, false},
        {dir + QLatin1Char('/') + QString(1100, QLatin1Char('x')), true, false},
    };
    for (const auto& c : cases) {
        // Starts as true, so the check also proves that the function clears it when permission is
        // not the reason.
        bool noPermission = true;
        EXPECT_EQ(FM::fileIsInvisible(c.path, kOtherUser, false, &noPermission), c.hidden) << c.path.left(80).toStdString();
        EXPECT_EQ(noPermission, c.becauseNoPermission) << c.path.left(80).toStdString();
    }
    // Ignored ownership lets anybody read what anybody may read.
    EXPECT_FALSE(FM::fileIsInvisible(dir + QStringLiteral("/private"), kOtherUser, true));

    const QString deep = dir + QStringLiteral("/.cache/a/b/file");
    makeFile(deep);
    // The base folder itself is examined along with the levels below it: starting at ".cache"
    // finds the hidden folder, starting at ".cache/a" no longer does.
    EXPECT_TRUE(FM::fileHasInvisibleParent(deep, QStringLiteral("/"), kOtherUser, false));
    EXPECT_TRUE(FM::fileHasInvisibleParent(deep, dir + QStringLiteral("/.cache"), kOtherUser, false));
    EXPECT_FALSE(FM::fileHasInvisibleParent(deep, dir + QStringLiteral("/.cache/a"), kOtherUser, false));
    EXPECT_FALSE(FM::fileHasInvisibleParent(dir + QStringLiteral("/plain"), dir, kOtherUser, false));
    // From "/" every level counts: the private (0700) temporary root hides everything below it.
    EXPECT_TRUE(FM::fileHasInvisibleParent(dir + QStringLiteral("/plain"), QStringLiteral("/"), kOtherUser, false));
}

TEST(NSCatFileManager, CreatesFolderTreesWithOwnerGroupAndMode)
{
    // The umask belongs to the whole process, so it is fixed for the expected modes and put back
    // before the later tests.
    const mode_t oldMask = ::umask(022);
    const QString top = rootPath(QStringLiteral("made"));
    EXPECT_TRUE(FM::createRecursiveDirectoryAtPath(top + QStringLiteral("/a/b"), 4321, 8765, 0777));
    EXPECT_EQ(modeOf(top + QStringLiteral("/a/b")), 0755u); // the creation mask applies
    // Handing a folder to another owner takes root, so ids are compared for root alone.
    if (::geteuid() == 0) {
        struct stat st {};
        ::stat(QFile::encodeName(top + QStringLiteral("/a/b")).constData(), &st);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 8765u);
    }
    // An existing folder counts as success.
    EXPECT_TRUE(FM::createRecursiveDirectoryAtPath(top + QStringLiteral("/a/b"), 0, 0, 0700)); // exists: YES
    makeFile(top + QStringLiteral("/file"));
    // A regular file in the middle of the path cannot become a folder, so the call fails.
    EXPECT_FALSE(FM::createRecursiveDirectoryAtPath(top + QStringLiteral("/file/sub"), 0, 0, 0750));

    EXPECT_TRUE(FM::createRecursiveDirectoryAtPath(top + QStringLiteral("/attr/x"), FM::attributesWithRootUser()));
    EXPECT_EQ(modeOf(top + QStringLiteral("/attr/x")), 0755u);
    ::umask(077);
    // Under a mask of 077 a plain creation would give 0700, so 0750 shows that the mode is set
    // apart from the creation.
    EXPECT_TRUE(FM::createRecursiveDirectoryAtPath(top + QStringLiteral("/attr/y"),
                                                   QVariantMap{{QStringLiteral("NSFilePosixPermissions"), 0750}}));
    EXPECT_EQ(modeOf(top + QStringLiteral("/attr/y")), 0750u); // the given mode, whatever the mask
    EXPECT_FALSE(FM::createRecursiveDirectoryAtPath(top + QStringLiteral("/file/sub"), FM::attributesWithRootUser()));
    ::umask(oldMask);
    EXPECT_EQ(FM::defaultPosixPermissions(), 0750);

    // Relative trees need a base that is a mounted volume's top.
    const QString unmounted = rootPath(QStringLiteral("Volumes/Disk"));
    // The folder exists but nothing is mounted on it, as when a disk is absent. Creating the tree
    // there would fill the parent volume instead.
    ASSERT_TRUE(QDir().mkpath(unmounted));
    EXPECT_FALSE(FM::createRelativeRecursiveDirectory(QStringLiteral("x/y"), unmounted, 0, 0, 0750));
    EXPECT_FALSE(FM::createRelativeRecursiveDirectory(QStringLiteral("x/y"), unmounted, FM::attributesWithRootUser()));
    // A refusal must come before the first folder is made, so nothing is left behind.
    EXPECT_FALSE(QFileInfo::exists(unmounted + QStringLiteral("/x")));
    EXPECT_FALSE(FM::createRelativeRecursiveDirectory(QStringLiteral("x"), QString(), 0, 0, 0750));
    EXPECT_FALSE(FM::createRelativeRecursiveDirectory(QStringLiteral("x"), rootPath(QStringLiteral("none")), 0, 0, 0750));

    QString reason;
    const QByteArray stick = QFile::encodeName(rootPath(QStringLiteral("Volumes/Stick")));
    // The same call has to succeed on a real mount, which shows that the refusals above were due
    // to the missing one.
    if (!mountPrivately("tmpfs", stick, &reason))
        GTEST_SKIP() << reason.toStdString();
    EXPECT_TRUE(FM::createRelativeRecursiveDirectory(QStringLiteral("x/y"), QFile::decodeName(stick), 0, 0, 0750));
    EXPECT_TRUE(FM::folderExistsAtPath(QFile::decodeName(stick) + QStringLiteral("/x/y")));
}

TEST(NSCatFileManager, ProductFoldersResolveThroughPaths)
{
    const QString root = qEnvironmentVariable("KAVRO_ROOT");
    EXPECT_EQ(FM::getProductSupportFolder(), root + QStringLiteral("/var/lib/kavro"));
    // Root logs below the test root; an ordinary user gets a folder of their own.
    EXPECT_EQ(FM::getLoggingFolder(), ::geteuid() == 0 ? root + QStringLiteral("/var/log/kavro")
                                                       : Paths::location(Paths::UserLogFolder));
    // The service makes its History folder like this.
    const QString history = Paths::location(Paths::HistoryFolder);
    // The trailing separator prevents a sibling with a longer name from matching.
    EXPECT_TRUE(history.startsWith(FM::getProductSupportFolder() + QLatin1Char('/')));
    EXPECT_TRUE(FM::createRecursiveDirectoryAtPath(history, FM::attributesWithRootUser()));
    EXPECT_EQ(modeOf(history), 0755u);
    EXPECT_TRUE(FM::getSystemApplicationFolder().isNull()); // not there in the test root
    // Has to follow the null check above, since the lookup depends on whether the folder exists.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/opt")));
    EXPECT_EQ(FM::getSystemApplicationFolder(), root + QStringLiteral("/opt"));
    EXPECT_EQ(FM::getUserHomeFolder(), qEnvironmentVariable("HOME"));
    EXPECT_EQ(FM::getSpecialFolder(FM::kUserDomain, 0x3f3f3f3f), QString());
}

TEST(NSCatFileManager, ZeroSizeScan)
{
    const QString tree = rootPath(QStringLiteral("tree"));
    makeFile(tree + QStringLiteral("/empty"), "");
    makeFile(tree + QStringLiteral("/sub/.hidden-data"), "x");
    // One character over the 253 accepted by the encoder.
    makeFile(tree + QStringLiteral("/sub/") + QString(254, QLatin1Char('n')), "x"); // a problem file
    makeFile(tree + QStringLiteral("/forked"), "");
    MacMetadata fork;
    fork.resourceFork = QByteArray(100000, 'r'); // resource forks do not count, even in a side file
    ASSERT_TRUE(FileCatalog::writeMetadata(QFile::encodeName(tree + QStringLiteral("/forked")), fork));

    // The first flag leaves out hidden files, the second problem files. With both set, the two
    // files that hold data are skipped and just empty ones remain.
    EXPECT_TRUE(FM::directorySizeIsZero(tree, true, true, kOtherUser, false));
    EXPECT_FALSE(FM::directorySizeIsZero(tree, false, true, kOtherUser, false));
    // With the hidden file gone, the next two results depend on the problem file alone.
    ASSERT_TRUE(QFile::remove(tree + QStringLiteral("/sub/.hidden-data")));
    EXPECT_TRUE(FM::directorySizeIsZero(tree, true, true, kOtherUser, false));
    EXPECT_FALSE(FM::directorySizeIsZero(tree, true, false, kOtherUser, false));

    // The name "data" is not hidden itself; the folder above it is what excludes it.
    makeFile(tree + QStringLiteral("/.cache/deep/data"), "x"); // inside a hidden folder
    EXPECT_TRUE(FM::directorySizeIsZero(tree, true, true, kOtherUser, false));
    makeFile(tree + QStringLiteral("/sub/deeper/data"), "x");
    EXPECT_FALSE(FM::directorySizeIsZero(tree, true, true, kOtherUser, false));
    // A folder that does not exist also counts as zero in size, so true does not prove that there
    // is a folder.
    EXPECT_TRUE(FM::directorySizeIsZero(rootPath(QStringLiteral("unreachable")), true, true, kOtherUser, false));
}

TEST(NSCatFileManager, FileFactsAndMacMetadata)
{
    const QString dir = rootPath(QStringLiteral("facts"));
    const QString file = dir + QStringLiteral("/file");
    makeFile(file);
    const QString link = dir + QStringLiteral("/link");
    const QString link2 = dir + QStringLiteral("/link2");
    // The targets are relative, so they resolve from the folder that holds the links. link2 leads
    // to link, which gives resolvePath() a chain of two to follow.
    ASSERT_EQ(::symlink("file", QFile::encodeName(link).constData()), 0);
    ASSERT_EQ(::symlink("link", QFile::encodeName(link2).constData()), 0);

    EXPECT_TRUE(FM::folderExistsAtPath(dir));
    EXPECT_FALSE(FM::folderExistsAtPath(file));
    // The existence check follows the link to its file, while the type lookup below describes the
    // link itself.
    EXPECT_TRUE(FM::fileExistsAtPathAndNotFolder(link));
    EXPECT_EQ(FM::fileTypeForFileAtPath(link), QStringLiteral("NSFileTypeSymbolicLink"));
    EXPECT_EQ(FM::fileTypeForFileAtPath(dir), QStringLiteral("NSFileTypeDirectory"));
    EXPECT_TRUE(FM::fileTypeForFileAtPath(dir + QStringLiteral("/none")).isNull());
    EXPECT_TRUE(FM::lastModifiedDateForFileAtPath(file).isValid());
    EXPECT_TRUE(FM::lastAttributesModifiedDateForFileAtPath(file).isValid());
    EXPECT_FALSE(FM::lastModifiedDateForFileAtPath(dir + QStringLiteral("/none")).isValid());
    EXPECT_TRUE(FM::fileSystemFileNumberForFileAtPath(file).toULongLong() > 0);

    EXPECT_EQ(FM::resolvePath(link2), QFileInfo(file).canonicalFilePath());
    // A path that is no link comes back exactly as given.
    EXPECT_EQ(FM::resolvePath(file), file);
    QByteArray ref;
    // The reference keeps the last component unresolved, so it names the link and not the file at
    // the end of the chain.
    EXPECT_TRUE(FM::getUnresolvedFSRef(&ref, link2));
    EXPECT_TRUE(ref.endsWith("/link2"));
    EXPECT_FALSE(FM::getUnresolvedFSRef(&ref, dir + QStringLiteral("/none")));
    EXPECT_FALSE(FM::getUnresolvedFSRef(&ref, QStringLiteral("/")));

    EXPECT_FALSE(FM::isAlias(file));
    // Also prepares the lock checks below, which prove that setting the lock bit keeps the Finder
    // flags already stored.
    setFinderFlags(file, FM::kFinderAliasFlag);
    EXPECT_TRUE(FM::isAlias(file));
    EXPECT_FALSE(FM::isAlias(dir + QStringLiteral("/none")));

    ASSERT_TRUE(FM::lockFile(link));
    EXPECT_EQ(FileCatalog::catalogInfo(QFile::encodeName(link))->fileInfo, MacMetadata::kLockedBit);
    EXPECT_EQ(FileCatalog::catalogInfo(QFile::encodeName(file))->fileInfo, 0u); // the link, not its target
    ASSERT_TRUE(FM::lockFile(file));
    EXPECT_TRUE(FM::isAlias(file)); // the other metadata stays
    EXPECT_TRUE(FM::unlockFile(file));
    EXPECT_EQ(FileCatalog::catalogInfo(QFile::encodeName(file))->fileInfo, 0u);
    EXPECT_FALSE(FM::lockFile(dir + QStringLiteral("/none")));
}

TEST(NSCatFileManager, VolumeFacts)
{
    const QString dir = qEnvironmentVariable("KAVRO_ROOT");
    const QVariantMap facts = FM::importantFileAttributesForBackupSaveSync(dir);
    EXPECT_EQ(facts.value(QStringLiteral("ownerAccountId")).toUInt(), ::geteuid());
    EXPECT_TRUE(facts.contains(QStringLiteral("groupAccountId")));
    EXPECT_GT(facts.value(QStringLiteral("volumeFreeSpace")).toULongLong(), 0u);
    EXPECT_EQ(facts.value(QStringLiteral("mountPath")).toString(), FM::mountPathForFolder(dir));
    EXPECT_FALSE(facts.value(QStringLiteral("volumeIgnoresOwnership")).toBool());
    // A missing path gives an empty map, so reading a value from it yields the type's default,
    // such as 0 bytes free.
    EXPECT_TRUE(FM::importantFileAttributesForBackupSaveSync(dir + QStringLiteral("/none")).isEmpty());
    EXPECT_TRUE(FM::isFreeSpaceForDownload(dir, 0));
    // The factor 4 leaves room for other programs changing the free space between the two calls.
    EXPECT_FALSE(FM::isFreeSpaceForDownload(dir, facts.value(QStringLiteral("volumeFreeSpace")).toULongLong() * 4));
    EXPECT_TRUE(FM::isValidMountPoint(FM::mountPathForFolder(dir)));
    // A folder inside a volume is not a mount point, even though it exists.
    EXPECT_FALSE(FM::isValidMountPoint(dir));
    EXPECT_TRUE(FM::mountPathForFolder(QString()).isNull());
    EXPECT_EQ(FM::getVolumeNameForPath(dir + QStringLiteral("/none")), QStringLiteral("Macintosh HD"));

    // Free space must be strictly more than the size: an empty 1 MB tmpfs holds its free space still.
    QString reason;
    const QString small = rootPath(QStringLiteral("Small"));
    if (!mountPrivately("tmpfs", QFile::encodeName(small), &reason, "size=1m"))
        GTEST_SKIP() << reason.toStdString();
    // The new tmpfs has no other writer, so the figure is stable enough for exact limits: with
    // 1048576 bytes free, a size of 1048576 is refused and 1048575 is accepted.
    const quint64 free = FM::importantFileAttributesForBackupSaveSync(small)
                             .value(QStringLiteral("volumeFreeSpace")).toULongLong();
    EXPECT_EQ(free, 1024u * 1024u);
    EXPECT_FALSE(FM::isFreeSpaceForDownload(small, free));
    EXPECT_TRUE(FM::isFreeSpaceForDownload(small, free - 1));
    // The volume is named after the last part of its mount path.
    EXPECT_EQ(FM::getVolumeNameForPath(small), QStringLiteral("Small"));
    EXPECT_TRUE(FM::isValidMountPoint(small));
}

TEST(NSCatFileManager, TrashAndSparseImageHomes)
{
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
    const QString inTrash = trash + QStringLiteral("/files/old");
    // Asked before the trash folder exists and again after it does, because the answer must be
    // false in both states.
    EXPECT_FALSE(FM::isPathInUserTrash(qEnvironmentVariable("HOME")));
    makeFile(inTrash);
    EXPECT_TRUE(FM::isPathInUserTrash(inTrash));
    EXPECT_TRUE(FM::isPathInUserTrash(trash));
    // "Trashx" begins with the trash path but is a sibling, so the comparison has to end at a
    // separator.
    EXPECT_FALSE(FM::isPathInUserTrash(trash + QStringLiteral("x")));
    EXPECT_FALSE(FM::isPathInUserTrash(qEnvironmentVariable("HOME")));

    // "root" is the one account every test machine has.
    makeFile(rootPath(QStringLiteral("Users/root/root.sparseimage")));
    // Starting at 7 shows that both ids are written, as the expected root ids are 0.
    uid_t uid = 7;
    gid_t gid = 7;
    // "/users" in lower case still finds the image stored under "Users", so the case of that
    // folder does not matter.
    EXPECT_TRUE(FM::isPathOnUnmountedSparseImage(QStringLiteral("/users/root/Documents"), &uid, &gid));
    EXPECT_EQ(uid, 0u);
    EXPECT_EQ(gid, 0u);
    // The home folder itself does not count; the path has to lead to something below it.
    EXPECT_FALSE(FM::isPathOnUnmountedSparseImage(QStringLiteral("/Users/root"), &uid, &gid));
    EXPECT_FALSE(FM::isPathOnUnmountedSparseImage(QStringLiteral("/home/root/Documents"), &uid, &gid));
    EXPECT_FALSE(FM::isPathOnUnmountedSparseImage(QStringLiteral("/Users/no-such-user-x/Documents"), &uid, &gid));
    // An unknown account overwrites the id with -1, so a caller must look at the result before
    // using the ids.
    EXPECT_EQ(uid, uid_t(-1));
}
