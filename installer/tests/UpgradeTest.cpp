// Upgrades over an earlier install: the folder settings of the history databases are
// exported, the installed uninstaller runs silently as root through the real runner (its own
// runner records systemctl), and the new version is installed in its place. Everything runs
// under the test root: the suite's places on the real machine stay exactly as they were.
#include "installer/tests/HistoryTestSupport.h"
#include "installer/tests/InstallTestSupport.h"

#include "core/util/KRComputerUtils.h"
#include "core/util/KRException.h"
#include "installer/KRHistoryKeeper.h"
#include "platform/PropertyList.h"
#include "testing/PrivateMount.h"

namespace {

class Upgrade : public InstallFixture {
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        if (IsSkipped())
            return;
        makeSystemFolders();
        ASSERT_NO_FATAL_FAILURE(useRealUninstallerInKit());
    }

    void installEarlierVersion()
    {
        KRInstallSequence earlier(options());
        earlier.install();
        writeFile(Paths::location(Paths::BinFolder) + QStringLiteral("/OnlyInTheOldVersion"), "old");
        m_runner->clearProductRuns();
    }

    KRInstallSequence::Options upgradeOptions() const
    {
        KRInstallSequence::Options upgrade = options();
        upgrade.mustRunUninstall = true;
        upgrade.uninstallerPath = uninstaller();
        return upgrade;
    }

    static QString uninstaller() { return Paths::location(Paths::BinFolder) + QStringLiteral("/KavroUninstaller"); }

    RealMachineUnchanged m_machine;
};

}

TEST_F(Upgrade, KeepsBothAppliancesHistoryAndFolderSettingsAndReplacesTheOldInstallation)
{
    installEarlierVersion();
    const QString history = Paths::location(Paths::HistoryFolder);
    QDir().mkpath(history);
    makeHistoryDatabase(history + QStringLiteral("/FilesAPPLIANCE1.data"), {rootFolderRow("sub-1", "/", 1000)});
    makeHistoryDatabase(history + QStringLiteral("/FilesAPPLIANCE2.data"), {rootFolderRow("sub-2", "/", 1001)});
    QMap<QString, std::pair<QByteArray, Attributes>> databases;
    for (const QString& name : QDir(history).entryList({QStringLiteral("Files*")}, QDir::Files)) {
        const QString path = history + QLatin1Char('/') + name;
        databases.insert(name, {readFile(path), attributesOf(path)});
    }

    RecordingInterface ui(false);
    KRInstallSequence sequence(upgradeOptions(), &ui);
    sequence.install();

    EXPECT_EQ(ui.alerts, QStringList());
    EXPECT_EQ(m_runner->productRuns(), (QList<Recorded>{Recorded{QFile::encodeName(uninstaller()), {"noUI"}}}));
    EXPECT_FALSE(QFileInfo::exists(KRInstallLayout::uninstallerLogFile()));
    // The old uninstaller's own requests, made under the test root.
    EXPECT_EQ(recordedSystemctl(),
              (QStringList{"/usr/bin/systemctl disable --now -- com.kavro.KavroService.service com.kavro.KavroMonitor.service",
                           "/usr/bin/systemctl daemon-reload",
                           "/usr/bin/systemctl is-failed --quiet -- com.kavro.KavroService.service",
                           "/usr/bin/systemctl is-failed --quiet -- com.kavro.KavroMonitor.service"}));

    // The old uninstaller deleted the databases, and they are back as they were: the monitor
    // knows what was backed up, and only what changes is sent. Each appliance's settings stay.
    EXPECT_EQ(QDir(history).entryList(QDir::Files, QDir::Name),
              (QStringList{"FilesAPPLIANCE1.data", "FilesAPPLIANCE2.data", "OldFilesAPPLIANCE1.plist",
                           "OldFilesAPPLIANCE2.plist"}));
    for (auto it = databases.cbegin(); it != databases.cend(); ++it) {
        const QString path = history + QLatin1Char('/') + it.key();
        EXPECT_EQ(readFile(path), it.value().first) << it.key().toStdString();
        EXPECT_EQ(attributesOf(path), it.value().second) << it.key().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(KRHistoryKeeper::keptFolder()));
    for (const auto& [serial, subscription, owner] :
         {std::tuple{"APPLIANCE1", "sub-1", 1000.0}, std::tuple{"APPLIANCE2", "sub-2", 1001.0}}) {
        const QVariantMap settings = PropertyList::readFile(history + QStringLiteral("/OldFiles") + serial + ".plist")
                                         .toMap()
                                         .value(QLatin1String(subscription))
                                         .toMap();
        EXPECT_EQ(settings.value("OwnerId"), QVariant(owner)) << serial;
        EXPECT_EQ(settings.value("CurrentPriority"), QVariant(0.75)) << serial;
        EXPECT_EQ(settings.value("SyncStamp"), QVariant(kSync)) << serial;
        EXPECT_EQ(settings.value("ExcludedFolders"), QVariant("<plist/>")) << serial;
    }

    // The new version stands alone in the product folder, recorded and started.
    EXPECT_FALSE(QFileInfo::exists(Paths::location(Paths::BinFolder) + QStringLiteral("/OnlyInTheOldVersion")));
    EXPECT_EQ(PropertyList::readFile(KRInstallLayout::recordFile()).toMap().value("installedVersion"),
              QVariant(KRComputerUtils::getSoftwareVersion()));
    EXPECT_EQ(attributesOf(uninstaller()), (Attributes{0755, 0, 0}));
    EXPECT_EQ(m_runner->systemctlRuns().last(),
              (Recorded{"/usr/bin/systemctl", {"enable", "--now", "--", "com.kavro.KavroMonitor.service"}}));
}

