// Which test roots a program running as root may take: only those that nobody but root could
// have filled or could change, from the machine's root down to the programs folder.
#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "platform/TestRootTrust.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

constexpr uid_t kUser = 4242;

std::string local(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// A folder of the given owner and mode, its parents made root's 0755.
void makeFolder(const QString& path, uid_t uid = 0, gid_t gid = 0, mode_t mode = 0755)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chown(local(path).c_str(), uid, gid), 0);
    ASSERT_EQ(::chmod(local(path).c_str(), mode), 0);
}

}

TEST(TestRootTrust, RootTakesOnlyATestRootThatNobodyElseCouldChange)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the folders must be root's";
    const QString base = Paths::machinePath(QStringLiteral("/trust"));
    makeFolder(base);

    const struct {
        const char* what;
        std::function<void(const QString& root)> make;
        // The refused folder below the case's root and why, or empty when it is taken.
        QString refusedBelowRoot;
        const char* why;
    } cases[] = {
        {"root's folders", [](const QString& root) { makeFolder(root + "/opt/kavro"); }, {}, nullptr},
        {"no programs folder yet", [](const QString& root) { makeFolder(root); }, {}, nullptr},
        {"a folder of root's group that its group may write",
         [](const QString& root) { makeFolder(root + "/opt/kavro", 0, 0, 0775); }, {}, nullptr},
        {"a user's test root",
         [](const QString& root) {
             makeFolder(root + "/opt/kavro");
             makeFolder(root, kUser, kUser);
         },
         QStringLiteral(""), "belongs to uid 4242, not root"},
        {"a user's programs folder",
         [](const QString& root) { makeFolder(root + "/opt/kavro", kUser, kUser); }, QStringLiteral("/opt/kavro"),
         "belongs to uid 4242, not root"},
        {"a test root another group may write",
         [](const QString& root) { makeFolder(root, 0, kUser, 0775); }, QStringLiteral(""),
         "is writable by others than root"},
        {"a sticky test root everyone may write",
         [](const QString& root) { makeFolder(root, 0, 0, 01777); }, QStringLiteral(""),
         "is writable by others than root"},
        {"a programs folder everyone may write",
         [](const QString& root) { makeFolder(root + "/opt", 0, 0, 0777); }, QStringLiteral("/opt"),
         "is writable by others than root"},
        {"a programs folder that is a link to the machine's programs",
         [](const QString& root) {
             makeFolder(root + "/opt");
             ASSERT_EQ(::symlink("/usr/bin", local(root + "/opt/kavro").c_str()), 0);
         },
         QStringLiteral("/opt/kavro"), "is a symbolic link"},
        {"a programs folder that is a file",
         [](const QString& root) {
             makeFolder(root + "/opt");
             QFile file(root + "/opt/kavro");
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         QStringLiteral("/opt/kavro"), "is not a folder"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString root = base + QStringLiteral("/case%1").arg(n++);
        c.make(root);
        const std::string expected =
            c.why ? local(root + c.refusedBelowRoot) + ' ' + c.why : std::string();
        EXPECT_EQ(TestRootTrust::refusal(local(root)), expected);
        // The same with a slash at its end.
        EXPECT_EQ(TestRootTrust::refusal(local(root) + '/'), expected);
    }
}

TEST(TestRootTrust, TheFoldersAboveTheTestRootCountToo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the folders must be root's";
    const QString base = Paths::machinePath(QStringLiteral("/above"));
    // Below a user's folder: the user could move the whole test root away and put another.
    makeFolder(base + QStringLiteral("/home/root"));
    makeFolder(base + QStringLiteral("/home"), kUser, kUser);
    EXPECT_EQ(TestRootTrust::refusal(local(base + "/home/root")), local(base + "/home") + " belongs to uid 4242, not root");
    // Below a sticky folder that everyone may write (/tmp): nobody may replace root's names in it.
    makeFolder(base + QStringLiteral("/tmp/root/opt/kavro"));
    makeFolder(base + QStringLiteral("/tmp"), 0, 0, 01777);
    EXPECT_EQ(TestRootTrust::refusal(local(base + "/tmp/root")), "");
    // Without the sticky bit anyone could rename it.
    makeFolder(base + QStringLiteral("/tmp"), 0, 0, 0777);
    EXPECT_EQ(TestRootTrust::refusal(local(base + "/tmp/root")), local(base + "/tmp") + " is writable by others than root");
    // Reached through a link.
    makeFolder(base + QStringLiteral("/real/opt/kavro"));
    ASSERT_EQ(::symlink(local(base + "/real").c_str(), local(base + "/link").c_str()), 0);
    EXPECT_EQ(TestRootTrust::refusal(local(base + "/link")), local(base + "/link") + " is a symbolic link");
}

TEST(TestRootTrust, OnlyAnAbsolutePathWithoutDotsIsATestRoot)
{
    EXPECT_EQ(TestRootTrust::refusal(""), "");
    EXPECT_EQ(TestRootTrust::refusal("/"), "");
    EXPECT_EQ(TestRootTrust::refusal("tmp/root"), "the test root tmp/root is not an absolute path");
    EXPECT_EQ(TestRootTrust::refusal("/tmp/../tmp/root"), "the test root /tmp/../tmp/root names . or ..");
}
