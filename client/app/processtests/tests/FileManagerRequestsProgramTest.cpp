// The file manager's requests and the folders the program is opened with, through the real
// program: kavro-cmi-helper run as the user, as the file manager's module starts it, the real
// daemons passing its commands on to Kavro, whose Backup and Restore tab answers them with a
// confirmation panel or by showing the folder; a request made while the program is away is
// kept by the service and served once the program is back.
#include "client/app/processtests/tests/FileManagerHelper.h"

#include "contextmenu/KRPlugin.h"
#include "core/util/KRConversionUtilities.h"

#include <gtest/gtest.h>

namespace {

const QString kConfirm = QStringLiteral("Confirm Backup");
// The Backup and Restore tab's tag, and the Status tab's segment.
constexpr int kBackupTab = 2;
const QString kStatusSegment = QStringLiteral("0");

class FileManagerRequests : public KavroProgram {
protected:
    void SetUp() override
    {
        prepareUser(true);
        if (IsSkipped() || HasFatalFailure())
            return;
        m_rig.setApplianceInfo(QJsonObject{{"name", "Basement"}, {"numClients", 1}, {"diskFree", 50000}, {"diskUsed", 1000}});
        startRigSession();
    }

    // A folder of the user's with three files, 3,300 bytes in all.
    QString makeFolder(const QString& name)
    {
        const QString folder = m_home + QLatin1Char('/') + name;
        makeFile(folder + QStringLiteral("/a.jpg"), 1000);
        makeFile(folder + QStringLiteral("/b.jpg"), 2000);
        makeFile(folder + QStringLiteral("/sub/c.jpg"), 300);
        EXPECT_TRUE(giveToUser(folder));
        return folder;
    }

    // The file manager's helper as the user, as its module runs it; its exit status, and
    // its output in *output when given.
    int runHelper(const QStringList& arguments, QByteArray* output = nullptr)
    {
        return runFileManagerHelper(m_rig, m_userEnvironment, arguments, output);
    }

    // Until exactly one confirmation panel shows the folder's name and its three files.
    bool waitForOnePanel(const QString& name, QJsonObject* shown)
    {
        return waitForProgram(
            [&](const QJsonObject& d) {
                const QList<QJsonObject> panels = windowsNamed(d, kConfirm);
                return panels.size() == 1 && textsIn(panels.first(), QStringLiteral("Backup name:")) == QStringList{name}
                       && textsIn(panels.first(), QStringLiteral("Number of files:")) == QStringList{"3"};
            },
            60000, shown);
    }
    // The panel's figures are the folder's; Back Up sends the folder, whose files the
    // appliance then holds.
    void backUpFromThePanel(const QString& folder, const QJsonObject& shown, const QString& screenshot)
    {
        const QJsonObject panel = windowsNamed(shown, kConfirm).first();
        EXPECT_EQ(textsIn(panel, QStringLiteral("Estimated size:")),
                  QStringList{KRConversionUtilities::convertBytesToAproperlyWithMeasureUnit(3300).trimmed()});
        EXPECT_EQ(shown.value("selectedTab").toInt(), kBackupTab);
        keepWindow(panel, screenshot);
        act(kConfirm, {{QStringLiteral("Back Up"), QString()}});
        QJsonObject after;
        EXPECT_TRUE(waitForProgram([](const QJsonObject& d) { return windowsNamed(d, kConfirm).isEmpty(); }, 60000, &after));
        EXPECT_TRUE(m_rig.waitUntil(
            [&] {
                const QString share = m_rig.backupOf(folder).shareId;
                return !share.isEmpty() && m_rig.simulator().storedFiles(share).size() == 3;
            },
            testBudget(60000)))
            << folder.toStdString();
    }
    // Until the backup's contents show rows holding those names.
    bool waitForContents(const QStringList& names, QJsonObject* shown)
    {
        return waitForProgram(
            [&](const QJsonObject& d) {
                if (d.value("selectedTab").toInt() != kBackupTab)
                    return false;
                const QStringList shownNames = column(d, QStringLiteral("Backup contents"), 0);
                return std::all_of(names.begin(), names.end(), [&](const QString& n) { return shownNames.contains(n); });
            },
            60000, shown);
    }

