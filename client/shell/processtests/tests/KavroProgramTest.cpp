// The Kavro program under Xvfb with the real KavroService and KavroMonitor and the
// appliance simulator, run as an ordinary console user with a home of its own: it follows
// the service through its states, shows the alerts and activities the service holds with
// their formatted texts, and comes back after the service is killed and restarted; on its
// first start, the setup wizard, driven as a user would, chooses the simulator's appliance
// and its answers reach the appliance once the session runs. What the program shows is
// read from the dumps it writes on SIGUSR1 (KRWindowDump), which also carry the wizard's
// clicks and typing; a screenshot of each state is kept under build/artefacts/Kavro/.
#include "client/testing/KavroProgramFixture.h"
#include "core/util/KRConversionUtilities.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

namespace {

// The lines of a log that hold one of the words, for a failure's message.
QString linesHolding(const QString& path, const QList<QByteArray>& words)
{
    QFile file(path);
    QString found = path + QLatin1Char('\n');
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            for (const QByteArray& word : words)
                if (line.contains(word)) {
                    found += QString::fromUtf8(line) + QLatin1Char('\n');
                    break;
                }
    return found;
}

TEST_F(KavroProgram, FollowsTheServiceThroughItsStatesAndShowsItsAlertsAndActivities)
{
    QJsonObject shown;

    // No service yet: the single not-started tab, found again at every check.
    ASSERT_TRUE(waitForState(2, kNotStartedTabs, &shown)) << QJsonDocument(shown).toJson().toStdString();
    EXPECT_TRUE(shown.value("visible").toBool());
    // The program is composed whole: every component's hook is filled at start.
    EXPECT_EQ(shown.value("missingHooks").toArray(), QJsonArray()) << QJsonDocument(shown).toJson().toStdString();
    EXPECT_EQ(widgetNamed(shown, QStringLiteral("Service not running")).value("text").toString(),
              QStringLiteral("The Kavro service is not running."));
    keepScreenshot(QStringLiteral("1-no-service"));

    // The service comes up and opens its session with the appliance on its own.
    // Its disk: 250,000 megabytes, nothing stored yet.
    startRigSession(QJsonObject{{"diskSize", 250000}});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(waitForState(4, kConnectedTabs, &shown)) << QJsonDocument(shown).toJson().toStdString();
    EXPECT_EQ(shown.value("selectedTab").toInt(), 1);
    // The status strip tells the appliance's free space in whole units and its share.
    EXPECT_EQ(widgetNamed(shown, QStringLiteral("Appliance free space")).value("text").toString(),
              QStringLiteral("Free space: 244 GB (100.0%)"));
    EXPECT_EQ(shown.value("title").toString(), QStringLiteral("Kavro - Basement"));
    EXPECT_EQ(widgetNamed(shown, QStringLiteral("Appliance")).value("text").toString(),
              QStringLiteral("Appliance: Basement"));
    // Every connected tab is built: Backup and Restore, Web Access and Sharing.
    const QJsonArray segments = widgetNamed(shown, QStringLiteral("Tabs")).value("segments").toArray();
    QList<bool> enabled;
    QStringList labels;
    for (const QJsonValue& segment : segments) {
        enabled.append(segment.toObject().value("enabled").toBool());
        labels.append(segment.toObject().value("text").toString());
    }
    EXPECT_EQ(enabled, (QList<bool>{true, true, true, true, true}));
    EXPECT_EQ(labels, (QStringList{"Status", "Backup and Restore", "Web Access", "Sharing", "Activity"}));
    keepScreenshot(QStringLiteral("2-connected"));

    // The user disconnects: the service runs without a session.
    ASSERT_EQ(m_rig.runClient({"register", "disconnect"}), 0);
    ASSERT_TRUE(waitForState(3, kNotConnectedTabs, &shown)) << QJsonDocument(shown).toJson().toStdString();
    EXPECT_EQ(shown.value("title").toString(), QStringLiteral("Kavro"));
    keepScreenshot(QStringLiteral("3-service-without-session"));

    // And connects again: the session starts (its progress goes to the client's log) and
    // the connected tabs come back.
    ASSERT_EQ(m_rig.runClient(
                  {"register", "connect", "SIM-0042", "wait", "serviceDidConnectToDromo:", testBudgetSeconds(120)}),
              0);
    ASSERT_TRUE(waitForState(4, kConnectedTabs, &shown)) << QJsonDocument(shown).toJson().toStdString();
    keepScreenshot(QStringLiteral("4-session-started"));
    QFile clientLog(m_clientLog);
    ASSERT_TRUE(clientLog.open(QIODevice::ReadOnly));
    EXPECT_TRUE(clientLog.readAll().contains("Connection to device progress = 100"));

    // An alert the appliance raises shows in the Status tab with its formatted text, and
    // the list is exactly the service's.
    AlertInfo alert = AlertInfo::alertInfoWithClassId(QStringLiteral("Appliance.FileChange.Add"),
                                                      QVariantList{QStringLiteral("Reports/Q3.txt")});
    alert.setTimeStamp(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    m_rig.simulator().queueAlert(alert.hashtable());
    ASSERT_TRUE(waitForProgram(
        [](const QJsonObject& d) {
            return column(d, QStringLiteral("Alerts"), 1).contains(QStringLiteral("Reports/Q3.txt was added on the appliance."));
        },
        60000, &shown))
        << QJsonDocument(widgetNamed(shown, QStringLiteral("Alerts"))).toJson().toStdString();
    EXPECT_EQ(column(shown, QStringLiteral("Alerts"), 1), serviceAlertMessages());
    EXPECT_TRUE(column(shown, QStringLiteral("Alerts"), 0).contains(QStringLiteral("2026-03-04 05:06:07")));
    keepScreenshot(QStringLiteral("5-status-with-alert"));

    // A folder of the user's backed up: while the appliance holds its uploads back, the
    // Backup and Restore tab (the second segment) shows the new backup under way.
    const QString folder = m_home + QStringLiteral("/Documents");
    BackupRig::makeSampleFolder(folder, 3, false);
    ASSERT_TRUE(giveToUser(folder));
    QTemporaryDir gates;
    const QString uploadsHeld = gates.filePath(QStringLiteral("uploads held"));
    ASSERT_TRUE(QFile(uploadsHeld).open(QIODevice::WriteOnly));
    // Six uploads are stored, the seventh is held back: the row's "New backup" line shows
    // the folder's start date, which the folder's first bytes of contents set; before them
    // the row has no such line. A file takes one or two uploads and two of the sample's
    // files are empty, so six uploads always carry some contents, whichever file comes first.
    QJsonArray uploads;
    for (int stored = 0; stored < 6; ++stored)
        uploads.append(QJsonObject{});
    uploads.append(QJsonObject{{"holdWhile", uploadsHeld}});
    m_rig.simulator().setUploadRules(QJsonObject{{"*", QJsonObject{{"sequence", uploads}}}});
    ASSERT_EQ(m_rig.runClient({"register", "add-folder", folder}), 0);
    shown = dump(QStringLiteral("1"));
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            const QJsonArray rows = widgetNamed(d, QStringLiteral("Backups")).value("rows").toArray();
            const QString backup = rows.at(1).toArray().at(0).toString();
            return d.value("selectedTab").toInt() == 2 && backup.startsWith(QStringLiteral("Documents\n"))
                   && backup.contains(QStringLiteral("\nNew backup "));
        },
        60000, &shown))
        << QJsonDocument(widgetNamed(shown, QStringLiteral("Backups"))).toJson().toStdString()
        << linesHolding(m_rig.logFolder() + QStringLiteral("/KavroService.log"), {"rogress", "older", "ransfer"}).toStdString()
        << linesHolding(m_clientLog, {"rogress", "older", "ransfer"}).toStdString();
    keepScreenshot(QStringLiteral("6-backup-progress"));
    ASSERT_TRUE(QFile::remove(uploadsHeld));

    // Its activities show in the Activity tab as the service holds them.
    ASSERT_TRUE(m_rig.waitUntil([&] { return m_rig.activities().size() >= 2; }, testBudget(60000)));
    // The Activity Log is the fifth segment of the connected set.
    shown = dump(QStringLiteral("4"));
    QStringList expected;
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            expected = serviceActivityMessages();
            return d.value("selectedTab").toInt() == 6 && !expected.isEmpty()
                   && column(d, QStringLiteral("Activities"), 1) == expected;
        },
        60000, &shown))
        << QJsonDocument(widgetNamed(shown, QStringLiteral("Activities"))).toJson().toStdString()
        << expected.join(QLatin1Char('\n')).toStdString();
    keepScreenshot(QStringLiteral("6-activity"));

    // The Backup and Restore tab lists the folder under the user's heading once its backup
    // has completed, with the size the appliance reports of what it stored (kilobytes,
    // rounded up).
    shown = dump(QStringLiteral("1"));
    const QString shareId = m_rig.backupOf(folder).shareId;
    ASSERT_FALSE(shareId.isEmpty());
    QString size;
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            qint64 stored = 0;
            for (const ApplianceSimulator::StoredFile& file : m_rig.simulator().storedFiles(shareId))
                stored += file.size;
            size = KRConversionUtilities::convertKBytesToAproperlyWithMeasureUnit((stored + 1023) / 1024);
            const QJsonArray rows = widgetNamed(d, QStringLiteral("Backups")).value("rows").toArray();
            const QString backup = rows.at(1).toArray().at(0).toString();
            return d.value("selectedTab").toInt() == 2 && rows.size() == 2 && stored > 0
                   && rows.at(0).toArray().at(0).toString().startsWith(QStringLiteral("Created by you on "))
                   && backup.startsWith(QStringLiteral("Documents\n"))
                   && backup.contains(QStringLiteral("\nOn this computer ") + folder + QLatin1Char('\n'))
                   && backup.contains(QStringLiteral("\nBacked up 100% on "))
                   && backup.contains(QStringLiteral("\nSize ") + size + QLatin1Char('\n'));
        },
        60000, &shown))
        << QJsonDocument(widgetNamed(shown, QStringLiteral("Backups"))).toJson().toStdString() << size.toStdString();
    keepScreenshot(QStringLiteral("6-backup-tab"));
    // Choosing the backup lists its root folder from the appliance's store.
    {
        QFile row(m_dumps.filePath(QStringLiteral("row")));
        ASSERT_TRUE(row.open(QIODevice::WriteOnly));
        row.write("Backups\n1");
    }
    const QStringList rootItems{"a link", "empty file", "locked.txt", "names", "projects", "with metadata.txt"};
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            QStringList names;
            for (const QJsonValue& item : widgetNamed(d, QStringLiteral("Backup contents")).value("rows").toArray())
                names.append(item.toArray().at(0).toString());
            return names == rootItems;
        },
        60000, &shown))
        << QJsonDocument(widgetNamed(shown, QStringLiteral("Backup contents"))).toJson().toStdString();
    keepScreenshot(QStringLiteral("6-backup-listing"));

    // A file changed twice shows its versions under it, one more for each change backed up.
    const auto chooseRow = [&](const QString& view, int index, bool expand) {
        QFile row(m_dumps.filePath(QStringLiteral("row")));
        row.open(QIODevice::WriteOnly);
        row.write(QStringLiteral("%1\n%2%3").arg(view).arg(index).arg(expand ? QStringLiteral("\nexpand") : QString()).toUtf8());
        row.close();
        return dump();
    };
    // The backup listed anew (its heading chosen, then the backup), and the file opened.
    const auto shownVersions = [&] {
        chooseRow(QStringLiteral("Backups"), 0, false);
        chooseRow(QStringLiteral("Backups"), 1, false);
        QThread::msleep(1000);
        const QJsonArray listed = widgetNamed(dump(), QStringLiteral("Backup contents")).value("rows").toArray();
        int index = -1;
        for (int i = 0; i < listed.size(); ++i)
            if (listed.at(i).toArray().at(0).toString() == QLatin1String("with metadata.txt"))
                index = i;
        QStringList versions;
        if (index < 0)
            return versions;
        shown = chooseRow(QStringLiteral("Backup contents"), index, true);
        const QJsonArray rows = widgetNamed(shown, QStringLiteral("Backup contents")).value("rows").toArray();
        for (int i = index + 1; i < rows.size(); ++i) {
            const QString text = rows.at(i).toArray().at(0).toString();
            if (text != QLatin1String("Backed up") && text != QLatin1String("Edited"))
                break;
            versions.append(text);
        }
        return versions;
    };
    const QString changed = folder + QStringLiteral("/with metadata.txt");
    QStringList versions;
    for (const QByteArray& text : {QByteArray("second"), QByteArray("third")}) {
        QFile file(changed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        const qsizetype before = versions.size();
        QDeadlineTimer backedUp(testBudget(60000));
        while ((versions = shownVersions()).size() <= qMax<qsizetype>(before, 1) && !backedUp.hasExpired())
            QThread::msleep(500);
    }
    EXPECT_EQ(versions, (QStringList{"Backed up", "Edited", "Edited"}))
        << QJsonDocument(widgetNamed(shown, QStringLiteral("Backup contents"))).toJson().toStdString();
    keepScreenshot(QStringLiteral("6-backup-versions"));

    // The whole backup saved into a new folder of the user's brings back the same bytes.
    // (Outside the home: a link comes back as a link that keeps the service's owner.)
    const QString restored = QFileInfo(m_home).path() + QStringLiteral("/ann-restored");
    ASSERT_TRUE(makeUsersFolder(restored));
    chooseRow(QStringLiteral("Backups"), 1, false);
    const auto writeFile = [&](const QString& name, const QByteArray& text) {
        QFile file(m_dumps.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text);
    };
    writeFile(QStringLiteral("menu"), "6");
    dump();
    writeFile(QStringLiteral("dialog"), restored.toUtf8());
    dump();
    const QStringList samples{"empty file", "names/100% sure.txt", "with metadata.txt", "projects/0/drafts/0/note 0.txt"};
    const auto contents = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    EXPECT_TRUE(m_rig.waitUntil(
        [&] {
            for (const QString& sample : samples)
                if (contents(restored + QStringLiteral("/Documents/") + sample) != contents(folder + QLatin1Char('/') + sample))
                    return false;
            return true;
        },
        testBudget(90000)))
        << QDir(restored).entryList().join(QLatin1Char(' ')).toStdString();
    shown = dump();
    keepScreenshot(QStringLiteral("6-backup-restored"));

    // The middle version saved as a file of its own, then the file reverted to it.
    // The shown row of a version of the file, the file opened anew.
    const auto versionRow = [&](int version) {
        shownVersions();
        const QJsonArray rows = widgetNamed(shown, QStringLiteral("Backup contents")).value("rows").toArray();
        for (int i = 0; i < rows.size(); ++i)
            if (rows.at(i).toArray().at(0).toString() == QLatin1String("with metadata.txt"))
                return i + 1 + version;
        return -1;
    };
    const int middle = versionRow(1);
    ASSERT_GT(middle, 0);
    chooseRow(QStringLiteral("Backup contents"), middle, false);
    writeFile(QStringLiteral("menu"), "7");
    dump();
    writeFile(QStringLiteral("dialog"), (restored + QStringLiteral("/older.txt")).toUtf8());
    dump();
    EXPECT_TRUE(m_rig.waitUntil([&] { return contents(restored + QStringLiteral("/older.txt")) == "second"; }, testBudget(60000)))
        << contents(restored + QStringLiteral("/older.txt")).toStdString();
    chooseRow(QStringLiteral("Backup contents"), middle, false);
    writeFile(QStringLiteral("menu"), "9");
    dump();
    EXPECT_TRUE(m_rig.waitUntil([&] { return contents(changed) == "second"; }, testBudget(60000)))
        << contents(changed).toStdString();
    shown = dump();
    keepScreenshot(QStringLiteral("6-backup-version-restored"));

    // A file deleted here is listed as deleted once that is backed up, and undeleting it
    // brings it back.
    const QString lost = folder + QStringLiteral("/locked.txt");
    const QByteArray lostContents = contents(lost);
    ASSERT_TRUE(QFile::remove(lost));
    int lostRow = -1;
    QDeadlineTimer deletionBackedUp(testBudget(60000));
    while (lostRow < 0 && !deletionBackedUp.hasExpired()) {
        shownVersions();
        const QJsonArray rows = widgetNamed(shown, QStringLiteral("Backup contents")).value("rows").toArray();
        for (int i = 0; i + 1 < rows.size(); ++i)
            if (rows.at(i).toArray().at(0).toString() == QLatin1String("locked.txt"))
                lostRow = i;
        // Deleted: its versions end with the deletion, shown once the row is opened.
        if (lostRow >= 0) {
            shown = chooseRow(QStringLiteral("Backup contents"), lostRow, true);
            const QJsonArray opened = widgetNamed(shown, QStringLiteral("Backup contents")).value("rows").toArray();
            if (opened.at(lostRow + 2).toArray().at(0).toString() != QLatin1String("Deleted"))
                lostRow = -1;
        }
        if (lostRow < 0)
            QThread::msleep(1000);
    }
    ASSERT_GE(lostRow, 0) << QJsonDocument(widgetNamed(shown, QStringLiteral("Backup contents"))).toJson().toStdString();
    keepScreenshot(QStringLiteral("6-backup-deleted-file"));
    chooseRow(QStringLiteral("Backup contents"), lostRow, false);
    writeFile(QStringLiteral("menu"), "8");
    dump();
    EXPECT_TRUE(m_rig.waitUntil([&] { return contents(lost) == lostContents; }, testBudget(60000)))
        << contents(lost).toStdString();
    // The restore ends after the file is in place, by removing its root-only work folder.
    EXPECT_TRUE(m_rig.waitUntil([&] { return notUsers(m_home).isEmpty(); }, testBudget(30000)))
        << notUsers(m_home).join(QLatin1Char('\n')).toStdString();

    // KavroService killed: back to "no service"; restarted: forward to the session again.
    m_rig.killService();
    ASSERT_TRUE(waitForState(2, kNotStartedTabs, &shown)) << QJsonDocument(shown).toJson().toStdString();
    keepScreenshot(QStringLiteral("7-service-killed"));
    QString reason;
    ASSERT_TRUE(m_rig.restartDaemons(&reason)) << reason.toStdString();
    ASSERT_TRUE(waitForState(4, kConnectedTabs, &shown, 120000)) << QJsonDocument(shown).toJson().toStdString();
    EXPECT_EQ(widgetNamed(shown, QStringLiteral("Appliance")).value("text").toString(),
              QStringLiteral("Appliance: Basement"));
    keepScreenshot(QStringLiteral("8-service-restarted"));

    // Nothing the program or the daemons left in the user's home, nor in the user's runtime
    // folder, belongs to another user.
    EXPECT_EQ(notUsers(m_home), QStringList()) << notUsers(m_home).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(notUsers(QFileInfo(Paths::userRuntimeFolder(kUser)).path()), QStringList());
}

