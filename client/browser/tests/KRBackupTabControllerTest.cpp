// The Backup and Restore tab over the service's caches: its headings and backup rows,
// listings asked for and merged, progress on the rows, the other user's password sheet,
// another local user's backup, hiding and showing, and the Tasks menu's backup actions.
#include "BrowserFixture.h"
#include "client/testing/TabScopeFixture.h"

#include "client/browser/KRBackupTabController.h"
#include "client/controls/KRTextField.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KRShellResources.h"
#include "client/shell/KRShellHooks.h"
#include "client/views/KRBackupController.h"
#include "client/views/KRBackupDetailsView.h"
#include "client/views/KRDetailsModel.h"
#include "core/records/KRMonitoredFolder.h"
#include "core/util/KRConversionUtilities.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTest>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTranslator>

// The compiled English texts of the browser (a resource of the static library).
static void initBrowserTexts()
{
    Q_INIT_RESOURCE(KRShellTexts_browser);
}

namespace {

// The tab with the panel that has the focus set by the test.
class TestBackupTab : public KRBackupTabController {
public:
    int selectedPanel() const override { return panel; }
    int panel = 1;
    using KRBackupTabController::m_lastExpandedUsers;
    using KRBackupTabController::m_excludedRelpathsClientCache;
    using KRBackupTabController::m_otherUsersBackups;
};

constexpr qint32 kOwner = ShareInfo::PermissionReadFiles | ShareInfo::PermissionDeleteMonitor;

class KRBackupTabControllerTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        service->presentUser = records::user("me", "Zoe", "mac");
        service->presentClient = records::client("mac", "Mac");
        service->clients = {codableVariant(records::client("mac", "Mac")), codableVariant(records::client("pc", "PC"))};
        service->localUsers = {codableVariant(records::user("me", "Zoe", "mac")), codableVariant(records::user("ann", "Ann", "pc"))};
        ShareInfo mine = records::share("s1", "Documents", "me", 0, kOwner);
        mine.setLocalClients(QVariantList{QStringLiteral("mac")});
        mine.setSize(2048);
        ShareInfo photos = records::share("s2", "Photos", "me", 3, kOwner);
        photos.setLocalClients(QVariantList{QStringLiteral("mac")});
        ShareInfo shared = records::share("sh", "Shared part", "me", 1);
        shared.setMonitorId("mon-s1");
        service->shares = {codableVariant(mine), codableVariant(photos), codableVariant(records::share("a1", "Ann's", "ann", 0, kOwner)),
                           codableVariant(shared), codableVariant(records::share("r1", "Remote", "me", 2))};
        service->subscriptions = {codableVariant(records::subscription("sub1", "s1", "mon-s1", 0, "/home/zoe/Documents"))};
        MonitorInfo monitor;
        monitor.setId("mon-s1");
        monitor.setCreatorUserId("me");
        service->monitors = {codableVariant(monitor)};
        tab.page()->resize(900, 500);
        shown.show(tab, KRTab::BackupRestore);
    }
    QStringList rows() const
    {
        QStringList shown;
        const KRGroupingOutlineView* outline = tab.getFoldersOutlineView();
        for (int row = 0; row < outline->numberOfRows(); ++row) {
            const auto* node = KRShareInfoViewNode::cast(KRNodeTreeModel::nodeAtRow(outline, row));
            shown.append(node->shareInfo() ? node->shareInfo()->getName() : node->getId().toString());
        }
        return shown;
    }
    QString rowText(const QString& shareId) const
    {
        KRNodePtr node = tab.getRootNode()->childById(shareId, true);
        const KRGroupingOutlineView* outline = tab.getFoldersOutlineView();
        return outline->textOfRow(KRNodeTreeModel::rowForNode(outline, node.get()));
    }
    void selectFolderRow(int row)
    {
        tab.getFoldersOutlineView()->selectRowIndexes({row}, false);
    }
    // The page as the user reads it: drawn with the English texts, which the checks above
    // leave out (they compare keys).
    void screenshot(const QString& name)
    {
        initBrowserTexts();
        QTranslator english;
        ASSERT_TRUE(english.load(QStringLiteral(":/shell/Kavro_browser_en.qm")));
        QCoreApplication::installTranslator(&english);
        QDir().mkpath(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro"));
        tab.page()->grab().save(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro/") + name + QStringLiteral(".png"));
        QCoreApplication::removeTranslator(&english);
    }
    static QVariantMap item(const ItemInfo& info) { return info.hashtable(); }

    TestBackupTab tab;
    TabScopeFixture shown;
};

TEST_F(KRBackupTabControllerTest, BackupsAndMappedSharesOfLocalUsersAppearUnderTheirHeadingsThePresentUsersFirst)
{
    EXPECT_EQ(rows(), (QStringList{"me", "Documents", "Photos", "ann"}));
    // The backup holding a local share shows it as shared; its exclusions and path show too.
    EXPECT_TRUE(rowText("s1").contains("\nShared yes"));
    EXPECT_TRUE(rowText("s1").contains("/home/zoe/Documents"));
    EXPECT_TRUE(rowText("s2").contains("\nShared no"));
    // Each backup row shows the backup's icon.
    for (const char* id : {"s1", "s2"}) {
        const KRBackupController* row = KRBackupNode::cast(tab.getRootNode()->childById(id, true).get())->folderController().get();
        EXPECT_FALSE(row->imageView()->pixmap().isNull()) << id;
    }
    screenshot("BackupTab-rows");
}

TEST_F(KRBackupTabControllerTest, ALoggedInUserWithoutBackupsStillHasAnExpandedHeading)
{
    service->shares = {codableVariant(records::share("a1", "Ann's", "ann", 0, kOwner))};
    tab.refreshBackupTab();
    EXPECT_EQ(rows(), (QStringList{"me", "ann"}));
}

TEST_F(KRBackupTabControllerTest, SelectingABackupListsItsRootAndTheListingFillsTheDetailsPanel)
{
    service->calls.clear();
    selectFolderRow(1);
    EXPECT_EQ(service->calls, QStringList{"getFileList:s1:"});
    EXPECT_EQ(tab.numRequests(), 1);
    ItemInfo file = records::file("notes.txt", {records::version("t1", 2, 100, 1700000000)});
    QVariantList list{item(records::folder("Letters")), item(file), QStringLiteral("gone.txt"), 42};
    tab.fileList(QStringLiteral("MON-S1"), QStringLiteral(""), QVariant(), list);
    EXPECT_EQ(tab.numRequests(), 0);
    KRDetailsOutlineView* details = tab.getDetailsOutlineView();
    ASSERT_EQ(details->numberOfRows(), 2);
    EXPECT_EQ(KRDetailsNode::cast(KRNodeTreeModel::nodeAtRow(details, 0))->text(), "Letters");
    screenshot("BackupTab-listing");
    // Opening a folder asks for its listing; a listing of another backup is counted and dropped.
    service->calls.clear();
    details->expandItem(details->itemAtRow(0));
    EXPECT_EQ(service->calls, QStringList{"getFileList:s1:Letters"});
    tab.fileList(QStringLiteral("mon-other"), QString(), QVariant(), QVariantList{item(records::file("Letters/x"))});
    EXPECT_EQ(details->numberOfRows(), 2);
    tab.fileList(QStringLiteral("mon-s1"), QString(), QVariant(), QVariantList{item(records::file("Letters/x"))});
    EXPECT_EQ(details->numberOfRows(), 3);
    EXPECT_EQ(tab.numRequests(), 0);
    // A heading asks for nothing and empties the panel.
    service->calls.clear();
    selectFolderRow(0);
    EXPECT_TRUE(service->calls.isEmpty());
    EXPECT_EQ(details->numberOfRows(), 0);
}

// The appliance sends no listing: after a minute the communication status is cleared and
// the panel says so, offering to ask again; listings that come later are still merged,
// and a listing that comes in time leaves nothing to say.
TEST_F(KRBackupTabControllerTest, AListingThatDoesNotComeWithinAMinuteIsToldAndCanBeAskedForAgain)
{
    Clock::useTestClock();
    struct SystemClockAgain {
        ~SystemClockAgain() { Clock::useSystemClock(); }
    } systemClockAgain;
    const auto named = [&](const QString& name) -> QWidget* {
        for (QWidget* widget : tab.page()->findChildren<QWidget*>())
            if (widget->accessibleName() == name)
                return widget;
        return nullptr;
    };
    const auto noticeShown = [&] { return named(QStringLiteral("Listing status")) && !named(QStringLiteral("Listing notice"))->isHidden(); };
    auto* status = qobject_cast<QLabel*>(named(QStringLiteral("Communication status")));
    ASSERT_TRUE(status);
    service->calls.clear();
    selectFolderRow(1);
    EXPECT_EQ(status->text(), QStringLiteral("Talking to the appliance…"));
    Clock::advance(59);
    EXPECT_FALSE(noticeShown());
    EXPECT_EQ(tab.numRequests(), 1);
    Clock::advance(1);
    EXPECT_TRUE(noticeShown());
    EXPECT_EQ(tab.numRequests(), 0);
    EXPECT_EQ(status->text(), QString());

    auto* again = qobject_cast<QPushButton*>(named(QStringLiteral("Ask Again")));
    ASSERT_TRUE(again);
    again->click();
    EXPECT_EQ(service->calls, (QStringList{"getFileList:s1:", "getFileList:s1:"}));
    EXPECT_FALSE(noticeShown());
    EXPECT_EQ(status->text(), QStringLiteral("Talking to the appliance…"));
    Clock::advance(60);
    EXPECT_TRUE(noticeShown());
    const QVariantList listing{item(records::file("notes.txt")), item(records::folder("Letters"))};
    tab.fileList(QStringLiteral("mon-s1"), QString(), QVariant(), listing);
    EXPECT_FALSE(noticeShown());
    EXPECT_EQ(tab.getDetailsOutlineView()->numberOfRows(), 2);
    tab.fileList(QStringLiteral("mon-s1"), QString(), QVariant(), listing);
    EXPECT_EQ(tab.numRequests(), 0);
    EXPECT_EQ(status->text(), QString());

    selectFolderRow(0);
    selectFolderRow(1);
    Clock::advance(30);
    tab.fileList(QStringLiteral("mon-s1"), QString(), QVariant(), listing);
    Clock::advance(60);
    EXPECT_FALSE(noticeShown());
    EXPECT_EQ(tab.numRequests(), 0);
}

// A listing on the way when the tab is hidden ends with the tab's scope, whose events the
// answer would need. Shown again, the tab asks once for the listing of the backup it left
// chosen, and no notice comes a minute later.
TEST_F(KRBackupTabControllerTest, ShownAgainTheTabAsksOnceForTheListingItLeftOnTheWay)
{
    Clock::useTestClock();
    struct SystemClockAgain {
        ~SystemClockAgain() { Clock::useSystemClock(); }
    } systemClockAgain;
    service->calls.clear();
    selectFolderRow(1);
    EXPECT_EQ(tab.numRequests(), 1);
    shown.hide();
    EXPECT_EQ(tab.numRequests(), 0);
    const QVariantList listing{item(records::file("notes.txt")), item(records::folder("Letters"))};
    emit shown.events().fileList(QStringLiteral("mon-s1"), QString(), QVariant(), listing);
    shown.show(tab, KRTab::BackupRestore);
    EXPECT_EQ(tab.getFoldersOutlineView()->selectedRow(), 1);
    EXPECT_EQ(service->calls, (QStringList{"getFileList:s1:", "getFileList:s1:"}));
    EXPECT_EQ(tab.numRequests(), 1);
    emit shown.events().fileList(QStringLiteral("mon-s1"), QString(), QVariant(), listing);
    EXPECT_EQ(tab.numRequests(), 0);
    EXPECT_EQ(tab.getDetailsOutlineView()->numberOfRows(), 2);
    Clock::advance(61);
    QWidget* notice = nullptr;
    for (QWidget* widget : tab.page()->findChildren<QWidget*>())
        if (widget->accessibleName() == QStringLiteral("Listing notice"))
            notice = widget;
    EXPECT_TRUE(!notice || notice->isHidden());
    EXPECT_EQ(tab.getDetailsOutlineView()->numberOfRows(), 2);
}

// The tab's page as the main window holds it at its default size: every column of the
// details panel shows beside the backups, wide enough for its title and usual texts. The
// divider, once moved, is where the next run puts it.
TEST_F(KRBackupTabControllerTest, EveryDetailsColumnShowsAtTheDefaultSizeAndTheSplitIsKeptBetweenRuns)
{
    QSettings().remove(QStringLiteral("backupSplitView"));
    // The column titles as the program shows them.
    std::vector<std::unique_ptr<QTranslator>> english;
    for (const QString& file : KRShellResources::textFiles()) {
        english.push_back(std::make_unique<QTranslator>());
        ASSERT_TRUE(english.back()->load(KRShellResources::path(file))) << file.toStdString();
        QCoreApplication::installTranslator(english.back().get());
    }
    TestBackupTab fresh;
    QWidget* page = fresh.page();
    page->resize(736, 430);
    page->show();
    QCoreApplication::processEvents();
    KRDetailsOutlineView* details = fresh.getDetailsOutlineView();
    const QHeaderView* header = details->header();
    const QFontMetrics metrics(details->font());
    const QStringList usual[KRDetailsModel::ColumnCount] = {{"Name", "Quarterly report.txt"},
                                                            {"Date Modified", "Yesterday, 12:59 PM"},
                                                            {"Size", "1023.99 KB"},
                                                            {"Kind", "Folder"}};
    for (int column = 0; column < KRDetailsModel::ColumnCount; ++column) {
        EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), details->viewport()->width())
            << column;
        for (const QString& text : usual[column])
            EXPECT_GT(header->sectionSize(column), metrics.horizontalAdvance(text)) << text.toStdString();
    }
    auto* split = page->findChild<QSplitter*>(QStringLiteral("backupSplitView"));
    ASSERT_TRUE(split);
    EXPECT_EQ(split->sizes().value(0), KRCommonTabController::kFoldersPanelWidth);

    QSplitterHandle* handle = split->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(60, 0)), handle->mapToGlobal(QPointF(grip + QPoint(60, 0))),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(60, 0));
    const QList<int> moved = split->sizes();
    EXPECT_EQ(moved.value(0), KRCommonTabController::kFoldersPanelWidth + 60);

    TestBackupTab nextRun;
    QWidget* nextPage = nextRun.page();
    nextPage->resize(736, 430);
    nextPage->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(nextPage->findChild<QSplitter*>(QStringLiteral("backupSplitView"))->sizes(), moved);
    QSettings().remove(QStringLiteral("backupSplitView"));
}

