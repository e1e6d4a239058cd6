// The sharing panel of the real program against the real daemons and the appliance
// simulator: a backed-up folder shared from the Backup and Restore tab via the local
// network to another computer of the appliance, and via the web to two addresses (one
// typed, one picked from the user's contacts), each share reaching the appliance with its
// exact record and permission mask; the share's row in the Sharing tab names its
// recipients from the contacts, and its change and stop through the tab's Tasks menu reach
// the appliance too.
#include "client/testing/KavroSessionProgramFixture.h"

#include <gtest/gtest.h>

namespace {

using SharingProgram = KavroSessionProgram;

const QString kEmail = QStringLiteral("ann@example.com");
const QString kLocalPanel = QStringLiteral("Share via the Local Network");
const QString kWebPanel = QStringLiteral("Share via the Web");

// The first shown row of a table with a cell holding the text, or -1.
int rowWith(const QJsonObject& table, const QString& text)
{
    const QJsonArray rows = table.value("rows").toArray();
    for (int i = 0; i < rows.size(); ++i)
        for (const QJsonValue& cell : rows.at(i).toArray())
            if (cell.toString().contains(text))
                return i;
    return -1;
}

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

    // The share shows in the Sharing tab under the user, its recipients named from the
    // contacts: the fixture's card names Bo, the other address has no card.
    const QString shares = QStringLiteral("Shares");
    const QString webRow = QStringLiteral("Bo Berg");
    dump(QString::number(kSharingSegment));
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return rowHolding(widgetIn(d, {}, shares), webRow) >= 0; },
                               60000, &shown))
        << QJsonDocument(widgetIn(shown, {}, shares)).toJson().toStdString();
    int row = rowHolding(widgetIn(shown, {}, shares), webRow);
    const QString rowText = widgetIn(shown, {}, shares).value("rows").toArray().at(row).toArray().at(0).toString();
    EXPECT_TRUE(rowText.contains(QStringLiteral("cy@example.com"))) << rowText.toStdString();
    EXPECT_FALSE(rowText.contains(QStringLiteral("bo@example.com"))) << rowText.toStdString();
    chooseRow(shares, row);
    keepScreenshot(QStringLiteral("Sharing-4-sharing-tab"));
    // The strip shows the appliance's free space as the appliance last told it (the news of
    // its web connection): its 1 TiB disk, next to nothing stored.
    EXPECT_EQ(widgetNamed(shown, QStringLiteral("Appliance free space")).value("text").toString(),
              QStringLiteral("Free space: 1024 GB (100.0%)"));

    // Its change: the web panel opens with the share's recipients, named as in the row; one
    // is taken out and writing is no longer allowed.
    chooseMenuItem(28);
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) { return rowWith(widgetIn(d, kWebPanel, recipients), webRow) >= 0; },
        30000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    perform({QJsonObject{{"window", kWebPanel}, {"name", recipients},
                         {"row", rowWith(widgetIn(shown, kWebPanel, recipients), webRow)}, {"text", ""}}});
    perform({QJsonObject{{"window", kWebPanel}, {"name", "Add, change and remove files in the folder"}, {"click", true}}});
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            const QJsonObject table = widgetIn(d, kWebPanel, recipients);
            return rowWith(table, webRow) < 0 && rowWith(table, "cy@example.com") >= 0;
        },
        30000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    keepWindow(shown, kWebPanel, QStringLiteral("Sharing-5-change-panel"));
    perform({QJsonObject{{"window", kWebPanel}, {"name", "Share"}, {"click", true}}});
    const auto changes = [&] {
        QList<QVariantList> made;
        for (const QVariantList& params : requestsOf(QStringLiteral("user.postShare")))
            if (params.value(1).toMap().value("action").toInt() != 1 && params.value(1).toMap().value("id") == webShareId)
                made << params;
        return made;
    };
    ASSERT_TRUE(m_rig.waitUntil([&] { return !changes().isEmpty(); }, testBudget(60000)))
        << QJsonDocument(dump().value("windows").toArray()).toJson().toStdString();
    const QVariantList change = changes().at(0);
    EXPECT_EQ(changes().size(), 1) << QJsonDocument::fromVariant(change).toJson().toStdString();
    EXPECT_EQ(change.value(0).toString(), webShareId);
    const QVariantMap changedShare = change.value(1).toMap();
    EXPECT_EQ(changedShare.value("action").toInt(), 2);
    EXPECT_EQ(changedShare.value("id").toString(), webShareId);
    EXPECT_EQ(changedShare.value("remoteUsers").toStringList(), QStringList{QStringLiteral("cy@example.com")});
    EXPECT_EQ(changedShare.value("sharePermission").toInt(), 0x400b8);
    ASSERT_TRUE(m_rig.waitUntil(
        [&] {
            const QJsonObject kept =
                m_rig.simulator().applianceState().value("shares").toObject().value(webShareId).toObject();
            return kept.value("sharePermission").toInt() == 0x400b8
                   && kept.value("remoteUsers").toArray() == QJsonArray{"cy@example.com"};
        },
        testBudget(60000)));
    // The row follows the change the appliance tells back.
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            const QJsonObject view = widgetIn(d, {}, shares);
            return rowHolding(view, webRow) < 0 && rowHolding(view, QStringLiteral("cy@example.com")) >= 0;
        },
        60000, &shown))
        << QJsonDocument(widgetIn(shown, {}, shares)).toJson().toStdString();

    // Its stop, once the question is answered.
    chooseRow(shares, rowHolding(widgetIn(shown, {}, shares), QStringLiteral("cy@example.com")));
    chooseMenuItem(26);
    const QString question = QStringLiteral("Stop Sharing Folder");
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return !windowIn(d, question).isEmpty(); }, 30000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    perform({QJsonObject{{"window", question}, {"name", "Stop Sharing"}, {"click", true}}});
    EXPECT_EQ(waitForRequest(QStringLiteral("user.deleteShare")).value(0).toString(), webShareId);
    EXPECT_TRUE(m_rig.waitUntil(
        [&] { return !m_rig.simulator().applianceState().value("shares").toObject().contains(webShareId); },
        testBudget(30000)));
    EXPECT_TRUE(m_rig.simulator().applianceState().value("shares").toObject().contains(backup));
    EXPECT_EQ(requestsOf(QStringLiteral("user.deleteShare")).size(), 1);
    // The row goes; the local share's stays.
    EXPECT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            const QJsonObject view = widgetIn(d, {}, shares);
            return rowHolding(view, QStringLiteral("cy@example.com")) < 0 && rowHolding(view, QStringLiteral("Study")) >= 0;
        },
        60000, &shown))
        << QJsonDocument(shown).toJson().toStdString();
}

