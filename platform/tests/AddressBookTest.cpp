/*
 * Writes contact files below a temporary home and checks what an AddressBook makes of them. A book
 * reads its folders when it is built, which gives the people and the groups named by their
 * categories; later changes on disk arrive through databaseChanged. The fixture installs its root
 * before a test body runs, so the default folders lie below that root.
 */
#include "platform/AddressBook.h"
#include "testing/QtPrinters.h"
#include "testing/TemporaryRoot.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

namespace {

class AddressBookTest : public ::testing::Test {
protected:
    void SetUp() override { root.install(); }

    QString contactsFolder() const { return AddressBook::defaultFolders().value(0); }

    // The ASSERT macros return from the function they stand in, so this must return void, and a
    // failure ends the helper but not the calling test. QSaveFile renames a temporary file on
    // commit, so a watching book does not meet a half-written card.
    static void write(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(path).path());
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        ASSERT_TRUE(file.commit());
    }

    static QByteArray card(const QByteArray& uid, const QByteArray& name, const QByteArray& emails,
                           const QByteArray& categories = {})
    {
        QByteArray data = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        if (!uid.isEmpty())
            data += "UID:" + uid + "\r\n";
        data += "N:" + name + "\r\n";
        // Splitting an empty text still gives one empty part, so the check below keeps a person
        // without addresses from getting a blank EMAIL line.
        for (const QByteArray& email : emails.split(' '))
            if (!email.isEmpty())
                data += "EMAIL:" + email + "\r\n";
        if (!categories.isEmpty())
            data += "CATEGORIES:" + categories + "\r\n";
        return data + "END:VCARD\r\n";
    }

    static QStringList ids(const QList<AddressBook::Person>& people)
    {
        QStringList result;
        for (const AddressBook::Person& p : people)
            result << p.uniqueId;
        return result;
    }

    TemporaryRoot root;
};

} // namespace

TEST_F(AddressBookTest, ReadsBothFoldersIntoPeopleAndCategoryGroups)
{
    EXPECT_EQ(AddressBook::defaultFolders(),
              QStringList({root.home() + "/.local/share/contacts", root.home() + "/.contacts"}));
    write(contactsFolder() + "/a.vcf", card("p1", "Doe;Jane", "jane@example.com j@example.org", "Family,Work"));
    // Covers a subfolder, an upper-case suffix and two cards in one file.
    write(
        contactsFolder() + "/book/b.VCF", card("p2", "Roe;Rick", "rick@example.com", "Work") + card("", "Poe;Ed", ""));
    write(root.home() + "/.contacts/c.vcard", card("p1", "Copy;Same Uid", "copy@example.com"));
    write(root.home() + "/.contacts/ignored.txt", card("p9", "Not;Read", "x@example.com"));
    // A card of KIND:group adds neither a person nor a group to the lists expected below.
    write(root.home() + "/.contacts/team.vcf", "BEGIN:VCARD\nVERSION:4.0\nKIND:group\nFN:Team\nEND:VCARD\n");

    AddressBook book(AddressBook::defaultFolders());
    // A card whose UID is missing or already taken gets the file's path, "#" and its zero-based
    // place in the file: Ed is the second card of b.VCF, so #1, and the copy of p1 is the first of
    // c.vcard, so #0.
    const QString copyId = root.home() + "/.contacts/c.vcard#0";
    const QString poeId = contactsFolder() + "/book/b.VCF#1";
    EXPECT_EQ(ids(book.people()), QStringList({"p1", "p2", poeId, copyId}));
    const AddressBook::Person jane = *book.personForUniqueId("p1");
    EXPECT_EQ(jane.firstName, "Jane");
    EXPECT_EQ(jane.lastName, "Doe");
    EXPECT_EQ(jane.emails, QStringList({"jane@example.com", "j@example.org"}));
    EXPECT_EQ(jane.groups, QStringList({"Family", "Work"}));

    ASSERT_EQ(book.groups().size(), 2);
    EXPECT_EQ(book.groups().at(0), (AddressBook::Group{"group:Family", "Family", {"p1"}}));
    EXPECT_EQ(book.groups().at(1), (AddressBook::Group{"group:Work", "Work", {"p1", "p2"}}));
    EXPECT_EQ(book.recordClassFromUniqueId("p2"), AddressBook::kPersonClass);
    EXPECT_EQ(book.recordClassFromUniqueId("group:Work"), AddressBook::kGroupClass);
    EXPECT_EQ(book.recordClassFromUniqueId("nobody"), QString());
    EXPECT_FALSE(book.personForUniqueId("group:Work"));
}