TEST_F(KRBackupTabControllerTest, AnotherUsersBackupAsksForThatUsersRestorePasswordAndListsAgainWhenAccepted)
{
    QStringList sheets;
    int answer = 0;
    KRBrowserDialogs::getInstance()->runOtherPrivacyPwdSheet = [&](QWidget*, const QString& userId, const QString& name,
                                                                   const QString& computer) {
        sheets.append(userId + QLatin1Char('/') + name + QLatin1Char('/') + computer);
        return answer;
    };
    shown.show(tab, KRTab::BackupRestore);
    tab.getFoldersOutlineView()->expandItem(
        KRNodeTreeModel::indexOfNode(tab.getFoldersOutlineView(), tab.getRootNode()->childAtIndex(1).get()));
    service->calls.clear();
    selectFolderRow(4);
    EXPECT_EQ(sheets, QStringList{"ann/Ann/PC"});
    EXPECT_EQ(service->calls, QStringList{"getFileList:a1:"});
    answer = 1;
    selectFolderRow(3);
    selectFolderRow(4);
    EXPECT_EQ(service->calls, (QStringList{"getFileList:a1:", "getFileList:a1:", "getFileList:a1:"}));
}

// The user Zoe (not root) and a backup root made of a folder of this computer, beside hers.
class OtherUsersBackupTest : public KRBackupTabControllerTest {
protected:
    static constexpr uid_t kZoe = 47301;
    void SetUp() override
    {
        KRBackupTabControllerTest::SetUp();
        Clock::useTestClock();
        // The appliance lists a backup's creator among its share's users, whoever made it here.
        ShareInfo ledger = records::share("s3", "Ledger", "me", 0, kOwner);
        ledger.setLocalClients(QVariantList{QStringLiteral("mac")});
        ledger.setLocalUsers(QVariantList{QStringLiteral("me")});
        ledger.setSize(3);
        service->shares.append(codableVariant(ledger));
        service->subscriptions.append(codableVariant(records::subscription("sub3", "s3", "mon-s3", 0, "/srv/Ledger")));
        service->foldersBySubscription.insert("sub1", records::folderMadeBy(kZoe, "/home/zoe/Documents"));
        service->foldersBySubscription.insert("sub3", records::folderMadeBy(0, "/srv/Ledger"));
        KRBrowserDialogs::getInstance()->runOtherPrivacyPwdSheet = [this](QWidget*, const QString&, const QString&,
                                                                          const QString&) {
            ++passwordSheets;
            return 1;
        };
        KRBrowserDialogs::getInstance()->runAddFolderPanel = [](const QStringList&, bool) { return QStringList(); };
        tab.m_otherUsersBackups = KROtherUsersBackups(kZoe, 0);
        tab.refreshBackupTab();
        service->calls.clear();
    }
    void TearDown() override
    {
        Clock::useSystemClock();
        KRBackupTabControllerTest::TearDown();
    }
    // What the details panel says in place of a listing; null when it says nothing.
    QString notice()
    {
        for (QLabel* label : tab.page()->findChildren<QLabel*>())
            if (label->accessibleName() == QStringLiteral("Listing status"))
                return label->parentWidget()->isHidden() ? QString() : label->text();
        return QString();
    }
    // The tags of the Tasks menu's items that are enabled, the purge menu's included.
    QList<int> enabledTags()
    {
        QList<QAction*> items = tab.tasksMenu()->actions();
        items += KRMainMenu::itemWithTag(tab.tasksMenu(), KRCommonTabController::TagPurge)->menu()->actions();
        QList<int> enabled;
        for (QAction* item : items)
            if (!item->isSeparator() && tab.validateMenuItem(item))
                enabled.append(static_cast<KRShareMenuItem*>(item)->tag());
        return enabled;
    }

