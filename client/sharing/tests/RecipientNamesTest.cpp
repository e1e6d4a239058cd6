/*
 * Checks how a share's recipient ids and addresses become display names, and how people picked in
 * the address book become addresses. Contacts writes card files into a temporary folder and an
 * AddressBook reads them; KRShareRecipientNames keeps its own copy of the people, which it must
 * load first and then patch or reload as the book changes. A changed file has no effect until the
 * book is reloaded. The table tests of name lookup and line joining need no address book at all.
 */
#include "client/shell/KRLocalizedFormat.h"
#include "client/sharing/KRAddressesController.h"
#include "client/sharing/KRContactNames.h"
#include "client/sharing/KRShareRecipientLine.h"
#include "client/sharing/KRShareRecipientNames.h"
#include "core/records/ClientInfo.h"
#include "core/records/UserInfo.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

// An address book over a folder of its own, filled with one file per card.
class Contacts {
public:
    Contacts() { QDir().mkpath(path()); }
    QString path() const { return m_dir.path() + QStringLiteral("/contacts"); }
    // Writing to an existing name replaces the file, which is how the tests edit a card. The file
    // is closed on leaving the function, before a reload can read it.
    void write(const QString& file, const QByteArray& data)
    {
        QFile f(path() + QLatin1Char('/') + file);
        f.open(QIODevice::WriteOnly);
        f.write(data);
    }
    // Addresses are separated by spaces and each gets a line of its own; splitting an empty list
    // gives one empty piece, which is skipped. Categories are separated by commas and become the
    // person's groups.
    static QByteArray card(const QByteArray& uid, const QByteArray& n, const QByteArray& emails,
                           const QByteArray& categories = {})
    {
        QByteArray data = "BEGIN:VCARD\nVERSION:3.0\nUID:" + uid + "\nN:" + n + "\n";
        for (const QByteArray& e : emails.split(' '))
            if (!e.isEmpty())
                data += "EMAIL:" + e + "\n";
        if (!categories.isEmpty())
            data += "CATEGORIES:" + categories + "\n";
        return data + "END:VCARD\n";
    }

private:
    QTemporaryDir m_dir;
};

// Uses the share tab's translation context, where the texts for whole computers and the whole
// network are looked up.
QString tabText(const char* key)
{
    return QCoreApplication::translate("KRShareTabController", key);
}

template <class R>
QVariant record(const QString& id, const QString& name, const QString& clientId = {})
{
    R r;
    r.setId(id);
    r.setName(name);
    if constexpr (std::is_same_v<R, UserInfo>)
        r.setClientId(clientId);
    return codableVariant(r);
}

} // namespace

TEST(KRShareRecipientNames, NamesComputersUsersAndWebRecipientsInOrder)
{
    Contacts contacts;
    // Rick's address is just "rick", the same as user u1's name, so that user can be found in the
    // address book by name. Solo has no first name.
    contacts.write("a.vcf",
        Contacts::card("p1", "Doe;Jane", "jane@example.com") + Contacts::card("p2", "Solo;", "solo@example.com")
            + Contacts::card("p3", "Roe;Rick", "rick"));
    AddressBook book({contacts.path()});
    KRShareRecipientNames names(&book);
    names.setAllClients({record<ClientInfo>("c1", "Kitchen"), record<ClientInfo>("c2", "Study")});
    names.setLocalUsers({record<UserInfo>("u1", "rick", "c2"), record<UserInfo>("u2", "ann", "c2")});
    // The copy of the people does not exist until it is loaded, which is different from an empty
    // one.
    EXPECT_FALSE(names.getContacts());
    names.loadDataFromAddressBook();

    const QString kitchen = KRLocalizedFormat::fill(tabText("KRSCAllUsers"), {"Kitchen"});
    // "$AllClients" anywhere in the list replaces every computer and user, but web recipients
    // still follow. In the second case "C1" matches c1 despite its case, unknown ids vanish, u1
    // becomes "Rick Roe" and ann keeps her own name. " Solo" starts with a space because the empty
    // first name is still joined to the last.
    const struct {
        const char* name;
        QVariant clients, users, remote;
        QStringList expected;
    } cases[] = {
        {"every computer hides the others and the users", QStringList{"c1", "$AllClients"}, QStringList{"u1"},
         QStringList{"JANE@EXAMPLE.COM", "other@example.com"},
         {tabText("KRSCAllComputersFromNetwork"), "Jane Doe", "other@example.com"}},
        {"computers, then users by their address-book name or their own", QStringList{"C1", "gone"},
         QStringList{"u1", "u2", "nobody"}, QStringList{"solo@example.com"}, {kitchen, "Rick Roe", "ann", " Solo"}},
        {"nothing at all", QVariant(), QVariant(), QVariant(), {}},
    };
    for (const auto& c : cases) {
        ShareInfo share;
        share.setLocalClients(c.clients);
        share.setLocalUsers(c.users);
        share.setRemoteUsers(c.remote);
        EXPECT_EQ(names.getUsersOfShare(share), c.expected) << c.name;
    }
}

