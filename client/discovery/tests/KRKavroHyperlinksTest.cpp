// The links into the maker's web site: the query pairs of each kind in their order, the
// host from the client's settings, and opening them with the desktop.
#include "DiscoveryTestSupport.h"

#include "client/discovery/KRKavroHyperlinks.h"
#include "platform/Paths.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Ends with the question mark, so a case's query can be appended as it stands.
const QString kBase = QStringLiteral("http://kavro.example.com/pcRedir.jsp?");

}

// Builds a link for each code and compares the complete text, which fixes the order of the pairs
// as well as their values.
TEST(KRKavroHyperlinksTest, EachCodeWritesItsPairsInOrderWithEmptyValuesForMissingFields)
{
    // Many rows pass more fields than their code writes: help drops the key, email and action, and
    // privacy-policy drops everything but the code. An unlisted code such as other, and a null
    // one, get the full set of pairs.
    const struct {
        QString code, key, topic, email, action, query;
    } cases[] = {
        {"help", {}, "top", {}, {}, "code=help&topic=top&clientVer=2.2&clientOS=Mac"},
        {"help", {}, {}, {}, {}, "code=help&topic=&clientVer=2.2&clientOS=Mac"},
        {"help", "k", "noService", "a@b.c", "x", "code=help&topic=noService&clientVer=2.2&clientOS=Mac"},
        {"remote-backup", "k", "t", "a@b.c", "x", "code=remote-backup&clientOS=Mac"},
        {"upgrade", "K1", "t", "a+b@c.d", "buy", "code=upgrade&skey=K1&email=a+b@c.d&action=buy&clientVer=2.2&clientOS=Mac"},
        {"login", {}, {}, "x&y@z.org", {}, "code=login&skey=&email=x&y@z.org&action=&clientVer=2.2&clientOS=Mac"},
        {"privacy-policy", "k", "sharePermissions", "e", "a", "code=privacy-policy"},
        {"other", {}, {}, {}, {}, "code=other&skey=&topic=&email=&action=&clientVer=2.2&clientOS=Mac"},
        {{}, "k", "t", "e", "a", "code=&skey=k&topic=t&email=e&action=a&clientVer=2.2&clientOS=Mac"},
    };
    for (const auto& c : cases) {
        const KRKavroHyperlinks link = KRKavroHyperlinks::createHyperlinkWithCode(c.code, c.key, c.topic, c.email, c.action);
        EXPECT_EQ(link.getHTTPLink(), kBase + c.query) << c.query.toStdString();
    }
    // The setters make the same link as the factory.
    KRKavroHyperlinks link = KRKavroHyperlinks::createHyperlink();
    // No topic is set here because an upgrade link doesn't write one.
    link.setCode(QStringLiteral("upgrade"));
    link.setKey(QStringLiteral("K1"));
    link.setEmail(QStringLiteral("e"));
    link.setAction(QStringLiteral("a"));
    EXPECT_EQ(link.getHTTPLink(), kBase + QStringLiteral("code=upgrade&skey=K1&email=e&action=a&clientVer=2.2&clientOS=Mac"));
}

// Opens links before, during and after a host setting is in place, and compares the complete list
// of what was opened.
TEST(KRKavroHyperlinksTest, TheHostIsAClientSettingAndOnlyValidLinksOpen)
{
    OpenedLinks opened;
    KRKavroHyperlinks::openHelpTopic(QStringLiteral("connectError"));
    // A value with a space makes no URL: nothing opens.
    KRKavroHyperlinks::createHyperlinkWithCode(QStringLiteral("help"), {}, QStringLiteral("two words"), {}, {}).open();
    EXPECT_TRUE(KRKavroHyperlinks::createHyperlinkWithCode(QStringLiteral("help"), {}, QStringLiteral("a b"), {}, {})
                    .getHTTPLinkURL()
                    .isEmpty());

    const QString defaults = Paths::userDefaultsFile(QStringLiteral("Kavro"));
    {
        // The inner block ends the life of the QSettings object, whose destructor writes pending
        // changes to the file. Without it the next link could still find no host there.
        QSettings settings(defaults, QSettings::IniFormat);
        settings.setValue(QStringLiteral("MakerWebHost"), QStringLiteral("support.example.com"));
    }
    // A link was already opened with the default host, yet this one uses support.example.com, so
    // the setting is not fixed by the first use.
    KRKavroHyperlinks::openHelpTopic(QStringLiteral("top"));
    // Removing the file brings back the default host, which the last expected link relies on.
    QFile::remove(defaults);
    // "+" and "&" in an address make a valid link, written as they are.
    KRKavroHyperlinks::createHyperlinkWithCode(QStringLiteral("login"), {}, {}, QStringLiteral("a+b&c@d.org"), {}).open();
    // Three entries for four attempts to open: the topic with the space is the one left out.
    EXPECT_EQ(opened.urls,
              (QStringList{kBase + QStringLiteral("code=help&topic=connectError&clientVer=2.2&clientOS=Mac"),
                           QStringLiteral("http://support.example.com/pcRedir.jsp?code=help&topic=top&clientVer=2.2&clientOS=Mac"),
                           kBase + QStringLiteral("code=login&skey=&email=a+b&c@d.org&action=&clientVer=2.2&clientOS=Mac")}));
}