    int passwordSheets = 0;
    const QString whose = QCoreApplication::translate("KRListingNotice", "KRCCOtherUsersBackup");
};

// Chosen in the folders panel or by the file manager's view request, root's backup asks for
// no listing and no password, and the panel says whose it is, a minute later too. Nothing but
// new backups is offered, and a command that reaches the tab anyway (a shortcut) sends nothing.
TEST_F(OtherUsersBackupTest, ShowsItsNameAndSizeSaysWhoseItIsAndOffersOnlyNewBackups)
{
    EXPECT_EQ(rows(), (QStringList{"me", "Documents", "Ledger", "Photos", "ann"}));
    EXPECT_EQ(rowText("s3"), "Ledger\nSize 3.00 KB");
    EXPECT_TRUE(rowText("s1").contains("/home/zoe/Documents"));

    selectFolderRow(2);
    EXPECT_EQ(service->calls, QStringList());
    EXPECT_EQ(passwordSheets, 0);
    EXPECT_EQ(notice(), whose);
    for (int panel : {1, 2}) {
        tab.panel = panel;
        EXPECT_EQ(enabledTags(), (QList<int>{KRBackupTabController::TagNewBackup, KRBackupTabController::TagRecommendedBackup}))
            << panel;
    }
    tab.panel = 1;
    for (int tag : {int(KRBackupTabController::TagRemoveBackup), int(KRCommonTabController::TagSaveAs),
                    int(KRCommonTabController::TagPurgeVersions), int(KRCommonTabController::TagUndelete)}) {
        KRShareMenuItem item;
        item.setTag(tag);
        tab.onBckFolderMenuAction(&item);
    }
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("forceSynchronization"), nullptr);
    EXPECT_EQ(service->calls, QStringList());
    EXPECT_EQ(alerts, QStringList());
    Clock::advance(61);
    EXPECT_EQ(notice(), whose);

    // Her own backup lists as before; the file manager's view of a folder of root's asks nothing.
    selectFolderRow(1);
    EXPECT_EQ(service->calls, QStringList{"getFileList:s1:"});
    EXPECT_EQ(notice(), QString());
    EXPECT_FALSE(enabledTags().isEmpty());
    tab.handleContextualMenuViewFolder("/srv/Ledger/Books", "s3", "sub3");
    EXPECT_EQ(tab.getFoldersOutlineView()->selectedRow(), 2);
    EXPECT_EQ(service->calls, QStringList{"getFileList:s1:"});
    EXPECT_EQ(notice(), whose);
    // Her listing that never came is not told of over root's backup.
    Clock::advance(61);
    EXPECT_EQ(notice(), whose);
    EXPECT_EQ(tab.numRequests(), 0);
}

