#include "ScanTestSupport.h"

#include "core/util/CRC.h"
#include "platform/FileCatalog.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"

#include <sys/wait.h>

namespace {

QString idOf(const char* relPath)
{
    return KRFolder::computeHash(QString::fromUtf8(relPath));
}

}

TEST(KRFolder, FolderIdsIgnoreCaseAndOneLeadingSlash)
{
    EXPECT_EQ(idOf(""), QString::number(qulonglong(crc_64(""))));
    EXPECT_EQ(idOf("Docs/Ünï"), QString::number(qulonglong(crc_64("DOCS/ÜNÏ"))));
    EXPECT_EQ(idOf("/docs"), idOf("DOCS"));
    EXPECT_NE(idOf("//docs"), idOf("docs"));
}

// A fixture tree: what becomes a file record, with which fields, and what is left out.
TEST(KRFolder, DeepScanListsVisibleFilesThroughTheCatalogue)
{
    const QByteArray root = testRoot("tree");
    makeFile(root + "/a.txt", "hello", 0640, 1500000000);
    makeFile(root + "/locked.txt");
    MacMetadata locked;
    locked.fileInfo = MacMetadata::kLockedBit;
    ASSERT_TRUE(FileCatalog::writeMetadata(root + "/locked.txt", locked));
    makeFile(root + "/forked.bin", "x", 0644, 1400000000);
    MacMetadata forked;
    forked.resourceFork = QByteArray(100000, 'r'); // too big for attributes: a side file
    ASSERT_TRUE(FileCatalog::writeMetadata(root + "/forked.bin", forked));
    setDate(root + "/._forked.bin", 1600000000);
    setDate(root + "/forked.bin", 1400000000);
    makeFile(root + "/._orphan"); // no companion: an ordinary file, and a dot name
    makeFile(root + "/.dotfile");
    makeFile(root + "/..twodots");
    makeFile(root + "/.DS_Store");
    makeFile(root + "/.kavro_df");
    makeFolder(root + "/.dotfolder");
    makeFile(root + "/.dotfolder/inside");
    makeFolder(root + "/Tool.app");
    makeFile(root + "/Tool.app/.inpackage");
    makeFolder(root + "/sub/deeper");
    makeFile(root + "/sub/b.txt");
    makeFile(root + "/sub/deeper/c.txt", "0123456789");
    makeFile(root + "/caf\xc3\xa9");   // composed
    makeFile(root + "/cafe\xcc\x81");  // decomposed
    makeFile(root + "/co:lon");
    ASSERT_EQ(::symlink("sub", (root + "/link").constData()), 0);
    ASSERT_EQ(::mkfifo((root + "/pipe").constData(), 0644), 0);

    FakeRoot fake(root);
    fake.sync(true);

    EXPECT_EQ(fake.presentPaths(),
              (QStringList{"..twodots", "Tool.app/.inpackage", "a.txt", QString::fromUtf8("cafe\xcc\x81"),
                           QString::fromUtf8("caf\xc3\xa9"), "co:lon", "forked.bin", "link", "locked.txt", "sub/b.txt",
                           "sub/deeper/c.txt"}));
    EXPECT_TRUE(fake.problems.isEmpty()) << fake.problemList().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(fake.synched, (QStringList{idOf(""), idOf("Tool.app"), idOf("sub"), idOf("sub/deeper")}));
    EXPECT_TRUE(fake.unlisted.isEmpty());

    const KRFileItem* a = fake.presentFile("a.txt");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getParentId(), idOf(""));
    EXPECT_EQ(a->getTimestamp(), 1500000000.0);
    EXPECT_EQ(a->getPOSIXPermissions(), 0100640u);
    EXPECT_EQ(a->getSize(), 5u);
    EXPECT_EQ(a->getMacAttributes(), 0u);
    EXPECT_EQ(fake.presentFile("locked.txt")->getMacAttributes(), 0x01000000u);
    EXPECT_EQ(fake.presentFile("forked.bin")->getTimestamp(), 1600000000.0); // its side file's date
    EXPECT_EQ(fake.presentFile("sub/deeper/c.txt")->getParentId(), idOf("sub/deeper"));
    EXPECT_EQ(fake.presentFile("link")->getPOSIXPermissions() & 0170000, 0120000u); // the link, not the folder
    EXPECT_EQ(fake.folderSize, 4u + 5 + 4 + 4 + 4 + 4 + 1 + 3 + 4 + 4 + 10);

    QStringList tree;
    for (KRFolder* child : fake.top->getChildren())
        tree << child->getRelPath();
    EXPECT_EQ(tree, (QStringList{"Tool.app", "sub"}));
    EXPECT_EQ(fake.top->folderWithRelPath("SUB/Deeper")->getRelPath(), "sub/deeper");
    EXPECT_EQ(fake.top->folderWithRelPath("sub/deep"), nullptr);
    EXPECT_EQ(fake.top->childWithRelPath("TOOL.APP")->getRelPath(), "Tool.app");
    quint32 count = 0;
    fake.top->getChildrenCountForAllChildren(&count);
    EXPECT_EQ(count, 3u);

    // An excluded folder is visited but neither listed nor descended into.
    FakeRoot excluded(root);
    excluded.excluded << "sub";
    excluded.sync(true);
    EXPECT_FALSE(excluded.presentPaths().contains("sub/b.txt"));
    EXPECT_FALSE(excluded.presentPaths().contains("sub/deeper/c.txt"));
    EXPECT_TRUE(excluded.synched.contains(idOf("sub")));
    EXPECT_FALSE(excluded.synched.contains(idOf("sub/deeper")));
}

