// Restores from the Backup and Restore tab of the real program, with the real daemons and
// the storing appliance simulator: one folder and several chosen items saved into new
// folders bring back exactly those bytes and nothing else, and a destination that already
// holds the items asks before replacing them, once when the answer is applied to all. The
// details panel shows the files' and versions' sizes as they are, says so when the
// appliance does not send a listing, and a revert asks before it replaces changes that
// were not backed up. A listing answered while the tab is hidden is asked for once more
// when the tab shows again, and is not told as unanswered a minute later; the Tasks menu's
// commands follow the backup drawn chosen after Escape closed the menu and after a tab
// switch. A backup root made on the computer shows its name and size, says whose it is and
// is never listed nor acted on. Rows, menu items and answers go through the program's dump folder (KRWindowDump),
// tab switches and the menu bar through the X server's test input (xdotool) where the
// keyboard focus matters; a screenshot of each state is kept under build/artefacts/Kavro/.
#include "client/testing/KavroProgramFixture.h"
#include "client/testing/Xdotool.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace {

// A file of the sample folder large enough for its size to show in kilobytes, and the
// panel's communication line while it waits for the appliance.
const QString kReport = QStringLiteral("report.txt");
const QString kTalking = QStringLiteral("Talking to the appliance…");
const QString kMainWindow = QStringLiteral("Kavro main window");
const QString kListingRequest = QStringLiteral("user.requestFileList");

QStringList sorted(QStringList texts)
{
    texts.sort();
    return texts;
}

// A size as the details panel shows it: the appliance counts kilobytes, rounded up.
QString sizeShown(qint64 bytes)
{
    const qint64 kilobytes = (bytes + 1023) / 1024;
    return kilobytes < 1024 ? QString::asprintf("%.2f KB", double(kilobytes))
                            : QString::asprintf("%.2f MB", double(kilobytes) / 1024);
}

