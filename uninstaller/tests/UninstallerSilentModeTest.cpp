// The silent uninstall after a real install inside the test root, systemctl recorded.
#include "installer/tests/HistoryTestSupport.h"
#include "installer/tests/InstallTestSupport.h"

#include "core/util/KRException.h"
#include "platform/PropertyList.h"
#include "uninstaller/UninstallerProcess.h"
#include "uninstaller/UninstallerSilentMode.h"

namespace {

// What the uninstall keeps by design: the daemons' log folder and the support folder, as
// the install made them.
QMap<QString, QString> withKeptFolders(QMap<QString, QString> tree, const QMap<QString, QString>& now,
                                       const QString& root)
{
    // Tree keys are paths below the root: with a root of "/tmp/r", "/tmp/r/var/log" becomes
    // "/var/log". The two entries are copied from the tree as it is now, so their own attributes
    // cannot differ, while anything left inside them still counts as a difference.
    for (const QString& folder : {Paths::location(Paths::DaemonLogFolder), Paths::location(Paths::ProductSupportFolder)})
        tree.insert(folder.mid(root.size()), now.value(folder.mid(root.size())));
    return tree;
}

// Takes out the log file's entry alone; a change to the folder that holds it would still show.
QMap<QString, QString> withoutLog(QMap<QString, QString> tree, const QString& root)
{
    tree.remove(KRInstallLayout::uninstallerLogFile().mid(root.size()));
    return tree;
}

}

using UninstallerSilentModeTest = InstallFixture;

