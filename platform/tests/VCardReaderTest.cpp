/*
 * Feeds raw vCard bytes to VCardReader::read and compares the contacts that come back with
 * expected ones. Whole lists are compared, so the number and order of the cards count as much as
 * their fields. Most inputs sit in one table of small cards, each showing one rule of the format
 * or one kind of damage; group cards and a very long folded value have tests of their own.
 */
#include "platform/VCardReader.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

// gtest finds this through the namespace of VCardContact, so it must stay outside the unnamed
// namespace below; there it would not be found and failures would not show the fields.
void PrintTo(const VCardContact& c, std::ostream* os)
{
    *os << "{uid " << c.uid.toStdString() << ", first " << c.firstName.toStdString() << ", last "
        << c.lastName.toStdString() << ", fn " << c.formattedName.toStdString() << ", emails "
        << c.emails.join(',').toStdString() << ", categories " << c.categories.join(',').toStdString()
        << (c.isGroup ? ", group}" : "}");
}

namespace {

// Takes the first name before the last, the reverse of the N property: "N:Doe;Jane" is expected as
// contact(uid, "Jane", "Doe", ...). isGroup keeps its default.
VCardContact contact(const QString& uid, const QString& first, const QString& last, const QStringList& emails,
                     const QStringList& categories = {}, const QString& formatted = {})
{
    VCardContact c;
    c.uid = uid;
    c.firstName = first;
    c.lastName = last;
    c.emails = emails;
    c.categories = categories;
    c.formattedName = formatted;
    return c;
}

} // namespace

TEST(VCardReader, ReadsTheCardsOfEachVersionAndEncoding)
{
    const struct {
        const char* name;
        // Bytes and not text, because a property can name its own charset: =E7 is ç in ISO-8859-1,
        // while UTF-8 needs =C3=BC for ü. One case puts a soft line break between those two bytes,
        // so lines must be joined before the charset is decoded.
        QByteArray data;
        // A closed card without usable fields still gives one empty contact, but a card that lacks
        // its END gives none. In the AGENT case the inner END must not close the outer card, so
        // One and Two are expected and Agent is not.
        QList<VCardContact> expected;
    } cases[] = {
        {"3.0 with CRLF, two addresses and categories",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u-1\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\n"
         "EMAIL;TYPE=INTERNET,HOME:jane@home.example\r\nitem1.EMAIL;type=work:Jane@Work.Example\r\n"
         "CATEGORIES:Family,Friends, Family\r\nEND:VCARD\r\n",
         {contact("u-1", "Jane", "Doe", {"jane@home.example", "Jane@Work.Example"}, {"Family", "Friends"},
                  "Jane Doe")}},
        {"folded lines join without their first blank",
         "BEGIN:VCARD\nVERSION:3.0\nN:Lang;Mar\n ia;;;\nEMAIL:maria@exa\n\tmple.org\nEND:VCARD\n",
         {contact("", "Maria", "Lang", {"maria@example.org"})}},
        {"2.1 quoted-printable with a soft line break and a charset",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=\r\n=BCrgen\r\n"
         "EMAIL;PREF;INTERNET:jm@example.de\r\nEND:VCARD\r\n",
         {contact("", "J\u00fcrgen", "M\u00fcller", {"jm@example.de"})}},
        {"2.1 bare QUOTED-PRINTABLE and Latin-1",
         "BEGIN:VCARD\nVERSION:2.1\nN;QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Fran=E7ois;=C9lise\nEND:VCARD\n",
         {contact("", "\u00c9lise", "Fran\u00e7ois", {})}},
        {"UTF-8 text, escapes and a mailto value (4.0)",
         "BEGIN:VCARD\nVERSION:4.0\nUID:urn:uuid:7\nN:\xe5\xbc\xa0\\, Jr.;\xe4\xbc\x9f;;;\nFN:A\\;B\\nC\n"
         "EMAIL;PREF=1:mailto:wei@example.cn\nEND:VCARD\n",
         {contact("urn:uuid:7", "\u4f1f", "\u5f20, Jr.", {"wei@example.cn"}, {}, "A;B\nC")}},
        {"quoted parameter values may hold colons and semicolons",
         "BEGIN:VCARD\nEMAIL;X-LABEL=\"a:b;c\":q@example.com\nEND:VCARD\n",
         {contact("", "", "", {"q@example.com"})}},
        {"several cards in one file, a nested AGENT card skipped",
         "BEGIN:VCARD\nN:One;A\nAGENT:BEGIN:VCARD\nBEGIN:VCARD\nN:Agent;X\nEND:VCARD\nEND:VCARD\n"
         "BEGIN:VCARD\nN:Two;B\nEND:VCARD\n",
         {contact("", "A", "One", {}), contact("", "B", "Two", {})}},
        {"a card without END is dropped, one before it kept",
         "BEGIN:VCARD\nN:Kept;K\nEND:VCARD\nBEGIN:VCARD\nN:Cut;C\nEMAIL:c@example.com\n",
         {contact("", "K", "Kept", {})}},
        {"garbage, lines without colon and empty addresses are left out",
         "hello\nBEGIN:VCARD\n:novalue\nNOCOLON\nEMAIL:\nEMAIL: \nEND:VCARD\n\xff\xfe", {contact("", "", "", {})}},
        {"invalid UTF-8 becomes replacement characters", "BEGIN:VCARD\nN:B\xff;A\nEND:VCARD\n",
         {contact("", "A", "B\ufffd", {})}},
        {"a malformed quoted-printable escape stays as written",
         "BEGIN:VCARD\nN;ENCODING=QUOTED-PRINTABLE:A=ZZ=4;B\nEND:VCARD\n", {contact("", "B", "A=ZZ=4", {})}},
        {"an empty file", "", {}},
    };
    // The case's name goes into the failure message, and the loop carries on with the remaining
    // cases.
    for (const auto& c : cases)
        EXPECT_EQ(VCardReader::read(c.data), c.expected) << c.name;
}

TEST(VCardReader, GroupCardsAreMarked)
{
    const QList<VCardContact> cards = VCardReader::read("BEGIN:VCARD\nVERSION:3.0\nFN:Team\n"
                                                        "X-ADDRESSBOOKSERVER-KIND:group\nEND:VCARD\n"
                                                        "BEGIN:VCARD\nVERSION:4.0\nKIND:individual\nFN:P\nEND:VCARD\n");
    // Both cards come back, as a group is marked and not dropped. The size is asserted because
    // at() must not be called beyond the end.
    ASSERT_EQ(cards.size(), 2);
    EXPECT_TRUE(cards.at(0).isGroup);
    EXPECT_FALSE(cards.at(1).isGroup);
}

TEST(VCardReader, ALongFoldedValueIsReadWhole)
{
    QByteArray data = "BEGIN:VCARD\nEMAIL:a";
    // Each round adds one folded line; its line break and first blank vanish on reading, which
    // leaves one more "b" in the address.
    for (int i = 0; i < 100000; ++i)
        data += "\n b";
    data += "@example.com\nEND:VCARD\n";
    const QList<VCardContact> cards = VCardReader::read(data);
    ASSERT_EQ(cards.size(), 1);
    // One "a", 100000 times "b" and the 12 characters of "@example.com" make 100013. value(0)
    // gives an empty string if no address was read, so the check fails without a crash.
    EXPECT_EQ(cards.at(0).emails.value(0).size(), 1 + 100000 + 12);
}
