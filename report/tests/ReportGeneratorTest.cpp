// The whole report from fixture sources: its sections in order, the archive that replaces
// an earlier one, read-only and unpacking to the text, and the text file removed.
#include "report/KRReportGenerator.h"
#include "report/ReportArchive.h"
#include "report/tests/FixtureSources.h"
#include "report/tests/ReportHeadings.h"

#include "platform/Paths.h"
#include "testing/ChildProcess.h"
#include "testing/FakeConsoleUser.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

const QString kEnd = QStringLiteral("--------------------------------------!!!!!!!!!!!!!!!!!!!!!!--------------------------------------\n");

QByteArray unzipped(const QString& archive)
{
    QByteArray text;
    EXPECT_EQ(ChildProcess::run(QStringLiteral("unzip"), {QStringLiteral("-p"), archive}, 60000, &text), 0);
    return text;
}

void put(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(ReportArchiveTest, UnpacksToTheTextAndKeepsItWhenItCannotBeMade)
{
    QTemporaryDir folder;
    const QString text = folder.filePath("KavroReport.txt");
    QByteArray content;
    for (int i = 0; i < 5000; ++i)
        content += "line " + QByteArray::number(i) + " of the report, with some text to pack\n";
    put(text, content);
    put(text + ".zip", "an earlier archive");
    ::chmod(QFile::encodeName(text + ".zip").constData(), 0444);

    QString error;
    ASSERT_TRUE(ReportArchive::create(text, text + ".zip", &error)) << error.toStdString();
    EXPECT_EQ(unzipped(text + ".zip"), content);
    EXPECT_EQ(modeOf(text + ".zip"), 0444u);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), (QStringList{"KavroReport.txt", "KavroReport.txt.zip"}));

    EXPECT_FALSE(ReportArchive::create(text, folder.filePath("missing/KavroReport.txt.zip"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(ReportArchive::create(folder.filePath("gone.txt"), text + ".zip", &error));
    // The earlier archive stays whole when a new one cannot be made.
    EXPECT_EQ(unzipped(text + ".zip"), content);
}

TEST(ReportGeneratorTest, ElevenSectionsInOrderArchivedOnTheDesktop)
{
    FakeConsoleUser console("ann", 4321, 4321);
    const QString desktop = Paths::location(Paths::DesktopFolder);
    ASSERT_TRUE(QDir().mkpath(desktop));
    put(desktop + "/KavroReport.txt", "an earlier report");
    put(desktop + "/KavroReport.txt.zip", "an earlier archive");

    auto sources = std::make_shared<FixtureSources>();
    sources->tools = {{"top -b -n 1", "top - 10:00:00 up 1 day\n"}};
    KRReportGenerator generator(sources);
    EXPECT_EQ(generator.getReportFilePath(), desktop + "/KavroReport.txt");
    generator.generate();
    generator.wait();

    EXPECT_FALSE(QFile::exists(desktop + "/KavroReport.txt"));
    EXPECT_EQ(modeOf(desktop + "/KavroReport.txt.zip"), 0444u);
    const QByteArray report = unzipped(desktop + "/KavroReport.txt.zip");
    EXPECT_TRUE(report.startsWith("Hello Kavro Customer:\n\n"));
    EXPECT_EQ(reportHeadings(report),
              (QStringList{"Report Information", "Hardware Information", "Software Information", "Network Information",
                           "Firewall Information", "Running Applications", "Services(Root Processes)", "Memory snapshot",
                           "Kavro Software Information", "Kavro Service Log", "Kavro Service 1 Log", "Kavro Monitor Log",
                           "Kavro Monitor 1 Log", "Kavro Client Log", "Kavro Client 1 Log", "KavroStatusItem Log",
                           "KavroStatusItem 1 Log", "system.log", "console.log", "ann/console.log", "4321/console.log"}));
    EXPECT_TRUE(report.contains("------------------------ Memory snapshot -------------------\n\n"
                                "top - 10:00:00 up 1 day\n\n\n\n"));
    EXPECT_FALSE(report.contains(kEnd.toUtf8()));
}

TEST(ReportGeneratorTest, AReportPastItsTimeEndsWithTheNotice)
{
    KRReportGenerator generator(std::make_shared<FixtureSources>());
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
