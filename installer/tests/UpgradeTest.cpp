// An upgrade over an earlier install: the folder settings of two appliances' history
// databases are exported, the installed uninstaller runs silently as a process of its own
// (its root runner records systemctl), and the new version is installed in its place.
#include "installer/tests/HistoryTestSupport.h"
#include "installer/tests/InstallTestSupport.h"

#include "core/util/KRComputerUtils.h"
#include "platform/PropertyList.h"


using Upgrade = InstallFixture;

TEST_F(Upgrade, KeepsBothAppliancesFolderSettingsAndReplacesTheOldInstallation)
{
    makeSystemFolders();
    ASSERT_NO_FATAL_FAILURE(useRealUninstallerInKit());
    QTemporaryDir logs;
    const QString systemctlLog = logs.filePath(QStringLiteral("systemctl"));
    auto runner = std::make_unique<ProductProgramRunner>(systemctlLog);
    ProductProgramRunner* upgradeRunner = runner.get();
    Authorization::getInstance()->setRunner(std::move(runner));

    {
        KRInstallSequence earlier(options());
        earlier.install();
    }
    writeFile(Paths::location(Paths::BinFolder) + QStringLiteral("/OnlyInTheOldVersion"), "old");
    const QString history = Paths::location(Paths::HistoryFolder);
    QDir().mkpath(history);
    makeHistoryDatabase(history + QStringLiteral("/FilesAPPLIANCE1.data"), {rootFolderRow("sub-1", "/", 1000)});
    makeHistoryDatabase(history + QStringLiteral("/FilesAPPLIANCE2.data"), {rootFolderRow("sub-2", "/", 1001)});

    KRInstallSequence::Options upgrade = options();
    upgrade.mustRunUninstall = true;
    upgrade.uninstallerPath = Paths::location(Paths::BinFolder) + QStringLiteral("/KavroUninstaller");
    KRInstallSequence sequence(upgrade);
    sequence.install();

    EXPECT_EQ(upgradeRunner->m_productRuns,
              (QList<Recorded>{Recorded{QFile::encodeName(upgrade.uninstallerPath), {"noUI"}}}));
    EXPECT_FALSE(QFileInfo::exists(KRInstallLayout::uninstallerLogFile()));
    const QStringList uninstallerSystemctl = QString::fromUtf8(readFile(systemctlLog)).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(uninstallerSystemctl,
              (QStringList{"/usr/bin/systemctl disable --now -- com.kavro.KavroService.service com.kavro.KavroMonitor.service",
                           "/usr/bin/systemctl daemon-reload"}));

    // The databases went with the old installation; each appliance's settings stayed.
    EXPECT_EQ(QDir(history).entryList(QDir::Files, QDir::Name),
              (QStringList{"OldFilesAPPLIANCE1.plist", "OldFilesAPPLIANCE2.plist"}));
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
    EXPECT_EQ(attributesOf(Paths::location(Paths::BinFolder) + QStringLiteral("/KavroUninstaller")),
              (Attributes{0755, 0, 0}));
    EXPECT_EQ(upgradeRunner->systemctlRuns().last(),
              (Recorded{"/usr/bin/systemctl", {"enable", "--now", "--", "com.kavro.KavroMonitor.service"}}));
}
