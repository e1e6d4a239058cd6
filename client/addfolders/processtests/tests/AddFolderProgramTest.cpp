// Adding folders and changing exclusions in the Kavro program itself, under Xvfb, with the
// real daemons and the appliance simulator, as the console user would from the Backup and
// Restore tab's Tasks menu: the Add Folder panel with a recommended and a chosen folder,
// one confirmation panel each with the exact figures of its tree, Back Up starting both
// backups; a panel whose figures are the files the appliance then stores; an appliance
// without room; the exclusion editor's list reaching the service.
#include "client/testing/KavroProgramFixture.h"

#include "client/shell/KRShellResources.h"
#include "core/records/KRMonitoredFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// The Tasks menu's items of the Backup and Restore tab, by tag.
constexpr int kNewBackup = 2;
constexpr int kRecommendedBackup = 3;
constexpr int kExcludeFolders = 5;

QString english(const char* context, const char* key)
{
    KRShellResources::installTexts();
    return QCoreApplication::translate(context, key);
}

class AddFolderProgram : public KavroProgram {
protected:
    // The rig with an appliance of that much free room (MB), and the program in its session
    // showing the Backup and Restore tab.
    void startSession(qint64 diskFreeMB)
    {
        m_rig.setApplianceInfo(QJsonObject{{"name", "Basement"}, {"numClients", 1}, {"diskFree", diskFreeMB}, {"diskUsed", 1000}});
        startRigSession();
        if (IsSkipped() || HasFatalFailure())
            return;
        QJsonObject shown;
        ASSERT_TRUE(waitForState(4, kConnectedTabs, &shown)) << QJsonDocument(shown).toJson().toStdString();
        shown = dump(QStringLiteral("1"));
        ASSERT_EQ(shown.value("selectedTab").toInt(), 2);
    }
    void chooseTask(int tag)
    {
        request(QStringLiteral("menu"), QByteArray::number(tag));
        dump();
    }
    // Until `count` windows with that name are shown and the condition holds for them.
    bool waitForWindows(const QString& name, qsizetype count, QJsonObject* shown,
                        const std::function<bool(const QList<QJsonObject>&)>& condition = nullptr)
    {
        return waitForProgram(
            [&](const QJsonObject& d) {
                const QList<QJsonObject> windows = windowsNamed(d, name);
                return windows.size() == count && (!condition || condition(windows));
            },
            60000, shown);
    }
    static QJsonObject widgetIn(const QJsonObject& window, const QString& name)
    {
        for (const QJsonValue& widget : window.value("widgets").toArray())
            if (widget.toObject().value("name").toString() == name)
                return widget.toObject();
        return {};
    }
    // A panel's figures: files, size, and what is left out.
    QStringList figures(const QJsonObject& panel) const
    {
        return {textsIn(panel, m_numberOfFiles).value(0), textsIn(panel, m_estimatedSize).value(0),
                textsIn(panel, m_notIncluding).value(1)};
    }
    // The panel whose backup is named so.
    QJsonObject panelOf(const QList<QJsonObject>& panels, const QString& name) const
    {
        for (const QJsonObject& panel : panels)
            if (textsIn(panel, m_backupName).value(0) == name)
                return panel;
        return {};
    }
    QString home() const { return m_home; }

    const QString m_addFolders = english("KRAddFolderPanelController", "KRAFPCAddFolders");
    const QString m_backUp = english("KRAddFolderPanelController", "KRAFPCBackup");
    const QString m_confirm = english("KRConfirmationPanelController", "KRCPCTitle");
    const QString m_backupName = english("KRConfirmationPanelController", "KRCPCBackupName");
    const QString m_numberOfFiles = english("KRConfirmationPanelController", "KRCPCNumberOfFiles");
    const QString m_estimatedSize = english("KRConfirmationPanelController", "KRCPCEstimatedSize");
    const QString m_notIncluding = english("KRConfirmationPanelController", "KRCPCNotIncluding");
    const QString m_noRoom = english("KRConfirmationPanelController", "KRCPCNoRoomOnAppliance");
    const QString m_cancel = english("KRConfirmationPanelController", "KRCancel");
};