// A share another computer's user made for this user, with files in the appliance's store:
// its row in the Sharing tab synchronises it into a chosen folder, where the files arrive
// through the service's downloads with their exact bytes and owned by the user; the row
// shows the download's progress, then the synchronised folder; stopping unsubscribes.
TEST_F(SharingProgram, SynchronisesAReceivedShareIntoAChosenFolderAndStops)
{
    // This computer and its user, as the appliance knows them.
    QJsonObject state;
    ASSERT_TRUE(m_rig.waitUntil(
        [&] {
            state = m_rig.simulator().applianceState();
            return state.value("clients").toObject().size() == 1 && !state.value("localUsers").toObject().isEmpty();
        },
        testBudget(60000)));
    const QString clientId = state.value("clients").toObject().keys().first();
    QString userId;
    for (const QJsonValue& user : state.value("localUsers").toObject())
        if (user.toObject().value("clientId").toString() == clientId)
            userId = user.toObject().value("id").toString();
    ASSERT_FALSE(userId.isEmpty());

    // Bob on the study computer shares his holiday folder with this user, readable and
    // open to synchronising; its size (in kilobytes) is more than its files hold so far.
    m_rig.simulator().announce(QJsonObject{
        {"clients", QJsonArray{QJsonObject{{"id", "C-STUDY"}, {"name", "Study"}}}},
        {"localUsers", QJsonArray{QJsonObject{{"id", "U-BOB"}, {"name", "bob"}, {"clientId", "C-STUDY"}}}},
        {"monitors", QJsonArray{QJsonObject{{"id", "M-HOLIDAY"}, {"name", "Holiday"}, {"creatorUserId", "U-BOB"}}}},
        {"shares", QJsonArray{QJsonObject{{"id", "S-HOLIDAY"}, {"name", "Holiday"}, {"shareType", 1},
                                          {"monitorId", "M-HOLIDAY"}, {"creatorUserId", "U-BOB"},
                                          {"localUsers", QJsonArray{userId}}, {"sharePermission", 0x400b8},
                                          {"size", 1024}}}}});
    // 384 KB in whole kilobytes, so that the downloads' progress ends at 37.5 % in either order.
    QByteArray picture(383 * 1024, '\0');
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char((i * 7 + i / 251) & 0xff);
    const QMap<QString, QByteArray> stored{{"notes.txt", QByteArray("Ferry at 9.\n").leftJustified(1024, '.')},
                                           {"Photos/beach.raw", picture}};
    m_rig.simulator().storeFiles(QStringLiteral("S-HOLIDAY"), stored);
    // And one whose path leads out of the share, as a hostile appliance would put it.
    m_rig.simulator().storeFiles(QStringLiteral("S-HOLIDAY"), {{"../escaped.txt", "out of the folder\n"}});

    // Its row under Bob's computer, once that is opened.
    const QString shares = QStringLiteral("Shares");
    const QString holiday = QStringLiteral("Holiday");
    const QString bobs = QStringLiteral("Created by bob on Study");
    QJsonObject shown;
    dump(QString::number(kSharingSegment));
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return rowHolding(widgetIn(d, {}, shares), bobs) >= 0; },
                               60000, &shown))
        << QJsonDocument(widgetIn(shown, {}, shares)).toJson().toStdString();
    request(QStringLiteral("row"), QStringLiteral("%1\n%2\nexpand").arg(shares).arg(rowHolding(widgetIn(shown, {}, shares), bobs)).toUtf8());
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return rowHolding(widgetIn(d, {}, shares), holiday) >= 0; },
                               60000, &shown))
        << QJsonDocument(widgetIn(shown, {}, shares)).toJson().toStdString();
    const auto rowOf = [&](const QJsonObject& d) {
        const QJsonObject view = widgetIn(d, {}, shares);
        const int row = rowHolding(view, holiday);
        return std::pair{view.value("rows").toArray().at(row).toArray().at(0).toString(),
                         view.value("progress").toArray().at(row)};
    };
    const QString synchronisedLine = QStringLiteral("Synchronized into");
    EXPECT_FALSE(rowOf(shown).first.contains(synchronisedLine)) << rowOf(shown).first.toStdString();

    // Synchronise: the question answered, the folder chosen.
    const QString chosen = m_home + QStringLiteral("/Synced");
    ASSERT_TRUE(makeUsersFolder(chosen));
    chooseRow(shares, rowHolding(widgetIn(shown, {}, shares), holiday));
    chooseMenuItem(27);
    const QString confirm = QStringLiteral("Synchronize Share");
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return !windowIn(d, confirm).isEmpty(); }, 30000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    perform({QJsonObject{{"window", confirm}, {"name", "Synchronize"}, {"click", true}}});
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return !windowIn(d, "KRSynchronizePanel").isEmpty(); },
                               30000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    request(QStringLiteral("dialog"), chosen.toUtf8());
    dump();

    // The subscription asked for, downloading first into the chosen folder's new folder.
    const QString folder = chosen + QStringLiteral("/Holiday");
    const QVariantMap subscription = waitForRequest(QStringLiteral("user.subscribe")).value(0).toMap();
    EXPECT_EQ(subscription.value("shareId").toString(), QStringLiteral("S-HOLIDAY"));
    EXPECT_EQ(subscription.value("monitorId").toString(), QStringLiteral("M-HOLIDAY"));
    EXPECT_EQ(subscription.value("localPath").toString(), folder);
    EXPECT_EQ(subscription.value("clientId").toString(), clientId);
    EXPECT_EQ(subscription.value("type").toInt(), 2);
    const QString subscriptionId = subscription.value("id").toString();
    ASSERT_FALSE(subscriptionId.isEmpty());

    // The files arrive with the stored bytes, the user's, once the download's root-only work folder is gone.
    // The file that would land outside the folder is the last work item: its report ends the download, and
    // until then a work folder may come back for it.
    const auto putOutside = [&] {
        for (const QJsonObject& request : m_rig.simulator().requests())
            if (request.value("method") == "client.getWork"
                && QJsonDocument(request).toJson().contains("../escaped.txt"))
                return true;
        return false;
    };
    const auto arrived = [&] {
        if (!putOutside())
            return false;
        if (QFileInfo::exists(folder + QStringLiteral("/.kavro_unzip_folder")))
            return false;
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            QFile file(folder + QLatin1Char('/') + it.key());
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != it.value())
                return false;
        }
        return true;
    };
    EXPECT_TRUE(m_rig.waitUntil(arrived, testBudget(60000)));
    EXPECT_EQ(notUsers(folder), QStringList());
    EXPECT_EQ(ownerOf(folder), kUser);
    EXPECT_EQ(QDir(chosen).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Holiday")});

    // The row shows the synchronised folder and the download's progress, once every file's
    // report has reached it: 384 of 1,024 KB.
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            const auto [text, progress] = rowOf(d);
            return text.contains(synchronisedLine) && progress.isDouble() && progress.toDouble() == 37.5;
        },
        60000, &shown))
        << QJsonDocument(widgetIn(shown, {}, shares)).toJson().toStdString();
    EXPECT_TRUE(rowOf(shown).first.contains(folder)) << rowOf(shown).first.toStdString();
    EXPECT_EQ(rowOf(shown).second.toDouble(), 37.5);
    keepScreenshot(QStringLiteral("Sharing-6-synchronising"));

    // The appliance tells that the first download is over: the row shows the folder alone.
    m_rig.simulator().endFirstDownload(subscriptionId);
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            const auto [text, progress] = rowOf(d);
            return text.contains(synchronisedLine) && progress.isNull();
        },
        60000, &shown))
        << QJsonDocument(widgetIn(shown, {}, shares)).toJson().toStdString();
    keepScreenshot(QStringLiteral("Sharing-7-synchronised"));

    // Stop synchronising: unsubscribed without a question, and the row is as before.
    chooseRow(shares, rowHolding(widgetIn(shown, {}, shares), holiday));
    chooseMenuItem(27);
    EXPECT_EQ(waitForRequest(QStringLiteral("client.unsubscribe")).value(0).toString(), subscriptionId);
    EXPECT_TRUE(m_rig.waitUntil(
        [&] { return !m_rig.simulator().applianceState().value("subscriptions").toObject().contains(subscriptionId); },
        testBudget(30000)));
    EXPECT_TRUE(waitForProgram([&](const QJsonObject& d) { return !rowOf(d).first.contains(synchronisedLine); }, 60000,
                               &shown))
        << QJsonDocument(widgetIn(shown, {}, shares)).toJson().toStdString();
    EXPECT_TRUE(rowOf(shown).second.isNull());
}