class BackupRestore : public KavroProgram {
protected:
    // Writes one of the dump folder's gesture files ("row", "menu", "dialog", "do"); the next
    // dump carries it out.
    void gesture(const QString& name, const QByteArray& text)
    {
        QFile file(m_dumps.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // One column of the backup's details panel, top to bottom (0: the names, 2: the sizes).
    static QStringList contents(const QJsonObject& shown, int column = 0)
    {
        QStringList cells;
        for (const QJsonValue& row : widgetNamed(shown, QStringLiteral("Backup contents")).value("rows").toArray())
            cells.append(row.toArray().at(column).toString());
        return cells;
    }
    // The sizes of the version rows shown below the report, sorted.
    static QStringList versionSizes(const QJsonObject& shown)
    {
        const QStringList names = contents(shown);
        const QStringList sizes = contents(shown, 2);
        QStringList versions;
        for (qsizetype row = names.indexOf(kReport) + 1; row > 0 && row < names.size() && !kRootItems.contains(names.at(row)); ++row)
            versions.append(sizes.at(row));
        versions.sort();
        return versions;
    }
    static QString textOf(const QJsonObject& shown, const QString& name)
    {
        return widgetNamed(shown, name).value("text").toString();
    }
    // The requests of that method the appliance received.
    qsizetype requestsOf(const QString& method)
    {
        qsizetype count = 0;
        for (const QJsonObject& request : m_rig.simulator().requests())
            count += request.value("method").toString() == method;
        return count;
    }
    // The details panel's rows of those names chosen, the first alone and the others added
    // to it, as Ctrl-clicks do.
    void chooseItems(const QStringList& names)
    {
        const QStringList shown = contents(dump());
        for (const QString& name : names) {
            const qsizetype row = shown.indexOf(name);
            ASSERT_GE(row, 0) << name.toStdString() << " in " << shown.join(QLatin1Char('|')).toStdString();
            gesture(QStringLiteral("row"), QStringLiteral("Backup contents\n%1%2")
                                               .arg(row)
                                               .arg(name == names.first() ? QString() : QStringLiteral("\nextend"))
                                               .toUtf8());
            dump();
        }
    }

    // Save As from the Tasks menu into the folder, answered in the folder panel.
    void saveInto(const QString& folder)
    {
        gesture(QStringLiteral("menu"), "6");
        dump();
        gesture(QStringLiteral("dialog"), folder.toUtf8());
        dump();
    }

    // Every file and link under the folder by its path below it, with its bytes (a link's
    // target); folders are in the paths.
    static QMap<QString, QByteArray> filesUnder(const QString& folder)
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            QFile file(entry.filePath());
            files.insert(QDir(folder).relativeFilePath(entry.filePath()),
                         entry.isSymLink() ? entry.symLinkTarget().toUtf8()
                                           : (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>")));
        }
        return files;
    }

    // The source folder's files of those top-level items, as they come back: names are
    // stored precomposed, so a decomposed name returns composed.
    QMap<QString, QByteArray> sourceFiles(const QStringList& items) const
    {
        QMap<QString, QByteArray> files;
        const QMap<QString, QByteArray> all = filesUnder(m_folder);
        for (auto it = all.begin(); it != all.end(); ++it)
            if (items.contains(it.key().section(QLatin1Char('/'), 0, 0)))
                files.insert(it.key().normalized(QString::NormalizationForm_C), it.value());
        return files;
    }

    // The entries of one map that the other lacks or holds otherwise, for a failure's message
    // (names as UTF-16 code points where they are not ASCII, so that two forms of one name differ).
    static std::string difference(const QMap<QString, QByteArray>& found, const QMap<QString, QByteArray>& expected)
    {
        const auto spelled = [](const QString& name) {
            QString text;
            for (const QChar c : name)
                text += c.unicode() < 128 ? QString(c) : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            return text;
        };
        QStringList lines;
        for (auto it = found.begin(); it != found.end(); ++it)
            if (expected.value(it.key(), "<none>") != it.value())
                lines << QStringLiteral("found ") + spelled(it.key()) + QStringLiteral(": ") + QString::fromUtf8(it.value().left(40));
        for (auto it = expected.begin(); it != expected.end(); ++it)
            if (found.value(it.key(), "<none>") != it.value())
                lines << QStringLiteral("expected ") + spelled(it.key()) + QStringLiteral(": ") + QString::fromUtf8(it.value().left(40));
        return lines.join(QLatin1Char('\n')).toStdString();
    }

    // The conflict question on screen, or an empty object.
    static QJsonObject questionIn(const QJsonObject& shown)
    {
        for (const QJsonValue& window : shown.value("windows").toArray())
            if (window.toObject().value("name").toString().endsWith(QLatin1String(" already exists")))
                return window.toObject();
        return {};
    }

    void keepWindowScreenshot(const QJsonObject& window, const QString& name)
    {
        EXPECT_TRUE(keepArtefact(m_dumps.filePath(window.value("image").toString()), name)) << name.toStdString();
    }

    // A new folder of the user's beside the home (where the service restores as on any volume).
    QString newFolder(const QString& name)
    {
        const QString folder = QFileInfo(m_home).path() + QLatin1Char('/') + name;
        EXPECT_TRUE(makeUsersFolder(folder)) << folder.toStdString();
        return folder;
    }

    // The sample folder of the user's, with the report, backed up and shown in the Backup
    // and Restore tab.
    // A link to that target is added as "outside link" when one is given.
    void backUp(const QString& outsideLinkTarget = QString())
    {
        startRigSession();
        if (IsSkipped() || HasFatalFailure())
            return;
        QJsonObject shown;
        ASSERT_TRUE(waitForState(4, kConnectedTabs, &shown)) << QJsonDocument(shown).toJson().toStdString();
        m_folder = m_home + QStringLiteral("/Documents");
        BackupRig::makeSampleFolder(m_folder, 3, false);
        writeContents(m_folder + QLatin1Char('/') + kReport, QByteArray(200000, 'a'));
        if (!outsideLinkTarget.isNull())
            ASSERT_TRUE(QFile::link(outsideLinkTarget, m_folder + QStringLiteral("/outside link")));
        ASSERT_TRUE(giveToUser(m_folder));
        ASSERT_EQ(m_rig.runClient({"register", "add-folder", m_folder}), 0);
        shown = dump(QStringLiteral("1"));
        ASSERT_TRUE(waitForProgram(
            [&](const QJsonObject& d) {
                const QJsonArray rows = widgetNamed(d, QStringLiteral("Backups")).value("rows").toArray();
                return rows.size() == 2 && rows.at(1).toArray().at(0).toString().contains(QStringLiteral("Backed up 100% on "));
            },
            120000, &shown))
            << QJsonDocument(widgetNamed(shown, QStringLiteral("Backups"))).toJson().toStdString();
    }

    // The backup chosen while the appliance keeps its listings: the panel says it is talking
    // and the one listing request is on the way.
    void backUpAndHoldItsListing()
    {
        backUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_rig.simulator().holdListings(true);
        gesture(QStringLiteral("row"), "Backups\n1");
        QJsonObject shown;
        ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return textOf(d, QStringLiteral("Communication status")) == kTalking; },
                                   30000, &shown))
            << textOf(shown, QStringLiteral("Communication status")).toStdString();
        ASSERT_TRUE(m_rig.waitUntil([&] { return requestsOf(kListingRequest) == 1; }, testBudget(30000)));
    }

    // The backup chosen, its root listed: each file's size is the one it has here.
    void backUpAndList()
    {
        backUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QJsonObject shown;
        gesture(QStringLiteral("row"), "Backups\n1");
        ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return contents(d) == kRootItems; }, 60000, &shown))
            << contents(shown).join(QLatin1Char('|')).toStdString();
        for (const QString& name : kRootItems) {
            const QFileInfo file(m_folder + QLatin1Char('/') + name);
            if (file.isFile() && !file.isSymLink()) {
                EXPECT_EQ(contents(shown, 2).at(kRootItems.indexOf(name)), sizeShown(file.size())) << name.toStdString();
            }
        }
        EXPECT_EQ(contents(shown, 2).at(kRootItems.indexOf(kReport)), QStringLiteral("196.00 KB"));
    }

    // Where a dump says something is on the screen.
    static QRect rectOf(const QJsonValue& place)
    {
        const QJsonArray r = place.toArray();
        return QRect(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt());
    }
    static bool clickAt(const QRect& place)
    {
        return Xdotool::input({"mousemove", QString::number(place.center().x()), QString::number(place.center().y()),
                               "click", "1"});
    }
    // The open menu among the dump's windows, or an empty object.
    static QJsonObject openMenuIn(const QJsonObject& shown)
    {
        for (const QJsonValue& window : shown.value("windows").toArray())
            if (window.toObject().contains("items"))
                return window.toObject();
        return {};
    }
    // The Tasks menu opened by a click on its title; the texts of its enabled items (its
    // window in *menu).
    QStringList openTasksMenu(QJsonObject* menu)
    {
        QJsonObject shown = dump();
        QRect title;
        for (const QJsonValue& entry : shown.value("menus").toArray())
            if (entry.toObject().value("title").toString() == QStringLiteral("Tasks"))
                title = rectOf(entry.toObject().value("place"));
        EXPECT_TRUE(!title.isEmpty() && clickAt(title));
        EXPECT_TRUE(waitForProgram([](const QJsonObject& d) { return !openMenuIn(d).isEmpty(); }, 20000, &shown));
        *menu = openMenuIn(shown);
        QStringList enabled;
        for (const QJsonValue& item : menu->value("items").toArray())
            if (item.toObject().value("enabled").toBool())
                enabled.append(item.toObject().value("text").toString());
        return enabled;
    }
    // Escape pressed until no menu is open and the menu bar has given the keyboard back.
    void escapeMenus()
    {
        for (int press = 0; press < 2; ++press)
            ASSERT_TRUE(Xdotool::input({"key", "Escape"}));
        QJsonObject shown;
        EXPECT_TRUE(waitForProgram([](const QJsonObject& d) { return openMenuIn(d).isEmpty(); }, 20000, &shown));
    }
    // The tab of that segment shown by a click on its segment.
    void clickSegment(int segment, int tag)
    {
        QJsonObject shown = dump();
        const QJsonArray segments = widgetNamed(shown, QStringLiteral("Tabs")).value("segments").toArray();
        ASSERT_TRUE(clickAt(rectOf(segments.at(segment).toObject().value("place"))));
        ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return d.value("selectedTab").toInt() == tag; }, 20000, &shown))
            << shown.value("selectedTab").toInt();
    }

    static inline const QStringList kRootItems{"a link",    "empty file", "locked.txt", "names",
                                               "projects", "report.txt", "with metadata.txt"};
    QString m_folder;
};