TEST(KRFolder, FilesThatCannotBeBackedUpAreProblemFilesNeverDropped)
{
    const QByteArray root = testRoot("problems");
    const QByteArray longName(254, 'n');
    const QString longText = QString::fromLatin1(longName);
    makeFile(root + "/ok.txt");
    makeFile(root + "/secret.txt", "s", 0600);                  // 7: the root's owner may not read it
    makeFolder(root + "/private", 0700);                         // 8: nor list this folder
    makeFile(root + "/private/x.txt");
    makeFile(root + "/" + longName);                            // 2
    makeFolder(root + "/f" + longName);                         // 4 for the files below it
    makeFile(root + "/f" + longName + "/inner.txt");
    makeFile(root + "/smile\xf0\x9f\x98\x80.txt");              // 6: outside the BMP
    makeFile(root + "/bad\xff.txt");                            // 10: not UTF-8
    makeFolder(root + "/bad\xfe");                              // 10, and not descended into
    makeFile(root + "/bad\xfe/hidden.txt");
    makeFile(root + "/Dup.txt");
    makeFile(root + "/dup.txt");                                // 10: differs only in case
    makeFile(root + "/\xc3\x89t\xc3\xa9.txt");
    makeFile(root + "/\xc3\xa9t\xc3\xa9.txt");                 // kept: only ASCII letters fold
    makeFolder(root + "/Same");
    makeFolder(root + "/same");                                 // 10
    makeFile(root + "/same/lost.txt");

    FakeRoot fake(root, 4242); // files are 0644 by default: others may read them
    fake.sync(true);

    QStringList expected{QStringLiteral("10 bad\uFFFD"),       QStringLiteral("10 bad\uFFFD.txt"),
                         QStringLiteral("10 dup.txt"),         QStringLiteral("10 same"),
                         "2 " + longText,                      "4 f" + longText + "/inner.txt",
                         QString::fromUtf8("6 smile\xf0\x9f\x98\x80.txt"), QStringLiteral("7 secret.txt"),
                         QStringLiteral("8 private")};
    expected.sort();
    EXPECT_EQ(fake.problemList(), expected);
    EXPECT_EQ(fake.presentPaths(), (QStringList{"Dup.txt", "ok.txt", QString::fromUtf8("\xc3\x89t\xc3\xa9.txt"),
                                                 QString::fromUtf8("\xc3\xa9t\xc3\xa9.txt")}));
    for (const KRProblemFileInfo& problem : fake.problems)
        EXPECT_EQ(problem.getSubscriptionId(), "SUB1");
    EXPECT_EQ(fake.invisible, QStringList{"private"});
}

