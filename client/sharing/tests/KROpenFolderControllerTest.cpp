#include "client/shell/ServiceCallBackAccessPoint.h"
#include "client/sharing/KROpenFolderController.h"
#include "client/browser/tests/BrowserFixture.h"
#include "core/records/ItemInfo.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Monitor id and path derive from the arguments, so share("S2", "Pictures", ...) has monitor
// "M-S2" and root /home/ann/Pictures. Answers and listed folders must use the same values to land
// under that share's row.
ShareInfo share(const QString& id, const QString& name, qint32 type, const QString& creator, qint32 permission = 0)
{
    ShareInfo s;
    s.setId(id);
    s.setName(name);
    s.setShareType(type);
    s.setLocalCreatorId(creator);
    s.setMonitorId("M-" + id);
    s.setRelpath(QStringLiteral("/home/ann/") + name);
    s.setSharePermission(permission);
    return s;
}

// An entry as file-list answers carry it: the path is absolute, not relative to the share, and the
// record is flattened to a map.
QVariantMap folder(const QString& path, bool deleted = false, bool isFolder = true)
{
    ItemInfo item;
    item.setPath(path);
    item.setIsFolder(isFolder);
    item.setIsDeleted(deleted);
    return item.hashtable();
}

class KROpenFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sheet.reset(KROpenFolderController::controller());
        UserInfo me;
        me.setId("u0");
        sheet->setLocalUser(me);
        // Given out of name order, with four rows expected: u0's own types 0 and 3 as backups, and
        // u9's type 1 as shares. S3 (another's type 0), S4 (u0's own type 1) and S7 (type 2) must
        // be left out.
        sheet->setShares(
            { codableVariant(share("S2", "Pictures", 0, "u0")), codableVariant(share("S1", "Music", 3, "u0")),
                codableVariant(share("S3", "Theirs", 0, "u9")), codableVariant(share("S4", "Mine", 1, "u0")),
                codableVariant(share("S5", "Shared", 1, "u9", ShareInfo::PermissionAssignPermissions)),
                codableVariant(share("S6", "Locked", 1, "u9")), codableVariant(share("S7", "Remote", 2, "u9")) });
        sheet->setFileListRequester([this](const QString& shareId, const QString& folderId) {
            requests << shareId + QLatin1Char(':') + folderId;
        });
        sheet->prepare();
    }

    // Walks the tree depth first, two spaces of indent per level. A null item means the top level;
    // the recursion passes real children only, so a leaf ends it with a child count of 0. A
    // struck-out font is read back as "(deleted)".
    QStringList rows(QTreeWidgetItem* item = nullptr, const QString& indent = {}) const
    {
        QStringList result;
        const int count = item ? item->childCount() : sheet->folderList()->topLevelItemCount();
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem* child = item ? item->child(i) : sheet->folderList()->topLevelItem(i);
            result << indent + child->text(0) + (child->font(0).strikeOut() ? " (deleted)" : "");
            result += rows(child, indent + "  ");
        }
        return result;
    }
    // Searches all depths for the exact text and gives null when there is no such row, so a row
    // must have been listed before a test uses it.
    QTreeWidgetItem* find(const QString& text) const
    {
        const auto found = sheet->folderList()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.value(0);
    }
    static void answer(const QString& monitorId, const QString& relPath, const QVariantList& list)
    {
        NotificationCenter::defaultCenter()->postNotification(kKavroClientFileListNotification, nullptr,
            { { "monitorId", monitorId }, { "relPath", relPath }, { "list", list } });
    }

    std::unique_ptr<KROpenFolderController> sheet;
    QStringList requests;
};

} // namespace