    std::string clientLog() const
    {
        QFile log(m_clientLog);
        return log.open(QIODevice::ReadOnly) ? log.readAll().right(60000).toStdString() : std::string();
    }

    // The program gone without a word, as a crash leaves it, and started afresh.
    void restartProgram(const std::function<void()>& meanwhile)
    {
        m_kavro.signal(SIGKILL);
        ASSERT_TRUE(m_kavro.waitForExit(testBudget(20000)));
        meanwhile();
        forgetDumps();
        startInSession();
    }
};

TEST_F(FileManagerRequests, AddToBackupOpensOnePanelThatBacksTheFolderUpAndViewShowsItInTheBrowser)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString photos = makeFolder(QStringLiteral("Photos"));
    startInSession();
    if (HasFatalFailure())
        return;

    // The file manager's menu offers the folder for backup; its item sends the request.
    QByteArray menu;
    ASSERT_EQ(runHelper({QStringLiteral("examine"), photos}, &menu), 0);
    EXPECT_TRUE(menu.contains(QByteArray::number(KRPlugin::kAddFolder) + "\t1\t")) << menu.toStdString();
    ASSERT_EQ(runHelper({QStringLiteral("run"), QString::number(KRPlugin::kAddFolder), photos}), 0);
    QJsonObject shown;
    ASSERT_TRUE(waitForOnePanel(QStringLiteral("Photos"), &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    backUpFromThePanel(photos, shown, QStringLiteral("FileManager-AddToBackup-panel"));

    // View, from another tab: the Backup and Restore tab shows the backup's contents; View
    // of a folder inside it, with the backup already chosen there, opens that folder.
    dump(kStatusSegment);
    ASSERT_EQ(runHelper({QStringLiteral("examine"), photos}, &menu), 0);
    EXPECT_TRUE(menu.contains(QByteArray::number(KRPlugin::kViewFolder) + "\t1\t")) << menu.toStdString();
    ASSERT_EQ(runHelper({QStringLiteral("run"), QString::number(KRPlugin::kViewFolder), photos}), 0);
    ASSERT_TRUE(waitForContents({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("sub")}, &shown))
        << QJsonDocument(widgetNamed(shown, QStringLiteral("Backup contents"))).toJson().toStdString()
        << shown.value("selectedTab").toInt()
        << QJsonDocument(widgetNamed(shown, QStringLiteral("Backups"))).toJson().toStdString() << clientLog();
    keepScreenshot(QStringLiteral("FileManager-View"));
    dump(kStatusSegment);
    ASSERT_EQ(runHelper({QStringLiteral("run"), QString::number(KRPlugin::kViewFolder), photos + QStringLiteral("/sub")}), 0);
    ASSERT_TRUE(waitForContents({QStringLiteral("c.jpg")}, &shown))
        << QJsonDocument(widgetNamed(shown, QStringLiteral("Backup contents"))).toJson().toStdString() << clientLog();
    keepScreenshot(QStringLiteral("FileManager-View-subfolder"));
}

TEST_F(FileManagerRequests, FoldersOpenedOnTheProgramOrAskedForWhileItIsAwayOpenTheirPanels)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString opened = makeFolder(QStringLiteral("Opened"));
    const QString asked = makeFolder(QStringLiteral("Asked"));

    // A folder given on the command line, as the file manager opens a folder with the program.
    startInSession({opened});
    if (HasFatalFailure())
        return;
    QJsonObject shown;
    ASSERT_TRUE(waitForOnePanel(QStringLiteral("Opened"), &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    backUpFromThePanel(opened, shown, QStringLiteral("FileManager-Opened-panel"));

    // The program gone: the service keeps the request until the program is back, which
    // may hear it before its Backup and Restore tab is made.
    restartProgram([&] {
        ASSERT_EQ(runHelper({QStringLiteral("run"), QString::number(KRPlugin::kAddFolder), asked}), 0);
    });
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForOnePanel(QStringLiteral("Asked"), &shown))
        << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    backUpFromThePanel(asked, shown, QStringLiteral("FileManager-Kept-panel"));
}

} // namespace