// The program's first start: the service already runs its session with the simulator.
class KavroFirstStart : public KavroProgram {
protected:
    void SetUp() override
    {
        prepareUser(false);
        if (IsSkipped() || HasFatalFailure())
            return;
        // Room for the recommended folder's backup.
        m_rig.setApplianceInfo(QJsonObject{{"name", "Basement"}, {"numClients", 1}, {"diskFree", 50000}, {"diskUsed", 1000}});
        startRigSession();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The appliance keeps the restore password (deciphered, for the test to read) and
        // creates the web user.
        m_rig.simulator().setMethodActions(QStringLiteral("user.setRestorePassword"),
                                           QJsonArray{QJsonObject{{"stateful", "restorePassword"}}});
        m_rig.simulator().setMethodActions(QStringLiteral("user.userCreateRemote"),
                                           QJsonArray{QJsonObject{{"value", ApplianceSimulator::tagged(true)}}});
        // A second appliance on the network, heard on a rescan, so that the wizard asks
        // which one to use.
        QString reason;
        ASSERT_TRUE(m_rig.setDiscoveredAppliances(
            {BackupRig::discoveryAnswer(QStringLiteral("L0F7"), QStringLiteral("Loft"), QStringLiteral("192.0.2.7"))}, false,
            &reason))
            << reason.toStdString();
        ASSERT_EQ(m_rig.runClient({"register", "rescan"}), 0);
        ASSERT_TRUE(m_rig.waitUntil(
            [&] { return serviceConnection()->rootProxy<KRConnectionProtocol>()->getAllKnownDevices().size() == 2; },
            testBudget(60000)));
        // The wizard pings the appliance as the user: let users ping in the rig's network
        // alone, as desktop systems allow.
        ASSERT_EQ(ChildProcess::run(QStringLiteral("sysctl"), {"-q", "-w", "net.ipv4.ping_group_range=0 2147483647"},
                                    testBudget(10000)),
                  0);
        // A recommended folder of the user's, which the wizard's folders step offers ticked.
        m_documents = m_home + QStringLiteral("/Documents");
        for (const char* name : {"letter.txt", "notes/todo.txt"}) {
            const QString path = m_documents + QLatin1Char('/') + QLatin1String(name);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(100, 'x'));
        }
        ASSERT_TRUE(giveToUser(m_documents));
        // In the rig's network, where the appliance answers pings.
        startProgram();
    }
    QString m_documents;

    // The wizard's window in a dump, or an empty object.
    static QJsonObject wizardIn(const QJsonObject& dump)
    {
        for (const QJsonValue& window : dump.value("windows").toArray())
            if (window.toObject().value("name").toString() == QStringLiteral("Setup wizard"))
                return window.toObject();
        return {};
    }
    static QString textOf(const QJsonObject& window, const QString& name)
    {
        for (const QJsonValue& widget : window.value("widgets").toArray())
            if (widget.toObject().value("name").toString() == name)
                return widget.toObject().value("text").toString();
        return {};
    }
    // Until the wizard shows the step with that title.
    bool waitForStep(const QString& title, QJsonObject* shown)
    {
        return waitForProgram([&](const QJsonObject& d) { return textOf(wizardIn(d), QStringLiteral("Step title")) == title; },
                              60000, shown);
    }
    // Types into and clicks the wizard's controls (names and texts; a null text clicks).
    void drive(const QList<std::pair<QString, QString>>& steps) { act(QStringLiteral("Setup wizard"), steps); }
    void keepWizard(const QJsonObject& shown, const QString& name) { keepWindow(wizardIn(shown), name); }
    // Every file under the folder that holds the text.
    static QStringList filesHolding(const QString& folder, const QByteArray& text)
    {
        QStringList found;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                found << file.fileName();
        }
        return found;
    }
};

