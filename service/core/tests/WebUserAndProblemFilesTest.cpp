/*
 * Tests two managers that keep their state in an archive file: the web account of a local user,
 * and the problem files grouped by owner id. The usual path is to load a manager from a fresh
 * folder, change it, then load a second manager from the same path to see what reached the disk.
 * The flag passed to load decides whether stored state is read back or dropped as for a new
 * session. Damaged archives, cleanup against real files with a fake subscription lookup, and
 * changes from six threads at once are covered too.
 */
#include <gtest/gtest.h>

#include "platform/SequentialCoder.h"
#include "service/core/KRProblemFilesManager.h"
#include "service/core/KRRemoteUserManager.h"
#include "service/core/KRSubscriptionLookup.h"
#include "service/core/tests/StoreTestSupport.h"

#include <thread>

namespace {

// The default subscription is the one FakeLookup knows, so an entry falls under its folder's
// exclusions unless a test names another id.
KRProblemFileInfo problem(const QString& path, qint32 type, const QString& subscriptionId = QStringLiteral("SUB1"))
{
    KRProblemFileInfo info;
    info.setFilePath(path);
    info.setProblemType(type);
    info.setSubscriptionId(subscriptionId);
    return info;
}

// An owner without an entry and an owner with no files both give an empty list here, so tests that
// must tell them apart look at the optional itself. Sorting keeps the comparisons independent of
// the order in which the manager holds its entries.
QStringList paths(const std::optional<QList<KRProblemFileInfo>>& files)
{
    QStringList result;
    if (files)
        for (const KRProblemFileInfo& file : *files)
            result << file.getFilePath();
    result.sort();
    return result;
}

// Both answers come from the same folder, so the subscription's local path and the monitored
// folder cannot disagree. For any id but SUB1 there is no answer, which stands for an entry whose
// subscription is unknown.
class FakeLookup : public KRSubscriptionLookup {
public:
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) override
    {
        if (subscriptionId != QStringLiteral("SUB1"))
            return std::nullopt;
        return folder;
    }
    std::optional<SubscriptionInfo> subscriptionForId(const QString& subscriptionId) override
    {
        if (subscriptionId != QStringLiteral("SUB1"))
            return std::nullopt;
        SubscriptionInfo subscription;
        subscription.setLocalPath(folder.getPath());
        return subscription;
    }
    // Set by the test before cleanup runs; the lookups hand out copies of its state at the time of
    // the call.
    KRMonitoredFolder folder;
};

// The mode is set after the file is written because chmod applies it exactly, while a mode given
// at creation would be reduced by the process umask.
void touch(const QString& path, unsigned mode)
{
    writeBytes(path, "x");
    ::chmod(QFile::encodeName(path).constData(), mode);
}

} // namespace

