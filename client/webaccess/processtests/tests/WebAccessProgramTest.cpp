// The Web Access tab of the real program against the real daemons and the appliance
// simulator: each state of the appliance's web connection and of the user's web account
// shows with its text and colour as the simulator reports it; the account is asked for
// through the account sheet; and web access is turned on and off for one backup, for all
// and for new backups, each request reaching the appliance with its exact values.
#include "client/testing/KavroSessionProgramFixture.h"

#include <gtest/gtest.h>

namespace {

using WebAccessProgram = KavroSessionProgram;

const QString kEmail = QStringLiteral("ann@example.com");
constexpr qint64 kAccountId = 4242;

TEST_F(WebAccessProgram, ShowsEachWebStateAsTheApplianceReportsItAndAsksForTheAccount)
{
    QJsonObject shown;
    dump(QString::number(kWebAccessSegment));

    // Each state of the web connection as the appliance reports it; no account yet.
    const QString noAccount = QStringLiteral("No web account: create one with your e-mail address.");
    ASSERT_TRUE(waitForWebStatus(QStringLiteral("The appliance's web connection is in an unknown state."), noAccount,
                                 QString(), &shown))
        << QJsonDocument(shown).toJson().toStdString();
    EXPECT_EQ(webColours(shown), (QStringList{kError, kError, kError}));
    keepScreenshot(QStringLiteral("WebAccess-1-unknown-no-account"));
    const struct {
        const char* state;
        const char* text;
        const char* colour;
    } states[] = {
        {"ErrorDNS", "The appliance cannot find the web service (name lookup failed).", "#bc8f8f"},
        {"ErrorPending", "The appliance's registration with the web service is pending.", "#bc8f8f"},
        {"ServiceOK", "The appliance is reachable from the web.", "#2bbc8f"},
    };
    for (const auto& s : states) {
        setServiceState(QString::fromLatin1(s.state));
        ASSERT_TRUE(waitForWebStatus(QString::fromUtf8(s.text), noAccount, QString(), &shown))
            << s.state << QJsonDocument(shown).toJson().toStdString();
        EXPECT_EQ(webColours(shown), (QStringList{QString::fromLatin1(s.colour), kError, kError})) << s.state;
        keepScreenshot(QStringLiteral("WebAccess-2-%1").arg(QString::fromLatin1(s.state)));
    }
    const QString reachable = QString::fromUtf8(states[2].text);

    // The account sheet asks the appliance for the account, which then awaits its invitation.
    const QVariantMap asked = askForWebAccount(kEmail, &shown);
    EXPECT_EQ(asked.value("email").toString(), kEmail) << QJsonDocument(shown).toJson().toStdString();
    EXPECT_EQ(requestsOf(QStringLiteral("user.userCreateRemote")).size(), 1);
    const QString invited =
        QStringLiteral("An invitation was sent: follow the link in the e-mail to activate your account.");
    ASSERT_TRUE(waitForWebStatus(reachable, invited, kEmail, &shown)) << QJsonDocument(shown).toJson().toStdString();
    EXPECT_EQ(webColours(shown), (QStringList{kOk, kError, kWarning}));
    keepScreenshot(QStringLiteral("WebAccess-3-invitation-sent"));

    // The appliance reports the account created: active, and the user's details follow.
    confirmWebAccount(kEmail, kAccountId);
    ASSERT_TRUE(waitForWebStatus(reachable, QStringLiteral("Your web account is active."), kEmail, &shown))
        << QJsonDocument(shown).toJson().toStdString();
    EXPECT_EQ(webColours(shown), (QStringList{kOk, kOk, kOk}));
    keepScreenshot(QStringLiteral("WebAccess-4-account-active"));
    const QVariantMap details = waitForRequest(QStringLiteral("user.setUserInfo")).value(0).toMap();
    EXPECT_EQ(details.value("email").toString(), kEmail);
    EXPECT_EQ(details.value("guid").toLongLong(), kAccountId);
}

TEST_F(WebAccessProgram, TurnsWebAccessOnAndOffForABackupForAllAndForNewBackups)
{
    QJsonObject shown;
    ASSERT_TRUE(makeWebAccount(kEmail, kAccountId, &shown)) << QJsonDocument(shown).toJson().toStdString();

    // A backup, listed in the tab under the user (a row's text starts with its name); web
    // access on and off for it alone.
    const QString documents = backUp(QStringLiteral("Documents"));
    ASSERT_FALSE(documents.isEmpty());
    const QString outline = QStringLiteral("Web access folders");
    const QString documentsRow = QStringLiteral("Documents\n");
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) { return rowHolding(widgetIn(d, {}, outline), documentsRow) >= 0; },
        60000, &shown))
        << QJsonDocument(widgetIn(shown, {}, outline)).toJson().toStdString();
    const auto postsOf = [&](const QString& shareId) {
        QList<QVariantMap> posts;
        for (const QVariantList& params : requestsOf(QStringLiteral("user.postShare")))
            if (params.value(0).toString() == shareId)
                posts << params.value(1).toMap();
        return posts;
    };
    // Each request's record: the modify action, the recipients, and the creator's web account.
    const auto expectPost = [&](const QString& shareId, qsizetype count, const QStringList& remoteUsers) {
        const bool arrived = m_rig.waitUntil([&] { return postsOf(shareId).size() >= count; }, testBudget(60000));
        QJsonArray all;
        for (const QVariantList& params : requestsOf(QStringLiteral("user.postShare")))
            all.append(QJsonArray::fromVariantList(params));
        ASSERT_TRUE(arrived) << postsOf(shareId).size() << " of " << count << "\n" << QJsonDocument(all).toJson().toStdString();
        const QVariantMap post = postsOf(shareId).at(count - 1);
        EXPECT_EQ(post.value("id").toString(), shareId);
        EXPECT_EQ(post.value("action").toInt(), 2);
        EXPECT_EQ(post.value("remoteUsers").toStringList(), remoteUsers);
        EXPECT_EQ(post.value("creatorEmail").toString(), kEmail);
        EXPECT_EQ(post.value("creator").toLongLong(), kAccountId);
    };
    // New backups open to the web unless the user said otherwise: the backup's own request.
    expectPost(documents, 1, {kEmail});
    // Until the row shows the share as the appliance told it back.
    const auto waitForRowState = [&](const QString& state) {
        return waitForProgram(
            [&](const QJsonObject& d) {
                return widgetIn(d, {}, QStringLiteral("web access state")).value("text").toString()
                       == QStringLiteral("Web access: %1").arg(state);
            },
            60000, &shown);
    };
    ASSERT_TRUE(waitForRowState(QStringLiteral("enabled"))) << QJsonDocument(shown).toJson().toStdString();
    chooseRow(outline, rowHolding(widgetIn(shown, {}, outline), documentsRow));
    chooseMenuItem(10); // Disable Web Access
    expectPost(documents, 2, {});
    ASSERT_TRUE(waitForRowState(QStringLiteral("disabled"))) << QJsonDocument(shown).toJson().toStdString();
    keepScreenshot(QStringLiteral("WebAccess-5-disabled-for-one"));
    chooseRow(outline, rowHolding(widgetIn(shown, {}, outline), documentsRow));
    chooseMenuItem(9); // Enable Web Access
    expectPost(documents, 3, {kEmail});
    ASSERT_TRUE(waitForRowState(QStringLiteral("enabled"))) << QJsonDocument(shown).toJson().toStdString();
    keepScreenshot(QStringLiteral("WebAccess-5-enabled-for-one"));

    // For all folders, off and on.
    chooseMenuItem(6);
    expectPost(documents, 4, {});
    ASSERT_TRUE(waitForRowState(QStringLiteral("disabled")));
    chooseMenuItem(5);
    expectPost(documents, 5, {kEmail});

    // For new backups: a backup added after it is turned off stays closed to the web, one
    // added once it is on again opens. The service tells its clients of each change.
    const auto settingChanges = [&] {
        QList<QJsonObject> changes;
        for (const QJsonObject& event : m_rig.events())
            if (event.value("selectorName").toString() == QLatin1String("enableWebAccessForNewBackupsChanged:"))
                changes << event;
        return changes;
    };
    chooseMenuItem(8);
    ASSERT_TRUE(m_rig.waitUntil([&] { return settingChanges().size() == 1; }, testBudget(30000)));
    EXPECT_FALSE(settingChanges().at(0).value("enabled").toBool());
    const QString music = backUp(QStringLiteral("Music"));
    ASSERT_FALSE(music.isEmpty());
    expectPost(music, 1, {});
    chooseMenuItem(7);
    ASSERT_TRUE(m_rig.waitUntil([&] { return settingChanges().size() == 2; }, testBudget(30000)));
    EXPECT_TRUE(settingChanges().at(1).value("enabled").toBool());
    const QString pictures = backUp(QStringLiteral("Pictures"));
    ASSERT_FALSE(pictures.isEmpty());
    expectPost(pictures, 1, {kEmail});
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) { return rowHolding(widgetIn(d, {}, outline), QStringLiteral("Pictures\n")) >= 0; }, 60000, &shown));
    keepScreenshot(QStringLiteral("WebAccess-6-three-backups"));
}

} // namespace