// Root is served for every backup: its client shows and lists root's backup as its own.
TEST_F(OtherUsersBackupTest, RootSeesEveryBackupAsBefore)
{
    tab.m_otherUsersBackups = KROtherUsersBackups(0, 0);
    tab.refreshBackupTab();
    EXPECT_TRUE(rowText("s3").contains("/srv/Ledger"));
    selectFolderRow(2);
    EXPECT_EQ(service->calls, QStringList{"getFileList:s3:"});
    tab.panel = 1;
    EXPECT_TRUE(enabledTags().contains(KRBackupTabController::TagRemoveBackup));
}

// A backup just made is listed before the service knows its folder and its maker: the row
// shows as any other until the service can tell, with the backup's first progress report;
// from then on it shows its name and size alone, without the progress, and the details panel
// showing it says whose it is instead of waiting for the listing it had asked for.
TEST_F(OtherUsersBackupTest, ABackupListedBeforeTheServiceKnowsItsMakerIsMarkedOnceItDoes)
{
    service->foldersBySubscription.remove("sub3");
    tab.m_otherUsersBackups = KROtherUsersBackups(kZoe, 0);
    tab.refreshBackupTab();
    EXPECT_TRUE(rowText("s3").contains("/srv/Ledger"));
    selectFolderRow(2);
    EXPECT_EQ(service->calls, QStringList{"getFileList:s3:"});
    EXPECT_EQ(notice(), QString());

    service->foldersBySubscription.insert("sub3", records::folderMadeBy(0, "/srv/Ledger"));
    KRFolderTransferInformation progress;
    progress.setUserId("me");
    progress.setShareId("s3");
    progress.setMonitorId("mon-s3");
    progress.setSubscriptionId("sub3");
    progress.setOperationType(0);
    progress.setFolderSize(3000);
    progress.setCompletedBytes(1000);
    progress.setStartDate(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
    tab.refreshUploadProgressForFolder(progress);
    EXPECT_EQ(rowText("s3"), "Ledger\nSize 3.00 KB");
    EXPECT_TRUE(KRBackupNode::cast(tab.getRootNode()->childById("s3", true).get())->folderController()->isProgressHidden());
    EXPECT_EQ(notice(), whose);
    Clock::advance(61);
    EXPECT_EQ(notice(), whose);
    EXPECT_EQ(service->calls, QStringList{"getFileList:s3:"});
}

KRFolderTransferInformation upload(qint64 size, qint64 done, qint64 start, qint64 finish = 0)
{
    KRFolderTransferInformation record;
    record.setUserId("me");
    record.setShareId("s1");
    record.setMonitorId("mon-s1");
    record.setSubscriptionId("sub1");
    record.setOperationType(0);
    record.setFolderSize(size);
    record.setCompletedBytes(done);
    record.setStartDate(QDateTime::fromSecsSinceEpoch(start, Qt::UTC));
    if (finish)
        record.setFinishDate(QDateTime::fromSecsSinceEpoch(finish, Qt::UTC));
    return record;
}

TEST_F(KRBackupTabControllerTest, ABackupsRowShowsItsUploadThenItsCompletion)
{
    const KRBackupController* row =
        KRBackupNode::cast(tab.getRootNode()->childById("s1", true).get())->folderController().get();
    const KRTextField* state = row->backupDetailsView()->lblBackUpState();
    tab.refreshUploadProgressForFolder(upload(400, 100, 1000));
    // The state line shown for the first time fits in the row.
    EXPECT_LT(row->detailsView()->geometry().bottom(), row->getView()->height());
    EXPECT_FALSE(row->isProgressHidden());
    EXPECT_EQ(row->progress(), 25.0);
    EXPECT_EQ(state->displayedText(), "New backup "
                  + KRConversionUtilities::convertDateToBackupInProgressString(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC)));
    screenshot("BackupTab-progress");
    // An older report of an upload is still shown.
    tab.refreshUploadProgressForFolder(upload(400, 200, 900));
    EXPECT_EQ(row->progress(), 50.0);
    tab.refreshUploadProgressForFolder(upload(400, 500, 1000, 2000));
    EXPECT_TRUE(row->isProgressHidden());
    // The record holds at most the folder's size.
    EXPECT_EQ(state->displayedText(), "Backed up 100% on "
                  + KRConversionUtilities::convertDateToString(QDateTime::fromSecsSinceEpoch(2000, Qt::UTC)));
    EXPECT_EQ(KRBackupTabController::progressPercentage(upload(0, 0, 1)), 100.0);
    screenshot("BackupTab-completed");
    // A restore report older than what the row shows is ignored; a newer one has the row.
    KRFolderTransferInformation restore = upload(100, 10, 500);
    restore.setOperationType(1);
    restore.setSubscriptionId("tmp");
    tab.refreshDownloadProgressForFolder(restore);
    EXPECT_TRUE(row->isProgressHidden());
    restore.setStartDate(QDateTime::fromSecsSinceEpoch(3000, Qt::UTC));
    tab.refreshDownloadProgressForFolder(restore);
    EXPECT_FALSE(row->isProgressHidden());
    EXPECT_FALSE(row->isDoingUpload());
    EXPECT_EQ(row->progress(), 10.0);
}