TEST_F(AddressBookTest, ChangesOnDiskAreReportedAsInsertedUpdatedAndDeleted)
{
    write(contactsFolder() + "/a.vcf", card("p1", "Doe;Jane", "jane@example.com"));
    write(contactsFolder() + "/b.vcf", card("p2", "Roe;Rick", "rick@example.com", "Work"));
    // The second default folder does not exist yet; the last step creates it by writing into it.
    AddressBook book(AddressBook::defaultFolders());
    QList<AddressBook::Change> changes;
    QObject::connect(&book, &AddressBook::databaseChanged, [&](const AddressBook::Change& c) { changes << c; });

    // The steps share one folder tree and one book, so their order matters: each starts from the
    // files the one before it left.
    const struct {
        const char* name;
        std::function<void()> act;
        QStringList inserted, updated, deleted;
    } steps[] = {
        {"a new file", [&] { write(contactsFolder() + "/c.vcf", card("p3", "New;Nina", "nina@example.com")); },
         {"p3"}, {}, {}},
        {"an address changed",
         [&] { write(contactsFolder() + "/a.vcf", card("p1", "Doe;Jane", "jane@new.example.com")); }, {}, {"p1"}, {}},
        {"a file removed, its group with it", [&] { QFile::remove(contactsFolder() + "/b.vcf"); }, {}, {},
         {"p2", "group:Work"}},
        {"the second folder made later",
         [&] { write(root.home() + "/.contacts/d.vcf", card("p4", "Late;Lu", "lu@example.com", "Club")); },
         {"p4", "group:Club"}, {}, {}},
    };
    for (const auto& step : steps) {
        changes.clear();
        step.act();
        // Only the first change is compared, so everything a step causes must come in one report:
        // removing b.vcf deletes p2 and, as its last member goes, group:Work.
        ASSERT_TRUE(waitFor([&] { return !changes.isEmpty(); })) << step.name;
        EXPECT_EQ(changes.at(0).inserted, step.inserted) << step.name;
        EXPECT_EQ(changes.at(0).updated, step.updated) << step.name;
        EXPECT_EQ(changes.at(0).deleted, step.deleted) << step.name;
    }
    EXPECT_EQ(book.personForUniqueId("p1")->emails, QStringList({"jane@new.example.com"}));
    EXPECT_EQ(ids(book.people()), QStringList({"p1", "p3", "p4"}));
}

TEST_F(AddressBookTest, OnlyRegularFilesOfBoundedSizeAreRead)
{
    QByteArray big = card("p1", "Big;B", "b@example.com");
    // The card itself is valid and the padding puts the file over the limit by the card's own
    // length, so only its size can keep p1 out.
    big.append(QByteArray(AddressBook::kMaxFileSize, ' '));
    write(contactsFolder() + "/big.vcf", big);
    write(contactsFolder() + "/small.vcf", card("p2", "Small;S", "s@example.com"));
    // A pipe or a device under a card's name would block or never end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(contactsFolder() + "/pipe.vcf").constData(), 0600), 0);
    // What the link points to counts, not its name: /dev/zero has no end.
    ASSERT_TRUE(QFile::link("/dev/zero", contactsFolder() + "/zero.vcf"));
    AddressBook book(AddressBook::defaultFolders());
    EXPECT_EQ(ids(book.people()), QStringList({"p2"}));
}
