// The install sequence run by the real root runner inside the test root, systemctl recorded.
#include "installer/tests/InstallTestSupport.h"

#include "core/util/KRComputerUtils.h"
#include "core/util/KRException.h"
#include "installer/KRInstallerChecks.h"
#include "platform/PropertyList.h"

#include <grp.h>

namespace {

// Without an adm group the result is gid_t(-1), which no file can have, so the log folder's entry
// in the table below then fails instead of matching by chance.
gid_t admGroup()
{
    const struct group* group = ::getgrnam("adm");
    return group ? group->gr_gid : gid_t(-1);
}

// What an earlier system holds: other units, applications and a half-made product folder.
void populateSystem()
{
    writeFile(Paths::machinePath(QStringLiteral("/etc/systemd/system/other.service")), "[Service]\n");
    writeFile(Paths::machinePath(QStringLiteral("/usr/share/applications/other.desktop")), "other");
    writeFile(Paths::location(Paths::BinFolder) + QStringLiteral("/Stale"), "old program", 0700);
    // The install writes this same path, so the old content and mode 0600 must give way to 0644 on
    // success, and come back after a failure.
    writeFile(KRInstallLayout::jobFile(KRInstallLayout::kServiceLabel), "old job", 0600);
    QDir().mkpath(Paths::location(Paths::DesktopFolder));
    // The file manager is installed: its extension folder exists.
    QDir().mkpath(QFileInfo(KRInstallLayout::fileManagerModuleFile()).path());
}

}

using InstallSequence = InstallFixture;

