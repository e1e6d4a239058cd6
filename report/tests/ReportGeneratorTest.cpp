// The whole report from fixture sources: its sections in order, the archive that replaces
// an earlier one, its owner's alone and unpacking to the text, and the text file removed.
#include "report/KRReportGenerator.h"
#include "report/ReportArchive.h"
#include "report/UserFolder.h"
#include "report/tests/FixtureSources.h"
#include "report/tests/ReportHeadings.h"

#include "platform/Paths.h"
#include "testing/ChildProcess.h"
#include "testing/FakeConsoleUser.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The notice of an overrun report stands between two of these lines, so finding one is enough to
// tell that a report was cut short.
const QString kEnd = QStringLiteral("--------------------------------------!!!!!!!!!!!!!!!!!!!!!!--------------------------------------\n");

// With -p, unzip prints the contents to its output and extracts nothing into the folder, so the
// checks of folder listings are not disturbed.
QByteArray unzipped(const QString& archive)
{
    QByteArray text;
    EXPECT_EQ(ChildProcess::run(QStringLiteral("unzip"), {QStringLiteral("-p"), archive}, testBudget(60000), &text), 0);
    return text;
}

// Replaces what the file held before. The bytes are flushed when the QFile goes out of scope, so
// they are there for whoever opens the path next.
void put(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// The mask keeps the permission bits and drops the file type. A missing file gives 0, which cannot
// pass for the expected 0400.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// One success, then two failures with a single cause each, all in the same folder, so that what
// the failures leave behind can be compared with the archive made first.
TEST(ReportArchiveTest, UnpacksToTheTextAndKeepsTheEarlierOneWhenItCannotBeMade)
{
    QTemporaryDir folder;
    const QString text = folder.filePath("KavroReport.txt");
    QByteArray content;
    // Numbered lines, 238,890 bytes in all, make a lost, repeated or swapped block show up in the
    // comparison.
    for (int i = 0; i < 5000; ++i)
        content += "line " + QByteArray::number(i) + " of the report, with some text to pack\n";
    put(text, content);
    put(text + ".zip", "an earlier archive");
    ::chmod(QFile::encodeName(text + ".zip").constData(), 0444);
    // The test's own ids, since the folder must belong to the user it is opened for; QTemporaryDir
    // made it as this same user.
    const UserFolder open = UserFolder::open(folder.path(), ReportUser{::geteuid(), ::getegid()}, false);
    ASSERT_TRUE(open.isOpen());

    QFile reader(text);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    QString error;
    ASSERT_TRUE(ReportArchive::create(&reader, "KavroReport.txt", open, "KavroReport.txt.zip", &error))
        << error.toStdString();
    EXPECT_EQ(unzipped(text + ".zip"), content);
    EXPECT_EQ(modeOf(text + ".zip"), 0400u);
    // Hidden files are listed too, so a leftover partial archive would show. The text file is
    // still there: create() leaves it, and removing it is up to the generator.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"KavroReport.txt", "KavroReport.txt.zip"}));

    // The first archive read the device to its end. Going back to the start leaves the folder that
    // is not open as the one reason for the next failure; after that the folder is good and the
    // reader is closed.
    reader.seek(0);
    EXPECT_FALSE(ReportArchive::create(&reader, "KavroReport.txt", UserFolder(), "KavroReport.txt.zip", &error));
    EXPECT_FALSE(error.isEmpty());
    reader.close();
    EXPECT_FALSE(ReportArchive::create(&reader, "KavroReport.txt", open, "KavroReport.txt.zip", &error));
    // The earlier archive stays whole when a new one cannot be made, and no part is left.
    EXPECT_EQ(unzipped(text + ".zip"), content);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"KavroReport.txt", "KavroReport.txt.zip"}));
}

TEST(ReportGeneratorTest, ElevenSectionsInOrderArchivedOnTheDesktop)
{
    // The 4321 in the last expected heading is this user's id.
    FakeConsoleUser console("ann", 4321, 4321);
    const QString desktop = Paths::location(Paths::DesktopFolder);
    ASSERT_TRUE(QDir().mkpath(desktop));
    put(desktop + "/KavroReport.txt", "an earlier report");
    put(desktop + "/KavroReport.txt.zip", "an earlier archive");

    auto sources = std::make_shared<FixtureSources>();
    // The key is the program and its arguments joined by spaces. Other commands get no answer, yet
    // their headings must still appear; with no answer from a core-dump tool there are no crash
    // log headings.
    sources->tools = {{"top -b -n 1", "top - 10:00:00 up 1 day\n\n    PID USER COMMAND\n"}};
    KRReportGenerator generator(sources);
    EXPECT_EQ(generator.getReportFilePath(), desktop + "/KavroReport.txt");
    generator.generate();
    // The outcome and the files are looked at only after wait(), as main does once its event loop
    // has ended.
    generator.wait();

    EXPECT_EQ(generator.getOutcome(), KRReportGenerator::Outcome::Archived);
    EXPECT_FALSE(QFile::exists(desktop + "/KavroReport.txt"));
    EXPECT_EQ(modeOf(desktop + "/KavroReport.txt.zip"), 0400u);
    const QByteArray report = unzipped(desktop + "/KavroReport.txt.zip");
    EXPECT_TRUE(report.startsWith("Hello Kavro Customer:\n\n"));
    EXPECT_EQ(reportHeadings(report),
              (QStringList{"Report Information", "Hardware Information", "Software Information", "Network Information",
                           "Firewall Information", "Running Applications", "Services(Root Processes)", "Memory snapshot",
                           "Kavro Software Information", "Kavro Service Log", "Kavro Service 1 Log", "Kavro Monitor Log",
                           "Kavro Monitor 1 Log", "Kavro Client Log", "Kavro Client 1 Log", "KavroStatusItem Log",
                           "KavroStatusItem 1 Log", "system.log", "console.log", "ann/console.log", "4321/console.log"}));
    // The tool's output is kept as it came, its own last newline included, and three more newlines
    // close the section.
    EXPECT_TRUE(report.contains("------------------------ Memory snapshot -------------------\n\n"
                                "top - 10:00:00 up 1 day\n\n    PID USER COMMAND\n\n\n\n"));
    EXPECT_FALSE(report.contains(kEnd.toUtf8()));
}