TEST_F(KROpenFolderTest, OffersOwnBackupsAndOthersLocalSharesListedLazily)
{
    const QString backups = QCoreApplication::translate("KROpenFolderController", "KROFCLocalBackups");
    const QString shares = QCoreApplication::translate("KROpenFolderController", "KROFCLocalShares");
    EXPECT_EQ(rows(), QStringList({backups, "  Music", "  Pictures", shares, "  Locked", "  Shared"}));

    find("Pictures")->setExpanded(true);
    EXPECT_EQ(requests, QStringList({"S2:"}));
    // Only the two folders below the share's root may become rows. The file, the folder outside
    // the root and the entry that is no map are dropped.
    const QVariantList listing = {folder("/home/ann/Pictures/Trips"), folder("/home/ann/Pictures/2 Old", true),
                                  folder("/home/ann/Pictures/a.jpg", false, false), folder("/elsewhere/X"), "junk"};
    answer("M-S2", "", listing);
    answer("M-S2", "/", listing); // the same folder again adds nothing
    // Answers for an unknown or an empty monitor id must change nothing.
    answer("M-other", "", listing);
    answer("", "", listing);
    find("Trips")->setExpanded(true);
    EXPECT_EQ(requests, QStringList({"S2:", "S2:/Trips"}));
    // Names sort by number: 9 Oslo comes before 10 Rome, where plain text order would put "10"
    // first.
    answer("M-S2", "/Trips", {folder("/home/ann/Pictures/Trips/10 Rome"), folder("/home/ann/Pictures/Trips/9 Oslo")});
    EXPECT_EQ(rows(), QStringList({backups, "  Music", "  Pictures", "    2 Old (deleted)", "    Trips", "      9 Oslo",
                                   "      10 Rome", shares, "  Locked", "  Shared"}));
    QDir().mkpath(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro"));
    sheet->window()->grab().save(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro/KROpenFolderPanel.png"));
}

// A backup root made on this computer, under the same appliance account, is not the user's
// to share: the sheet leaves it out, and root's own sheet offers it.
TEST(KROpenFolderSheet, LeavesOutTheBackupsAnotherUserOfThisComputerMade)
{
    auto service = std::make_shared<RecordingBrowserService>();
    SubscriptionInfo roots;
    roots.setId("SUBR");
    roots.setShareId("S2");
    roots.setMonitorId("M-S2");
    SubscriptionInfo anns;
    anns.setId("SUBA");
    anns.setShareId("S1");
    anns.setMonitorId("M-S1");
    service->subscriptions = {codableVariant(roots), codableVariant(anns)};
    service->foldersBySubscription.insert("SUBR", records::folderMadeBy(0));
    service->foldersBySubscription.insert("SUBA", records::folderMadeBy(47301));
    KRBrowserService::setInstance(service);
    const QString backups = QCoreApplication::translate("KROpenFolderController", "KROFCLocalBackups");
    const QString shares = QCoreApplication::translate("KROpenFolderController", "KROFCLocalShares");
    // Both rounds use the same account u0 and the same records; only the system user differs. User
    // 47301 loses Ledger, whose folder root made, while root is offered both.
    for (const uid_t user : {uid_t(47301), uid_t(0)}) {
        SCOPED_TRACE(user);
        std::unique_ptr<KROpenFolderController> sheet(KROpenFolderController::controller());
        UserInfo me;
        me.setId("u0");
        me.setClientId("c0");
        sheet->setLocalUser(me);
        sheet->setShares({codableVariant(share("S2", "Ledger", 0, "u0")), codableVariant(share("S1", "Music", 3, "u0"))});
        sheet->setOtherUsersBackups(KROtherUsersBackups(user, 0));
        sheet->prepare();
        QStringList rows;
        for (QTreeWidgetItemIterator it(sheet->folderList()); *it; ++it)
            rows << (*it)->text(0);
        EXPECT_EQ(rows, user == 0 ? QStringList({backups, "Ledger", "Music", shares}) : QStringList({backups, "Music", shares}));
    }
    // The service is shared by the whole process, so it is taken out again before other tests run.
    KRBrowserService::setInstance(nullptr);
}

TEST_F(KROpenFolderTest, TheChoiceIsAFolderOfABackupOrOfAShareOneMayShare)
{
    QStringList alerts;
    QTimer answerer;
    // An alert blocks check() in its own event loop. The timer still fires there, notes the text
    // and presses the first button; without it the test would hang.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            alerts << box->informativeText();
            box->buttons().value(0)->click();
        }
    });
    answerer.start(5);
    const auto text = [](const char* key) { return QCoreApplication::translate("KROpenFolderController", key); };

    EXPECT_FALSE(sheet->check()); // nothing selected: no message
    sheet->folderList()->setCurrentItem(sheet->folderList()->topLevelItem(0));
    EXPECT_FALSE(sheet->check());
    sheet->folderList()->setCurrentItem(find("Locked"));
    EXPECT_FALSE(sheet->check());
    EXPECT_EQ(alerts, QStringList({text("KROFCSelectAFolder"), text("KROFCDontHaveRightsToShare")}));

    sheet->folderList()->setCurrentItem(find("Shared"));
    ASSERT_TRUE(sheet->check());
    EXPECT_EQ(sheet->getSelectedShare()->getId(), "S5");
    EXPECT_EQ(sheet->getRelPathToSelectedShare(), "");

    find("Pictures")->setExpanded(true);
    // A deleted folder can be chosen too. The selected share's path then moves down to that
    // folder, and the part below the share's root, "/Old", is told separately.
    answer("M-S2", "", {folder("/home/ann/Pictures/Old", true)});
    sheet->folderList()->setCurrentItem(find("Old"));
    sheet->onOk();
    EXPECT_EQ(sheet->window()->result(), 1);
    EXPECT_EQ(sheet->getSelectedShare()->getId(), "S2");
    EXPECT_EQ(sheet->getSelectedShare()->getRelpath(), "/home/ann/Pictures/Old");
    EXPECT_EQ(sheet->getRelPathToSelectedShare(), "/Old");
}