TEST_F(InstallSequence, PlacesTheKitAndTheSystemFilesWithTheirOwnersAndModes)
{
    populateSystem();
    // Both links are asked for, and the default of one user with rights selects the autostart
    // entry for all users.
    KRInstallSequence sequence(options(KRInstallLayout::kDesktopAlias | KRInstallLayout::kHomeFolderAlias));
    sequence.install();

    const QString product = Paths::location(Paths::ProgramsFolder);
    // The log folder's 02750 carries the set-group-ID bit, so files made in it take the adm group
    // whoever creates them.
    const struct {
        QString path;
        Attributes attributes;
    } expected[] = {
        {product, {0755, 0, 0}},
        {product + QStringLiteral("/bin/KavroService"), {0755, 0, 0}},
        {product + QStringLiteral("/bin/Kavro"), {0755, 0, 0}},
        {product + QStringLiteral("/share/kavro/ActivityClasses.plist"), {0644, 0, 0}},
        {product + QStringLiteral("/plugins/LeopardFolderWatch.so"), {0755, 0, 0}},
        {KRInstallLayout::jobFile(KRInstallLayout::kServiceLabel), {0644, 0, 0}},
        {KRInstallLayout::jobFile(KRInstallLayout::kMonitorLabel), {0644, 0, 0}},
        {KRInstallLayout::unitFile(KRInstallLayout::kServiceLabel), {0644, 0, 0}},
        {KRInstallLayout::unitFile(KRInstallLayout::kMonitorLabel), {0644, 0, 0}},
        {KRInstallLayout::tmpfilesFile(), {0644, 0, 0}},
        {KRInstallLayout::polkitActionFile(), {0644, 0, 0}},
        {KRInstallLayout::desktopEntryFile(), {0644, 0, 0}},
        {KRInstallLayout::desktopEntryFile("kavro-uninstaller.desktop"), {0644, 0, 0}},
        {KRInstallLayout::iconThemeFolder() + QStringLiteral("/16x16/apps/kavro.png"), {0644, 0, 0}},
        {KRInstallLayout::fileManagerModuleFile(), {0644, 0, 0}},
        {KRInstallLayout::autostartFile(true), {0644, 0, 0}},
        {Paths::location(Paths::InstallerFolder), {0755, 0, 0}},
        {KRInstallLayout::recordFile(), {0644, 0, 0}},
        {Paths::location(Paths::DaemonLogFolder), {02750, 0, admGroup()}},
    };
    // A missing path yields all zeros from attributesOf, and no entry expects mode 0, so this loop
    // also proves that each path exists.
    for (const auto& entry : expected)
        EXPECT_EQ(attributesOf(entry.path), entry.attributes) << entry.path.toStdString();

    // An earlier program stays until its own uninstaller removes it; nothing saved for an undo stays.
    EXPECT_EQ(readFile(Paths::location(Paths::BinFolder) + QStringLiteral("/Stale")), "old program");
    for (const QString& path : treeOf(m_root).keys())
        EXPECT_FALSE(path.contains(QStringLiteral(".kavro-undo-"))) << path.toStdString();

    // The list of placed paths is compared in order, from the product folder to the record itself.
    // The two links are not in it; they are recorded through WhereAlias, where both flags together
    // make 6.
    EXPECT_EQ(PropertyList::readFile(KRInstallLayout::recordFile()),
              QVariant(QVariantMap{{"installFolder", Paths::machinePath(QStringLiteral("/opt"))},
                                   {"WhereAlias", 6},
                                   {"installedVersion", KRComputerUtils::getSoftwareVersion()},
                                   {"placedPaths", QVariantList{product,
                                                                KRInstallLayout::jobFile(KRInstallLayout::kServiceLabel),
                                                                KRInstallLayout::unitFile(KRInstallLayout::kServiceLabel),
                                                                KRInstallLayout::jobFile(KRInstallLayout::kMonitorLabel),
                                                                KRInstallLayout::unitFile(KRInstallLayout::kMonitorLabel),
                                                                KRInstallLayout::tmpfilesFile(),
                                                                KRInstallLayout::polkitActionFile(),
                                                                KRInstallLayout::desktopEntryFile(),
                                                                KRInstallLayout::desktopEntryFile("kavro-report.desktop"),
                                                                KRInstallLayout::desktopEntryFile("kavro-widget.desktop"),
                                                                KRInstallLayout::desktopEntryFile("kavro-uninstaller.desktop"),
                                                                KRInstallLayout::iconThemeFolder() + "/16x16/apps/kavro.png",
                                                                KRInstallLayout::iconThemeFolder() + "/scalable/apps/kavro.svg",
                                                                KRInstallLayout::fileManagerModuleFile(),
                                                                KRInstallLayout::autostartFile(true),
                                                                KRInstallLayout::recordFile()}}}));
    EXPECT_EQ(PropertyList::readFile(KRInstallLayout::jobFile(KRInstallLayout::kMonitorLabel)),
              QVariant(QVariantMap{{"GroupName", "root"},
                                   {"Label", "com.kavro.KavroMonitor"},
                                   {"KeepAlive", true},
                                   {"ProgramArguments", QVariantList{product + QStringLiteral("/bin/KavroMonitor")}},
                                   {"RunAtLoad", true},
                                   {"Nice", 10},
                                   {"UserName", "root"}}));
    // The comparison covers the whole file, so any further line or a missing line end fails it.
    EXPECT_EQ(readFile(KRInstallLayout::tmpfilesFile()),
              QStringLiteral("d %1 0755 root root -\n").arg(Paths::location(Paths::RootRuntimeFolder)).toUtf8());
    // Both links lead to the installed desktop entry, not to the program.
    for (const QString& link : {KRInstallLayout::desktopLink(), KRInstallLayout::homeFolderLink()})
        EXPECT_EQ(QFile::symLinkTarget(link), KRInstallLayout::desktopEntryFile()) << link.toStdString();

    // Each unit has its own reload before it is enabled, since systemd does not know a newly
    // written unit file until it reloads. The service comes before the monitor. The runner records
    // these calls and answers them itself, so the machine's systemd is not touched.
    EXPECT_EQ(m_runner->systemctlRuns(),
              (QList<Recorded>{{"/usr/bin/systemctl", {"daemon-reload"}},
                               {"/usr/bin/systemctl", {"enable", "--now", "--", "com.kavro.KavroService.service"}},
                               {"/usr/bin/systemctl", {"daemon-reload"}},
                               {"/usr/bin/systemctl", {"enable", "--now", "--", "com.kavro.KavroMonitor.service"}}}));
}