TEST_F(KRBackupTabControllerTest, HidingAndShowingKeepsTheSelectedBackupAndTheExpandedHeadings)
{
    selectFolderRow(1);
    shown.hide();
    EXPECT_EQ(*tab.m_lastExpandedUsers, QStringList{"me"});
    shown.show(tab, KRTab::BackupRestore);
    EXPECT_EQ(tab.getFoldersOutlineView()->selectedRow(), 1);
    EXPECT_EQ(rows(), (QStringList{"me", "Documents", "Photos", "ann"}));
    // A new appliance session forgets the headings: the present user's open again.
    tab.getFoldersOutlineView()->collapseItem(
        KRNodeTreeModel::indexOfNode(tab.getFoldersOutlineView(), tab.getRootNode()->childAtIndex(0).get()));
    shown.hide();
    tab.serviceDidConnectToDromo(KRKavroConfiguration());
    shown.show(tab, KRTab::BackupRestore);
    EXPECT_EQ(rows(), (QStringList{"me", "Documents", "Photos", "ann"}));

    // The service's events reach the tab while it shows, and not once it is hidden.
    ShareInfo renamed = records::share("s2", "Pictures", "me", 3, kOwner);
    renamed.setLocalClients(QVariantList{QStringLiteral("mac")});
    renamed.setAction(2);
    shown.hide();
    emit shown.events().setShareInfo(renamed);
    EXPECT_EQ(rows(), (QStringList{"me", "Documents", "Photos", "ann"}));
    shown.show(tab, KRTab::BackupRestore);
    emit shown.events().setShareInfo(renamed);
    EXPECT_EQ(rows(), (QStringList{"me", "Documents", "Pictures", "ann"}));
}