// A new share made from the Sharing tab: the name the user typed before choosing the
// folder with Browse… stays, and the share reaches the appliance under it.
TEST_F(SharingProgram, ANameTypedBeforeTheFolderIsChosenStays)
{
    m_rig.simulator().announce(QJsonObject{{"clients", QJsonArray{QJsonObject{{"id", "C-STUDY"}, {"name", "Study"}}}}});
    const QString backup = backUp(QStringLiteral("Documents"));
    ASSERT_FALSE(backup.isEmpty());
    // The program knows the backup once its row shows.
    QJsonObject shown;
    dump(QString::number(kBackupSegment));
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) { return rowHolding(widgetIn(d, {}, QStringLiteral("Backups")), QStringLiteral("Documents\n")) == 1; },
        60000, &shown))
        << QJsonDocument(widgetIn(shown, {}, QStringLiteral("Backups"))).toJson().toStdString();
    dump(QString::number(kSharingSegment));
    chooseMenuItem(25);
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return !windowIn(d, kLocalPanel).isEmpty(); }, 30000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    const QString name = QStringLiteral("Share name:");
    const QString typed = QStringLiteral("Papers for Bo");
    perform({QJsonObject{{"window", kLocalPanel}, {"name", name}, {"text", typed}}});
    perform({QJsonObject{{"window", kLocalPanel}, {"name", "Browse…"}, {"click", true}}});
    // The chooser's folder list bears the chooser's name.
    const QString chooser = QStringLiteral("Choose a Folder to Share");
    const auto documentsRow = [&](const QJsonObject& d) {
        for (const QJsonValue& widget : windowIn(d, chooser).value("widgets").toArray())
            if (widget.toObject().value("name").toString() == chooser && widget.toObject().contains("rows"))
                return rowHolding(widget.toObject(), QStringLiteral("Documents"));
        return -1;
    };
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return documentsRow(d) >= 0; }, 30000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    perform({QJsonObject{{"window", chooser}, {"name", chooser}, {"row", documentsRow(shown)}, {"click", true}}});
    perform({QJsonObject{{"window", chooser}, {"name", "OK"}, {"click", true}}});
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            return windowIn(d, chooser).isEmpty()
                   && widgetIn(d, kLocalPanel, QStringLiteral("Folder:")).value("text").toString() == "[Documents]";
        },
        30000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    EXPECT_EQ(widgetIn(shown, kLocalPanel, name).value("text").toString(), typed);
    keepWindow(shown, kLocalPanel, QStringLiteral("Sharing-8-typed-name-kept"));

    const QString computers = QStringLiteral("Computers and users");
    perform({QJsonObject{{"window", kLocalPanel}, {"name", computers},
                         {"row", rowHolding(widgetIn(shown, kLocalPanel, computers), QStringLiteral("Study"))},
                         {"click", true}}});
    perform({QJsonObject{{"window", kLocalPanel}, {"name", "Share"}, {"click", true}}});
    const QVariantList posted = waitForRequest(QStringLiteral("user.postShare"));
    EXPECT_EQ(posted.value(0).toString(), backup);
    EXPECT_EQ(posted.value(1).toMap().value("name").toString(), typed);
}

} // namespace