TEST_F(InstallSequence, OneUserGetsTheLoginItemInTheirOwnAutostartFolder)
{
    // No links, and no users with rights: the second zero is what moves the login item from the
    // shared autostart folder to the user's own.
    KRInstallSequence sequence(options(0, 0));
    sequence.install();
    EXPECT_FALSE(QFileInfo::exists(KRInstallLayout::autostartFile(true)));
    EXPECT_EQ(attributesOf(KRInstallLayout::autostartFile(false)).mode, 0644u);
    // The closing quotation mark and line end in the searched text make sure that no argument
    // follows the program.
    EXPECT_TRUE(readFile(KRInstallLayout::autostartFile(false)).contains("/opt/kavro/bin/KavroStatusItem\"\n"));
    EXPECT_FALSE(QFileInfo::exists(KRInstallLayout::desktopLink()));
    // No file manager's extension folder on this machine: its module has nowhere to go.
    EXPECT_FALSE(QFileInfo::exists(KRInstallLayout::fileManagerModuleFile()));
}

// A step refused at any point takes the machine back to exactly what it was: every file,
// mode, owner and link, including what the install replaced.
TEST_F(InstallSequence, AFailureAtAnyStepLeavesTheTreeAsItWas)
{
    populateSystem();
    // Taken after populateSystem, so that the old job file and the stale program belong to the
    // state that every failure must restore.
    const QMap<QString, QString> before = treeOf(m_root);
    // A first install counts the runs; the tree is then put back from a copy.
    QTemporaryDir saved;
    ASSERT_TRUE(copyTree(m_root, saved.path()));
    // lastIndexOf counts from 0 and failAt from 1, hence the added 1: index 44 is run 45. If the
    // command were not found, -1 would become 0 and the size check below would stop the test.
    int total = 0;
    {
        KRInstallSequence probe(options(KRInstallLayout::kDesktopAlias, 0));
        probe.install();
        // Up to the last unit's start; the runs after it only drop what the copies saved.
        total = int(m_runner->runs().lastIndexOf(
                    Recorded{"/usr/bin/systemctl", {"enable", "--now", "--", "com.kavro.KavroMonitor.service"}})) + 1;
    }
    // copyTree empties the destination first, so files that the probe added disappear as well as
    // the changed ones going back.
    ASSERT_TRUE(copyTree(saved.path(), m_root));
    // Guards the sampling below: with few or no runs counted, the loop would pass while testing
    // next to nothing.
    ASSERT_GT(total, 40);
    // The copy itself must be faithful in modes, owners and links; otherwise each later difference
    // would be blamed on the install's undo.
    ASSERT_EQ(treeDifference(treeOf(m_root), before), QStringList());

    // Every third run and the last: folders made, files replaced, owners, modes, units.
    QList<int> failures;
    // The loop stops short of the total, so the last run is not listed twice: a total of 45 gives
    // 1, 4 and so on to 43, and then 45.
    for (int failAt = 1; failAt < total; failAt += 3)
        failures << failAt;
    failures << total;
    for (int failAt : failures) {
        // A new runner for each round, because its count of runs starts at zero with it. m_runner
        // is not updated and still names the fixture's first runner, so it is not for use in this
        // loop.
        auto runner = std::make_unique<ForwardingRunner>();
        // Just the run with this number is refused; the commands that undo the install come later
        // and go through to the real runner.
        runner->failAt(failAt);
        Authorization::getInstance()->setRunner(std::move(runner));
        KRInstallSequence sequence(options(KRInstallLayout::kDesktopAlias, 0));
        EXPECT_THROW(sequence.install(), KRException) << "run " << failAt;
        // This has to be fatal: the next round starts from the tree that this one left, so a
        // leftover would make the following rounds fail too.
        ASSERT_EQ(treeDifference(treeOf(m_root), before), QStringList()) << "run " << failAt;
    }
}