TEST_F(KRBackupTabControllerTest, TheTasksMenuHoldsTheBackupItemsAndRemoveBackupAsksFirst)
{
    QList<int> tags;
    for (QAction* action : tab.tasksMenu()->actions())
        tags.append(action->isSeparator() ? 0 : static_cast<KRShareMenuItem*>(action)->tag());
    EXPECT_EQ(tags, (QList<int>{2, 3, 4, 5, 0, 6, 7, 8, 9, 10, 11, 0, 12, 13, 14, 15, 16, 17, 18}));
    QList<int> purge;
    for (QAction* action : KRMainMenu::itemWithTag(tab.tasksMenu(), 18)->menu()->actions())
        purge.append(static_cast<KRShareMenuItem*>(action)->tag());
    EXPECT_EQ(purge, (QList<int>{19, 20, 21, 22, 23}));
    // New backups need the Add Folder panel, which another component of the build provides.
    KRShareMenuItem add;
    add.setTag(2);
    EXPECT_FALSE(tab.validateMenuItem(&add));
    KRBrowserDialogs::getInstance()->runAddFolderPanel = [](const QStringList&, bool) { return QStringList(); };
    EXPECT_TRUE(tab.validateMenuItem(&add));
    KRShareMenuItem stray;
    for (int tag : {0, 1, 24}) {
        stray.setTag(tag);
        EXPECT_FALSE(tab.validateMenuItem(&stray)) << tag;
    }
    // Remove backup: a backup row of this computer with the delete-monitor right, folders panel only.
    KRShareMenuItem remove;
    remove.setTag(4);
    selectFolderRow(0);
    EXPECT_FALSE(tab.validateMenuItem(&remove));
    selectFolderRow(1);
    EXPECT_TRUE(tab.validateMenuItem(&remove));
    tab.panel = 2;
    EXPECT_FALSE(tab.validateMenuItem(&remove));
    tab.panel = 1;
    alertAnswer = 0;
    tab.onBckFolderMenuAction(&remove);
    alertAnswer = 1;
    tab.onBckFolderMenuAction(&remove);
    EXPECT_EQ(alerts, (QStringList{"Remove Backup", "Remove Backup"}));
    EXPECT_EQ(service->calls.last(), "deleteMonitor:mon-s1");
    EXPECT_EQ(service->calls.filter("deleteMonitor").size(), 1);
}

