// The old installation's uninstaller runs as root only when it is the product's own and
// only root can change it; any doubt is shown and asked about before the install goes on.
#include "installer/tests/InstallTestSupport.h"

#include "core/util/KRException.h"
#include "platform/PropertyList.h"

using OldUninstaller = InstallFixture;

// Every case starts from the same accepted state, which the first case proves, and departs from it
// in one respect: an owner, a mode or the path asked about. A wrong answer therefore points to a
// single rule.
TEST_F(OldUninstaller, RunsOnlyTheProductsOwnRootOwnedExecutable)
{
    const QString product = Paths::location(Paths::ProgramsFolder);
    const QString uninstaller = product + QStringLiteral("/bin/KavroUninstaller");
    const struct {
        const char* name;
        std::function<void()> prepare;
        // The path asked about is not always the file that was changed. The link and the path with
        // dots both lead to the accepted uninstaller and must still be refused, so the way a path
        // is written counts as well as the file it reaches.
        QString path;
        bool trusted;
    } cases[] = {
        {"root's own", [] {}, uninstaller, true},
        {"writable by others", [&] { ::chmod(QFile::encodeName(uninstaller).constData(), 0757); }, uninstaller, false},
        {"group-writable, other group", [&] { ::chown(QFile::encodeName(uninstaller).constData(), 0, 4);
                                              ::chmod(QFile::encodeName(uninstaller).constData(), 0775); },
         uninstaller, false},
        {"not root's", [&] { ::chown(QFile::encodeName(uninstaller).constData(), 65534, 0); }, uninstaller, false},
        {"folder writable by others", [&] { ::chmod(QFile::encodeName(product + "/bin").constData(), 0777); },
         uninstaller, false},
        {"a link", [&] { QFile::link(uninstaller, product + "/bin/Link"); }, product + "/bin/Link", false},
        {"outside the product", [] {}, Paths::machinePath("/usr/bin/KavroUninstaller"), false},
        {"with dots", [] {}, product + "/bin/../bin/KavroUninstaller", false},
    };
    for (const auto& c : cases) {
        // Removes what the case before left behind, such as a foreign owner, open modes or the
        // link, so the cases do not depend on their order.
        QDir(product).removeRecursively();
        ::unlink(QFile::encodeName(product + "/bin/Link").constData());
        writeFile(uninstaller, "#!/bin/sh\n", 0755);
        ::chmod(QFile::encodeName(product).constData(), 0755);
        ::chmod(QFile::encodeName(product + "/bin").constData(), 0755);
        // This file exists and has the same mode as the accepted one, so the case outside the
        // product is refused for its place and not because nothing is there.
        writeFile(Paths::machinePath("/usr/bin/KavroUninstaller"), "#!/bin/sh\n", 0755);
        c.prepare();
        EXPECT_EQ(KRInstallSequence::isTrustedProductExecutable(c.path), c.trusted) << c.name;
    }
}

// Nothing of the old suite went: "No" stops the attempt and starts the old daemons again.
TEST_F(OldUninstaller, AnUntrustedUninstallerIsNotRunAndNoStartsTheOldSuiteAgain)
{
    const QString uninstaller = Paths::location(Paths::BinFolder) + QStringLiteral("/KavroUninstaller");
    // Mode 0757 lets others write the file, which is one of the refused cases above.
    writeFile(uninstaller, "#!/bin/sh\n", 0757);
    writeFile(KRInstallLayout::recordFile(),
              PropertyList::toXml(QVariantMap{{"installFolder", KRInstallLayout::installFolder()}}));
    // Taken once the test's own files are in place and before the sequence exists, so that any
    // difference at the end comes from the attempt.
    const QMap<QString, QString> before = treeOf(m_root);
    KRInstallSequence::Options o = options();
    o.mustRunUninstall = true;
    o.uninstallerPath = uninstaller;
    RecordingInterface ui(false);
    KRInstallSequence sequence(o, &ui);
    try {
        sequence.install();
        FAIL() << "installed after refusing the uninstaller";
    } catch (const KRException& exception) {
        EXPECT_EQ(exception.reason(), "KRKavroUpgradeStoppedOldKept");
    }
    EXPECT_EQ(ui.alerts, QStringList{"Kavro Uninstaller | KRKavroFailedToRunUninstall"});
    EXPECT_EQ(ui.questions, 1);
    // All recorded runs are searched, not only the last, since the uninstaller must not have been
    // started at any point.
    for (const Recorded& run : m_runner->runs())
        EXPECT_NE(run.tool, QFile::encodeName(uninstaller));
    const QByteArray service = "com.kavro.KavroService.service";
    const QByteArray monitor = "com.kavro.KavroMonitor.service";
    // The list is compared in full and in order. One request stops both daemons, then each is
    // enabled again after a daemon-reload of its own, the service before the monitor. A further
    // request, such as a disable, would fail here.
    EXPECT_EQ(m_runner->systemctlRuns(),
              (QList<Recorded>{{"/usr/bin/systemctl", {"stop", "--", service, monitor}},
                               {"/usr/bin/systemctl", {"daemon-reload"}},
                               {"/usr/bin/systemctl", {"enable", "--now", "--", service}},
                               {"/usr/bin/systemctl", {"daemon-reload"}},
                               {"/usr/bin/systemctl", {"enable", "--now", "--", monitor}}}));
    EXPECT_EQ(treeDifference(treeOf(m_root), before), QStringList());
}

TEST_F(OldUninstaller, ATrustedUninstallerRunsSilentlyAndItsLogIsReported)
{
    const QString uninstaller = Paths::location(Paths::BinFolder) + QStringLiteral("/KavroUninstaller");
    writeFile(uninstaller, "#!/bin/sh\n", 0755);
    // The script above does nothing, so the log that the sequence finds and reports is this one.
    writeFile(KRInstallLayout::uninstallerLogFile(), "The following folders/files could not be deleted\n", 0640);
    KRInstallSequence::Options o = options();
    o.mustRunUninstall = true;
    o.uninstallerPath = uninstaller;
    RecordingInterface ui(true);
    KRInstallSequence sequence(o, &ui);
    sequence.install();
    // The argument is compared too: noUI is what makes the run silent.
    EXPECT_TRUE(m_runner->runs().contains(Recorded{QFile::encodeName(uninstaller), {"noUI"}}));
    // The stop has to be the first systemctl request, so that the daemons are told to end before
    // anything else is asked of systemd.
    EXPECT_EQ(m_runner->systemctlRuns().first(),
              (Recorded{"/usr/bin/systemctl",
                        {"stop", "--", "com.kavro.KavroService.service", "com.kavro.KavroMonitor.service"}}));
    // The uninstaller was run, so the message is about reported errors and not about a failure to
    // run it.
    EXPECT_EQ(ui.alerts, QStringList{"Kavro Uninstaller | KRKavroUninstallReportedErrors"});
    EXPECT_EQ(ui.questions, 1);
    // Unlike the test before, this one writes no record itself. Its presence shows that the
    // install went on after the question was answered with yes.
    EXPECT_TRUE(QFileInfo::exists(KRInstallLayout::recordFile()));
}