TEST_F(AddFolderProgram, ARecommendedAndAChosenFolderAreConfirmedWithTheirFiguresAndBackedUp)
{
    // Documents (recommended): 2 files (300 bytes), a hidden file (9), a hidden folder with
    // a file (4), an empty folder and an unreadable file. Projects: 1 file of 2 MiB.
    const QString documents = home() + QStringLiteral("/Documents");
    makeFile(documents + QStringLiteral("/letter.txt"), 100);
    makeFile(documents + QStringLiteral("/notes/todo.txt"), 200);
    makeFile(documents + QStringLiteral("/.secret"), 9);
    makeFile(documents + QStringLiteral("/.cache/blob"), 4);
    QDir().mkpath(documents + QStringLiteral("/empty"));
    makeFile(documents + QStringLiteral("/locked.txt"), 50);
    const QString projects = home() + QStringLiteral("/Projects");
    makeFile(projects + QStringLiteral("/design.odt"), 2 * 1048576);
    ASSERT_TRUE(giveToUser(m_home));
    QFile::setPermissions(documents + QStringLiteral("/locked.txt"), QFileDevice::Permissions());
    startSession(50000);
    if (IsSkipped() || HasFatalFailure())
        return;

    // The recommended folders, Documents ticked: Back Up.
    QJsonObject shown;
    chooseTask(kRecommendedBackup);
    ASSERT_TRUE(waitForWindows(m_addFolders, 1, &shown)) << QJsonDocument(shown).toJson().toStdString();
    keepWindow(windowsNamed(shown, m_addFolders).first(), QStringLiteral("Program-AddFolder-recommended"));
    act(m_addFolders, {{m_backUp, QString()}});
    ASSERT_TRUE(waitForWindows(m_confirm, 1, &shown)) << QJsonDocument(shown).toJson().toStdString();

    // A chosen folder, in the panel's folder chooser.
    chooseTask(kNewBackup);
    ASSERT_TRUE(waitForWindows(m_addFolders, 1, &shown)) << QJsonDocument(shown).toJson().toStdString();
    request(QStringLiteral("dialog"), projects.toUtf8());
    shown = dump();
    keepWindow(windowsNamed(shown, m_addFolders).value(0), QStringLiteral("Program-AddFolder-chooser"));

    // One confirmation panel each, with the exact figures of its tree.
    const QStringList documentsFigures{
        "2", "300 bytes", "13 bytes excluded from 1 hidden file, 1 hidden folder, 1 problem file and 1 empty folder"};
    const QStringList projectsFigures{"1", "2.00 MB", ""};
    ASSERT_TRUE(waitForWindows(m_confirm, 2, &shown, [&](const QList<QJsonObject>& panels) {
        return figures(panelOf(panels, QStringLiteral("Documents"))) == documentsFigures
               && figures(panelOf(panels, QStringLiteral("Projects"))) == projectsFigures;
    })) << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    const QList<QJsonObject> panels = windowsNamed(shown, m_confirm);
    for (const QJsonObject& panel : panels)
        EXPECT_TRUE(widgetIn(panel, m_backUp).value("enabled").toBool());
    keepWindow(panelOf(panels, QStringLiteral("Documents")), QStringLiteral("Program-ConfirmationPanel-Documents"));
    keepWindow(panelOf(panels, QStringLiteral("Projects")), QStringLiteral("Program-ConfirmationPanel-Projects"));

    // Back Up in both: the panels go and the service makes both backups, whose files reach
    // the appliance.
    act(m_confirm, {{m_backUp, QString()}});
    ASSERT_TRUE(waitForWindows(m_confirm, 0, &shown)) << QJsonDocument(shown).toJson().toStdString();
    for (const QString& folder : {documents, projects})
        EXPECT_TRUE(m_rig.waitUntil([&] { return !m_rig.backupOf(folder).shareId.isEmpty(); }, testBudget(60000)))
            << folder.toStdString();
    EXPECT_TRUE(m_rig.waitUntil(
        [&] { return m_rig.simulator().storedFiles(m_rig.backupOf(projects).shareId).size() == 1; }, testBudget(60000)));
}

