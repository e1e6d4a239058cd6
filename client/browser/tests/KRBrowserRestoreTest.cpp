// Restores: save as of one file, one folder, the whole share and several items to a
// chosen folder with the conflict questions and "apply to all"; versions saved and
// reverted; undelete, purge and cancel; names from the appliance never leave the folder.
#include "BrowserFixture.h"

#include "core/util/KRTimeZoneConverter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class KRBrowserRestoreTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        tab.m_presentUser = records::user("me", "Me", "mac");
        tab.showShare(records::share("s1", "Home", "me"), *tab.m_presentUser);
        // The versions go in oldest first, so t2 is the newest of b.txt. A final true marks a
        // deleted item. c.txt names no versions and gets one from the helper, which the requests
        // below show as c.txt#1.
        tab.merge({records::folder("Docs"), records::file("b.txt", {records::version("t1"), records::version("t2", 1)}),
                   records::file("c.txt"), records::file("gone.txt", {records::version("g1", 3)}, true),
                   records::folder("Old", true), records::file("dead.txt", {records::version("d1"), records::version("d2", 3)}, true)});
        ASSERT_TRUE(target.isValid());
        folderAnswer.code = 1;
        folderAnswer.filename = target.path();
    }
    void makeFolder(const QString& name) { QDir(target.path()).mkpath(name); }
    void makeFile(const QString& name)
    {
        QFile file(target.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString in(const QString& name) const { return target.path() + QLatin1Char('/') + name; }

    TestTab tab;
    QTemporaryDir target;
};

TEST_F(KRBrowserRestoreTest, OneFileIsSavedWhereTheUserChoseWithItsNewestVersion)
{
    tab.selectDetails({tab.node("b.txt")});
    fileAnswer = {1, in("copy of b.txt")};
    tab.handleSaveAs(tab.currentShareNode()->shareInfo(), QString());
    EXPECT_EQ(panels, QStringList{"Restore File As:b.txt"});
    EXPECT_EQ(service->calls, QStringList{"downloadFile:s1:" + in("copy of b.txt") + ":b.txt:t2"});
}

TEST_F(KRBrowserRestoreTest, OneFolderOrTheWholeShareAsksBeforeMergingIntoAFolderOfTheSameName)
{
    // Both folders exist from the start, so the single folder and the whole share each run into a
    // conflict. Answer -1 sends nothing, while 1 and 2 both let the restore go on.
    makeFolder("Docs");
    makeFolder("Home");
    tab.selectDetails({tab.node("Docs")});
    answers = {-1};
    tab.handleSaveAs(tab.currentShareNode()->shareInfo(), QString());
    EXPECT_TRUE(service->calls.isEmpty());
    answers = {1};
    tab.handleSaveAs(tab.currentShareNode()->shareInfo(), QString());
    EXPECT_EQ(service->calls, QStringList{"downloadFolder:" + in("Docs") + ":Docs"});
    EXPECT_EQ(lastFlags.value("selectedPanel").toInt(), 2);
    EXPECT_EQ(service->lastDownloadedFolder->getName(), "Docs");
    EXPECT_EQ(service->lastDownloadedFolder->getMonitorId(), "mon-s1");

    service->calls.clear();
    // With the focus on the folders panel the restore takes the whole share: the source path is
    // empty and the destination folder gets the share's name. The home path passed in does not
    // decide the destination; the panel's answer does.
    tab.panel = 1;
    answers = {2};
    tab.handleSaveAs(tab.currentShareNode()->shareInfo(), QDir::homePath());
    EXPECT_EQ(service->calls, QStringList{"downloadFolder:" + in("Home") + ":"});
    EXPECT_EQ(panels.last(), "Restore to This Computer");
    EXPECT_EQ(questions.size(), 3);
}

TEST_F(KRBrowserRestoreTest, SeveralItemsAskMergeThenReplaceAndApplyToAllSilencesOnlyItsOwnQuestion)
{
    makeFolder("Docs");
    makeFile("b.txt");
    makeFile("c.txt");
    tab.selectDetails({tab.node("Docs"), tab.node("b.txt"), tab.node("c.txt"), tab.node("gone.txt")});
    folderAnswer.selectedNodes = {tab.node("Docs"), tab.node("b.txt"), tab.node("c.txt"), tab.node("gone.txt")};
    // Merge to all, then replace once, then replace again (still asked).
    answers = {2, 1, 1};
    tab.handleSaveAs(tab.currentShareNode()->shareInfo(), QString());
    // Three questions for three conflicts: Merge to all covers only the folder question, so both
    // files are still asked about. gone.txt is deleted and brings neither a question nor a
    // request.
    EXPECT_EQ(questions, (QStringList{"The folder \"Docs\" already exists", "\"b.txt\" already exists", "\"c.txt\" already exists"}));
    EXPECT_EQ(service->calls, (QStringList{"downloadFolder:" + in("Docs") + ":Docs", "downloadFile:s1:" + in("b.txt") + ":b.txt:t2",
                                           "downloadFile:s1:" + in("c.txt") + ":c.txt:c.txt#1"}));
    // The files replaced are gone before the request; the folder merged stays.
    EXPECT_FALSE(QFile::exists(in("b.txt")));
    EXPECT_TRUE(QDir(in("Docs")).exists());
}

TEST_F(KRBrowserRestoreTest, WithReplaceSwitchedOffByDoNotApplyToAllTheLastAnswerDecides)
{
    // All three targets exist, but only two answers are queued. The folder has to stand between
    // the two files, so that its answer is the latest one when c.txt is reached.
    makeFile("b.txt");
    makeFolder("Docs");
    makeFile("c.txt");
    // b.txt: don't replace, to all; Docs: merge; c.txt: not asked, the last answer (merge) applies.
    answers = {-2, 1};
    tab.saveAsMultipleSelectionNodes({tab.node("b.txt"), tab.node("Docs"), tab.node("c.txt")}, target.path(), 0);
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(service->calls, (QStringList{"downloadFolder:" + in("Docs") + ":Docs", "downloadFile:s1:" + in("c.txt") + ":c.txt:c.txt#1"}));
    EXPECT_TRUE(QFile::exists(in("b.txt")));
}

TEST_F(KRBrowserRestoreTest, StopLeavesTheItemsAfterTheCurrentOneUnsaved)
{
    // b.txt has no counterpart in the target and is sent without a question. The conflict on c.txt
    // then gets 0, which ends the run: Docs is not sent although nothing stands in its way, and
    // the request for b.txt is kept.
    makeFile("c.txt");
    answers = {0};
    tab.saveAsMultipleSelectionNodes({tab.node("b.txt"), tab.node("c.txt"), tab.node("Docs")}, target.path(), 0);
    EXPECT_EQ(service->calls, QStringList{"downloadFile:s1:" + in("b.txt") + ":b.txt:t2"});
}

TEST_F(KRBrowserRestoreTest, ADestinationInsideTheSharesOwnFolderRestoresOnlyTheFilesAfterItsAlert)
{
    // The last argument is 2 here and 0 in the tests above; it makes the folder be skipped with
    // one alert while the file still goes out.
    tab.saveAsMultipleSelectionNodes({tab.node("Docs"), tab.node("b.txt")}, target.path(), 2);
    EXPECT_EQ(alerts, QStringList{"showAlertDestFolderChild:"});
    EXPECT_EQ(service->calls, QStringList{"downloadFile:s1:" + in("b.txt") + ":b.txt:t2"});
}

TEST_F(KRBrowserRestoreTest, NamesFromTheApplianceThatWouldLeaveTheChosenFolderAreRefused)
{
    // A hostile appliance lists names that decode to "..", to a "/"-bearing name, or are "..".
    tab.merge({records::file(".."), records::file(".%2E"), records::file("a%2F..%2F..%2Fescape"), records::folder("%2E%2E%2F")});
    // Percent-decoded, these are "..", "..", "a/../../escape" and "../". The third begins with an
    // ordinary name but resolves to "escape" beside the chosen folder: "a" goes down one level and
    // the two ".." go up two.
    const QStringList hostile{"..", ".%2E", "a%2F..%2F..%2Fescape", "%2E%2E%2F"};
    QList<KRDetailsNodePtr> nodes;
    for (const QString& id : hostile)
        if (KRDetailsNodePtr node = tab.node(id))
            nodes.append(node);
    // Without this check a listing that dropped some of the names would let the test pass with
    // fewer of them tried.
    ASSERT_EQ(nodes.size(), 4);
    tab.saveAsMultipleSelectionNodes(nodes, target.path(), 0);
    EXPECT_TRUE(service->calls.isEmpty()) << service->calls.join('\n').toStdString();
    EXPECT_EQ(alerts.size(), 4);
    // Nor one by one, nor as the whole share's name.
    for (const KRDetailsNodePtr& node : nodes) {
        // Both single-item methods get each node, whether it is listed as a file or a folder, so
        // the refusal must hold on either way.
        tab.saveAsSelectedItemFile(*tab.currentShareNode()->shareInfo(), node->itemInfo(), target.path(), QString());
        tab.saveAsSelectedItemFolder(*tab.currentShareNode()->shareInfo(), node->itemInfo(), target.path());
    }
    // Here the share's own name would become the folder's name, and ".." would mean the parent of
    // the chosen folder. Both tabs are checked against the same service, so its empty call list
    // covers this one as well.
    TestTab other;
    other.panel = 1;
    other.showShare(records::share("s2", "..", "me"), records::user("me", "Me", "mac"));
    other.handleSaveAs(other.currentShareNode()->shareInfo(), QString());
    EXPECT_TRUE(service->calls.isEmpty()) << service->calls.join('\n').toStdString();
}

TEST_F(KRBrowserRestoreTest, AVersionIsSavedAsOrRevertedToByItsTransaction)
{
    // The version rows hang below the file, so the file is expanded before one is selected. Child
    // 0 is t1, the older version; both requests must name it rather than the newest, t2.
    tab.details.expandItem(KRNodeTreeModel::indexOfNode(&tab.details, tab.node("b.txt").get()));
    const KRDetailsNodePtr first = tab.node("b.txt")->detailsChildAt(0);
    tab.selectDetails({first});
    fileAnswer = {1, in("old b.txt")};
    tab.handleVersionSaveAs();
    tab.handleVersionRestore();
    EXPECT_EQ(service->calls, (QStringList{"downloadFile:s1:" + in("old b.txt") + ":b.txt:t1", "revertFile:s1:b.txt:t1"}));
}

// A revert puts the version in the file's place in the share's folder on this computer:
// when that place holds what none of the file's versions holds, the question comes first,
// saying that those changes are lost, and Replace sends the revert that replaces them.
TEST_F(KRBrowserRestoreTest, ARevertAsksFirstWhenTheLocalFileHoldsChangesNotBackedUp)
{
    tab.m_clientSubscriptions = {codableVariant(records::subscription("sub1", "s1", "mon-s1", 0, target.path()))};
    tab.details.expandItem(KRNodeTreeModel::indexOfNode(&tab.details, tab.node("b.txt").get()));
    tab.selectDetails({tab.node("b.txt")->detailsChildAt(0)});
    const QString revert = QStringLiteral("revertFile:s1:b.txt:t1");
    // Nothing there: nothing to lose.
    tab.handleVersionRestore();
    EXPECT_EQ(service->calls, QStringList{revert});
    EXPECT_TRUE(alerts.isEmpty());

    // The newest version's contents: its time (local) and its 10 KB.
    QFile local(in("b.txt"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    ASSERT_EQ(local.write(QByteArray(10 * 1024, 'b')), 10 * 1024);
    // The flush must come before the time is set: data still buffered would be written on closing
    // and would bring the modification time up to now.
    ASSERT_TRUE(local.flush());
    // Takes seconds in local time and converts them, so the comparison doesn't hang on the
    // machine's time zone. The file has to be open when this is called, as setFileTime needs an
    // open file.
    const auto setModified = [&](qint64 localStamp) {
        const QDateTime utc = QDateTime::fromSecsSinceEpoch(
            KRTimeZoneConverter::getInstance()->UTCLocalTimestampToUTCTimeStamp(localStamp), Qt::UTC);
        ASSERT_TRUE(local.setFileTime(utc, QFileDevice::FileModificationTime));
    };
    setModified(100);
    local.close();
    service->calls.clear();
    tab.handleVersionRestore();
    EXPECT_EQ(service->calls, QStringList{revert});
    EXPECT_TRUE(alerts.isEmpty());

    // Changed since: asked, and Don't Replace sends nothing.
    ASSERT_TRUE(local.open(QIODevice::ReadWrite));
    // ReadWrite doesn't truncate, so the 10 KB stay and only the time differs, 160 instead of 100.
    // That alone must be enough for the question.
    setModified(160);
    local.close();
    service->calls.clear();
    QStringList messages;
    KRBrowserDialogs::getInstance()->runAlertPanel = [&](const QString& title, const QString& message,
                                                        const QString& replace, const QString& keep, const QString&,
                                                        const QImage&) {
        alerts.append(title);
        messages.append(message);
        EXPECT_EQ(replace, QStringLiteral("Replace"));
        EXPECT_EQ(keep, QStringLiteral("Don't Replace"));
        return alertAnswer;
    };
    // In this alert 1 stands for Replace, the first button, and 0 for Don't Replace.
    alertAnswer = 0;
    tab.handleVersionRestore();
    EXPECT_TRUE(service->calls.isEmpty());
    alertAnswer = 1;
    tab.handleVersionRestore();
    // A confirmed replacement goes out as a different request from the plain revert. The two
    // attempts were each asked about, so the earlier refusal isn't remembered.
    EXPECT_EQ(service->calls, QStringList{"revertFileReplacingChanges:s1:b.txt:t1"});
    EXPECT_EQ(alerts, QStringList(2, QStringLiteral("\"b.txt\" has changes that are not backed up")));
    EXPECT_EQ(messages.value(0), QStringLiteral("The file in \"%1\" was changed since its last backup. Reverting it to "
                                                "this version replaces it, and those changes are lost.")
                                     .arg(QDir(target.path()).dirName()));
}

TEST_F(KRBrowserRestoreTest, UndeleteSendsDeletedFoldersAndDeletedFilesThatHaveVersions)
{
    // Without children gone.txt has no versions, so it is left out although deleted; c.txt is left
    // out because it isn't deleted. The file goes before the folder, although the selection lists
    // them the other way round, and the last part is 0 for a file and 1 for a folder.
    KRDetailsNodePtr bare = tab.node("gone.txt");
    bare->removeChildren();
    tab.selectDetails({tab.node("gone.txt"), tab.node("Old"), tab.node("dead.txt"), tab.node("c.txt")});
    tab.handleUndelete();
    EXPECT_EQ(service->calls, (QStringList{"undelete:s1:dead.txt:0", "undelete:s1:Old:1"}));
    service->calls.clear();
    tab.panel = 1;
    tab.handleUndelete();
    EXPECT_EQ(service->calls, QStringList{"undelete:s1::1"});
}

TEST_F(KRBrowserRestoreTest, PurgesSendOnePathEach)
{
    tab.selectDetails({tab.node("dead.txt")});
    tab.handlePurgeDeletedFile();
    tab.handlePurgeFileVersions(tab.currentShareNode()->shareInfo());
    tab.selectDetails({tab.node("Old")});
    tab.handlePurgeDeletedFolder();
    tab.handlePurgeVersions(tab.currentShareNode()->shareInfo());
    tab.panel = 1;
    // For the whole share the purge of deleted files names the path "/", while the purge of
    // versions sends an empty path with 1, the value also sent for a folder.
    tab.handlePurgeDeletedFilesFromFolder(tab.currentShareNode()->shareInfo());
    tab.handlePurgeVersions(tab.currentShareNode()->shareInfo());
    EXPECT_EQ(service->calls, (QStringList{"purgeDeleted:s1:dead.txt", "purgeVersions:s1:dead.txt:0", "purgeDeleted:s1:Old",
                                           "purgeVersions:s1:Old:1", "purgeDeleted:s1:/", "purgeVersions:s1::1"}));
    EXPECT_EQ(tab.numRequests(), 1);
}

TEST_F(KRBrowserRestoreTest, CancelRestoreStopsTheShareFolderRestoresOnlyOnYes)
{
    // The restores carry the share identifier "t", not "s1", so they are found by their monitor.
    // b1 has the same monitor but type 0, so cancelling leaves it alone and the forced
    // synchronization further down picks it.
    tab.m_clientSubscriptions = {codableVariant(records::subscription("r1", "t", "mon-s1", 1)),
                                 codableVariant(records::subscription("b1", "s1", "mon-s1", 0)),
                                 codableVariant(records::subscription("r2", "t", "mon-s1", 1))};
    alertAnswer = 1; // the default button: No
    tab.handleCancelRestore(tab.currentShareNode()->shareInfo());
    EXPECT_TRUE(service->calls.isEmpty());
    alertAnswer = 0;
    tab.handleCancelRestore(tab.currentShareNode()->shareInfo());
    EXPECT_EQ(service->calls, (QStringList{"stopRestoring:r1", "stopRestoring:r2"}));
    service->calls.clear();
    tab.panel = 1;
    tab.handleForceSynchronization();
    EXPECT_EQ(service->calls, QStringList{"forceSynchronization:b1::1:1"});
}

} // namespace
