// The whole install through the wizard with the suite's real daemons in the kit: every file
// lands under the test root, and the daemons started from the installed copies, as the
// recorded "systemctl enable --now" of their units would start them, answer the test client.
#include "installer/ui/tests/WizardFixture.h"

#include "installer/ui/InstallerController.h"
#include "installer/ui/KRAlertPanel.h"
#include "platform/PropertyList.h"
#include "testing/ChildProcess.h"
#include "testing/LoopbackNetwork.h"
#include "testing/WaitFor.h"

#include <QAbstractButton>
#include <QRegularExpression>
#include <QTest>

namespace {

// The program a unit starts: its ExecStart word.
QString execStartOf(const QString& unitFile)
{
    const QRegularExpression line(QStringLiteral("^ExecStart=\"([^\"]+)\"$"), QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(readFile(unitFile))).captured(1);
}

class InstallerProcess : public WizardFixture {
protected:
    void SetUp() override
    {
        WizardFixture::SetUp();
        if (IsSkipped())
            return;
        // The service looks for appliances once it runs: on a network of the test's own.
        QString reason;
        if (!m_network.enter(&reason))
            GTEST_SKIP() << "no network namespace: " << reason.toStdString();
        for (const auto& [built, inKit] : {std::pair{"/service/KavroService", "/bin/KavroService"},
                                           std::pair{"/monitor/KavroMonitor", "/bin/KavroMonitor"}}) {
            QFile::remove(m_kit + QLatin1String(inKit));
            ASSERT_TRUE(QFile::copy(QStringLiteral(KAVRO_BINARY_DIR) + QLatin1String(built), m_kit + QLatin1String(inKit)));
        }
    }
    void TearDown() override
    {
        for (auto& daemon : m_daemons)
            daemon->terminate();
        WizardFixture::TearDown();
    }

    LoopbackNetwork m_network;
    std::vector<std::unique_ptr<ChildProcess>> m_daemons;
};

}

TEST_F(InstallerProcess, InstallsThroughTheWizardAndTheInstalledDaemonsAnswer)
{
    makeSystemFolders();
    InstallerController controller(m_kitHolder.path());
    ASSERT_TRUE(controller.splashWindowDidClose());
    installWithDefaults(controller);
    ASSERT_EQ(m_alerts, QStringList());
    ASSERT_EQ(controller.selectedTab(), InstallerController::Finish);

    // Every file of the kit is in the product folder, root's and not writable by others.
    const QString product = Paths::location(Paths::ProgramsFolder);
    const QMap<QString, QString> kit = treeOf(m_kit);
    for (auto it = kit.begin(); it != kit.end(); ++it) {
        if (it.key().startsWith(QStringLiteral("/polkit")))
            continue;
        const QString installed = product + it.key();
        const Attributes attributes = attributesOf(installed);
        EXPECT_EQ(attributes.uid, 0u) << installed.toStdString();
        EXPECT_EQ(attributes.mode & 022, 0u) << installed.toStdString();
        EXPECT_EQ(treeOf(product).value(it.key()).section(' ', 2), it.value().section(' ', 2)) << it.key().toStdString();
    }
    const QVariantMap record = PropertyList::readFile(KRInstallLayout::recordFile()).toMap();
    EXPECT_EQ(record.value("installFolder"), QVariant(QFileInfo(product).path()));

    // systemd would now start each enabled unit's program.
    const QList<Recorded> enabled = m_runner->systemctlRuns();
    for (const QString& label : {KRInstallLayout::kMonitorLabel, KRInstallLayout::kServiceLabel}) {
        const QString unit = LaunchControl::unitName(label);
        ASSERT_TRUE(enabled.contains(Recorded{"/usr/bin/systemctl", {"enable", "--now", "--", unit.toUtf8()}}));
        const QString program = execStartOf(KRInstallLayout::unitFile(label));
        ASSERT_TRUE(program.startsWith(product + QStringLiteral("/bin/"))) << program.toStdString();
        ChildProcess::Options options;
        options.environment.insert("KAVRO_OS_VERSION", QByteArray());
        options.killedWithTheTest = true;
        options.output = ChildProcess::Stream::Discard;
        auto daemon = std::make_unique<ChildProcess>();
        ASSERT_TRUE(daemon->start(program, {}, options));
        m_daemons.push_back(std::move(daemon));
    }
    const QString client = QStringLiteral(KAVRO_BINARY_DIR "/testing/kavro-test-client");
    EXPECT_TRUE(waitFor([&] { return ChildProcess::run(client, {"register"}, 10000) == 0; }, 60000));
}