// Between two scans: a folder vanishes, one appears, one loses the owner's read right,
// one changes its content date.
TEST(KRFolder, ShallowSyncFollowsFolderChangesAndVanishedSubtrees)
{
    const QByteArray root = testRoot("shallow");
    makeFolder(root + "/A");
    makeFolder(root + "/B");
    makeFolder(root + "/C/CC");
    makeFile(root + "/C/CC/gone.txt");
    setDate(root + "/B", 1500000000);
    FakeRoot fake(root, 4242);
    fake.sync(true);
    EXPECT_TRUE(fake.enqueued.isEmpty()); // a deep sync queues nothing
    KRFolder* c = fake.top->childWithRelPath("C");
    ASSERT_TRUE(c);

    // Not through a child process: once threads have run, gcc's thread sanitizer loses
    // sight of this thread's locks after a fork made inside Qt.
    ASSERT_TRUE(QDir(QFile::decodeName(root + "/C")).removeRecursively());
    makeFolder(root + "/D/DD");
    makeFile(root + "/D/DD/new.txt");
    ASSERT_EQ(::chmod((root + "/A").constData(), 0700), 0);
    setDate(root + "/B", 1500000100);
    fake.clear();
    {
        LogRecorder log;
        fake.sync(false);
        const QStringList lines = log.lines().filter("KRFolder|INFO");
        EXPECT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    }

    EXPECT_EQ(fake.enqueued, (QList<FakeRoot::Enqueued>{{"A", true}, {"B", false}}));
    EXPECT_EQ(fake.presentPaths(), QStringList{"D/DD/new.txt"});
    EXPECT_TRUE(c->isDeleted());
    EXPECT_TRUE(fake.top->folderWithRelPath("C/CC")->isDeleted());
    EXPECT_EQ(fake.synched, (QStringList{idOf(""), idOf("D"), idOf("D/DD"), idOf("C"), idOf("C/CC")}));

    // Re-created: listed again with its whole known subtree.
    makeFolder(root + "/C/CC");
    makeFile(root + "/C/CC/back.txt");
    fake.clear();
    fake.sync(false);
    EXPECT_FALSE(c->isDeleted());
    EXPECT_EQ(fake.presentPaths(), QStringList{"C/CC/back.txt"});
}

// On a case-sensitive volume a folder renamed only in case is the same folder: its node
// follows the new spelling, down its whole subtree.
TEST(KRFolder, FolderRenamedInCaseOnlyKeepsItsNode)
{
    const QByteArray root = testRoot("respell");
    makeFolder(root + "/Docs/Inner");
    makeFile(root + "/Docs/Inner/a.txt");
    FakeRoot fake(root);
    fake.sync(true);
    KRFolder* docs = fake.top->childWithRelPath("docs");
    KRFolder* inner = fake.top->folderWithRelPath("docs/inner");
    ASSERT_TRUE(docs && inner);

    ASSERT_EQ(::rename((root + "/Docs").constData(), (root + "/docs").constData()), 0);
    fake.clear();
    fake.sync(false);
    EXPECT_EQ(docs->getRelPath(), "docs");
    EXPECT_EQ(inner->getRelPath(), "docs/Inner");
    EXPECT_FALSE(docs->isDeleted());
    EXPECT_EQ(fake.top->getChildren().size(), 1);
    fake.clear();
    fake.sync(true);
    EXPECT_EQ(fake.presentPaths(), QStringList{"docs/Inner/a.txt"});
    EXPECT_EQ(fake.present.first().getParentId(), idOf("DOCS/INNER"));
    EXPECT_FALSE(inner->isDeleted());
}