TEST(KRShareRecipientNames, AddressBookChangesPatchTheCopyOfTheContacts)
{
    Contacts contacts;
    contacts.write("a.vcf", Contacts::card("p1", "Doe;Jane", "jane@example.com"));
    contacts.write("b.vcf", Contacts::card("p2", "Roe;Rick", "rick@example.com", "Club"));
    AddressBook book({contacts.path()});
    KRShareRecipientNames names(&book);
    names.loadDataFromAddressBook();
    auto ids = [&] {
        QStringList result;
        for (const AddressBook::Person& p : *names.getContacts())
            result << p.uniqueId + QLatin1Char('=') + p.emails.join(',');
        return result;
    };

    // The steps build on one another, so their order matters: each expected list starts from the
    // one before. Positions count too, since an insertion goes to the end and an update stays in
    // place.
    const struct {
        const char* name;
        std::function<void()> onDisk;
        std::optional<AddressBook::Change> change;
        QStringList expected;
    } steps[] = {
        {"an inserted person is appended; an unknown id and a group are skipped",
         [&] { contacts.write("c.vcf", Contacts::card("p3", "New;Nina", "nina@example.com", "Club")); },
         AddressBook::Change{{"p3", "nobody", "group:Club"}, {}, {}},
         {"p1=jane@example.com", "p2=rick@example.com", "p3=nina@example.com"}},
        {"an updated person is replaced where it stands; a group id changes nothing",
         [&] { contacts.write("a.vcf", Contacts::card("p1", "Doe;Jane", "jane@new.example.com")); },
         AddressBook::Change{{}, {"p1", "group:Club"}, {}},
         {"p1=jane@new.example.com", "p2=rick@example.com", "p3=nina@example.com"}},
        {"a deleted person is removed", [&] { QFile::remove(contacts.path() + "/b.vcf"); },
         AddressBook::Change{{}, {}, {"p2", "nobody"}}, {"p1=jane@new.example.com", "p3=nina@example.com"}},
        {"a change without its lists reloads everything",
         [&] { contacts.write("d.vcf", Contacts::card("p4", "Late;Lu", "lu@example.com")); }, std::nullopt,
         {"p1=jane@new.example.com", "p3=nina@example.com", "p4=lu@example.com"}},
    };
    for (const auto& step : steps) {
        // The file changes first, then the book, and only then is the change announced, because
        // new data for a person has to be in the book by that time. Observation is not started
        // here, so the test delivers the change itself.
        step.onDisk();
        book.reload();
        names.contactsChanged(step.change);
        EXPECT_EQ(ids(), step.expected) << step.name;
    }
    // The lookup ignores case and uses the patched copy: Jane's new address finds her, the
    // replaced one gives an empty name.
    EXPECT_EQ(names.getNameFromEmail("JANE@new.example.com"), "Jane Doe");
    EXPECT_EQ(names.getNameFromEmail("jane@example.com"), QString());
}

TEST(KRShareRecipientNames, ObservesTheBookOnlyWhileAsked)
{
    Contacts contacts;
    AddressBook book({contacts.path()});
    KRShareRecipientNames names(&book);
    names.loadDataFromAddressBook();
    names.startObservingContacts();
    contacts.write("a.vcf", Contacts::card("p1", "Doe;Jane", "jane@example.com"));
    // Reloading the book announces the change, and the observer brings the copy from none to one
    // person.
    book.reload();
    EXPECT_EQ(names.getContacts()->size(), 1);
    names.stopObservingContacts();
    contacts.write("b.vcf", Contacts::card("p2", "Roe;Rick", "rick@example.com"));
    book.reload();
    // The book now holds two people, but the copy stays at one because nothing listens any more.
    EXPECT_EQ(names.getContacts()->size(), 1);
}