TEST_F(BackupRestore, SavesOneFolderAndSeveralItemsAndAsksOnceBeforeReplacingWhenAppliedToAll)
{
    backUpAndList();
    if (IsSkipped() || HasFatalFailure())
        return;
    QJsonObject shown;

    // One folder and a link saved into a new folder: those alone come back, the link as the
    // same link (itself the user's, checked at the end).
    const QString oneFolder = newFolder(QStringLiteral("ann-one-folder"));
    chooseItems({QStringLiteral("names"), QStringLiteral("a link")});
    saveInto(oneFolder);
    QMap<QString, QByteArray> names = sourceFiles({QStringLiteral("names")});
    ASSERT_EQ(names.size(), 5);
    names.insert(QStringLiteral("a link"), (oneFolder + QStringLiteral("/projects/0/drafts/0/note 0.txt")).toUtf8());
    EXPECT_TRUE(m_rig.waitUntil([&] { return filesUnder(oneFolder) == names; }, testBudget(30000)))
        << difference(filesUnder(oneFolder), names);
    shown = dump();
    keepScreenshot(QStringLiteral("Browser-1-folder-saved"));

    // Several items (a folder and two files) chosen together and saved into another new
    // folder: exactly those, with their bytes.
    const QStringList several{"empty file", "projects", "with metadata.txt"};
    const QString severalFolder = newFolder(QStringLiteral("ann-several"));
    chooseItems(several);
    shown = dump();
    keepScreenshot(QStringLiteral("Browser-2-several-chosen"));
    saveInto(severalFolder);
    const QMap<QString, QByteArray> severalFiles = sourceFiles(several);
    ASSERT_EQ(severalFiles.size(), 5);
    EXPECT_TRUE(m_rig.waitUntil([&] { return filesUnder(severalFolder) == severalFiles; }, testBudget(30000)))
        << difference(filesUnder(severalFolder), severalFiles);
    shown = dump();
    keepScreenshot(QStringLiteral("Browser-3-several-saved"));

    // The two files saved again where both are, changed since: the replace question comes
    // up for the first, and replacing with "apply to all" replaces the second unasked.
    const QStringList files{"empty file", "with metadata.txt"};
    const auto makeStale = [&] {
        for (const QString& name : files) {
            QFile stale(severalFolder + QLatin1Char('/') + name);
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
            stale.write("stale");
        }
    };
    makeStale();
    chooseItems(files);
    saveInto(severalFolder);
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return !questionIn(d).isEmpty(); }, 30000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    const QString question = questionIn(shown).value("name").toString();
    EXPECT_EQ(question, QStringLiteral("\"empty file\" already exists"));
    keepWindowScreenshot(questionIn(shown), QStringLiteral("Browser-4-replace-question"));
    const auto answer = [&](const QString& button) {
        gesture(QStringLiteral("do"),
                QJsonDocument(QJsonArray{QJsonObject{{"window", question}, {"name", "Apply to all"}, {"click", true}},
                                         QJsonObject{{"window", question}, {"name", button}, {"click", true}}})
                    .toJson());
        dump();
    };
    answer(QStringLiteral("Replace"));
    EXPECT_TRUE(m_rig.waitUntil([&] { return filesUnder(severalFolder) == severalFiles; }, testBudget(30000)))
        << difference(filesUnder(severalFolder), severalFiles);
    shown = dump();
    EXPECT_EQ(questionIn(shown), QJsonObject());
    keepScreenshot(QStringLiteral("Browser-5-replaced-for-all"));

    // Don't Replace applied to all leaves both as they are, while a file that is not there
    // yet (chosen between them) is still saved.
    makeStale();
    const QStringList withNewFile{"empty file", "locked.txt", "with metadata.txt"};
    chooseItems(withNewFile);
    saveInto(severalFolder);
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return !questionIn(d).isEmpty(); }, 30000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    EXPECT_EQ(questionIn(shown).value("name").toString(), question);
    answer(QStringLiteral("Don't Replace"));
    QMap<QString, QByteArray> kept = severalFiles;
    kept.insert(sourceFiles({QStringLiteral("locked.txt")}));
    for (const QString& name : files)
        kept.insert(name, "stale");
    EXPECT_TRUE(m_rig.waitUntil([&] { return filesUnder(severalFolder) == kept; }, testBudget(30000)))
        << difference(filesUnder(severalFolder), kept);
    shown = dump();
    EXPECT_EQ(questionIn(shown), QJsonObject());
    keepScreenshot(QStringLiteral("Browser-6-kept-for-all"));

    // Nothing restored belongs to another user, once the last download's root-only work folder is gone.
    for (const QString& folder : {oneFolder, severalFolder})
        EXPECT_TRUE(m_rig.waitUntil([&] { return notUsers(folder).isEmpty(); }, testBudget(30000)))
            << notUsers(folder).join(QLatin1Char('\n')).toStdString();
}