TEST_F(AddFolderProgram, ThePanelCountsExactlyTheFilesTheBackupSends)
{
    // A working copy: files, two names differing only in case (the second is not backed up),
    // a hidden file, a hidden folder whose files lie in visible folders below it, empty
    // folders in and out of it, and links to a file, to a folder and to nothing.
    const QString code = home() + QStringLiteral("/Code");
    makeFile(code + QStringLiteral("/main.c"), 100);
    makeFile(code + QStringLiteral("/README"), 20);
    makeFile(code + QStringLiteral("/readme"), 20);
    makeFile(code + QStringLiteral("/src/util.c"), 200);
    makeFile(code + QStringLiteral("/.gitignore"), 5);
    makeFile(code + QStringLiteral("/.git/HEAD"), 23);
    makeFile(code + QStringLiteral("/.git/config"), 50);
    makeFile(code + QStringLiteral("/.git/objects/ab/cdef"), 300);
    makeFile(code + QStringLiteral("/.git/objects/ab/0123"), 400);
    makeFile(code + QStringLiteral("/.git/refs/heads/main"), 41);
    QDir().mkpath(code + QStringLiteral("/.git/refs/tags"));
    QDir().mkpath(code + QStringLiteral("/empty"));
    ASSERT_TRUE(QFile::link(QStringLiteral("main.c"), code + QStringLiteral("/link")));
    ASSERT_TRUE(QFile::link(QStringLiteral("src"), code + QStringLiteral("/linkdir")));
    ASSERT_TRUE(QFile::link(QStringLiteral("missing"), code + QStringLiteral("/dangling")));
    ASSERT_TRUE(giveToUser(m_home));
    startSession(50000);
    if (IsSkipped() || HasFatalFailure())
        return;

    QJsonObject shown;
    chooseTask(kNewBackup);
    ASSERT_TRUE(waitForWindows(m_addFolders, 1, &shown)) << QJsonDocument(shown).toJson().toStdString();
    request(QStringLiteral("dialog"), code.toUtf8());
    dump();
    // What the backup sends: main.c, README, src/util.c and the three links (their targets'
    // names, 6, 3 and 7 bytes).
    const QStringList codeFigures{"6", "336 bytes",
                                  "819 bytes excluded from 1 hidden file, 1 hidden folder, 1 problem file and 1 empty folder"};
    ASSERT_TRUE(waitForWindows(m_confirm, 1, &shown, [&](const QList<QJsonObject>& panels) {
        return figures(panels.first()) == codeFigures;
    })) << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    keepWindow(windowsNamed(shown, m_confirm).first(), QStringLiteral("Program-ConfirmationPanel-hidden-folder"));

    // Back Up: the appliance stores those files and no other.
    act(m_confirm, {{m_backUp, QString()}});
    const QStringList sent{"README", "dangling", "link", "linkdir", "main.c", "src/util.c"};
    QStringList stored;
    qint64 storedBytes = 0;
    EXPECT_TRUE(m_rig.waitUntil(
        [&] {
            const QString share = m_rig.backupOf(code).shareId;
            const QMap<QString, ApplianceSimulator::StoredFile> files =
                share.isEmpty() ? QMap<QString, ApplianceSimulator::StoredFile>() : m_rig.simulator().storedFiles(share);
            stored = files.keys();
            storedBytes = 0;
            for (const ApplianceSimulator::StoredFile& file : files)
                storedBytes += file.size;
            return stored.size() >= sent.size();
        },
        testBudget(60000)));
    EXPECT_EQ(stored, sent);
    EXPECT_EQ(storedBytes, 336);
}

