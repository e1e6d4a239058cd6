// A new user's road through the real programs, under Xvfb, with the real daemons and the
// storing appliance simulator in a network where the user may not open a ping socket and
// the appliance drops echo requests: the first-run wizard, the first backup, a changed
// file's new version reaching the appliance, a second folder added from the file manager
// (kavro-cmi-helper) and backed up from its confirmation panel, the changed file's versions
// in the browser, a revert over a change not yet backed up with its question, and a
// folder restored into a new folder. A screenshot of each step is kept as
// build/artefacts/Kavro/road-<n>-<step>.png.
#include "client/app/processtests/tests/FileManagerHelper.h"

#include "client/views/KRCommonTabController.h"
#include "contextmenu/KRPlugin.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

const QString kWizard = QStringLiteral("Setup wizard");
const QString kConfirm = QStringLiteral("Confirm Backup");
const QString kContents = QStringLiteral("Backup contents");
// The Backup and Restore tab's segment and tag.
const QString kBackupSegment = QStringLiteral("1");
constexpr int kBackupTab = 2;

// Bytes that differ from one file to the next, so that a file restored in another's place shows.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// A size as the browser shows it: the appliance counts kilobytes, rounded up.
QString kilobytesShown(qint64 bytes)
{
    return QString::asprintf("%.2f KB", double((bytes + 1023) / 1024));
}

class NewUserRoad : public KavroProgram {
protected:
    void SetUp() override
    {
        prepareUser(false);
        if (IsSkipped() || HasFatalFailure())
            return;
        // A desktop where users may not open ping sockets (the kernel's default), and an
        // appliance that drops echo requests: only its HTTP port answers.
        m_rig.setNetworkSettings({QStringLiteral("net.ipv4.ping_group_range=1 0"),
                                  QStringLiteral("net.ipv4.icmp_echo_ignore_all=1")});
        m_rig.setApplianceInfo(QJsonObject{{"name", "Basement"}, {"numClients", 1}, {"diskFree", 50000}, {"diskUsed", 1000}});
        // The user's documents, which the wizard recommends.
        m_documents = m_home + QStringLiteral("/Documents");
        writeContents(m_documents + QStringLiteral("/letter.txt"), m_letterFirst);
        writeContents(m_documents + QStringLiteral("/notes/todo.txt"), randomBytes(700));
        ASSERT_TRUE(giveToUser(m_documents));
        QString reason;
        if (!m_rig.start(&reason)) {
            if (m_rig.isUnavailableHere())
                GTEST_SKIP() << reason.toStdString();
            FAIL() << reason.toStdString();
        }
        m_rigStarted = true;
        // The appliance keeps the restore password and creates the web user.
        m_rig.simulator().setMethodActions(QStringLiteral("user.setRestorePassword"),
                                           QJsonArray{QJsonObject{{"stateful", "restorePassword"}}});
        m_rig.simulator().setMethodActions(QStringLiteral("user.userCreateRemote"),
                                           QJsonArray{QJsonObject{{"value", ApplianceSimulator::tagged(true)}}});
        // The user opens the program once it is installed, while the service finds the appliance.
        startProgram();
    }