// A folder restored, deleted there, and restored again into the same place comes back
// the second time too.
TEST_F(BackupRestore, AFolderRestoredAgainWhereItWasDeletedComesBack)
{
    backUpAndList();
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString into = newFolder(QStringLiteral("ann-again"));
    // First among several items, then alone; deleted as soon as it is there, while the
    // restore may still be ending.
    const QStringList several{"empty file", "projects"};
    for (int round = 1; round <= 3; ++round) {
        const QStringList items = round == 1 ? several : QStringList{QStringLiteral("projects")};
        const QMap<QString, QByteArray> expected = sourceFiles(items);
        chooseItems(items);
        saveInto(into);
        EXPECT_TRUE(m_rig.waitUntil([&] { return filesUnder(into) == expected; }, testBudget(30000)))
            << round << "\n" << difference(filesUnder(into), expected);
        ASSERT_TRUE(QDir(into + QStringLiteral("/projects")).removeRecursively());
        QFile::remove(into + QStringLiteral("/empty file"));
    }
    dump();
    keepScreenshot(QStringLiteral("Browser-7-restored-again"));
}

// A link that led outside its folder comes back as a file holding its target, and the
// Activity tab names it as such rather than as restored.
TEST_F(BackupRestore, ALinkLeadingOutsideComesBackAsAFileAndTheActivityTabSaysSo)
{
    backUp(QStringLiteral("/etc/hostname"));
    if (IsSkipped() || HasFatalFailure())
        return;
    QJsonObject shown;
    gesture(QStringLiteral("row"), "Backups\n1");
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return contents(d).contains(QStringLiteral("outside link")); },
                               60000, &shown))
        << contents(shown).join(QLatin1Char('|')).toStdString();
    const QString into = newFolder(QStringLiteral("ann-outside"));
    chooseItems({QStringLiteral("outside link"), QStringLiteral("a link")});
    saveInto(into);
    const QMap<QString, QByteArray> expected{
        {QStringLiteral("outside link"), QByteArray("/etc/hostname")},
        {QStringLiteral("a link"), (into + QStringLiteral("/projects/0/drafts/0/note 0.txt")).toUtf8()},
    };
    EXPECT_TRUE(m_rig.waitUntil([&] { return filesUnder(into) == expected; }, testBudget(30000)))
        << difference(filesUnder(into), expected);
    EXPECT_FALSE(QFileInfo(into + QStringLiteral("/outside link")).isSymLink());

    clickSegment(4, 6);
    const QString told = QStringLiteral(
        "%1/outside link was a link leading outside its folder: it was restored as a file holding the link's target.")
                             .arg(into);
    const QString restored = QStringLiteral("%1/a link was restored.").arg(into);
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            const QStringList rows = column(d, QStringLiteral("Activities"), 1);
            return rows.contains(told) && rows.contains(restored);
        },
        60000, &shown))
        << column(shown, QStringLiteral("Activities"), 1).join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(column(shown, QStringLiteral("Activities"), 1).contains(QStringLiteral("%1/outside link was restored.").arg(into)));
    keepScreenshot(QStringLiteral("Browser-13-link-restored-as-a-file"));
}