// Made by root for a user: only into that user's own desktop, reached without a link, and the
// archive is that user's alone; a desktop that is missing is made for the user in the home.
TEST(ReportGeneratorTest, ForAUserOnlyIntoThatUsersOwnDesktop)
{
    // Handing folders to another id takes root's rights, so the chown calls below fail the test
    // without them. The id needs no account.
    constexpr uid_t kUser = 4711;
    const QByteArray home = QFile::encodeName(Paths::location(Paths::HomeFolder));
    const QString desktop = Paths::location(Paths::DesktopFolder);
    QTemporaryDir rootsFolder;
    ASSERT_EQ(::chmod(QFile::encodeName(rootsFolder.path()).constData(), 0755), 0);
    const QByteArray desktopBytes = QFile::encodeName(desktop);
    enum Desktop { UsersFolder, LinkToRootsFolder, RootsFolder, Missing };
    const struct {
        Desktop desktop;
        KRReportGenerator::Outcome outcome;
    } cases[] = {
        {UsersFolder, KRReportGenerator::Outcome::Archived},
        {LinkToRootsFolder, KRReportGenerator::Outcome::NotWritten},
        {RootsFolder, KRReportGenerator::Outcome::NotWritten},
        {Missing, KRReportGenerator::Outcome::Archived},
    };
    // A missing desktop is made only below a folder that belongs to the user, so the Missing case
    // depends on this.
    ASSERT_EQ(::chown(home.constData(), kUser, kUser), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.desktop));
        ::unlink(desktopBytes.constData());
        // The unlink before this takes away a link itself and fails on a real folder, which is
        // then removed here with its archive. Without it, a desktop left as a link by the case
        // before could lead the removal into the folder it points to.
        QDir(desktop).removeRecursively();
        // This creates the desktop as the test's own user. RootsFolder stays that way, while
        // UsersFolder is handed over next.
        if (c.desktop == UsersFolder || c.desktop == RootsFolder) {
            ASSERT_TRUE(QDir().mkpath(desktop));
        }
        if (c.desktop == UsersFolder) {
            ASSERT_EQ(::chown(desktopBytes.constData(), kUser, kUser), 0);
        }
        if (c.desktop == LinkToRootsFolder) {
            ASSERT_EQ(::symlink(QFile::encodeName(rootsFolder.path()).constData(), desktopBytes.constData()), 0);
        }

        auto sources = std::make_shared<FixtureSources>();
        sources->user = {kUser, kUser};
        KRReportGenerator generator(sources);
        generator.generate();
        generator.wait();
        EXPECT_EQ(generator.getOutcome(), c.outcome);
        // Checked in each case, but it is the link case that could put a file here.
        EXPECT_EQ(QDir(rootsFolder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        struct stat info {};
        if (c.outcome == KRReportGenerator::Outcome::Archived) {
            // lstat does not follow a link, so the archive itself must be the user's file.
            ASSERT_EQ(::lstat(QFile::encodeName(desktop + "/KavroReport.txt.zip").constData(), &info), 0);
            EXPECT_EQ(info.st_uid, kUser);
            EXPECT_EQ(info.st_mode & 07777, 0400u);
            EXPECT_TRUE(unzipped(desktop + "/KavroReport.txt.zip").startsWith("Hello Kavro Customer:\n\n"));
            // For the Missing case this shows that the desktop made on the way was handed to the
            // user as well.
            ASSERT_EQ(::lstat(desktopBytes.constData(), &info), 0);
            EXPECT_EQ(info.st_uid, kUser);
        } else if (c.desktop == RootsFolder) {
            EXPECT_EQ(QDir(desktop).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        }
    }
    ::unlink(desktopBytes.constData());
    QDir(desktop).removeRecursively();
    // The home folder is shared with the other tests, which expect it to belong to the user
    // running them.
    ASSERT_EQ(::chown(home.constData(), ::geteuid(), ::getegid()), 0);
}

TEST(ReportGeneratorTest, AReportPastItsTimeEndsWithTheNotice)
{
    KRReportGenerator generator(std::make_shared<FixtureSources>());
    // Called before generate(), so the time is already up when the report starts. The report is
    // still archived, and the notice is the last thing in it.
    generator.forceQuitTimer();
    generator.generate();
    generator.wait();
    const QByteArray report = unzipped(generator.getArchivePath());
    EXPECT_TRUE(report.endsWith(("\n" + kEnd
                                 + "KavroSupport has exceeded the maximum time needed to generate the report and aborted its execution\n"
                                 + kEnd)
                                    .toUtf8()));
}

} // namespace