TEST(KRFolder, NoLinkLeadsTheScanOutOfTheRoot)
{
    const QByteArray root = testRoot("links");
    const QByteArray outside = testRoot("elsewhere");
    makeFolder(root + "/a/b");
    makeFile(root + "/a/b/in.txt");
    makeFolder(outside + "/b");
    makeFile(outside + "/b/out.txt");
    FakeRoot fake(root);
    fake.sync(true);
    KRFolder* b = fake.top->folderWithRelPath("a/b");
    ASSERT_TRUE(b);

    // "a" becomes a link to a folder outside that has a "b" too.
    ASSERT_EQ(::rename((root + "/a").constData(), (root + "/a-old").constData()), 0);
    ASSERT_EQ(::symlink(outside.constData(), (root + "/a").constData()), 0);
    fake.clear();
    fake.sync(false, b);
    EXPECT_TRUE(fake.present.isEmpty());
    EXPECT_EQ(fake.unlisted, QStringList{idOf("a/b")});

    // A deep scan finds "a" gone: a link is a file, and its subtree is not visited.
    fake.clear();
    fake.sync(true);
    EXPECT_TRUE(fake.top->childWithRelPath("a")->isDeleted());
    EXPECT_TRUE(b->isDeleted());
    EXPECT_EQ(fake.presentPaths(), (QStringList{"a", "a-old/b/in.txt"}));
}

// Each folder is opened from its parent's handle while the parent is visited: every handle
// a scan opens is closed again, in a deep scan and in a folder synced on its own.
TEST(KRFolder, EveryFolderOpenedIsClosedAgain)
{
    const QByteArray root = testRoot("handles");
    makeFolder(root + "/a/b/c");
    makeFile(root + "/a/b/c/f.txt");
    makeFolder(root + "/d");
    const auto openHandles = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
    };
    FakeRoot fake(root);
    const qsizetype before = openHandles();
    fake.sync(true);
    EXPECT_EQ(fake.presentPaths(), QStringList{"a/b/c/f.txt"});

    makeFolder(root + "/d/e");
    makeFile(root + "/d/e/g.txt");
    fake.clear();
    fake.sync(false, fake.top->childWithRelPath("d"));
    EXPECT_EQ(fake.presentPaths(), QStringList{"d/e/g.txt"});
    EXPECT_EQ(openHandles(), before);
}

TEST(KRFolder, AbortWhileListingHandsNothingOn)
{
    const QByteArray root = testRoot("abort");
    makeFolder(root + "/sub");
    for (int i = 0; i < 300; ++i)
        makeFile(root + "/f" + QByteArray::number(i), "x", 0644, 0);
    FakeRoot fake(root);
    fake.abortAfterTests = 2; // the sync's and the processing's tests pass, the first batch's fails
    LogRecorder log;
    EXPECT_TRUE(fake.top->syncForRootFolderItem(fake.item, true, false));
    EXPECT_TRUE(fake.present.isEmpty());
    EXPECT_TRUE(fake.top->getChildren().isEmpty());
    EXPECT_TRUE(log.lines().filter("Exception").isEmpty());

    // Aborted before the processing starts: the exception is logged, the sync still answers YES.
    FakeRoot early(root);
    early.abortAfterTests = 1;
    EXPECT_TRUE(early.top->syncForRootFolderItem(early.item, true, false));
    EXPECT_EQ(log.lines().filter("Exception reason = Sync was aborted.").size(), 1);
}

