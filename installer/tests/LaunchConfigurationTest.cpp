// The files that start the daemons and the status item, checked by the system's own tools.
#include "installer/tests/InstallTestSupport.h"

#include "installer/KRLaunchConfiguration.h"

namespace {

// Runs a checking tool; everything it says, on either stream, into *output.
int check(const QString& tool, const QStringList& arguments, QByteArray* output)
{
    ChildProcess process;
    ChildProcess::Options options;
    options.errors = ChildProcess::Stream::Read;
    options.input = false;
    if (!process.start(tool, arguments, options))
        return -1;
    if (!process.waitForExit(60000)) {
        process.terminate();
        return -1;
    }
    *output = process.readAvailable() + process.readErrors();
    return process.exitCode().value_or(-1);
}
}

using LaunchConfiguration = InstallFixture;

TEST_F(LaunchConfiguration, InstalledUnitsEntriesAndPolicyPassTheSystemsChecks)
{
    KRInstallSequence sequence(options(0, 1));
    sequence.install();

    const struct {
        const char* tool;
        QStringList arguments;
    } checks[] = {
        {"/usr/bin/systemd-analyze", {"verify", KRInstallLayout::unitFile(KRInstallLayout::kServiceLabel),
                                      KRInstallLayout::unitFile(KRInstallLayout::kMonitorLabel)}},
        {"/usr/bin/desktop-file-validate", {KRInstallLayout::desktopEntryFile(), KRInstallLayout::autostartFile(true)}},
        {"/usr/bin/xmllint",
         {"--noout", "--dtdvalid", "/usr/share/polkit-1/policyconfig-1.dtd", KRInstallLayout::polkitActionFile()}},
    };
    for (const auto& c : checks) {
        if (!QFileInfo(QLatin1String(c.tool)).isExecutable() ||
            (QLatin1String(c.tool).endsWith(QLatin1String("xmllint")) &&
             !QFileInfo::exists(QStringLiteral("/usr/share/polkit-1/policyconfig-1.dtd")))) {
            std::cout << "not checked (tool or DTD missing): " << c.tool << "\n";
            continue;
        }
        QByteArray output;
        EXPECT_EQ(check(QLatin1String(c.tool), c.arguments, &output), 0) << c.tool << "\n" << output.constData();
        EXPECT_EQ(output, QByteArray()) << c.tool;
    }

    const QString product = Paths::location(Paths::ProgramsFolder);
    EXPECT_EQ(readFile(KRInstallLayout::unitFile(KRInstallLayout::kServiceLabel)),
              LaunchControl::unitText(KRInstallLayout::kServiceLabel, product + QStringLiteral("/bin/KavroService"), 10));
    EXPECT_EQ(readFile(KRInstallLayout::desktopEntryFile()),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Kavro\n"
                             "Comment=Back up folders to the home backup appliance\nExec=\"%1/bin/Kavro\"\n"
                             "Icon=drive-harddisk\nTerminal=false\nCategories=Utility;Archiving;\n")
                  .arg(product)
                  .toUtf8());
}

TEST(LaunchConfigurationTexts, ExecWordsKeepEveryCharacterOfThePath)
{
    // Quoted for Exec, then escaped as a desktop-entry string; % doubled.
    const struct {
        const char* path;
        const char* word;
    } cases[] = {
        {"/opt/kavro/bin/Kavro", "\"/opt/kavro/bin/Kavro\""},
        {"/opt/my \"kavro\"/Kavro", "\"/opt/my \\\\\"kavro\\\\\"/Kavro\""},
        {"/opt/$HOME/`x`", "\"/opt/\\\\$HOME/\\\\`x\\\\`\""},
        {"/opt/a\\b/100%", "\"/opt/a\\\\\\\\b/100%%\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRLaunchConfiguration::desktopExecWord(QString::fromUtf8(c.path)), QString::fromUtf8(c.word)) << c.path;
}