TEST_F(KRBackupTabControllerTest, FoldersOfferedForBackupAreCheckedOneByOne)
{
    QTemporaryDir home;
    for (const char* folder : {"One", "Three", "Docs/Inside"})
        QDir(home.path()).mkpath(QString::fromLatin1(folder));
    // The backed-up folder as the service spells it, in other letter case.
    service->subscriptions = {codableVariant(records::subscription("sub1", "s1", "mon-s1", 0, home.filePath("DOCS")))};
    tab.refreshBackupTab();
    QList<KRMonitoredFolder> proposed;
    // The folders go on to the shell's confirmation panels.
    KRShellHooks::getInstance()->addMonitoredFolders = [&](const QList<KRMonitoredFolder>& folders) { proposed = folders; };
    tab.confirmBackupForFolders({home.filePath("One"), home.filePath("Missing"), home.filePath("Three"),
                                 home.filePath("Docs/Inside"), home.path()});
    EXPECT_EQ(alerts, (QStringList{"Add Folders", "Cannot Add Folder", "Cannot Add Folder"}));
    ASSERT_EQ(proposed.size(), 2);
    EXPECT_EQ(proposed[0].getPath(), home.filePath("One"));
    EXPECT_EQ(proposed[0].getName(), "One");
    EXPECT_EQ(proposed[0].getOriginalPriority().toInt(), 1);
    EXPECT_EQ(proposed[1].getName(), "Three");
}

