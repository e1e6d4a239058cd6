// The sharing panel of the real program against the real daemons and the appliance
// simulator: a backed-up folder shared from the Backup and Restore tab via the local
// network to another computer of the appliance, and via the web to two addresses (one
// typed, one picked from the user's contacts), each share reaching the appliance with its
// exact record and permission mask; a change and the stop of the share, sent through the
// service as the Sharing tab sends them, reach the appliance too.
#include "client/testing/KavroSessionProgramFixture.h"

#include <gtest/gtest.h>

namespace {

using SharingProgram = KavroSessionProgram;

const QString kEmail = QStringLiteral("ann@example.com");
const QString kLocalPanel = QStringLiteral("Share via the Local Network");
const QString kWebPanel = QStringLiteral("Share via the Web");

TEST_F(SharingProgram, SharesABackedUpFolderViaTheLocalNetworkAndTheWeb)
{
    QJsonObject shown;
    // A web account for the web share, and another computer with its user.
    ASSERT_TRUE(makeWebAccount(kEmail, 4242, &shown)) << QJsonDocument(shown).toJson().toStdString();
    m_rig.simulator().announce(QJsonObject{
        {"clients", QJsonArray{QJsonObject{{"id", "C-STUDY"}, {"name", "Study"}}}},
        {"localUsers", QJsonArray{QJsonObject{{"id", "U-BOB"}, {"name", "bob"}, {"clientId", "C-STUDY"}}}}});

    // The backup, chosen in the Backup and Restore tab.
    const QString backup = backUp(QStringLiteral("Documents"));
    ASSERT_FALSE(backup.isEmpty());
    const QJsonObject backupRecord = m_rig.simulator().applianceState().value("shares").toObject().value(backup).toObject();
    dump(QString::number(kBackupSegment));
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) { return rowHolding(widgetIn(d, {}, QStringLiteral("Backups")), QStringLiteral("Documents\n")) == 1; },
        60000, &shown))
        << QJsonDocument(widgetIn(shown, {}, QStringLiteral("Backups"))).toJson().toStdString();
    const auto newShares = [&] {
        QList<QVariantList> made;
        for (const QVariantList& params : requestsOf(QStringLiteral("user.postShare")))
            if (params.value(1).toMap().value("action").toInt() == 1)
                made << params;
        return made;
    };

    // Via the local network: the panel lists the other computer; ticking it shares read-only with full-size pictures, the defaults.
    chooseRow(QStringLiteral("Backups"), 1);
    chooseMenuItem(16);
    const QString computers = QStringLiteral("Computers and users");
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) { return rowHolding(widgetIn(d, kLocalPanel, computers), QStringLiteral("Study")) >= 0; },
        30000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    const int study = rowHolding(widgetIn(shown, kLocalPanel, computers), QStringLiteral("Study"));
    perform({QJsonObject{{"window", kLocalPanel}, {"name", computers}, {"row", study}, {"click", true}}});
    shown = dump();
    keepWindow(shown, kLocalPanel, QStringLiteral("Sharing-1-local-panel"));
    perform({QJsonObject{{"window", kLocalPanel}, {"name", "Share"}, {"click", true}}});
    ASSERT_TRUE(m_rig.waitUntil([&] { return newShares().size() == 1; }, testBudget(60000)))
        << QJsonDocument(dump().value("windows").toArray()).toJson().toStdString();
    const QVariantList local = newShares().at(0);
    EXPECT_EQ(local.value(0).toString(), backup);
    const QVariantMap localShare = local.value(1).toMap();
    EXPECT_EQ(localShare.value("shareType").toInt(), 1);
    EXPECT_EQ(localShare.value("name").toString(), QStringLiteral("Documents"));
    EXPECT_EQ(localShare.value("monitorId").toString(), backupRecord.value("monitorId").toString());
    EXPECT_EQ(localShare.value("creatorUserId").toString(), backupRecord.value("creatorUserId").toString());
    EXPECT_EQ(localShare.value("localClients").toStringList(), QStringList{QStringLiteral("C-STUDY")});
    EXPECT_EQ(localShare.value("localUsers").toStringList(), QStringList());
    EXPECT_EQ(localShare.value("sharePermission").toInt(), 0x400b8);
    EXPECT_EQ(localShare.value("id").toString().size(), 36);

    // Via the web: one address typed, one picked from the contacts, and writing allowed. A
    // share made shows the Sharing tab: back to the backups.
    dump(QString::number(kBackupSegment));
    chooseRow(QStringLiteral("Backups"), 1);
    chooseMenuItem(15);
    const QString recipients = QStringLiteral("Recipients");
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return !windowIn(d, kWebPanel).isEmpty(); }, 30000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    perform({QJsonObject{{"window", kWebPanel}, {"name", recipients}, {"row", 0}, {"text", "cy@example.com"}}});
    perform({QJsonObject{{"window", kWebPanel}, {"name", "Add from Contacts…"}, {"click", true}}});
    const QString contacts = QStringLiteral("Contacts");
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) { return rowHolding(widgetIn(d, contacts, QStringLiteral("People")), QStringLiteral("Bo")) >= 0; },
        30000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    const int bo = rowHolding(widgetIn(shown, contacts, QStringLiteral("People")), QStringLiteral("Bo"));
    chooseRow(QStringLiteral("People"), bo);
    shown = dump();
    keepWindow(shown, contacts, QStringLiteral("Sharing-2-address-book"));
    perform({QJsonObject{{"window", contacts}, {"name", "OK"}, {"click", true}}});
    perform({QJsonObject{{"window", kWebPanel}, {"name", "Add, change and remove files in the folder"}, {"click", true}}});
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            const QJsonObject table = widgetIn(d, kWebPanel, recipients);
            const QByteArray rows = QJsonDocument(table.value("rows").toArray()).toJson();
            return windowIn(d, contacts).isEmpty() && rows.contains("cy@example.com")
                   && (rows.contains("bo@example.com") || rows.contains("Bo Berg"));
        },
        30000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    keepWindow(shown, kWebPanel, QStringLiteral("Sharing-3-web-panel"));
    perform({QJsonObject{{"window", kWebPanel}, {"name", "Share"}, {"click", true}}});
    ASSERT_TRUE(m_rig.waitUntil([&] { return newShares().size() == 2; }, testBudget(60000)))
        << QJsonDocument(dump().value("windows").toArray()).toJson().toStdString();
    const QVariantList web = newShares().at(1);
    EXPECT_EQ(web.value(0).toString(), backup);
    const QVariantMap webShare = web.value(1).toMap();
    QStringList addresses = webShare.value("remoteUsers").toStringList();
    addresses.sort();
    EXPECT_EQ(addresses, (QStringList{"bo@example.com", "cy@example.com"}));
    EXPECT_EQ(webShare.value("sharePermission").toInt(), 0xc00bf);
    EXPECT_EQ(webShare.value("creator").toLongLong(), 4242);
    EXPECT_EQ(webShare.value("shareType").toInt(), 1);
    const QString webShareId = webShare.value("id").toString();
    ASSERT_TRUE(m_rig.waitUntil(
        [&] { return m_rig.simulator().applianceState().value("shares").toObject().contains(webShareId); },
        testBudget(30000)));

    // A change, as the Sharing tab sends it: read-only for one address; then the stop.
    ShareInfo changed = ShareInfo::shareInfoWithDictionary(webShare);
    changed.setAction(2);
    changed.setSharePermission(0x40098);
    changed.setRemoteUsers(QStringList{QStringLiteral("cy@example.com")});
    serviceConnection()->rootProxy<KRConnectionProtocol>()->postShare(backup, changed);
    ASSERT_TRUE(m_rig.waitUntil(
        [&] {
            const QJsonObject kept =
                m_rig.simulator().applianceState().value("shares").toObject().value(webShareId).toObject();
            return kept.value("sharePermission").toInt() == 0x40098
                   && kept.value("remoteUsers").toArray() == QJsonArray{"cy@example.com"};
        },
        testBudget(60000)));
    serviceConnection()->rootProxy<KRConnectionProtocol>()->deleteShare(webShareId);
    EXPECT_EQ(waitForRequest(QStringLiteral("user.deleteShare")).value(0).toString(), webShareId);
    EXPECT_TRUE(m_rig.waitUntil(
        [&] { return !m_rig.simulator().applianceState().value("shares").toObject().contains(webShareId); },
        testBudget(30000)));
    EXPECT_TRUE(m_rig.simulator().applianceState().value("shares").toObject().contains(backup));
}

} // namespace