TEST(KRRemoteUserManager, WebAccountLifecycle)
{
    const QString folder = freshFolder(QStringLiteral("webusers"));
    const QString path = folder + QStringLiteral("/WebUsersSER1.data");
    // Collects the notifications compared further down. It is declared before the manager and so
    // outlives it.
    InstalledRecordingBridge client;
    KRRemoteUserManager manager;
    manager.load(path, QStringLiteral("LOCAL-1"), false);
    EXPECT_FALSE(manager.getWebUser());

    // Confirmed without a stored request: a new created record with web access.
    manager.webUserCreated(QStringLiteral("ann@example.org"), 77);
    ASSERT_TRUE(manager.getWebUser());
    EXPECT_EQ(manager.getWebUser()->getWebUserStatus(), KRWebUserInfo::Created);
    EXPECT_TRUE(manager.getWebUser()->getWebAccessEnabled());
    EXPECT_EQ(manager.getWebUser()->getServiceAccountId(), QVariant(77));

    // A request replaces it; the confirmation keeps the request's e-mail and flag.
    manager.createWebUser(QStringLiteral("ann@home.example"), false);
    EXPECT_EQ(manager.getWebUser()->getWebUserStatus(), KRWebUserInfo::Awaiting);
    manager.enableWebAccessForBackups(true); // only for created accounts
    EXPECT_FALSE(manager.getWebUser()->getWebAccessEnabled());
    // The address differs from the requested one on purpose: the confirmation supplies the account
    // id and the Created status, while e-mail and access flag stay as requested.
    manager.webUserCreated(QStringLiteral("other@example.org"), QStringLiteral("ACC-9"));
    EXPECT_EQ(manager.getWebUser()->getEmail(), QStringLiteral("ann@home.example"));
    EXPECT_FALSE(manager.getWebUser()->getWebAccessEnabled());
    EXPECT_EQ(manager.getWebUser()->getWebUserStatus(), KRWebUserInfo::Created);
    manager.enableWebAccessForBackups(true);
    EXPECT_TRUE(manager.getWebUser()->getWebAccessEnabled());
    // One event for each change that took effect: first confirmation, request, second
    // confirmation, enabling. The trailing number is 1 while the account is awaited and 2 once
    // created. The enable call made during the wait was ignored and so leaves no event.
    EXPECT_EQ(client.bridge->events(),
              (QStringList{"webUserCreated: ann@example.org 2", "webUserCreated: ann@home.example 1",
                           "webUserCreated: ann@home.example 2", "webUserCreated: ann@home.example 2"}));

    // Another local user of the same appliance has no account; the file keeps both apart.
    {
        // The first manager is still loaded and was not told to save, so this finds the account
        // only if the changes were written as they were made.
        KRRemoteUserManager other;
        other.load(path, QStringLiteral("LOCAL-2"), false);
        EXPECT_FALSE(other.getWebUser());
        // Loading again on the same object switches it to the other local user's record.
        other.load(path, QStringLiteral("LOCAL-1"), false);
        ASSERT_TRUE(other.getWebUser());
        // The id was given as a string and must come back as one; the earlier confirmation used an
        // integer, so the archive has to keep the variant's type.
        EXPECT_EQ(other.getWebUser()->getServiceAccountId(), QVariant(QStringLiteral("ACC-9")));
    }
    EXPECT_EQ(fileMode(path), 0600u);

    manager.deleteWebUser();
    EXPECT_FALSE(manager.getWebUser());
    // A new session deletes the archive.
    manager.load(path, QStringLiteral("LOCAL-1"), true);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(KRRemoteUserManager, UnreadableArchiveIsMovedAsideAndStartsEmpty)
{
    const QString folder = freshFolder(QStringLiteral("webusersbad"));
    const QString path = folder + QStringLiteral("/WebUsersSER1.data");
    writeBytes(path, QByteArray("garbage"));
    KRRemoteUserManager manager;
    manager.load(path, QStringLiteral("LOCAL-1"), false);
    EXPECT_FALSE(manager.getWebUser());
    // Matched by prefix, since the test leaves the rest of the name open.
    EXPECT_EQ(filesStartingWith(folder, QStringLiteral("WebUsersSER1.data.unreadable-")).size(), 1);
    // After the failed read the manager must still be usable and write to the original path, which
    // the second manager then reads normally.
    manager.createWebUser(QStringLiteral("ann@example.org"), true);
    KRRemoteUserManager reread;
    reread.load(path, QStringLiteral("LOCAL-1"), false);
    EXPECT_EQ(reread.getWebUser()->getEmail(), QStringLiteral("ann@example.org"));
}

TEST(KRProblemFilesManager, UnreadableFolderCoversItsContents)
{
    const QString path = freshFolder(QStringLiteral("problems")) + QStringLiteral("/ProblemFilesSER1.data");
    KRProblemFilesManager manager;
    manager.load(path, false);
    const QString owner = QStringLiteral("501");
    // Nothing is stored for an owner without an entry.
    EXPECT_FALSE(manager.addProblemFile(problem(QStringLiteral("/Users/a/x"), 1), owner));
    // addProblemFile refuses an owner that has no entry, so the entry is made first.
    // updateProblemFiles needs no such step, as the call for owner 502 below shows.
    manager.addFolder(owner);

    EXPECT_TRUE(manager.addProblemFile(problem(QStringLiteral("/Users/a/Docs/x.txt"), 1), owner));
    EXPECT_FALSE(manager.addProblemFile(problem(QStringLiteral("/Users/a/Docs/x.txt"), 1), owner)); // twice
    EXPECT_TRUE(manager.addProblemFile(problem(QStringLiteral("/Users/a/Docs/Sub/y.txt"), 7), owner));
    EXPECT_TRUE(manager.addProblemFile(problem(QStringLiteral("/Users/a/DocsOther/z.txt"), 1), owner));
    // Type 8 marks a folder entry. Storing it drops the entries beneath it, x.txt and Sub/y.txt,
    // even though the latter has another type. DocsOther/z.txt stays: its path starts with the
    // same letters but does not lie inside Docs.
    EXPECT_TRUE(manager.addProblemFile(problem(QStringLiteral("/Users/a/Docs"), 8), owner));
    EXPECT_EQ(paths(manager.getProblemFilesFromOwnerId(owner)),
              (QStringList{"/Users/a/Docs", "/Users/a/DocsOther/z.txt"}));

    struct Case {
        const char* path;
        qint32 type;
        bool added;
    };
    // Runs with the Docs folder entry in place. Paths inside it are refused whatever their type or
    // letter case, and so is a repeat of the folder. /Users/a/Doc is accepted because it is merely
    // the beginning of the folder's name, not something within it.
    const Case later[] = {
        {"/Users/a/Docs/z.txt", 1, false},
        {"/users/A/docs/z.txt", 1, false}, // another case
        {"/Users/a/Docs", 8, false},       // the folder itself
        {"/Users/a/Docs/Deep/Er", 8, false},
        {"/Users/a/Doc", 1, true},
    };
    for (const Case& c : later)
        EXPECT_EQ(manager.addProblemFile(problem(QString::fromUtf8(c.path), c.type), owner), c.added) << c.path;

    // Another owner is not covered by this owner's folder.
    EXPECT_EQ(manager.updateProblemFiles({problem(QStringLiteral("/Users/a/Docs/z.txt"), 1)}, QStringLiteral("502")), 1);

    KRProblemFilesManager reread;
    reread.load(path, false);
    EXPECT_EQ(paths(reread.getProblemFilesFromOwnerId(owner)),
              (QStringList{"/Users/a/Doc", "/Users/a/Docs", "/Users/a/DocsOther/z.txt"}));
    // Reads the manager's own list, not the sorted one from paths(), and expects the folder entry
    // in second place; the other two entries have type 1.
    EXPECT_EQ(reread.getProblemFilesFromOwnerId(owner)->at(1).getProblemType(), 8);
    EXPECT_EQ(fileMode(path), 0600u);
    // The archive is keyed: the record's class and field names are in the file.
    const QByteArray bytes = fileBytes(path);
    // These names are part of the stored format, so renaming the class or the field in the archive
    // changes what existing files must match.
    EXPECT_TRUE(bytes.contains("<string>KRProblemFileInfo</string>"));
    EXPECT_TRUE(bytes.contains("<key>problemType</key>"));
}

TEST(KRProblemFilesManager, QueriesAndRemovals)
{
    const QString path = freshFolder(QStringLiteral("problemqueries")) + QStringLiteral("/ProblemFilesSER1.data");
    KRProblemFilesManager manager;
    manager.load(path, false);
    manager.addFolder(QStringLiteral("503")); // an owner with no files
    // Three entries go in but the third repeats the first, so the returned count is 2: it counts
    // what was stored, not what was passed.
    EXPECT_EQ(manager.updateProblemFiles({problem(QStringLiteral("/a/1"), 1, QStringLiteral("SUBA")),
                                          problem(QStringLiteral("/a/2"), 1, QStringLiteral("SUBB")),
                                          problem(QStringLiteral("/a/1"), 1, QStringLiteral("SUBA"))},
                                         QStringLiteral("501")),
              2);
    manager.updateProblemFiles({problem(QStringLiteral("/b/1"), 1, QStringLiteral("SUBB"))}, QStringLiteral("502"));

    EXPECT_EQ(manager.getProblemFilesNumberFromAllUsers(),
              (QVariantMap{{"501", 2}, {"502", 1}, {"503", 0}}));
    // Both 501 and 502 hold a SUBB entry; the expected answer is 501.
    EXPECT_EQ(manager.getOwnerIdForSubscriptionId(QStringLiteral("SUBB")), QStringLiteral("501"));
    EXPECT_TRUE(manager.getOwnerIdForSubscriptionId(QStringLiteral("NONE")).isNull());
    // An unknown owner gives no list at all, unlike 503, which exists and counts 0 above.
    EXPECT_FALSE(manager.getProblemFilesFromOwnerId(QStringLiteral("999")));
    EXPECT_EQ(manager.getProblemFilesFromAllUsers().size(), 3);

    EXPECT_FALSE(manager.removeProblemFile(problem(QStringLiteral("/a/9"), 1), QStringLiteral("501")));
    EXPECT_FALSE(manager.removeProblemFile(problem(QStringLiteral("/a/1"), 1), QStringLiteral("999")));
    // The stored entry belongs to SUBA while this one carries the default SUB1, yet it is removed:
    // the subscription id plays no part in the match.
    EXPECT_TRUE(manager.removeProblemFile(problem(QStringLiteral("/a/1"), 1), QStringLiteral("501")));
    // Works across owners: /a/2 goes from 501 and /b/1 from 502. With /a/1 already removed, 501
    // falls from 2 to 0, and emptied owners keep their entry with a count of 0.
    manager.removeFolderForSubscriptionId(QStringLiteral("SUBB"));
    EXPECT_EQ(manager.getProblemFilesNumberFromAllUsers(), (QVariantMap{{"501", 0}, {"502", 0}, {"503", 0}}));

    // A new session empties the archive but keeps the file.
    manager.addProblemFile(problem(QStringLiteral("/a/3"), 1), QStringLiteral("501"));
    KRProblemFilesManager fresh;
    fresh.load(path, true);
    EXPECT_TRUE(fresh.getProblemFilesFromAllUsers().isEmpty());
    // Differs from the web user archive, whose file is deleted by a new session.
    ASSERT_TRUE(QFile::exists(path));
    KRProblemFilesManager reread;
    reread.load(path, false);
    EXPECT_TRUE(reread.getProblemFilesFromAllUsers().isEmpty());

    // This manager stored /a/3 itself before the other one emptied the file; after unloading it
    // must report nothing either.
    manager.unload();
    EXPECT_TRUE(manager.getProblemFilesFromAllUsers().isEmpty());
}

TEST(KRProblemFilesManager, ArchiveThatIsNotKeyedLoadsEmptyAndIsKeptAside)
{
    const QString folder = freshFolder(QStringLiteral("problembad"));
    const QString path = folder + QStringLiteral("/ProblemFilesSER1.data");
    // Three ways to fail: text that is no property list, data written by the sequential archiver
    // instead of the keyed one, and a well-formed property list that lacks the structure of a
    // keyed archive.
    const QByteArray damaged[] = {
        QByteArray("plain text, not a keyed archive"),
        SequentialArchive::archivedDataWithRootObject(QVariantMap()),
        QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>501</key><string>x</string></dict></plist>"),
    };
    for (const QByteArray& bytes : damaged) {
        // The folder is wiped for each sample, because a file set aside in an earlier round would
        // spoil the count of exactly one.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        writeBytes(path, bytes);
        KRProblemFilesManager manager;
        manager.load(path, false);
        EXPECT_TRUE(manager.getProblemFilesFromAllUsers().isEmpty());
        const QStringList aside = filesStartingWith(folder, QStringLiteral("ProblemFilesSER1.data.unreadable-"));
        // Must stop the test on failure, as the next line takes the first element of the list.
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(fileBytes(folder + QLatin1Char('/') + aside.first()), bytes);
        // Rewritten empty.
        KRProblemFilesManager reread;
        reread.load(path, false);
        EXPECT_TRUE(reread.getProblemFilesFromAllUsers().isEmpty());
        // Still one file after the second load: the rewritten archive was readable, so nothing
        // more was set aside.
        EXPECT_TRUE(filesStartingWith(folder, QStringLiteral("ProblemFilesSER1.data.unreadable-")).size() == 1);
    }
}

TEST(KRProblemFilesManager, CleanupDropsEntriesWhoseCauseHasGone)
{
    const QString root = freshFolder(QStringLiteral("cleanup"));
    ::chmod(QFile::encodeName(root).constData(), 0755);
    // Inner is created as a real folder so that its entry can go because of the exclusion and not
    // because the path is missing.
    QDir().mkpath(root + QStringLiteral("/Excluded/Inner"));
    const QString readable = root + QStringLiteral("/readable.txt");
    const QString locked = root + QStringLiteral("/locked.txt");
    const QString present = root + QStringLiteral("/present.txt");
    touch(readable, 0644);
    touch(locked, 0600); // root's file: user 501 cannot read it
    touch(present, 0644);
    touch(root + QStringLiteral("/Excluded/in.txt"), 0644);

    auto lookup = std::make_shared<FakeLookup>();
    lookup->folder.setPath(root);
    // The exclusion is given relative to the monitored folder's path, so it covers root/Excluded
    // and what lies below it.
    lookup->folder.setExcludedFolders(QVariantList{QVariantMap{{MONITOREDFOLDER_EXCLUSION_RELPATH, QStringLiteral("Excluded")}}});

    KRProblemFilesManager manager;
    manager.setSubscriptionLookup(lookup);
    // The archive lives in a separate folder, outside the tree whose files are being judged.
    manager.load(freshFolder(QStringLiteral("cleanupstore")) + QStringLiteral("/ProblemFilesSER1.data"), false);
    const QString owner = QStringLiteral("501");
    // In order: readable by its owner now, so dropped; still locked, kept; deleted, dropped;
    // present, kept; present but excluded, dropped; an excluded folder, dropped; and an entry
    // whose subscription the lookup does not know, dropped because its file is gone.
    manager.updateProblemFiles({problem(readable, 7), problem(locked, 7), problem(root + QStringLiteral("/deleted.txt"), 1),
                                problem(present, 1), problem(root + QStringLiteral("/Excluded/in.txt"), 1),
                                problem(root + QStringLiteral("/Excluded/Inner"), 8),
                                problem(root + QStringLiteral("/Excluded/gone.txt"), 1, QStringLiteral("OTHER"))},
                               owner);
    // All seven are stored at first: the folder entry for Inner covers its own contents, and
    // in.txt lies beside it. Exclusions take effect at cleanup, not on adding.
    ASSERT_EQ(manager.getProblemFilesFromOwnerId(owner)->size(), 7);

    manager.cleanupForOwnerId(owner);
    // Kept: the file still unreadable for its owner, and the file that exists and is
    // visible. The entry of another subscription has no exclusions and its file is gone.
    EXPECT_EQ(paths(manager.getProblemFilesFromOwnerId(owner)), (QStringList{locked, present}));

    // A folder entry for the excluded folder itself goes too.
    manager.addProblemFile(problem(root + QStringLiteral("/Excluded"), 8), owner);
    // The second pass also judges the two survivors again, and they must stay.
    manager.cleanupForOwnerId(owner);
    EXPECT_EQ(paths(manager.getProblemFilesFromOwnerId(owner)), (QStringList{locked, present}));
}

TEST(KRProblemFilesManager, ConcurrentChangesLeaveAConsistentArchive)
{
    const QString path = freshFolder(QStringLiteral("problemhammer")) + QStringLiteral("/ProblemFilesSER1.data");
    KRProblemFilesManager manager;
    manager.load(path, false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&manager, t] {
            // Six threads share three owners, so t and t + 3 work on the same one: threads 1 and 4
            // both use 501.
            const QString owner = QString::number(500 + t % 3);
            // Both threads of an owner call this, and the later call must leave the existing entry
            // alone, or files already added by the other thread would be lost.
            manager.addFolder(owner);
            for (int i = 0; i < 30; ++i) {
                // The thread number in the path keeps threads of the same owner from adding
                // duplicates, which would be refused and upset the final count.
                const KRProblemFileInfo file = problem(QStringLiteral("/t%1/f%2").arg(t).arg(i), 1);
                manager.addProblemFile(file, owner);
                manager.getProblemFilesNumberFromAllUsers();
                // Removes i = 0, 3, ..., 27, which is 10 of 30, so a thread leaves 20 files and an
                // owner with two threads ends with 40.
                if (i % 3 == 0)
                    manager.removeProblemFile(file, owner);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(manager.getProblemFilesNumberFromAllUsers(), (QVariantMap{{"500", 40}, {"501", 40}, {"502", 40}}));
    KRProblemFilesManager reread;
    reread.load(path, false);
    // The file must match memory after the last change; an older state written late by another
    // thread would show up here.
    EXPECT_EQ(reread.getProblemFilesNumberFromAllUsers(), manager.getProblemFilesNumberFromAllUsers());
}

TEST(KRRemoteUserManager, ConcurrentChangesLeaveAConsistentArchive)
{
    const QString path = freshFolder(QStringLiteral("webuserhammer")) + QStringLiteral("/WebUsersSER1.data");
    KRRemoteUserManager manager;
    manager.load(path, QStringLiteral("LOCAL-1"), false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&manager, t] {
            for (int i = 0; i < 30; ++i) {
                // The three changes interleave freely between threads, so a confirmation may
                // complete another thread's request and the final record cannot be predicted.
                manager.createWebUser(QStringLiteral("u%1-%2@example.org").arg(t).arg(i), i % 2 == 0);
                manager.webUserCreated(QStringLiteral("ignored@example.org"), i);
                manager.enableWebAccessForBackups(t % 2 == 0);
                manager.getWebUser();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Read after the threads have joined, it serves as the expected value, since no fixed one
    // exists.
    const auto last = manager.getWebUser();
    ASSERT_TRUE(last);
    KRRemoteUserManager reread;
    reread.load(path, QStringLiteral("LOCAL-1"), false);
    ASSERT_TRUE(reread.getWebUser());
    // Comparing the whole table catches a record on disk that mixes fields from different changes,
    // which a check of the e-mail alone could miss.
    EXPECT_EQ(reread.getWebUser()->hashtable(), last->hashtable());
}