TEST_F(AddFolderProgram, AnApplianceWithoutRoomRefusesTheBackup)
{
    const QString small = home() + QStringLiteral("/Small");
    makeFile(small + QStringLiteral("/a.txt"), 10);
    ASSERT_TRUE(giveToUser(m_home));
    startSession(99);
    if (IsSkipped() || HasFatalFailure())
        return;
    QJsonObject shown;
    chooseTask(kNewBackup);
    ASSERT_TRUE(waitForWindows(m_addFolders, 1, &shown)) << QJsonDocument(shown).toJson().toStdString();
    request(QStringLiteral("dialog"), small.toUtf8());
    dump();
    // The figures, the refusal in place of the progress, and Back Up disabled.
    ASSERT_TRUE(waitForWindows(m_confirm, 1, &shown, [&](const QList<QJsonObject>& panels) {
        return figures(panels.first()) == QStringList{"1", "10 bytes", ""};
    })) << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    const QJsonObject panel = windowsNamed(shown, m_confirm).first();
    EXPECT_EQ(textsIn(panel, m_noRoom), QStringList{m_noRoom});
    EXPECT_EQ(widgetIn(panel, m_backUp).value("enabled"), QJsonValue(false));
    keepWindow(panel, QStringLiteral("Program-ConfirmationPanel-no-room"));
    act(m_confirm, {{m_cancel, QString()}});
    ASSERT_TRUE(waitForWindows(m_confirm, 0, &shown));
    EXPECT_TRUE(m_rig.backupOf(small).shareId.isEmpty());
}

TEST_F(AddFolderProgram, TheExclusionEditorSendsTheAddedExclusionToTheService)
{
    const QString documents = home() + QStringLiteral("/Documents");
    makeFile(documents + QStringLiteral("/letter.txt"), 100);
    makeFile(documents + QStringLiteral("/drafts/old.txt"), 10);
    ASSERT_TRUE(giveToUser(m_home));
    startSession(50000);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ(m_rig.runClient({"register", "add-folder", documents}), 0);
    ASSERT_TRUE(m_rig.waitUntil([&] { return !m_rig.backupOf(documents).shareId.isEmpty(); }, testBudget(60000)));

    // The backup's row chosen, then Exclude Folders from the Tasks menu.
    QJsonObject shown;
    int row = -1;
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            const QJsonArray rows = widgetNamed(d, QStringLiteral("Backups")).value("rows").toArray();
            for (int i = 0; i < rows.size(); ++i)
                if (rows.at(i).toArray().at(0).toString().startsWith(QStringLiteral("Documents\n")))
                    row = i;
            return row >= 0;
        },
        60000, &shown))
        << QJsonDocument(widgetNamed(shown, QStringLiteral("Backups"))).toJson().toStdString();
    request(QStringLiteral("row"), QStringLiteral("Backups\n%1").arg(row).toUtf8());
    dump();
    chooseTask(kExcludeFolders);
    const QString editor = english("KRExclusionPanelController", "KREVTitle");
    ASSERT_TRUE(waitForWindows(editor, 1, &shown)) << QJsonDocument(shown).toJson().toStdString();

    // Add: its folder chooser takes drafts, which the list then shows.
    act(editor, {{english("KRExclusionViewController", "KREVAdd"), QString()}});
    request(QStringLiteral("dialog"), (documents + QStringLiteral("/drafts")).toUtf8());
    dump();
    const QString excluded = english("KRExclusionViewController", "KREVExcludedFolders");
    ASSERT_TRUE(waitForWindows(editor, 1, &shown, [&](const QList<QJsonObject>& windows) {
        return widgetIn(windows.first(), excluded).value("rows").toArray().size() == 1;
    })) << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
    EXPECT_EQ(widgetIn(windowsNamed(shown, editor).first(), excluded).value("rows").toArray().at(0).toArray().at(0).toString(),
              QStringLiteral("drafts"));
    keepWindow(windowsNamed(shown, editor).first(), QStringLiteral("Program-ExclusionEditor"));

    // Done: the service holds the backup's new exclusions.
    act(editor, {{english("KRExclusionPanelController", "KREVDone"), QString()}});
    const QString monitorId = m_rig.backupOf(documents).monitorId;
    QVariant exclusions;
    EXPECT_TRUE(m_rig.waitUntil(
        [&] {
            const std::optional<KRMonitoredFolder> folder =
                serviceConnection()->rootProxy<KRConnectionProtocol>()->getFolderWithMonitorId(monitorId);
            exclusions = folder ? folder->getExcludedFolders() : QVariant();
            const QVariantList list = exclusions.toList();
            return list.size() == 1 && list.first().toMap().value(QStringLiteral("excludedRelpath")) == QStringLiteral("drafts");
        },
        testBudget(60000)))
        << QJsonDocument::fromVariant(exclusions).toJson().toStdString();
}

} // namespace