    // Every file under the folder by its path below it, with its bytes.
    static QMap<QString, QByteArray> filesUnder(const QString& folder)
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(QDir(folder).relativeFilePath(path), contentsOf(path));
        }
        return files;
    }

    // Keeps the shown state (or a window of it) as the road's next step.
    void keepStep(const QString& step, const QJsonObject& window = {})
    {
        const QString name = QStringLiteral("road-%1-%2").arg(++m_step).arg(step);
        if (window.isEmpty())
            keepScreenshot(name);
        else
            keepWindow(window, name);
    }

    static QJsonObject firstWindow(const QJsonObject& dump, const QString& name)
    {
        const QList<QJsonObject> windows = windowsNamed(dump, name);
        return windows.isEmpty() ? QJsonObject() : windows.first();
    }
    bool waitForWizardStep(const QString& title, QJsonObject* shown)
    {
        return waitForProgram(
            [&](const QJsonObject& d) { return textsIn(firstWindow(d, kWizard), QStringLiteral("Step title")).value(0) == title; },
            60000, shown);
    }
    // Next clicked on the wizard's step (after typing into it), and the next step kept.
    void nextStep(const QList<std::pair<QString, QString>>& typing, const QString& title, const QString& step)
    {
        QList<std::pair<QString, QString>> steps = typing;
        steps.append({QStringLiteral("Next"), QString()});
        act(kWizard, steps);
        QJsonObject shown;
        ASSERT_TRUE(waitForWizardStep(title, &shown)) << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
        keepStep(step, firstWindow(shown, kWizard));
    }

    // One confirmation panel for the folder of that name with that many files: Back Up, and
    // the appliance holds them all.
    void backUpFromThePanel(const QString& folder, int files, const QString& step)
    {
        QJsonObject shown;
        ASSERT_TRUE(waitForProgram(
            [&](const QJsonObject& d) {
                const QList<QJsonObject> panels = windowsNamed(d, kConfirm);
                return panels.size() == 1
                       && textsIn(panels.first(), QStringLiteral("Backup name:")) == QStringList{QFileInfo(folder).fileName()}
                       && textsIn(panels.first(), QStringLiteral("Number of files:")) == QStringList{QString::number(files)};
            },
            60000, &shown))
            << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
        keepStep(step, firstWindow(shown, kConfirm));
        act(kConfirm, {{QStringLiteral("Back Up"), QString()}});
        EXPECT_TRUE(m_rig.waitUntil(
            [&] {
                const QString share = m_rig.backupOf(folder).shareId;
                return !share.isEmpty() && m_rig.simulator().storedFiles(share).size() == files;
            },
            testBudget(60000)))
            << folder.toStdString();
    }

    // Until the Backup and Restore tab shows the backups of those names backed up, with
    // their sizes, and the status strip nothing left to back up.
    bool waitForBackups(const QStringList& names, QJsonObject* shown)
    {
        return waitForProgram(
            [&](const QJsonObject& d) {
                const QJsonArray rows = widgetNamed(d, QStringLiteral("Backups")).value("rows").toArray();
                return widgetNamed(d, QStringLiteral("Files to back up")).value("text").toString()
                           == QStringLiteral("Files to back up: 0")
                       && std::all_of(names.begin(), names.end(), [&](const QString& name) {
                              return std::any_of(rows.begin(), rows.end(), [&](const QJsonValue& row) {
                                  const QString cell = row.toArray().at(0).toString();
                                  return cell.startsWith(name) && cell.contains(QStringLiteral("Backed up 100% on "))
                                         && !cell.contains(QStringLiteral(" 0.00 KB"));
                              });
                          });
            },
            120000, shown);
    }
    // The backup of that name chosen and its root listed afresh (the heading above the
    // backups chosen first, as a click elsewhere leaves the backup).
    void chooseBackup(const QString& name, const QStringList& rootItems)
    {
        dump(kBackupSegment);
        request(QStringLiteral("row"), "Backups\n0");
        QJsonObject shown = dump();
        const QJsonArray rows = widgetNamed(shown, QStringLiteral("Backups")).value("rows").toArray();
        int row = -1;
        for (int i = 0; i < rows.size(); ++i)
            if (rows.at(i).toArray().at(0).toString().startsWith(name))
                row = i;
        ASSERT_GE(row, 0) << QJsonDocument(rows).toJson().toStdString();
        request(QStringLiteral("row"), QStringLiteral("Backups\n%1").arg(row).toUtf8());
        ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return contents(d) == rootItems; }, 60000, &shown))
            << contents(shown).join(QLatin1Char('|')).toStdString();
    }
    static QStringList contents(const QJsonObject& shown, int column = 0)
    {
        QStringList cells;
        for (const QJsonValue& row : widgetNamed(shown, kContents).value("rows").toArray())
            cells.append(row.toArray().at(column).toString());
        return cells;
    }

    int runHelper(const QStringList& arguments, QByteArray* output = nullptr)
    {
        return runFileManagerHelper(m_rig, m_userEnvironment, arguments, output);
    }

    std::string serviceLog() const
    {
        QFile log(m_rig.logFolder() + QStringLiteral("/KavroService.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll().right(8000).toStdString() : std::string();
    }
    // The program's log, for a failure's message.
    std::string clientLog() const
    {
        QFile log(m_clientLog);
        return log.open(QIODevice::ReadOnly) ? log.readAll().right(20000).toStdString() : std::string();
    }

    QString m_documents;
    const QByteArray m_letterFirst = randomBytes(3000);
    int m_step = 0;
};

TEST_F(NewUserRoad, FromTheWizardToARestoredFolder)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString password = QStringLiteral("Tr0ub4dor&3");
    QJsonObject shown;

    // The wizard: one appliance on the network, so no Find step; its name step passes by
    // the appliance's HTTP port, and each answer is given as a new user would.
    ASSERT_TRUE(waitForWizardStep(QStringLiteral("Welcome to Kavro"), &shown)) << QJsonDocument(shown).toJson().toStdString();
    keepStep(QStringLiteral("welcome"), firstWindow(shown, kWizard));
    nextStep({}, QStringLiteral("Name your appliance"), QStringLiteral("name"));
    if (HasFatalFailure())
        return;
    nextStep({}, QStringLiteral("Choose a privacy password"), QStringLiteral("password"));
    if (HasFatalFailure())
        return;
    nextStep({{QStringLiteral("Restore password"), password}, {QStringLiteral("Confirm restore password"), password}},
             QStringLiteral("Web access"), QStringLiteral("web-access"));
    if (HasFatalFailure())
        return;
    nextStep({{QStringLiteral("Web account e-mail"), QStringLiteral("ann@example.com")}}, QStringLiteral("Folders to back up"),
             QStringLiteral("folders"));
    if (HasFatalFailure())
        return;
    // The list fills once its folders have been looked at: the documents alone (one row of
    // two cells, appended: a braced array holding one array is taken for its copy).
    QJsonArray documentsRow;
    documentsRow.append(QJsonArray{"Documents", m_documents});
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            const QJsonArray widgets = firstWindow(d, kWizard).value("widgets").toArray();
            return std::any_of(widgets.begin(), widgets.end(), [&](const QJsonValue& widget) {
                return widget.toObject().value("name").toString() == QStringLiteral("Recommended folders")
                       && widget.toObject().value("rows").toArray() == documentsRow;
            });
        },
        30000, &shown))
        << QJsonDocument(firstWindow(shown, kWizard)).toJson().toStdString();
    nextStep({}, QStringLiteral("Thank you"), QStringLiteral("thank-you"));
    if (HasFatalFailure())
        return;

    // Finish: the service's session with the appliance opens (by its HTTP port too), the
    // answers reach the appliance, and the recommended folder's panel comes up.
    act(kWizard, {{QStringLiteral("Next"), QString()}});
    ASSERT_TRUE(waitForState(4, kConnectedTabs, &shown, 120000))
        << QJsonDocument(shown).toJson().toStdString()
        << serviceLog();
    EXPECT_TRUE(firstWindow(shown, kWizard).isEmpty());
    keepStep(QStringLiteral("connected"));
    backUpFromThePanel(m_documents, 2, QStringLiteral("first-backup-panel"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(m_rig.waitUntil(
        [&] {
            const QStringList methods = m_rig.simulator().requestedMethods();
            return methods.contains(QStringLiteral("user.setRestorePassword"))
                   && methods.contains(QStringLiteral("user.userCreateRemote"));
        },
        testBudget(60000)))
        << m_rig.simulator().requestedMethods().filter(QStringLiteral("user.")).join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(waitForBackups({QStringLiteral("Documents")}, &shown))
        << QJsonDocument(widgetNamed(shown, QStringLiteral("Backups"))).toJson().toStdString();
    EXPECT_EQ(shown.value("selectedTab").toInt(), kBackupTab);
    keepStep(QStringLiteral("first-backup"));

    // A change to the letter: its new version reaches the appliance.
    const QString letter = m_documents + QStringLiteral("/letter.txt");
    const QString documentsShare = m_rig.backupOf(m_documents).shareId;
    const QByteArray letterSecond = randomBytes(5000);
    writeContents(letter, letterSecond);
    ASSERT_TRUE(m_rig.waitUntil(
        [&] { return m_rig.simulator().storedFiles(documentsShare).value(QStringLiteral("letter.txt")).size == letterSecond.size(); },
        testBudget(90000)));

    // A second folder, from the file manager: its menu offers the backup, its item opens
    // the program's confirmation panel, and Back Up sends the folder's files.
    const QString photos = m_home + QStringLiteral("/Photos");
    for (const auto& [name, size] : {std::pair{"beach.jpg", 4000}, std::pair{"trip/day1.jpg", 2500},
                                     std::pair{"trip/day2/night.jpg", 1200}})
        writeContents(photos + QLatin1Char('/') + QLatin1String(name), randomBytes(size));
    ASSERT_TRUE(giveToUser(photos));
    QByteArray menu;
    ASSERT_EQ(runHelper({QStringLiteral("examine"), photos}, &menu), 0);
    EXPECT_TRUE(menu.contains(QByteArray::number(KRPlugin::kAddFolder) + "\t1\t")) << menu.toStdString();
    ASSERT_EQ(runHelper({QStringLiteral("run"), QString::number(KRPlugin::kAddFolder), photos}), 0);
    backUpFromThePanel(photos, 3, QStringLiteral("file-manager-panel"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForBackups({QStringLiteral("Documents"), QStringLiteral("Photos")}, &shown))
        << QJsonDocument(widgetNamed(shown, QStringLiteral("Backups"))).toJson().toStdString();
    keepStep(QStringLiteral("second-backup"));

    // The letter's two versions in the browser.
    const QStringList documentsItems{"letter.txt", "notes"};
    chooseBackup(QStringLiteral("Documents"), documentsItems);
    if (HasFatalFailure())
        return;
    request(QStringLiteral("row"), QStringLiteral("%1\n0\nexpand").arg(kContents).toUtf8());
    const QStringList versions{kilobytesShown(letterSecond.size()), kilobytesShown(m_letterFirst.size())};
    const auto versionSizes = [](const QJsonObject& d) { return contents(d, 2).mid(1, contents(d).size() - 2); };
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            QStringList sizes = versionSizes(d);
            sizes.sort();
            QStringList expected = versions;
            expected.sort();
            return sizes == expected;
        },
        30000, &shown))
        << contents(shown).join(QLatin1Char('|')).toStdString() << " " << contents(shown, 2).join(QLatin1Char('|')).toStdString();
    keepStep(QStringLiteral("versions"));

    // The letter changed again and not backed up yet (the appliance does not ask for its
    // contents): a revert to the first version asks before it replaces the change, and
    // Replace brings the first back as the appliance's newest version, shown as such without
    // choosing the backup again.
    m_rig.simulator().holdFetches(true);
    const auto reports = [&] { return m_rig.simulator().requestedMethods().count(QStringLiteral("client.reportChanges")); };
    const qsizetype reportsBefore = reports();
    const QByteArray letterThird = randomBytes(800);
    writeContents(letter, letterThird);
    ASSERT_TRUE(m_rig.waitUntil([&] { return reports() > reportsBefore; }, testBudget(60000)));
    const qsizetype firstRow = 1 + versionSizes(shown).indexOf(kilobytesShown(m_letterFirst.size()));
    ASSERT_GT(firstRow, 0);
    request(QStringLiteral("row"), QStringLiteral("%1\n%2").arg(kContents).arg(firstRow).toUtf8());
    dump();
    request(QStringLiteral("menu"), QByteArray::number(KRCommonTabController::TagVersionRestore));
    const QString question = QStringLiteral("\"letter.txt\" has changes that are not backed up");
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return !windowsNamed(d, question).isEmpty(); }, 30000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString() << clientLog();
    keepStep(QStringLiteral("revert-question"), firstWindow(shown, question));
    act(question, {{QStringLiteral("Replace"), QString()}});
    EXPECT_TRUE(m_rig.waitUntil([&] { return contentsOf(letter) == m_letterFirst; }, testBudget(60000)))
        << contentsOf(letter).size() << "\n" << serviceLog();
    EXPECT_EQ(m_rig.simulator().requestedMethods().count(QStringLiteral("user.revertFile")), 1);
    const auto newest = [&] { return m_rig.simulator().storedFiles(documentsShare).value(QStringLiteral("letter.txt")); };
    EXPECT_EQ(contentsOf(newest().data), m_letterFirst);
    EXPECT_TRUE(windowsNamed(dump(), question).isEmpty());
    // The version the revert made, in the list shown.
    EXPECT_TRUE(waitForProgram(
        [&](const QJsonObject& d) { return versionSizes(d).count(kilobytesShown(m_letterFirst.size())) == 2; }, 60000, &shown))
        << contents(shown, 2).join(QLatin1Char('|')).toStdString();
    keepStep(QStringLiteral("reverted"));
    // The contents asked for at last: the appliance's newest version still holds the file's bytes.
    const auto uploads = [&] {
        return m_rig.simulator().requestedMethods().count(QStringLiteral("client.requestSetMetadataStream"));
    };
    const qsizetype uploadsBefore = uploads();
    m_rig.simulator().holdFetches(false);
    EXPECT_TRUE(m_rig.waitUntil([&] { return uploads() > uploadsBefore; }, testBudget(60000)));
    EXPECT_TRUE(m_rig.waitUntil([&] { return contentsOf(newest().data) == m_letterFirst; }, testBudget(60000)));
    EXPECT_EQ(contentsOf(letter), m_letterFirst);

    // The photos' trip folder restored into a new folder: the same files, byte for byte.
    const QStringList photosItems{"beach.jpg", "trip"};
    chooseBackup(QStringLiteral("Photos"), photosItems);
    if (HasFatalFailure())
        return;
    request(QStringLiteral("row"), QStringLiteral("%1\n%2").arg(kContents).arg(photosItems.indexOf("trip")).toUtf8());
    dump();
    const QString restored = QFileInfo(m_home).path() + QStringLiteral("/ann-restored");
    ASSERT_TRUE(makeUsersFolder(restored));
    request(QStringLiteral("menu"), QByteArray::number(KRCommonTabController::TagSaveAs));
    dump();
    request(QStringLiteral("dialog"), restored.toUtf8());
    dump();
    QMap<QString, QByteArray> trip;
    const QMap<QString, QByteArray> allPhotos = filesUnder(photos);
    for (auto it = allPhotos.begin(); it != allPhotos.end(); ++it)
        if (it.key().startsWith(QLatin1String("trip/")))
            trip.insert(it.key(), it.value());
    ASSERT_EQ(trip.size(), 2);
    EXPECT_TRUE(m_rig.waitUntil([&] { return filesUnder(restored) == trip; }, testBudget(60000)))
        << filesUnder(restored).keys().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(m_rig.waitUntil([&] { return notUsers(restored).isEmpty(); }, testBudget(30000)))
        << notUsers(restored).join(QLatin1Char('\n')).toStdString();
    shown = dump();
    keepStep(QStringLiteral("restored"));

    // The Activity tab (the fifth segment) tells of each file restored.
    dump(QStringLiteral("4"));
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            const QStringList told = column(d, QStringLiteral("Activities"), 1);
            return std::all_of(trip.keyBegin(), trip.keyEnd(), [&](const QString& file) {
                return told.contains(QStringLiteral("%1/%2 was restored.").arg(restored, file));
            });
        },
        60000, &shown))
        << column(shown, QStringLiteral("Activities"), 1).join(QLatin1Char('\n')).toStdString();
    keepStep(QStringLiteral("activity"));
}

} // namespace
