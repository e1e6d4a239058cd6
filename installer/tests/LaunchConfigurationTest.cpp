// The files that start the daemons and the status item, checked by the system's own tools.
#include "installer/tests/InstallTestSupport.h"

#include "installer/KRLaunchConfiguration.h"

#include <QRegularExpression>

#include <iostream>

namespace {

// Runs a checking tool; everything it says, on either stream, into *output.
int check(const QString& tool, const QStringList& arguments, QByteArray* output)
{
    ChildProcess process;
    ChildProcess::Options options;
    // The error stream is read as well, because the tools' complaints must end up in the text the
    // callers compare.
    options.errors = ChildProcess::Stream::Read;
    options.input = false;
    // A tool that cannot be started gives -1 and leaves *output as it was, so a caller that looks
    // only at the text finds its own initial value there.
    if (!process.start(tool, arguments, options))
        return -1;
    if (!process.waitForExit(testBudget(60000))) {
        process.terminate();
        return -1;
    }
    *output = process.readAvailable() + process.readErrors();
    // Without an exit code the result is -1 too, so a caller that expects 0 fails in each of these
    // cases.
    return process.exitCode().value_or(-1);
}
}

using LaunchConfiguration = InstallFixture;

TEST_F(LaunchConfiguration, InstalledUnitsEntriesAndPolicyPassTheSystemsChecks)
{
    KRInstallSequence sequence(options(0, 1));
    sequence.install();

    // The list holds the autostart file and the desktop entry of each program. It is used twice:
    // as the arguments of desktop-file-validate, and for the Icon and Exec checks at the end.
    QStringList entries{KRInstallLayout::autostartFile(true)};
    for (const KRLaunchConfiguration::DesktopProgram& program : KRLaunchConfiguration::desktopPrograms())
        entries << KRInstallLayout::desktopEntryFile(program.entryName);
    const struct {
        const char* tool;
        QStringList arguments;
    } checks[] = {
        {"/usr/bin/systemd-analyze", {"verify", KRInstallLayout::unitFile(KRInstallLayout::kServiceLabel),
                                      KRInstallLayout::unitFile(KRInstallLayout::kMonitorLabel)}},
        {"/usr/bin/desktop-file-validate", entries},
        {"/usr/bin/xmllint",
         {"--noout", "--dtdvalid", "/usr/share/polkit-1/policyconfig-1.dtd", KRInstallLayout::polkitActionFile()}},
    };
    for (const auto& c : checks) {
        // xmllint needs the DTD besides itself: without that file it would fail whatever the
        // policy says. A check that cannot run is named in the output and passed over, and the
        // others still run.
        if (!QFileInfo(QLatin1String(c.tool)).isExecutable() ||
            (QLatin1String(c.tool).endsWith(QLatin1String("xmllint")) &&
             !QFileInfo::exists(QStringLiteral("/usr/share/polkit-1/policyconfig-1.dtd")))) {
            std::cout << "not checked (tool or DTD missing): " << c.tool << "\n";
            continue;
        }
        QByteArray output;
        EXPECT_EQ(check(QLatin1String(c.tool), c.arguments, &output), 0) << c.tool << "\n" << output.constData();
        // Status 0 is not enough: desktop-file-validate, for one, can print warnings and still end
        // with 0. The output must be empty too.
        EXPECT_EQ(output, QByteArray()) << c.tool;
    }

    // The service talks to the appliance from its start: it waits for the network, and stops
    // before the network does. The monitor needs none.
    const QByteArray network = "\nWants=network-online.target\nAfter=network-online.target\n";
    // In systemd Wants= only pulls the target in and After= only sets the order, so the service
    // needs both. The lines are matched as one piece and must stand together in this order.
    EXPECT_TRUE(readFile(KRInstallLayout::unitFile(KRInstallLayout::kServiceLabel)).contains(network));
    EXPECT_FALSE(readFile(KRInstallLayout::unitFile(KRInstallLayout::kMonitorLabel)).contains("network"));

    const QString product = Paths::location(Paths::ProgramsFolder);
    // The whole file is compared byte for byte, so an added, missing or reordered key fails here
    // even if the validator accepts it.
    EXPECT_EQ(readFile(KRInstallLayout::desktopEntryFile()),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Kavro\n"
                             "Comment=Back up folders to the home backup appliance\nExec=\"%1/bin/Kavro\"\n"
                             "Icon=kavro\nTerminal=false\nCategories=Utility;Archiving;\n")
                  .arg(product)
                  .toUtf8());
    // Every program a user starts has its entry, with the product's icon beside it in the theme.
    for (const QString& entry : entries) {
        EXPECT_TRUE(readFile(entry).contains("\nIcon=kavro\n")) << entry.toStdString();
        // The pattern ends after /bin/ with the quote still open, because the program's name
        // differs from entry to entry.
        EXPECT_TRUE(readFile(entry).contains("\nExec=\"" + QFile::encodeName(product) + "/bin/")) << entry.toStdString();
    }
    EXPECT_EQ(readFile(KRInstallLayout::iconThemeFolder() + QStringLiteral("/scalable/apps/kavro.svg")), "icon");
    EXPECT_TRUE(readFile(KRInstallLayout::polkitActionFile()).contains("<icon_name>kavro</icon_name>"));
}

// The units describe their daemons for people, and carry systemd's hardening as far as a
// daemon that works on every user's files allows: systemd's own judgement is below 5.0.
TEST_F(LaunchConfiguration, UnitsAreDescribedAndHardened)
{
    KRInstallSequence sequence(options(0, 1));
    sequence.install();
    // The status is ignored here. If systemd-analyze is missing, the text stays empty, the option
    // is not found in it, and the test is skipped instead of failing.
    const QByteArray help = [] {
        QByteArray output;
        check(QStringLiteral("/usr/bin/systemd-analyze"), {"security", "--help"}, &output);
        return output;
    }();
    if (!help.contains("--offline"))
        GTEST_SKIP() << "systemd-analyze cannot judge a unit file offline here";
    const struct {
        QString label;
        QByteArray description;
    } units[] = {
        {KRInstallLayout::kServiceLabel, "Kavro backup service (backs up chosen folders to the backup appliance)"},
        {KRInstallLayout::kMonitorLabel, "Kavro folder monitor (watches the backed-up folders for changes)"},
    };
    // Captures the figure between the unit's name and the next space: from "Overall exposure level
    // for x.service: 4.2 OK" it takes 4.2.
    const QRegularExpression overall(QStringLiteral("Overall exposure level for \\S+: ([0-9.]+) "));
    for (const auto& unit : units) {
        const QString file = KRInstallLayout::unitFile(unit.label);
        // The line breaks on both sides make this a match of the whole line, so a longer
        // description does not pass.
        EXPECT_TRUE(readFile(file).contains("\nDescription=" + unit.description + "\n")) << file.toStdString();
        QByteArray output;
        check(QStringLiteral("/usr/bin/systemd-analyze"), {"security", "--offline=true", file}, &output);
        const QRegularExpressionMatch match = overall.match(QString::fromUtf8(output));
        ASSERT_TRUE(match.hasMatch()) << output.constData();
        EXPECT_LT(match.captured(1).toDouble(), 5.0) << output.constData();
    }
}

// The two rounds of escaping multiply backslashes. A dollar sign gets one backslash from the
// quoting, and the string escape doubles it, so two stand before it. A backslash in the path
// becomes two and then four. A percent sign is no matter of backslashes: 100% becomes 100%%.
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
