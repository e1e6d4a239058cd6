/*
 * Drives one file check, checkForChanges, against real files and a real history database. Each row
 * of a table sets up a path on disk and a record with a change type and backup state, then names
 * the action, the ignore flag and the change type the check must end with. The record goes into
 * the database before the check, because the test reads the stored date back afterwards. A second
 * test runs the check with its first argument false and on an object without a record.
 */
#include "ScanTestSupport.h"

#include "monitor/db/KRHistoryManager.h"
#include "monitor/db/tests/HistoryTestSupport.h"
#include "monitor/scan/KRMonitoredFile.h"
#include "platform/FileCatalog.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"

namespace {

// What the case puts at the record's path. Absent creates nothing and Folder a directory; the
// other values create a five-byte file and differ in its place or metadata.
enum Disk { Present, Absent, Folder, Busy, Excluded, DotName, HiddenParent, LinkedParent };
constexpr qint32 Edit = KRFileItem::kChangeEdit, Add = KRFileItem::kChangeAdd, Del = KRFileItem::kChangeDelete,
                 Attr = KRFileItem::kChangeAttributes;
// Seconds since 1970, and the same value as makeFile's default date, so a file made without a date
// matches its record.
constexpr double kRecorded = 1500000000;

}

TEST(KRMonitoredFile, ActionTableOnRealFiles)
{
    const QByteArray root = testRoot("check");
    makeFolder(root + "/excluded");
    makeFolder(root + "/.hidden");
    const QByteArray outside = testRoot("outside");
    // The link leads to a second test root, so a path below linked/ reads like part of this root
    // while its file lies elsewhere. symlink fails if the name is taken, hence the assertion.
    ASSERT_EQ(::symlink(outside.constData(), (root + "/linked").constData()), 0);
    FakeRoot fake(root);
    fake.excluded << "excluded";
    KRHistoryManager db;
    ASSERT_TRUE(db.openDb(freshDatabasePath(), 2));
    ASSERT_EQ(db.addRootFolder(fake.item), 0);

    // The first four members are the set-up; action, ignored and typeAfter are what the check must
    // leave behind.
    struct Case {
        qint32 type;
        qint32 state;
        Disk disk;
        bool newerOnDisk;
        qint32 action;
        bool ignored;
        qint32 typeAfter;
    } cases[] = {
        {Add, 1, Present, false, 1, false, Add},
        {Add, 1, Absent, false, 3, true, Add},
        {Add, 3, Present, false, 1, false, Edit},
        {Add, 2, Present, false, 2, false, Edit},
        {Add, 3, Absent, false, 1, false, Del},
        {Add, 2, Absent, false, 1, false, Del},
        {Edit, 1, Present, false, 1, false, Edit},
        {Edit, 1, Absent, false, 1, false, Del},
        {Edit, 2, Present, false, 2, false, Edit},
        {Attr, 3, Present, false, 1, false, Attr},
        {Attr, 3, Absent, false, 1, false, Del},
        {Del, 3, Present, false, 5, true, Del},
        {Del, 1, Absent, false, 1, false, Del},
        // Gone for the check although something is there.
        {Edit, 3, Folder, false, 1, false, Del},
        {Edit, 3, Busy, false, 1, false, Del},
        {Edit, 3, Excluded, false, 1, false, Del},
        {Edit, 3, DotName, false, 1, false, Del},
        {Edit, 3, HiddenParent, false, 1, false, Del},
        {Edit, 3, LinkedParent, false, 1, false, Del}, // the file lies outside the root
        // Still being written: held back, unless the appliance already asked for it.
        {Add, 1, Present, true, 4, true, Add},
        {Del, 1, Present, true, 4, true, Del},
        {Edit, 2, Present, true, 2, false, Edit},
        // No known change type: nothing happens.
        {4, 1, Present, false, 0, false, 4},
        {6, 3, Absent, false, 0, false, 6},
    };
    // Cases count from 1, and the number is both file name and failure label. Each case thus has
    // its own path, so records in the shared database don't meet.
    int n = 0;
    for (const Case& c : cases) {
        const QByteArray name = "f" + QByteArray::number(++n);
        QByteArray relPath = name;
        if (c.disk == Excluded)
            relPath = "excluded/" + name;
        else if (c.disk == DotName)
            relPath = "." + name;
        else if (c.disk == HiddenParent)
            relPath = ".hidden/" + name;
        else if (c.disk == LinkedParent)
            relPath = "linked/" + name;
        // For the linked case the file is created at its real place: case 19 writes outside/f19,
        // while its record says linked/f19.
        const QByteArray path = c.disk == LinkedParent ? outside + "/" + name : root + "/" + relPath;
        const time_t onDisk = time_t(kRecorded) + (c.newerOnDisk ? 100 : 0);
        if (c.disk == Folder)
            makeFolder(path);
        else if (c.disk != Absent)
            makeFile(path, "12345", 0644, onDisk);
        if (c.disk == Busy) {
            MacMetadata busy;
            busy.finderInfo = QByteArray("brokMACS", 8) + QByteArray(24, '\0');
            ASSERT_TRUE(FileCatalog::writeMetadata(path, busy));
            // Set again after the metadata is written, so that the file bears the date the case
            // asks for.
            setDate(path, onDisk);
        }

        KRFileItem item;
        item.setPath(QString::fromUtf8(relPath));
        item.setTimestamp(kRecorded);
        item.setFileChangeType(c.type);
        item.setBackupState(c.state);
        ASSERT_TRUE(db.addFileItem(item, "SUB1"));

        KRMonitoredFile file = KRMonitoredFile::monitoredFile();
        file.setFileItem(item);
        file.setSubscriptionPath(fake.getPath());
        file.setSubscriptionId("SUB1");
        file.setRootFolderOwnerId(::geteuid());
        // The fake root answers the exclusion questions from its own list, here the one name
        // "excluded".
        file.setRootFolder(&fake);
        file.setHistoryManager(&db);
        // Made anew for each case just before the check, so the counts below belong to this case.
        LogRecorder log;
        file.checkForChanges(true, false);
        const std::string label = "case " + std::to_string(n);
        EXPECT_EQ(file.getAction(), c.action) << label;
        EXPECT_EQ(file.getFileWillBeIgnored(), c.ignored) << label;
        EXPECT_EQ(file.getFileItem().getFileChangeType(), c.typeAfter) << label;
        // The size is read even where the check treats the file as gone: a busy, excluded or
        // hidden file still reports 5.
        EXPECT_EQ(file.fileSize(), c.disk == Absent ? 0u : c.disk == Folder ? 0u : 5u) << label;
        // Action 4 alone moves the stored date, to the one on disk: 1500000000 becomes 1500000100.
        // In case 22 the disk is newer too, but the action is 2 and the record keeps its date.
        const double stored = db.getFileByPath(item.getPath(), "SUB1")->getTimestamp();
        EXPECT_EQ(stored, c.action == 4 ? kRecorded + 100 : kRecorded) << label;
        EXPECT_EQ(log.lines().filter("No file change type was set").size(), c.action == 0 ? 1 : 0) << label;
        EXPECT_EQ(log.lines().filter("because it is currently copied").size(), c.action == 4 ? 1 : 0) << label;
    }
}

TEST(KRMonitoredFile, UnmountedVolumeOrNoRecordDoNothing)
{
    const QByteArray root = testRoot("unmounted");
    makeFile(root + "/a");
    KRFileItem item;
    item.setPath("a");
    item.setTimestamp(kRecorded);
    item.setBackupState(1);

    KRMonitoredFile file;
    file.setFileItem(item);
    file.setSubscriptionPath(QFile::decodeName(root));
    // The file exists, yet with the first argument false the check picks no action, reports size 0
    // and sets the ignore flag.
    file.checkForChanges(false, false);
    EXPECT_EQ(file.getAction(), 0);
    EXPECT_TRUE(file.getFileWillBeIgnored());
    EXPECT_EQ(file.fileSize(), 0u);

    // The action of an earlier check stays; the ignore flag does not.
    file.checkForChanges(true, false);
    EXPECT_EQ(file.getAction(), 1);
    // Without a record the action is 0 as well, but the ignore flag stays off.
    KRMonitoredFile empty;
    empty.checkForChanges(true, false);
    EXPECT_EQ(empty.getAction(), 0);
    EXPECT_FALSE(empty.getFileWillBeIgnored());
}