TEST(KRFolder, FoldersAreRegisteredForEventsUntilTheSourceIsFull)
{
    const QByteArray root = testRoot("events");
    makeFolder(root + "/a");
    makeFolder(root + "/b");
    makeFolder(root + "/c");

    FakeRegistry wholeRoot;
    wholeRoot.kqueue = false;
    FakeRoot plugin(root);
    plugin.registry = &wholeRoot;
    plugin.sync(true);
    plugin.sync(true);
    EXPECT_EQ(wholeRoot.added.size(), 4); // each path once

    FakeRegistry kqueue;
    kqueue.fullAt = 4;
    FakeRoot fake(root);
    fake.registry = &kqueue;
    fake.sync(true);
    EXPECT_EQ(kqueue.added.size(), 3);
    EXPECT_FALSE(fake.usesKQueue);
    EXPECT_EQ(fake.scanTime, 120.0);
    EXPECT_FALSE(fake.lastSynchDate.isValid());
    EXPECT_EQ(kqueue.removed, (QList<int>{100, 101, 102}));
    for (KRFolder* child : fake.top->getChildren())
        EXPECT_EQ(child->getFileDesc(), -1);
    fake.sync(true);
    EXPECT_EQ(kqueue.added.size(), 3); // nothing more once the root scans by time

    // A folder replaced by another of the same name is watched anew.
    FakeRegistry fresh;
    FakeRoot again(root);
    again.registry = &fresh;
    again.sync(true);
    KRFolder* a = again.top->childWithRelPath("a");
    const int before = a->getFileDesc();
    ASSERT_EQ(::rename((root + "/a").constData(), (root + "/old-a").constData()), 0);
    makeFolder(root + "/a");
    again.sync(false, a);
    EXPECT_EQ(fresh.removed, QList<int>{before});
    EXPECT_NE(a->getFileDesc(), before);
    EXPECT_NE(a->getFileDesc(), -1);
}

// A folder that is visible to the root's owner but cannot be read by the scan: its
// listing fails, it is named as unlisted, and nothing of it is handed on. The scan runs
// in a child process under a throwaway uid, since root reads every folder.
TEST(KRFolder, ListingErrorLeavesTheFolderOutOfThisPass)
{
    const QByteArray root = testRoot("unreadable");
    ::chmod(root.constData(), 0755);
    ::chmod(qgetenv("KAVRO_ROOT").constData(), 0755);
    makeFolder(root + "/locked");
    makeFile(root + "/locked/kept.txt");
    makeFile(root + "/other.txt");
    constexpr uid_t kScanner = 65534;
    ASSERT_EQ(::chown((root + "/locked").constData(), kScanner, kScanner), 0);
    ASSERT_EQ(::chmod((root + "/locked").constData(), 0005), 0); // only others may list it

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && ::setresuid(kScanner, kScanner, kScanner) != 0)
            ::_exit(2);
        FakeRoot fake(root, 4242);
        fake.sync(true);
        const bool ok = fake.unlisted == QStringList{idOf("locked")} && fake.presentPaths() == QStringList{"other.txt"} &&
                        fake.problems.isEmpty();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Folders watched one by one are each watched before they are listed, so that a change
// made in between is seen by the scan or by the watch: here a file made as its folder's
// watch starts must be in the scan. (A whole-root watch starts before any listing.)
TEST(KRFolder, FolderWatchedOnItsOwnIsListedOnlyOnceWatched)
{
    const QByteArray root = testRoot("watchfirst");
    for (const char* name : {"a", "b", "c", "d"})
        makeFolder(root + '/' + name + "/inner");

    struct MarkingRegistry : FakeRegistry {
        int addPath(const QString& path, void* data, bool* isMonitorFull) override
        {
            const int fd = ::open((QFile::encodeName(path) + "/watched").constData(), O_WRONLY | O_CREAT, 0644);
            if (fd >= 0)
                ::close(fd);
            return FakeRegistry::addPath(path, data, isMonitorFull);
        }
    } registry;
    FakeRoot fake(root);
    fake.registry = &registry;
    fake.sync(true);
    QStringList expected{"watched"};
    for (const char* name : {"a", "b", "c", "d"})
        expected << QStringLiteral("%1/inner/watched").arg(name) << QStringLiteral("%1/watched").arg(name);
    expected.sort();
    EXPECT_EQ(fake.presentPaths(), expected);
}