// The appliance takes a listing request and never sends the listing: after a minute the
// panel says so and the communication line stops saying it is talking; Ask Again asks
// once more, and listings that come late are still shown.
TEST_F(BackupRestore, AListingThatDoesNotComeIsToldAndCanBeAskedForAgain)
{
    backUpAndHoldItsListing();
    if (IsSkipped() || HasFatalFailure())
        return;
    QJsonObject shown;
    QElapsedTimer waited;
    waited.start();
    keepScreenshot(QStringLiteral("Browser-8-waiting-for-a-listing"));

    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return !widgetNamed(d, QStringLiteral("Listing status")).isEmpty(); },
                               120000, &shown));
    EXPECT_GE(waited.elapsed(), 55000);
    EXPECT_EQ(textOf(shown, QStringLiteral("Listing status")), QStringLiteral("The appliance did not answer."));
    EXPECT_EQ(textOf(shown, QStringLiteral("Communication status")), QString());
    EXPECT_EQ(contents(shown), QStringList());
    keepScreenshot(QStringLiteral("Browser-9-no-answer"));

    act(kMainWindow, {{QStringLiteral("Ask Again"), QString()}});
    EXPECT_TRUE(m_rig.waitUntil([&] { return requestsOf(kListingRequest) == 2; }, testBudget(30000)));
    shown = dump();
    EXPECT_TRUE(widgetNamed(shown, QStringLiteral("Listing status")).isEmpty());
    EXPECT_EQ(textOf(shown, QStringLiteral("Communication status")), kTalking);

    m_rig.simulator().holdListings(false);
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            return contents(d) == kRootItems && textOf(d, QStringLiteral("Communication status")).isEmpty();
        },
        60000, &shown))
        << contents(shown).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(widgetNamed(shown, QStringLiteral("Listing status")).isEmpty());
    keepScreenshot(QStringLiteral("Browser-10-answered-late"));
}

// A revert puts a version in the file's place. While that place holds a change the
// appliance does not have (reported, its contents not yet asked for), the question comes first and says that the
// change is lost: Don't Replace sends nothing; a revert the user was not asked about is
// refused by the service with an alert, the change kept; Replace sends the revert, the
// appliance records it as a new version, the version comes back over the change, and the
// versions shown include it without the backup being chosen again.
TEST_F(BackupRestore, ARevertAsksBeforeItReplacesChangesThatWereNotBackedUp)
{
    backUpAndList();
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString report = m_folder + QLatin1Char('/') + kReport;
    const QString shareId = m_rig.backupOf(m_folder).shareId;
    ASSERT_FALSE(shareId.isEmpty());
    const auto stored = [&] { return m_rig.simulator().storedFiles(shareId).value(kReport); };
    const QString firstTransaction = stored().transaction;
    ASSERT_FALSE(firstTransaction.isEmpty());
    const QByteArray first(200000, 'a'), second(100000, 'b'), third(50000, 'c');
    // A second version backed up; the third one reported but its contents not asked for,
    // so it is not backed up.
    writeContents(report, second);
    ASSERT_TRUE(m_rig.waitUntil([&] { return stored().size == second.size(); }, testBudget(60000)));
    m_rig.simulator().holdFetches(true);
    const qsizetype reportsBefore = requestsOf(QStringLiteral("client.reportChanges"));
    writeContents(report, third);
    ASSERT_TRUE(m_rig.waitUntil([&] { return requestsOf(QStringLiteral("client.reportChanges")) > reportsBefore; },
                                testBudget(60000)));

    // The report's versions, listed afresh, and the first one chosen.
    QJsonObject shown;
    const auto chooseFirstVersion = [&](int versions) {
        ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return versionSizes(d).size() == versions; }, 60000, &shown))
            << contents(shown).join(QLatin1Char('|')).toStdString();
        const qsizetype row = contents(shown, 2).indexOf(sizeShown(first.size()), kRootItems.indexOf(kReport) + 1);
        ASSERT_GT(row, kRootItems.indexOf(kReport));
        gesture(QStringLiteral("row"), QStringLiteral("Backup contents\n%1").arg(row).toUtf8());
        dump();
    };
    gesture(QStringLiteral("row"), "Backups\n0");
    dump();
    gesture(QStringLiteral("row"), "Backups\n1");
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return contents(d) == kRootItems; }, 60000, &shown));
    gesture(QStringLiteral("row"), QStringLiteral("Backup contents\n%1\nexpand").arg(kRootItems.indexOf(kReport)).toUtf8());
    chooseFirstVersion(2);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(versionSizes(shown), sorted({sizeShown(first.size()), sizeShown(second.size())}));
    const QString question = QStringLiteral("\"%1\" has changes that are not backed up").arg(kReport);
    request(QStringLiteral("menu"), "9");
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return !windowsNamed(d, question).isEmpty(); }, 30000, &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    const QJsonObject asked = windowsNamed(shown, question).first();
    EXPECT_TRUE(QJsonDocument(asked).toJson().contains("those changes are lost")) << QJsonDocument(asked).toJson().toStdString();
    keepWindow(asked, QStringLiteral("Browser-11-revert-question"));
    act(question, {{QStringLiteral("Don't Replace"), QString()}});
    EXPECT_EQ(contentsOf(report), third);
    EXPECT_EQ(requestsOf(QStringLiteral("user.revertFile")), 0);

    // A revert nobody confirmed: the appliance puts the version back, the service keeps the
    // change and says why.
    ASSERT_EQ(m_rig.runClient({"register", "revert", shareId, kReport, firstTransaction}), 0);
    ASSERT_TRUE(m_rig.waitUntil([&] { return requestsOf(QStringLiteral("user.revertFile")) == 1; }, testBudget(30000)));
    QByteArray alerts;
    ASSERT_TRUE(m_rig.waitUntil(
        [&] {
            alerts.clear();
            return m_rig.runClient({"register", "alerts"}, &alerts) == 0
                   && alerts.contains("\"FileMover.FileOpError.PendingChanges\"");
        },
        testBudget(60000)))
        << alerts.toStdString();
    EXPECT_TRUE(alerts.contains(report.toUtf8())) << alerts.toStdString();
    EXPECT_EQ(contentsOf(report), third);

    // Replace: the revert goes out, and the version replaces the change.
    chooseFirstVersion(3);
    if (HasFatalFailure())
        return;
    request(QStringLiteral("menu"), "9");
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return !windowsNamed(d, question).isEmpty(); }, 30000, &shown));
    act(question, {{QStringLiteral("Replace"), QString()}});
    EXPECT_TRUE(m_rig.waitUntil([&] { return contentsOf(report) == first; }, testBudget(60000)))
        << contentsOf(report).size();
    EXPECT_EQ(requestsOf(QStringLiteral("user.revertFile")), 2);
    qsizetype reverts = 0;
    for (const QJsonObject& event : m_rig.simulator().storageEvents())
        reverts += event.value("event").toString() == QLatin1String("reverted");
    EXPECT_EQ(reverts, 2);
    // The appliance's newest version is the one the revert made.
    EXPECT_NE(stored().transaction, firstTransaction);
    EXPECT_EQ(contentsOf(stored().data), first);
    // The versions shown, without choosing the backup again, hold the one the revert made.
    const QStringList reverted = sorted({sizeShown(first.size()), sizeShown(second.size()), sizeShown(first.size()),
                                         sizeShown(first.size())});
    EXPECT_TRUE(waitForProgram([&](const QJsonObject& d) { return versionSizes(d) == reverted; }, 60000, &shown))
        << contents(shown, 2).join(QLatin1Char('|')).toStdString();
    keepScreenshot(QStringLiteral("Browser-12-reverted"));

    // The contents asked for at last: the appliance's newest version holds what the file holds.
    const qsizetype uploadsBefore = requestsOf(QStringLiteral("client.requestSetMetadataStream"));
    m_rig.simulator().holdFetches(false);
    EXPECT_TRUE(m_rig.waitUntil([&] { return requestsOf(QStringLiteral("client.requestSetMetadataStream")) > uploadsBefore; },
                                testBudget(60000)));
    EXPECT_TRUE(m_rig.waitUntil([&] { return contentsOf(stored().data) == first; }, testBudget(60000)));
    EXPECT_EQ(contentsOf(report), first);
}