TEST(KRContactNames, AGroupLimitsWhichPersonGivesTheName)
{
    const QList<AddressBook::Person> people = {
        {"p1", "Ann", "Work", {"shared@example.com"}, {"Work"}},
        {"p2", "Ann", "Home", {"other@example.com", "shared@example.com"}, {}},
        {"p3", "", "Club", {"club@example.com"}, {"Club", "Work"}},
    };
    // An empty group means a person in no group: for the shared address it passes over p1, who is
    // in Work, and finds p2. Addresses ignore case while group names do not, so "work" finds
    // nobody. Any of a person's groups will do, as p3 is found through the second.
    const struct {
        QString email, group, expected;
    } cases[] = {
        {"SHARED@example.com", "", "Ann Home"},
        {"shared@example.com", "Work", "Ann Work"},
        {"club@example.com", "Work", " Club"},
        {"club@example.com", "", QString()},
        {"club@example.com", "work", QString()},
        {"nobody@example.com", "", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRContactNames::nameFromEmail(people, c.email, c.group), c.expected)
            << c.email.toStdString() << c.group.toStdString();
    // Leaving the group out differs from passing an empty one: there is no restriction, and the
    // first match in the list, p1, wins.
    EXPECT_EQ(KRContactNames::nameFromEmail(people, "Shared@Example.com"), "Ann Work");
}

TEST(KRShareRecipientLine, JoinsNamesUpToTheLimit)
{
    // With the separator the two names make 1000 + 2 + 978 = 1980 characters, which still fits.
    // One more "b" makes 1981, so that name and all after it give way to "...".
    const QString long1 = QString(1000, 'a'), long2 = QString(978, 'b');
    const struct {
        const char* name;
        QStringList names;
        QString expected;
    } cases[] = {
        {"empty", {}, ""},
        {"one", {"Ann"}, "Ann"},
        {"several, formats kept as they are", {"Ann", "100% %@ %1", "Bo"}, "Ann, 100% %@ %1, Bo"},
        {"the name reaching the limit exactly still fits", {long1, long2}, long1 + ", " + long2},
        {"a name past the limit ends the line", {long1, long2 + "b", "Cy"}, long1 + ", ..."},
        {"an empty name", {"", "Ann"}, ", Ann"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRShareRecipientLine::joinedNames(c.names), c.expected) << c.name;
}

TEST(KRAddressesController, ChosenPeopleGiveTheirChosenAddressAndGroupsTheirMembers)
{
    Contacts contacts;
    // Jane is in both groups and has two addresses, Rick is in no group, and Ed is in Work with
    // two addresses.
    contacts.write("a.vcf", Contacts::card("p1", "Doe;Jane", "jane@home.example jane@work.example", "Family,Work")
                                + Contacts::card("p2", "Roe;Rick", "rick@example.com")
                                + Contacts::card("p3", "Poe;Ed", "ed@example.com ed2@example.com", "Work"));
    AddressBook book({contacts.path()});
    const AddressBook::Person jane = *book.personForUniqueId("p1"), rick = *book.personForUniqueId("p2");
    const AddressBook::Group work = *book.groupForUniqueId("group:Work");
    // The number beside a person is the index of the chosen address, and -1 means none. Emails and
    // groups run in parallel, one group name per address. Once any person is chosen the groups are
    // ignored, even if that person has no address chosen, as the case with -1 shows.
    const struct {
        const char* name;
        QList<KRAddressesController::ChosenPerson> people;
        QList<AddressBook::Group> groups;
        QStringList emails, groupNames;
    } cases[] = {
        {"the second address chosen gives only it, with the first group", {{jane, 1}}, {}, {"jane@work.example"},
         {"Family"}},
        {"a person in no group", {{rick, 0}}, {}, {"rick@example.com"}, {""}},
        {"a group alone gives every address of every member",
         {},
         {work},
         {"jane@home.example", "jane@work.example", "ed@example.com", "ed2@example.com"},
         {"Work", "Work", "Work", "Work"}},
        {"a person and a group give the person's address only", {{rick, 0}}, {work}, {"rick@example.com"}, {""}},
        {"a person without a chosen address gives nothing", {{jane, -1}}, {work}, {}, {}},
        {"nothing chosen", {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        const auto choice = KRAddressesController::collectChoice(c.people, c.groups, book);
        EXPECT_EQ(choice.emails, c.emails) << c.name;
        EXPECT_EQ(choice.groups, c.groupNames) << c.name;
    }

    // The picker lists groups and people with their addresses; a selected address row
    // chooses that address, OK ends with 1.
    std::unique_ptr<KRAddressesController> picker(KRAddressesController::controller(&book));
    ASSERT_EQ(picker->groupsView()->count(), 2);
    EXPECT_EQ(picker->groupsView()->item(0)->text(), "Family");
    ASSERT_EQ(picker->peopleView()->topLevelItemCount(), 3);
    EXPECT_EQ(picker->peopleView()->topLevelItem(0)->text(0), "Jane Doe");
    EXPECT_EQ(picker->peopleView()->topLevelItem(0)->childCount(), 2);
    // Selecting Jane's second address row corresponds to index 1. Rick is selected by his own row,
    // which gives his address.
    picker->peopleView()->topLevelItem(0)->child(1)->setSelected(true);
    picker->peopleView()->topLevelItem(1)->setSelected(true);
    picker->onOk();
    // The result is set although the picker was never run modally, so onOk can be tested directly.
    EXPECT_EQ(picker->window()->result(), 1);
    EXPECT_EQ(picker->getEmails(), QStringList({"jane@work.example", "rick@example.com"}));
    EXPECT_EQ(picker->getGroups(), QStringList({"Family", ""}));
    QDir().mkpath(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro"));
    picker->window()->grab().save(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro/KRAddresses.png"));
}