TEST_F(KRBackupTabControllerTest, ExcludingAFolderStopsItsSharesAndSynchronisesWhatChanged)
{
    KRMonitoredFolder folder;
    folder.setExcludedFolders(QVariantList{QVariantMap{{"excludedRelpath", "Old"}, {"wasPurgedFlag", false}}});
    service->foldersByMonitor.insert("mon-s1", folder);
    ShareInfo inside = records::share("sh", "Shared part", "me", 1, 0, "Work/Part");
    inside.setMonitorId("mon-s1");
    tab.setShareInfo([&] { ShareInfo s = inside; s.setAction(2); return s; }());
    std::optional<QStringList> edited = QStringList{"Work"};
    KRBrowserDialogs::ExclusionEditor shown;
    KRBrowserDialogs::getInstance()->runExclusionEditor = [&](const KRBrowserDialogs::ExclusionEditor& editor) {
        shown = editor;
        return edited;
    };
    service->calls.clear();
    selectFolderRow(1);
    service->calls.clear();
    tab.handleExcludeFolders(tab.currentShareNode()->shareInfo());
    EXPECT_EQ(shown.excludedRelpaths, QStringList{"Old"});
    EXPECT_EQ(shown.basePath, "/home/zoe/Documents");
    EXPECT_EQ(shown.localSharePaths, QStringList{"/home/zoe/Documents/Work/Part"});
    EXPECT_EQ(service->calls, (QStringList{"modifyExcludedFolders:Work:sub1", "getFileList:s1:",
                                           "forceSynchronization:sub1:Old:1:0", "deleteShare:sh",
                                           "forceSynchronization:sub1:Work:1:0"}));
    EXPECT_EQ(tab.m_excludedRelpathsClientCache.value("mon-s1"), QStringList{"Work"});
    // Done without a change sends nothing.
    service->foldersByMonitor["mon-s1"].setExcludedFolders(QVariantList{QVariantMap{{"excludedRelpath", "Work"}}});
    service->calls.clear();
    tab.handleExcludeFolders(tab.currentShareNode()->shareInfo());
    EXPECT_TRUE(service->calls.isEmpty());
}

TEST_F(KRBackupTabControllerTest, ABackupListedBeforeItsSubscriptionArrivesIsEditedInTheServicesFolder)
{
    KRMonitoredFolder folder;
    folder.setPath(QStringLiteral("/home/zoe/New"));
    service->foldersByMonitor.insert("mon-new", folder);
    ShareInfo share = records::share("s9", "New", "me");
    share.setMonitorId("mon-new");
    KRBrowserDialogs::ExclusionEditor shown;
    KRBrowserDialogs::getInstance()->runExclusionEditor = [&](const KRBrowserDialogs::ExclusionEditor& editor) {
        shown = editor;
        return std::optional<QStringList>();
    };
    tab.handleExcludeFolders(share);
    EXPECT_EQ(shown.basePath, "/home/zoe/New");
}

// The panel with the focus is its window's own: it stays while a dialog is in front, as when
// the folder panel of a restore has just been answered and the window is not active again yet.
TEST_F(KRBackupTabControllerTest, ThePanelWithTheFocusStaysWhileADialogIsInFront)
{
    KRBackupTabController real;
    QWidget* page = real.page();
    auto* elsewhere = new QLineEdit(page);
    page->show();
    const struct {
        QWidget* focused;
        int panel;
    } cases[] = {{real.getFoldersOutlineView(), 1}, {real.getDetailsOutlineView(), 2}, {elsewhere, 0}};
    for (const auto& focus : cases) {
        QApplication::setActiveWindow(page);
        focus.focused->setFocus();
        EXPECT_EQ(real.selectedPanel(), focus.panel);
        // The window manager activates the dialog, whose field takes the keyboard.
        QDialog dialog(page);
        auto* field = new QLineEdit(&dialog);
        dialog.setModal(true);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field);
        EXPECT_EQ(real.selectedPanel(), focus.panel);
        dialog.close();
    }
}

} // namespace