// A listing on the way while the tab is hidden: its answer, which reaches no hidden tab,
// ends with the tab's scope, and the tab asks for the listing once when it shows again. A
// minute later the panel still shows the listing without saying that the appliance did not
// answer, and each later return to the tab asks once.
TEST_F(BackupRestore, AListingAnsweredWhileTheTabIsHiddenIsAskedForOnceMoreAndNotToldAsUnanswered)
{
    backUpAndHoldItsListing();
    if (IsSkipped() || HasFatalFailure())
        return;
    QJsonObject shown;
    keepScreenshot(QStringLiteral("Browser-hidden-1-listing-on-the-way"));

    // The Status tab shown; the listing goes out with the client's next work meanwhile.
    dump(QStringLiteral("0"));
    ASSERT_TRUE(waitForProgram([](const QJsonObject& d) { return d.value("selectedTab").toInt() == 1; }, 20000, &shown));
    const qsizetype works = requestsOf(QStringLiteral("client.getWork"));
    m_rig.simulator().holdListings(false);
    ASSERT_TRUE(m_rig.waitUntil([&] { return requestsOf(QStringLiteral("client.getWork")) >= works + 2; }, testBudget(60000)));
    m_rig.waitUntil([] { return false; }, testBudget(2000));

    // Back on the Backup and Restore tab: one request, answered, and the listing shown.
    dump(QStringLiteral("1"));
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            return d.value("selectedTab").toInt() == 2 && contents(d) == kRootItems
                   && textOf(d, QStringLiteral("Communication status")).isEmpty();
        },
        60000, &shown))
        << contents(shown).join(QLatin1Char('|')).toStdString();
    QElapsedTimer sinceLastRequest;
    sinceLastRequest.start();
    EXPECT_EQ(requestsOf(kListingRequest), 2);
    keepScreenshot(QStringLiteral("Browser-hidden-2-shown-again"));

    // Past the minute the panel waits for a listing: still the listing, and nothing else asked.
    // A wait for nothing to happen: the panel's minute does not stretch with the machine's load.
    m_rig.waitUntil([] { return false; }, 70000);
    shown = dump();
    EXPECT_GE(sinceLastRequest.elapsed(), 65000);
    EXPECT_TRUE(widgetNamed(shown, QStringLiteral("Listing status")).isEmpty())
        << textOf(shown, QStringLiteral("Listing status")).toStdString();
    EXPECT_EQ(contents(shown), kRootItems);
    EXPECT_EQ(textOf(shown, QStringLiteral("Communication status")), QString());
    EXPECT_EQ(requestsOf(kListingRequest), 2);
    keepScreenshot(QStringLiteral("Browser-hidden-3-a-minute-later"));

    // Away and back once more, nothing on the way: one request.
    dump(QStringLiteral("0"));
    ASSERT_TRUE(waitForProgram([](const QJsonObject& d) { return d.value("selectedTab").toInt() == 1; }, 20000, &shown));
    dump(QStringLiteral("1"));
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            return d.value("selectedTab").toInt() == 2 && contents(d) == kRootItems
                   && textOf(d, QStringLiteral("Communication status")).isEmpty();
        },
        60000, &shown));
    m_rig.waitUntil([] { return false; }, testBudget(2000));
    EXPECT_EQ(requestsOf(kListingRequest), 3);
}