TEST_F(InstallSequence, AMissingKitOrKitItemFailsWithItsReasonAndChangesNothing)
{
    const QMap<QString, QString> before = treeOf(m_root);
    // The kit lies outside the test root, so damaging it does not show up in the tree comparison.
    QDir(m_kit + QStringLiteral("/plugins")).removeRecursively();
    KRInstallSequence sequence(options());
    try {
        sequence.install();
        // If install() returns without throwing, this ends the test at once; the second half would
        // otherwise start from an installed tree.
        FAIL() << "installed without plug-ins";
    } catch (const KRException& exception) {
        EXPECT_EQ(exception.name(), "Exception");
        EXPECT_EQ(exception.reason(), QStringLiteral("KRFailedToCopyFileFormat"));
    }
    EXPECT_EQ(treeDifference(treeOf(m_root), before), QStringList());

    // Here the whole kit folder is absent, and the reason must differ from that of a kit lacking
    // one item.
    KRInstallSequence::Options missing = options();
    missing.kitFolder = m_kit + QStringLiteral("/none");
    KRInstallSequence noKit(missing);
    try {
        noKit.install();
        FAIL() << "installed without a kit";
    } catch (const KRException& exception) {
        EXPECT_EQ(exception.reason(), QStringLiteral("KRSourceFolderDoesnExistFormat"));
    }
    EXPECT_EQ(treeDifference(treeOf(m_root), before), QStringList());
}

TEST(InstallerSizeText, TruncatesToItsUnit)
{
    // Units step by 1024 and the fraction is dropped, not rounded: 1048575 bytes are one short of
    // 1024 KB and give "1023 KB", and 5000000000 bytes are about 4.66 GB and give "4 GB".
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},       {999, "999 B"},      {1024, "1 KB"},        {1048575, "1023 KB"},
        {52428800, "50 MB"}, {1, "1 B"}, {5000000000LL, "4 GB"}, {1073741824, "1 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRInstallSequence::sizeText(c.bytes), QLatin1String(c.text)) << c.bytes;
}

TEST(InstallerVersions, TheFirstThreePartsDecide)
{
    const struct {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"2.2.145.0", "2.2.145.0", 0}, {"2.2.145.0", "2.2.145.3", 0}, {"2.2.145.0", "2.3.0.0", -1},
        {"2.2.145.0", "3.0.0.0", -1},  {"2.2.145.0", "2.1.60.0", 1},  {"2.2.145.0", "2.2.99.9", 1},
        {"2.2.10", "2.2.9", 1},        {"2.2", "2.2.0.5", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRInstallerChecks::compareVersion(QLatin1String(c.a), QLatin1String(c.b)), c.result)
            << c.a << " " << c.b;
}

// The administrator's dialog dismissed or refused at the first command: its reason, and
// nothing changed.
TEST_F(InstallSequence, NoAdministratorMeansNothingChanges)
{
    // Taken once for all the cases, so a change left by one of them would show in the later ones
    // as well.
    const QMap<QString, QString> before = treeOf(m_root);
    const struct {
        Authorization::Result start;
        const char* reason;
    } cases[] = {
        {Authorization::CancelledByUser, "KRInstallationCancelledByUser"},
        {Authorization::AuthenticationFailed, "KRAuthentificationFailed"},
        {Authorization::LauncherMissing, "KRAuthorizationLauncherMissingFormat"},
    };
    for (const auto& c : cases) {
        // This runner records commands without passing them to the real one, and its start is set
        // to fail in the way each case names.
        auto runner = std::make_unique<AuthorizationRecordingRunner>();
        runner->setStartResult(c.start);
        // The plain pointer is taken before the move, which leaves the local unique_ptr empty. It
        // is used until the end of this round, before the next one installs another runner.
        AuthorizationRecordingRunner* recording = runner.get();
        Authorization::getInstance()->setRunner(std::move(runner));
        KRInstallSequence sequence(options());
        try {
            sequence.install();
            // Not fatal, unlike FAIL, so the remaining checks and cases still run.
            ADD_FAILURE() << "installed without an administrator";
        } catch (const KRException& exception) {
            EXPECT_EQ(exception.reason(), QLatin1String(c.reason));
        }
        // A failed start must end the install before any command is handed to the runner, which is
        // why nothing needs undoing.
        EXPECT_EQ(recording->runs(), QList<Recorded>());
        EXPECT_EQ(treeDifference(treeOf(m_root), before), QStringList());
    }
}