// An upgrade cut short leaves the history aside. Once the old suite is gone nothing has written
// the history since, and the next install puts it back; while the old suite stays, its own
// history is the newer one, and the one aside goes.
TEST_F(Upgrade, AHistoryLeftAsideIsPutBackOnlyWhenTheOldSuiteWent)
{
    const QString history = Paths::location(Paths::HistoryFolder);
    const QString kept = KRHistoryKeeper::keptFolder();
    writeFile(kept + QStringLiteral("/FilesAPPLIANCE1.data"), "kept", 0600);
    writeFile(history + QStringLiteral("/OldFilesAPPLIANCE1.plist"), "settings", 0600);
    KRInstallSequence(options()).install();
    EXPECT_EQ(readFile(history + QStringLiteral("/FilesAPPLIANCE1.data")), "kept");
    EXPECT_EQ(readFile(history + QStringLiteral("/OldFilesAPPLIANCE1.plist")), "settings");
    EXPECT_FALSE(QFileInfo::exists(kept));

    m_runner->clearProductRuns();
    writeFile(history + QStringLiteral("/FilesAPPLIANCE1.data"), "current", 0600);
    writeFile(kept + QStringLiteral("/FilesAPPLIANCE1.data"), "stale", 0600);
    KRInstallSequence(upgradeOptions()).install();
    EXPECT_EQ(m_runner->productRuns(), (QList<Recorded>{Recorded{QFile::encodeName(uninstaller()), {"noUI"}}}));
    EXPECT_EQ(readFile(history + QStringLiteral("/FilesAPPLIANCE1.data")), "current");
    EXPECT_FALSE(QFileInfo::exists(kept));
}