// The Tasks menu's commands follow the backup drawn chosen: after Escape closed the menu
// (the menu bar then holds the keyboard) and after a switch to another tab and back (the
// folders panel gets the focus back), the same commands are enabled as before.
TEST_F(BackupRestore, TheCommandsFollowTheChosenBackupAfterEscapeAndATabSwitch)
{
    if (!Xdotool::isInstalled())
        GTEST_SKIP() << "xdotool is missing: the test clicks the tabs and the menu bar as a user would";
    backUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    QJsonObject shown;
    gesture(QStringLiteral("row"), "Backups\n1");
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return contents(d) == kRootItems; }, 60000, &shown));
    EXPECT_EQ(shown.value("focus").toString(), QStringLiteral("Backups"));
    ASSERT_TRUE(Xdotool::onWindow(QStringLiteral("^Kavro - Basement$"), {"windowactivate", "--sync", "%1"}));

    QJsonObject menu;
    const QStringList enabled = openTasksMenu(&menu);
    EXPECT_TRUE(enabled.contains(QStringLiteral("Save As…")) && enabled.contains(QStringLiteral("Open in File Manager")))
        << enabled.join(QLatin1Char('|')).toStdString();
    keepWindow(menu, QStringLiteral("Browser-focus-1-tasks"));

    // Escape closes the menu; opened again, the same commands.
    ASSERT_TRUE(Xdotool::input({"key", "Escape"}));
    ASSERT_TRUE(waitForProgram([](const QJsonObject& d) { return openMenuIn(d).isEmpty(); }, 20000, &shown));
    EXPECT_EQ(openTasksMenu(&menu), enabled) << "focus after Escape: " << shown.value("focus").toString().toStdString();
    keepWindow(menu, QStringLiteral("Browser-focus-2-tasks-after-escape"));
    escapeMenus();
    if (HasFatalFailure())
        return;

    // The Status tab and back by their segments: the folders panel has the focus again.
    clickSegment(0, 1);
    if (HasFatalFailure())
        return;
    clickSegment(1, 2);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return contents(d) == kRootItems; }, 60000, &shown));
    EXPECT_EQ(shown.value("focus").toString(), QStringLiteral("Backups"));
    EXPECT_EQ(openTasksMenu(&menu), enabled);
    escapeMenus();
    if (HasFatalFailure())
        return;

    // The same with the keyboard on the tab bar: the arrow keys switch to the Status tab and
    // back, the focus staying on the tab bar, and the commands still follow the backup.
    for (int press = 0; press < 12 && dump().value("focus").toString() != QStringLiteral("Tabs"); ++press)
        ASSERT_TRUE(Xdotool::input({"key", "shift+Tab"}));
    ASSERT_EQ(dump().value("focus").toString(), QStringLiteral("Tabs"));
    ASSERT_TRUE(Xdotool::input({"key", "Left"}));
    ASSERT_TRUE(waitForProgram([](const QJsonObject& d) { return d.value("selectedTab").toInt() == 1; }, 20000, &shown));
    ASSERT_TRUE(Xdotool::input({"key", "Right"}));
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) { return d.value("selectedTab").toInt() == 2 && contents(d) == kRootItems; }, 60000, &shown));
    EXPECT_EQ(shown.value("focus").toString(), QStringLiteral("Tabs"));
    keepScreenshot(QStringLiteral("Browser-focus-3-after-a-tab-switch"));
    EXPECT_EQ(openTasksMenu(&menu), enabled);
    keepWindow(menu, QStringLiteral("Browser-focus-4-tasks-after-a-tab-switch"));
    escapeMenus();
}