TEST_F(KavroFirstStart, TheWizardChoosesTheSimulatorsApplianceAndItsAnswersReachItOnceTheSessionRuns)
{
    const QString password = QStringLiteral("Tr0ub4dor&3");
    const QString next = QString();
    QJsonObject shown;

    // The wizard comes up in place of the main window; its Find step lists both appliances
    // by name, the first (the simulator's) chosen, and the name step takes its name.
    ASSERT_TRUE(waitForStep(QStringLiteral("Welcome to Kavro"), &shown)) << QJsonDocument(shown).toJson().toStdString();
    EXPECT_FALSE(shown.value("visible").toBool());
    keepWizard(shown, QStringLiteral("FirstStart-0-Welcome"));
    drive({{QStringLiteral("Next"), next}});
    ASSERT_TRUE(waitForStep(QStringLiteral("Find your appliance"), &shown)) << QJsonDocument(shown).toJson().toStdString();
    QStringList serials;
    for (const QJsonValue& widget : wizardIn(shown).value("widgets").toArray())
        if (widget.toObject().value("name").toString() == QStringLiteral("Appliance serial"))
            serials << widget.toObject().value("text").toString();
    ASSERT_EQ(serials.size(), 2) << QJsonDocument(wizardIn(shown)).toJson().toStdString();
    EXPECT_TRUE(serials.at(0).contains(QStringLiteral("SIM-0042"))) << serials.at(0).toStdString();
    EXPECT_TRUE(serials.at(1).contains(QStringLiteral("L0F7"))) << serials.at(1).toStdString();
    keepWizard(shown, QStringLiteral("FirstStart-1-Find"));
    drive({{QStringLiteral("Next"), next}});
    ASSERT_TRUE(waitForStep(QStringLiteral("Name your appliance"), &shown)) << QJsonDocument(shown).toJson().toStdString();
    EXPECT_EQ(textOf(wizardIn(shown), QStringLiteral("Appliance name")), QStringLiteral("Basement"));
    keepWizard(shown, QStringLiteral("FirstStart-3-Name"));

    drive({{QStringLiteral("Appliance name"), QStringLiteral("Den")}, {QStringLiteral("Next"), next}});
    ASSERT_TRUE(waitForStep(QStringLiteral("Choose a privacy password"), &shown)) << QJsonDocument(shown).toJson().toStdString();
    drive({{QStringLiteral("Restore password"), password}, {QStringLiteral("Confirm restore password"), password}});
    shown = dump();
    keepWizard(shown, QStringLiteral("FirstStart-4-Password"));
    drive({{QStringLiteral("Next"), next}});
    ASSERT_TRUE(waitForStep(QStringLiteral("Web access"), &shown)) << QJsonDocument(shown).toJson().toStdString();
    drive({{QStringLiteral("Web account e-mail"), QStringLiteral("ann@example.com")}});
    shown = dump();
    keepWizard(shown, QStringLiteral("FirstStart-5-WebAccount"));
    drive({{QStringLiteral("Next"), next}});
    ASSERT_TRUE(waitForStep(QStringLiteral("Folders to back up"), &shown)) << QJsonDocument(shown).toJson().toStdString();
    // The list fills once its folders have been looked at.
    QJsonArray recommended;
    const auto recommendedRows = [&](const QJsonObject& d) {
        recommended = {};
        for (const QJsonValue& widget : wizardIn(d).value("widgets").toArray())
            if (widget.toObject().value("name").toString() == QStringLiteral("Recommended folders") && widget.toObject().contains("rows"))
                recommended = widget.toObject().value("rows").toArray();
        return !recommended.isEmpty();
    };
    EXPECT_TRUE(waitForProgram(recommendedRows, 30000, &shown));
    // One row of two cells, appended: compilers differ on a braced array holding one array.
    QJsonArray expectedRows;
    expectedRows.append(QJsonArray{"Documents", m_documents});
    EXPECT_EQ(recommended, expectedRows) << QJsonDocument(recommended).toJson().toStdString();
    keepWizard(shown, QStringLiteral("FirstStart-6-Folders"));
    drive({{QStringLiteral("Next"), next}});
    ASSERT_TRUE(waitForStep(QStringLiteral("Thank you"), &shown)) << QJsonDocument(shown).toJson().toStdString();
    keepWizard(shown, QStringLiteral("FirstStart-7-ThankYou"));

    // Finish: the service connects to the appliance, and once the session runs the
    // answers reach it.
    drive({{QStringLiteral("Next"), next}});
    ASSERT_TRUE(waitForState(4, kConnectedTabs, &shown, 120000)) << QJsonDocument(shown).toJson().toStdString();
    EXPECT_TRUE(wizardIn(shown).isEmpty());
    keepScreenshot(QStringLiteral("FirstStart-8-connected"));
    const auto renamed = [&] {
        for (const QString& datagram : m_rig.discoveryDatagrams())
            if (datagram.startsWith(QLatin1String("<vornex-config")) && datagram.contains(QLatin1String("Den")))
                return true;
        return false;
    };
    ASSERT_TRUE(m_rig.waitUntil(
        [&] {
            const QStringList methods = m_rig.simulator().requestedMethods();
            return renamed() && methods.contains(QStringLiteral("user.setRestorePassword"))
                   && methods.contains(QStringLiteral("user.userCreateRemote"));
        },
        testBudget(60000)))
        << m_rig.simulator().requestedMethods().filter(QStringLiteral("user.")).join(QLatin1Char(' ')).toStdString()
        << linesHolding(m_clientLog, {"Setup", "xception", "web user", "assword"}).toStdString()
        << linesHolding(m_rig.logFolder() + QStringLiteral("/KavroService.log"), {"web user", "xception", "assword"}).toStdString()
        << QJsonDocument(dump()).toJson().toStdString();
    // Each answer as the appliance received it: the password (deciphered by the simulator
    // from the session key's cipher) and the web user's e-mail address, each once.
    QStringList webUsers;
    QList<QJsonArray> passwords;
    for (const QJsonObject& request : m_rig.simulator().requests()) {
        if (request.value("method").toString() == QStringLiteral("user.userCreateRemote"))
            webUsers << QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
        if (request.value("method").toString() == QStringLiteral("user.setRestorePassword"))
            passwords << request.value("deciphered").toArray();
    }
    ASSERT_EQ(webUsers.size(), 1);
    EXPECT_TRUE(webUsers.first().contains(QStringLiteral("ann@example.com"))) << webUsers.first().toStdString();
    ASSERT_EQ(passwords.size(), 1);
    EXPECT_EQ(passwords.first().at(1).toString(), password);

    // Once sent, the preferences keep only that it was: the password is gone from them.
    ASSERT_TRUE(m_rig.waitUntil(
        [&] {
            const UserPreferences saved(m_preferencesPath);
            return saved.getPasswordWasSet() && saved.getSoftwareSetupWasProcessed();
        },
        testBudget(30000)));
    const UserPreferences preferences(m_preferencesPath);
    EXPECT_EQ(preferences.getPassword(), QVariant(QString()));
    EXPECT_EQ(preferences.getEmailAddress(), QVariant(QStringLiteral("ann@example.com")));

    // The password is in no log line and no dump, the program's or the daemons'.
    const QByteArray secret = password.toUtf8();
    EXPECT_EQ(filesHolding(QFileInfo(m_clientLog).path(), secret), QStringList());
    EXPECT_EQ(filesHolding(m_rig.logFolder(), secret), QStringList());
    EXPECT_EQ(filesHolding(m_dumps.path(), secret), QStringList());

    // The folder ticked in the wizard: once the session runs its confirmation panel comes
    // up, and Back Up makes its backup on the appliance, which receives its files.
    const QString confirm = QStringLiteral("Confirm Backup");
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            const QList<QJsonObject> panels = windowsNamed(d, confirm);
            return panels.size() == 1 && textsIn(panels.first(), QStringLiteral("Number of files:")) == QStringList{"2"};
        },
        60000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    const QJsonObject panel = windowsNamed(shown, confirm).first();
    EXPECT_EQ(textsIn(panel, QStringLiteral("Backup name:")), QStringList{"Documents"});
    EXPECT_EQ(textsIn(panel, QStringLiteral("Estimated size:")), QStringList{"200 bytes"});
    keepWindow(panel, QStringLiteral("FirstStart-9-Confirmation"));
    for (const QJsonValue& widget : panel.value("widgets").toArray())
        if (widget.toObject().value("name").toString() == QStringLiteral("Back Up")) {
            EXPECT_TRUE(widget.toObject().value("enabled").toBool());
        }
    act(confirm, {{QStringLiteral("Back Up"), QString()}});
    EXPECT_TRUE(m_rig.waitUntil(
        [&] {
            const QString share = m_rig.backupOf(m_documents).shareId;
            return !share.isEmpty() && m_rig.simulator().storedFiles(share).size() == 2;
        },
        testBudget(60000)))
        << QJsonDocument(m_rig.simulator().applianceState().value("subscriptions").toObject()).toJson().toStdString();
    EXPECT_TRUE(windowsNamed(dump(), confirm).isEmpty());
}

} // namespace