TEST(UninstallerArguments, OnlyTheSingleArgumentNoUIRunsSilently)
{
    // Near misses on each side: a letter added before or after, another case, an extra argument
    // and no argument at all.
    const struct {
        QStringList arguments;
        bool silent;
    } cases[] = {
        {{"noUI"}, true}, {{}, false}, {{"noUIx"}, false}, {{"xnoUI"}, false}, {{"noui"}, false}, {{"noUI", "x"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UninstallerSilentMode::isRequested(c.arguments), c.silent) << c.arguments.join(' ').toStdString();

    // Order matters, so "noExport" first is no history step, and "noUI" must not be taken for one
    // either.
    const struct {
        QStringList arguments;
        bool historyStep;
    } historyCases[] = {
        {{"removeHistory"}, true},       {{"removeHistory", "noExport"}, true}, {{"noExport", "removeHistory"}, false},
        {{"removeHistory", "x"}, false}, {{"removehistory"}, false},            {{"noUI"}, false},
    };
    for (const auto& c : historyCases)
        EXPECT_EQ(UninstallerSilentMode::isHistoryStepRequested(c.arguments), c.historyStep)
            << c.arguments.join(' ').toStdString();
}

TEST_F(UninstallerSilentModeTest, RemovesEverythingTheInstallPlacedAndNothingElse)
{
    makeSystemFolders();
    // Taken after the system folders are made, so that they count as there before the install and
    // have to survive it.
    const QMap<QString, QString> before = treeOf(m_root);
    // Both rounds are held against the one tree from before the first, so the second install also
    // starts from what the first uninstall left.
    for (int usersWithRights : {1, 0}) {
        KRInstallSequence sequence(
            options(KRInstallLayout::kDesktopAlias | KRInstallLayout::kHomeFolderAlias, usersWithRights));
        sequence.install();
        // Shows that the link was really made; without this its absence after the uninstall would
        // prove nothing.
        ASSERT_TRUE(QFileInfo(KRInstallLayout::desktopLink()).isSymLink());

        EXPECT_EQ(UninstallerSilentMode::run(), UninstallerSilentMode::kExitSuccess) << usersWithRights;
        const QMap<QString, QString> after = treeOf(m_root);
        EXPECT_EQ(treeDifference(after, withKeptFolders(before, after, m_root)), QStringList()) << usersWithRights;
    }
    // The service comes before the monitor, as in the list runUninstall builds, and "--now" stops
    // the units in the same call that disables them.
    EXPECT_TRUE(m_runner->systemctlRuns().contains(
        Recorded{"/usr/bin/systemctl",
                 {"disable", "--now", "--", "com.kavro.KavroService.service", "com.kavro.KavroMonitor.service"}}));
}

TEST_F(UninstallerSilentModeTest, AMissingRecordEndsWithStatusOneAndTheReasonInTheLog)
{
    makeSystemFolders();
    KRInstallSequence sequence(options());
    sequence.install();
    // runUninstall reads the record before its first step, so its exception comes while everything
    // is still in place.
    ASSERT_TRUE(QFile::remove(KRInstallLayout::recordFile()));
    const QMap<QString, QString> installed = treeOf(m_root);

    EXPECT_EQ(UninstallerSilentMode::run(), UninstallerSilentMode::kExitException);
    // The reason ends the text without a newline, unlike the list of paths, where each line has
    // one.
    EXPECT_EQ(readFile(KRInstallLayout::uninstallerLogFile()),
              "The following error/exception occured during the last Kavro Uninstall:\n"
              "Information required by the Kavro Uninstaller cannot be found. Uninstallation cannot continue.");
    EXPECT_EQ(attributesOf(KRInstallLayout::uninstallerLogFile()).mode, 0640u);
    // Apart from the log the tree equals the installed one, so nothing was removed on the way to
    // the exception.
    EXPECT_EQ(treeDifference(withoutLog(treeOf(m_root), m_root), installed), QStringList());
}

TEST_F(UninstallerSilentModeTest, PathsThatStayAreListedAndAnEarlierLogGoesWithACleanRun)
{
    makeSystemFolders();
    {
        KRInstallSequence sequence(options());
        sequence.install();
    }
    // The refused removal is caught in removePath and the sequence goes on. The path is remembered
    // as attempted, so even if the record's placed paths name it again it is tried, and listed,
    // once.
    m_runner->refuse(QFile::encodeName(KRInstallLayout::desktopEntryFile()));
    EXPECT_EQ(UninstallerSilentMode::run(), UninstallerSilentMode::kExitProblemPaths);
    EXPECT_EQ(readFile(KRInstallLayout::uninstallerLogFile()),
              "The following folders/files could not be deleted by the Kavro Uninstaller:\n" +
                  QFile::encodeName(KRInstallLayout::desktopEntryFile()) + "\n");
    EXPECT_TRUE(QFileInfo::exists(KRInstallLayout::desktopEntryFile()));

    // An empty value ends the refusal, and the new install gives the second run a record to read;
    // without one it would end with kExitException.
    m_runner->refuse({});
    {
        KRInstallSequence sequence(options());
        sequence.install();
    }
    EXPECT_EQ(UninstallerSilentMode::run(), UninstallerSilentMode::kExitSuccess);
    EXPECT_FALSE(QFileInfo::exists(KRInstallLayout::uninstallerLogFile()));
    EXPECT_FALSE(QFileInfo::exists(KRInstallLayout::desktopEntryFile()));
}

TEST_F(UninstallerSilentModeTest, HistoryDatabasesGoAfterTheirSettingsAreExported)
{
    makeSystemFolders();
    {
        KRInstallSequence sequence(options());
        sequence.install();
    }
    const QString history = Paths::location(Paths::HistoryFolder);
    // The pattern "Files*" is anchored at the start of the name: "FilesA.data" matches, while
    // "OldFilesB.plist" and "ProblemFilesA.data" only contain the word. The first file's content
    // is no database, and it must go all the same.
    writeFile(history + QStringLiteral("/FilesA.data"), "not a database", 0600);
    writeFile(history + QStringLiteral("/OldFilesB.plist"), PropertyList::toXml(QVariantMap{{"k", 1}}), 0600);
    writeFile(history + QStringLiteral("/ProblemFilesA.data"), "kept", 0600);

    EXPECT_EQ(UninstallerSilentMode::run(), UninstallerSilentMode::kExitSuccess);
    // No "OldFilesA.plist" appears, as there were no settings to take from the unreadable file.
    EXPECT_EQ(QDir(history).entryList(QDir::Files, QDir::Name), (QStringList{"OldFilesB.plist", "ProblemFilesA.data"}));
}

TEST_F(UninstallerSilentModeTest, WhatTheRecordListsAsPlacedGoesToo)
{
    makeSystemFolders();
    {
        KRInstallSequence sequence(options());
        sequence.install();
    }
    // A file a later version placed, listed in its record.
    const QString later = Paths::machinePath(QStringLiteral("/etc/kavro-later.conf"));
    // No fixed step of the sequence knows this path, so it can go only through the loop over the
    // record's placed paths.
    writeFile(later, "later");
    QVariantMap record = PropertyList::readFile(KRInstallLayout::recordFile()).toMap();
    record["placedPaths"] = record.value("placedPaths").toList() << later;
    ASSERT_TRUE(PropertyList::writeFile(KRInstallLayout::recordFile(), record, 0644));

    EXPECT_EQ(UninstallerSilentMode::run(), UninstallerSilentMode::kExitSuccess);
    EXPECT_FALSE(QFileInfo::exists(later));
}

// A user's window cannot read root's history folder: the installed uninstaller, run as
// root through the runner before the product folder goes, exports and removes the
// databases; a refusal lists the history folder among what stayed.
TEST_F(UninstallerSilentModeTest, AUsersUninstallHasTheInstalledUninstallerRemoveTheHistoryAsRoot)
{
    makeSystemFolders();
    // A failed assertion inside a helper ends only the helper; the wrapper ends the test too.
    ASSERT_NO_FATAL_FAILURE(useRealUninstallerInKit());
    const QString history = Paths::location(Paths::HistoryFolder);

    // Each round installs afresh, because the uninstall before it took the product folder and the
    // record.
    for (const bool refused : {false, true}) {
        {
            KRInstallSequence sequence(options());
            sequence.install();
        }
        QDir().mkpath(history);
        // A real database with a folder row gives the export something to write, which the file
        // list below relies on.
        makeHistoryDatabase(history + QStringLiteral("/FilesAPPLIANCE1.data"), {rootFolderRow("sub-1", "/", 1000)});
        writeFile(history + QStringLiteral("/ProblemFilesAPPLIANCE1.data"), "kept", 0600);
        // Matching the argument "removeHistory" makes only the history step fail; the other
        // removals still go through the runner.
        m_runner->refuse(refused ? QByteArrayLiteral("removeHistory") : QByteArray());
        // The comparison below is with the whole list of runs, so those made before this uninstall
        // must not be in it.
        m_runner->clearProductRuns();

        UninstallerProcess process;
        // The constructor decides this from the effective uid; setting it makes the test take the
        // user's way even when root runs it.
        process.setHistoryThroughRunner(true);
        process.runUninstall();

        const QString uninstaller = Paths::location(Paths::BinFolder) + QStringLiteral("/KavroUninstaller");
        if (refused) {
            // The folder is listed and not the database, because removeHistoryAsRoot cannot assume
            // that the user may look inside.
            EXPECT_EQ(process.getProblemPaths(), QStringList{history});
            EXPECT_TRUE(QFileInfo::exists(history + QStringLiteral("/FilesAPPLIANCE1.data")));
            QFile::remove(history + QStringLiteral("/FilesAPPLIANCE1.data"));
        } else {
            // No "noExport" follows, since exporting is the default of a new UninstallerProcess.
            EXPECT_EQ(m_runner->productRuns(),
                      (QList<Recorded>{Recorded{QFile::encodeName(uninstaller), {"removeHistory"}}}));
            EXPECT_EQ(process.getProblemPaths(), QStringList());
            // The plist is the export of "FilesAPPLIANCE1.data", and it stays because its name
            // does not start with "Files".
            EXPECT_EQ(QDir(history).entryList(QDir::Files, QDir::Name),
                      (QStringList{"OldFilesAPPLIANCE1.plist", "ProblemFilesAPPLIANCE1.data"}));
        }
        // Holds in both rounds: a refused history step does not keep the programs from being
        // removed.
        EXPECT_FALSE(QFileInfo::exists(uninstaller));
    }
}