// Root backs up a folder of its own on the user's computer. The user's client shows that
// backup by its name and size alone, says that it belongs to another user, asks the
// appliance for no listing of it and, past the minute a listing is waited for, never says
// that the appliance did not answer; its Tasks menu offers only new backups, so nothing the
// service would refuse is sent. The user's own backup lists and offers its commands as before.
TEST_F(BackupRestore, AnotherUsersBackupShowsItsNameAndSizeAndWhoseItIsAndIsNeverListed)
{
    if (!Xdotool::isInstalled())
        GTEST_SKIP() << "xdotool is missing: the test opens the Tasks menu as a user would";
    backUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString othersSentence = QStringLiteral("This backup belongs to another user of this computer.");

    // Root's folder, root's alone, backed up by root.
    const QString ledger = qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/srv/Ledger");
    ASSERT_TRUE(QDir().mkpath(ledger));
    ASSERT_EQ(::chmod(QFile::encodeName(ledger).constData(), 0700), 0);
    writeContents(ledger + QStringLiteral("/accounts.txt"), QByteArray(3000, 'r'));
    ASSERT_EQ(m_rig.runClient({"add-folder", ledger}, nullptr, BackupRig::As::Root), 0);
    QString ledgerShare;
    ASSERT_TRUE(m_rig.waitUntil(
        [&] {
            ledgerShare = m_rig.backupOf(ledger).shareId;
            return !ledgerShare.isEmpty() && m_rig.simulator().storedFiles(ledgerShare).contains(QStringLiteral("accounts.txt"));
        },
        testBudget(120000)))
        << m_rig.serviceLogExcerpt(ledger).toStdString();

    // Both backups under the user's heading, root's by its name and size alone.
    QJsonObject shown;
    const auto backupRows = [](const QJsonObject& d) {
        QStringList rows;
        for (const QJsonValue& row : widgetNamed(d, QStringLiteral("Backups")).value("rows").toArray())
            rows.append(row.toArray().at(0).toString());
        return rows;
    };
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) { return backupRows(d).value(2) == QStringLiteral("Ledger\nSize 3.00 KB"); }, 60000, &shown))
        << backupRows(shown).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(backupRows(shown).at(1).startsWith(QStringLiteral("Documents\n"))) << backupRows(shown).at(1).toStdString();
    EXPECT_TRUE(backupRows(shown).at(1).contains(QStringLiteral("\nOn this computer "))) << backupRows(shown).at(1).toStdString();

    // The user's own backup lists its files and offers its commands.
    ASSERT_TRUE(Xdotool::onWindow(QStringLiteral("^Kavro - Basement$"), {"windowactivate", "--sync", "%1"}));
    gesture(QStringLiteral("row"), "Backups\n1");
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return contents(d) == kRootItems; }, 60000, &shown))
        << contents(shown).join(QLatin1Char('|')).toStdString();
    keepScreenshot(QStringLiteral("Browser-other-user-1-own-backup"));
    QJsonObject menu;
    const QStringList ownCommands = openTasksMenu(&menu);
    EXPECT_TRUE(ownCommands.contains(QStringLiteral("Save As…")) && ownCommands.contains(QStringLiteral("Remove Backup…")))
        << ownCommands.join(QLatin1Char('|')).toStdString();
    escapeMenus();
    if (HasFatalFailure())
        return;
    const qsizetype listings = requestsOf(kListingRequest);

    // Root's backup: the sentence in place of a listing, and nothing asked of the appliance.
    gesture(QStringLiteral("row"), "Backups\n2");
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return textOf(d, QStringLiteral("Listing status")) == othersSentence; },
                               30000, &shown))
        << textOf(shown, QStringLiteral("Listing status")).toStdString();
    QElapsedTimer sinceChosen;
    sinceChosen.start();
    EXPECT_EQ(contents(shown), QStringList());
    EXPECT_TRUE(widgetNamed(shown, QStringLiteral("Ask Again")).isEmpty());
    EXPECT_EQ(textOf(shown, QStringLiteral("Communication status")), QString());
    keepScreenshot(QStringLiteral("Browser-other-user-2-roots-backup"));
    const QStringList othersCommands = openTasksMenu(&menu);
    EXPECT_EQ(othersCommands, (QStringList{QStringLiteral("New Backup…"), QStringLiteral("Back Up Recommended Folders…")}));
    keepWindow(menu, QStringLiteral("Browser-other-user-3-tasks"));
    escapeMenus();
    if (HasFatalFailure())
        return;

    // Past the minute a listing is waited for: still the sentence, and no listing asked.
    // A wait for nothing to happen: the panel's minute does not stretch with the machine's load.
    m_rig.waitUntil([] { return false; }, 70000);
    shown = dump();
    EXPECT_GE(sinceChosen.elapsed(), 65000);
    EXPECT_EQ(textOf(shown, QStringLiteral("Listing status")), othersSentence);
    EXPECT_EQ(requestsOf(kListingRequest), listings);
    keepScreenshot(QStringLiteral("Browser-other-user-4-a-minute-later"));
    // The service was sent nothing it refused.
    QFile log(m_rig.logFolder() + QStringLiteral("/KavroService.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains(QByteArrayLiteral(" - Refusing "))) << m_rig.serviceLogExcerpt("Refusing").toStdString();

    // Back on the user's own backup: listed again, and the sentence gone.
    gesture(QStringLiteral("row"), "Backups\n1");
    ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return contents(d) == kRootItems; }, 60000, &shown))
        << contents(shown).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(widgetNamed(shown, QStringLiteral("Listing status")).isEmpty());
    EXPECT_EQ(requestsOf(kListingRequest), listings + 1);
}

} // namespace