// A folder in use (a mount point) inside the product folder: the old uninstaller removes
// what it can and ends with status 2. The user sees the failure and what of the old suite is
// left, and either has the new suite installed over it or stops with nothing more changed.
TEST_F(Upgrade, AnOldUninstallerThatCannotRemoveAPathIsShownAndTheUserDecides)
{
    const QString stuck = Paths::location(Paths::ShareFolder) + QStringLiteral("/in-use");
    QString reason;
    // Mounted before any runner starts, so that the runner and the uninstaller see it too.
    if (!mountPrivately("tmpfs", QFile::encodeName(stuck), &reason))
        GTEST_SKIP() << reason.toStdString();
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "installs over what is left" : "stops");
        installEarlierVersion();
        const qsizetype systemctlBefore = m_runner->systemctlRuns().size();
        RecordingInterface ui(goOn);
        KRInstallSequence sequence(upgradeOptions(), &ui);
        bool installed = false;
        try {
            sequence.install();
            installed = true;
        } catch (const KRException& exception) {
            EXPECT_EQ(exception.reason(), "KRKavroUpgradeStoppedPartlyRemoved");
        }
        EXPECT_EQ(installed, goOn);
        EXPECT_EQ(m_runner->productRuns(), (QList<Recorded>{Recorded{QFile::encodeName(uninstaller()), {"noUI"}}}));
        EXPECT_EQ(readFile(KRInstallLayout::uninstallerLogFile()),
                  "The following folders/files could not be deleted by the Kavro Uninstaller:\n" +
                      QFile::encodeName(Paths::location(Paths::ProgramsFolder)) + "\n");
        // What is left of the old suite: its product folder, the only thing that stayed.
        EXPECT_EQ(ui.alerts, QStringList{"Kavro Uninstaller | KRKavroUninstallReportedErrors\n\nKRFailedToRunToolFormat"
                                         "\n\nKRKavroUninstallLeftBehind\n" +
                                         Paths::location(Paths::ProgramsFolder)});
        EXPECT_EQ(ui.questions, 1);
        const QList<Recorded> systemctl = m_runner->systemctlRuns().mid(systemctlBefore);
        if (goOn) {
            EXPECT_EQ(PropertyList::readFile(KRInstallLayout::recordFile()).toMap().value("installedVersion"),
                      QVariant(KRComputerUtils::getSoftwareVersion()));
            EXPECT_EQ(attributesOf(uninstaller()), (Attributes{0755, 0, 0}));
            EXPECT_EQ(systemctl.last(),
                      (Recorded{"/usr/bin/systemctl", {"enable", "--now", "--", "com.kavro.KavroMonitor.service"}}));
        } else {
            // Nothing of the old suite to start again: the daemons were only stopped.
            EXPECT_EQ(systemctl, (QList<Recorded>{Recorded{"/usr/bin/systemctl",
                                                           {"stop", "--", "com.kavro.KavroService.service",
                                                            "com.kavro.KavroMonitor.service"}}}));
            EXPECT_FALSE(QFileInfo::exists(KRInstallLayout::recordFile()));
            EXPECT_FALSE(QFileInfo::exists(uninstaller()));
        }
    }
}

// The old uninstaller is missing, or ends with status 1 having written its log or not: the
// user is told before anything is installed over the old suite, and asked; a log is named
// only when there is one.
TEST_F(Upgrade, EveryOldUninstallerFailureIsSaidAndAskedAboutBeforeTheInstallGoesOn)
{
    const QByteArray logOnRoot = "\"$KAVRO_ROOT/var/log/kavro/KavroUninstaller.log\"";
    const struct {
        const char* what;
        QByteArray script;
        QString alert;
    } cases[] = {
        {"missing", {}, "Kavro Uninstaller | KRKavroFailedToRunUninstall\n\nKRKavroUninstallerMissingFormat"},
        {"status 1 without a log", "#!/bin/sh\nexit 1\n",
         "Kavro Uninstaller | KRKavroUninstallStoppedAtError\n\nKRFailedToRunToolFormat"},
        {"status 1 with its log",
         "#!/bin/sh\nmkdir -p \"$KAVRO_ROOT/var/log/kavro\"\necho stopped > " + logOnRoot + "\nexit 1\n",
         "Kavro Uninstaller | KRKavroUninstallReportedErrors\n\nKRFailedToRunToolFormat"},
    };
    installEarlierVersion();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(KRInstallLayout::uninstallerLogFile());
        QFile::remove(uninstaller());
        if (!c.script.isEmpty())
            writeFile(uninstaller(), c.script, 0755);
        RecordingInterface ui(false);
        KRInstallSequence sequence(upgradeOptions(), &ui);
        try {
            sequence.install();
            ADD_FAILURE() << "installed over the old suite";
        } catch (const KRException& exception) {
            // Nothing of the old suite went: it runs on as it was.
            EXPECT_EQ(exception.reason(), "KRKavroUpgradeStoppedOldKept");
        }
        EXPECT_EQ(ui.alerts, QStringList{c.alert});
        EXPECT_EQ(ui.questions, 1);
        EXPECT_EQ(m_runner->systemctlRuns().last(),
                  (Recorded{"/usr/bin/systemctl", {"enable", "--now", "--", "com.kavro.KavroMonitor.service"}}));
    }
}
