// The Backup and Restore tab's "share via the local network / the web" items: the sharing
// panel runs for a new share of the chosen folder with the tab's records, and only a
// confirmed panel sends the share, whole, to the service.
#include "client/sharing/KRShareFolderAction.h"
#include "client/sharing/KRSharingPanelController.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/testing/FakeKavroService.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Packs a record of the given type into a variant, the form the record lists hold. The clientId
// call is compiled only for UserInfo, so ClientInfo needs no such setter and a clientId passed for
// it is dropped.
template <class R>
QVariant record(const QString& id, const QString& name, const QString& clientId = {})
{
    R r;
    r.setId(id);
    r.setName(name);
    if constexpr (std::is_same_v<R, UserInfo>)
        r.setClientId(clientId);
    return codableVariant(r);
}

class KRShareFolderActionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake service has to be up before the access point connects to it. A failed assertion
        // here ends SetUp, and the test body is then not run.
        service = FakeKavroService::start();
        ASSERT_TRUE(service);
        ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
        backup.setId(QStringLiteral("S-backup"));
        backup.setName(QStringLiteral("Documents"));
        backup.setMonitorId(QStringLiteral("M-1"));
        backup.setShareType(0);
        backup.setRelpath(QStringLiteral("/home/ann/Documents"));
        records.shares = {codableVariant(backup)};
        records.clients = {record<ClientInfo>("c1", "Kitchen"), record<ClientInfo>("c2", "Study")};
        records.localUsers = {record<UserInfo>("u0", "ann", "c1"), record<UserInfo>("u2", "bob", "c2")};
        // Both are unpacked from the first list entries, so the present user u0 and computer c1
        // agree with their rows in the lists. Those entries must stay a user and a computer,
        // because the unpacked result is dereferenced at once.
        records.presentUser = *codableFromVariant<UserInfo>(records.localUsers.at(0));
        records.presentClient = *codableFromVariant<ClientInfo>(records.clients.at(0));
    }

    // The item of the local recipients' tree that shows the text.
    static QTreeWidgetItem* itemShowing(QTreeWidget* tree, const QString& text)
    {
        // The iterator visits a parent before its children, so a computer's row is found ahead of
        // its users' rows. The match is by substring, and null means that no row holds the text.
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0).contains(text))
                return *it;
        return nullptr;
    }

    std::unique_ptr<FakeKavroService> service;
    ShareInfo backup;
    KRCommonTabController::SharingRecords records;
};

} // namespace

TEST_F(KRShareFolderActionTest, AConfirmedLocalShareOfASubfolderIsSentWithItsParentBackup)
{
    // The subfolder keeps the backup's id, name and monitor and differs just in its path; the kept
    // id is what arrives as the parent id below.
    ShareInfo folder = backup;
    folder.setRelpath(QStringLiteral("/home/ann/Documents/Reports"));
    QString shownFolder;
    const int result = KRShareFolderAction::shareFolder(folder, true, records, [&](KRSharingPanelController* panel) {
        // shareFolder does not return until the panel has ended, so the steps are queued here and
        // run from the panel's event loop. With the panel as context, the call is dropped if the
        // panel is destroyed first.
        QTimer::singleShot(0, panel, [&, panel] {
            shownFolder = panel->folderText();
            // The user ticks the other computer, as by a click on its row.
            QTreeWidgetItem* study = itemShowing(panel->localTree(), QStringLiteral("Study"));
            ASSERT_TRUE(study);
            // The rectangle is in viewport coordinates, so the click has to go to the viewport and
            // not to the tree widget itself.
            const QRect row = panel->localTree()->visualItemRect(study);
            QTest::mouseClick(panel->localTree()->viewport(), Qt::LeftButton, {}, row.center());
            panel->onShare();
            // A panel that refused the share stays open and would block shareFolder, so it is
            // cancelled here and the result check reports the failure.
            if (panel->window()->isVisible())
                panel->onCancel();
        });
    });
    ASSERT_EQ(result, 1);
    EXPECT_TRUE(shownFolder.contains(QStringLiteral("Reports"))) << shownFolder.toStdString();
    // The share travels to the service asynchronously and may arrive after shareFolder has
    // returned.
    ASSERT_TRUE(waitFor([&] { return service->postedShares().size() == 1; }));
    const auto [parentId, share] = service->postedShares().at(0);
    EXPECT_EQ(parentId, QStringLiteral("S-backup"));
    ASSERT_TRUE(share);
    EXPECT_EQ(share->getAction(), 1);
    EXPECT_EQ(share->getShareType(), 1);
    EXPECT_EQ(share->getMonitorId(), QStringLiteral("M-1"));
    EXPECT_EQ(share->getRelpath(), QStringLiteral("/home/ann/Documents/Reports"));
    EXPECT_EQ(share->getLocalClients().toStringList(), QStringList{QStringLiteral("c2")});
    EXPECT_EQ(share->getLocalCreatorId(), QStringLiteral("u0"));
    // Read-only with full-size images: the panel's defaults.
    EXPECT_EQ(share->getSharePermission(), KRSharingPanelController::permissionMask(false, true));
}

TEST_F(KRShareFolderActionTest, ACancelledPanelSendsNothing)
{
    const int result = KRShareFolderAction::shareFolder(backup, true, records, [](KRSharingPanelController* panel) {
        QTimer::singleShot(0, panel, [panel] { panel->onCancel(); });
    });
    EXPECT_EQ(result, 0);
    // A later request's share is the first the service sees.
    KRShareFolderAction::shareFolder(backup, true, records, [&](KRSharingPanelController* panel) {
        // An absence cannot be waited for, so a second, confirmed request gives the test an
        // arrival to wait on.
        QTimer::singleShot(0, panel, [&, panel] {
            QTreeWidgetItem* study = itemShowing(panel->localTree(), QStringLiteral("Study"));
            ASSERT_TRUE(study);
            QTest::mouseClick(panel->localTree()->viewport(), Qt::LeftButton, {},
                              panel->localTree()->visualItemRect(study).center());
            panel->onShare();
        });
    });
    ASSERT_TRUE(waitFor([&] { return !service->postedShares().isEmpty(); }));
    EXPECT_EQ(service->postedShares().size(), 1);
}
