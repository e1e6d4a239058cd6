// Restores from the Backup and Restore tab of the real program, with the real daemons and
// the storing appliance simulator: one folder and several chosen items saved into new
// folders bring back exactly those bytes and nothing else, and a destination that already
// holds the items asks before replacing them, once when the answer is applied to all.
// Rows, menu items and answers go through the program's dump folder (KRWindowDump); a
// screenshot of each state is kept under build/artefacts/Kavro/.
#include "client/testing/KavroProgramFixture.h"

#include <gtest/gtest.h>

namespace {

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

    // The names shown in the backup's details panel, top to bottom.
    static QStringList contents(const QJsonObject& shown)
    {
        QStringList names;
        for (const QJsonValue& row : widgetNamed(shown, QStringLiteral("Backup contents")).value("rows").toArray())
            names.append(row.toArray().at(0).toString());
        return names;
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

    // The sample folder of the user's backed up and chosen in the Backup and Restore tab,
    // its root listed.
    void backUpAndList()
    {
        startRigSession();
        if (IsSkipped() || HasFatalFailure())
            return;
        QJsonObject shown;
        ASSERT_TRUE(waitForState(4, kConnectedTabs, &shown)) << QJsonDocument(shown).toJson().toStdString();
        m_folder = m_home + QStringLiteral("/Documents");
        BackupRig::makeSampleFolder(m_folder, 3, false);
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
        gesture(QStringLiteral("row"), "Backups\n1");
        const QStringList rootItems{"a link", "empty file", "locked.txt", "names", "projects", "with metadata.txt"};
        ASSERT_TRUE(waitForProgram([&](const QJsonObject& d) { return contents(d) == rootItems; }, 60000, &shown))
            << contents(shown).join(QLatin1Char('|')).toStdString();
    }

    QString m_folder;
};

TEST_F(BackupRestore, SavesOneFolderAndSeveralItemsAndAsksOnceBeforeReplacingWhenAppliedToAll)
{
    backUpAndList();
    if (IsSkipped() || HasFatalFailure())
        return;
    QJsonObject shown;

    // One folder saved into a new folder: that folder's files alone come back.
    const QString oneFolder = newFolder(QStringLiteral("ann-one-folder"));
    chooseItems({QStringLiteral("names")});
    saveInto(oneFolder);
    const QMap<QString, QByteArray> names = sourceFiles({QStringLiteral("names")});
    ASSERT_EQ(names.size(), 5);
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

} // namespace
