// The sharing panel on a real X server with a window manager: typing goes where the focus
// is, Return and Tab end editing in place, a click below the rows edits the blank entry row
// and a click on a check image toggles it; screenshots of both modes and of the sheets.
#include "client/sharing/KRAddressesController.h"
#include "client/sharing/KREditTableView.h"
#include "client/sharing/KRNewChangeShareController.h"
#include "client/sharing/KRSharingPanelController.h"
#include "client/testing/XvfbTestEnvironment.h"
#include "platform/AddressBook.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

void screenshot(QWidget* window, const QString& name)
{
    // mkpath() creates missing parents and also succeeds when the folder exists, so no test has to
    // prepare it. A later picture of the same name replaces the earlier one.
    const QString folder = QStringLiteral(KAVRO_BINARY_DIR "/artefacts/Kavro");
    QDir().mkpath(folder);
    // grab() renders the widget itself instead of copying the screen, so other windows lying over
    // it don't show in the picture.
    window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

ShareInfo pictures()
{
    ShareInfo share;
    share.setId("S-backup");
    share.setName("Pictures");
    share.setMonitorId("M-1");
    share.setRelpath("/home/ann/Pictures");
    return share;
}

class KRSharingPanelWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(m_folder.path() + "/contacts");
        QFile card(m_folder.path() + "/contacts/team.vcf");
        card.open(QIODevice::WriteOnly);
        // The cards cover two vCard forms. The first is a 3.0 card with a category, which the
        // picker test later selects as a group. The second is a 2.1 card with a quoted-printable
        // UTF-8 name, where =C3=BC stands for "ü", and with two addresses.
        card.write("BEGIN:VCARD\nVERSION:3.0\nUID:bo\nN:Berg;Bo\nEMAIL:bo@example.com\nCATEGORIES:Team\nEND:VCARD\n"
                   "BEGIN:VCARD\nVERSION:2.1\nN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=BCller;J=C3=BCrgen\n"
                   "EMAIL;INTERNET:jm@example.de\nEMAIL;INTERNET:juergen@example.org\nEND:VCARD\n");
        // Closing flushes the cards to disk before the address book is pointed at their folder.
        card.close();
        book = std::make_unique<AddressBook>(QStringList{m_folder.path() + "/contacts"});
        // controller() returns a raw pointer that the fixture takes over. The panel is declared
        // after the book and so is destroyed before it, which matters because it was handed the
        // book's raw pointer.
        panel.reset(KRSharingPanelController::controller(nullptr, book.get()));
        KRWebUserInfo web;
        web.setWebUserStatus(KRWebUserInfo::Created);
        panel->setWebUser(web);
        ClientInfo kitchen, study;
        kitchen.setId("c1");
        kitchen.setName("Kitchen");
        study.setId("c2");
        study.setName("Study");
        UserInfo ann;
        ann.setId("u1");
        ann.setName("ann");
        // Ann is placed on the Study computer, while Kitchen has no user.
        ann.setClientId("c2");
        panel->setClients({codableVariant(kitchen), codableVariant(study)});
        panel->setLocalUsers({codableVariant(ann)});
    }

    // The line being edited once it has the keyboard focus (another than the one before).
    QLineEdit* focusedEditor(QLineEdit* before = nullptr)
    {
        // Polls until the focused widget is a line edit inside the web table's viewport, which is
        // where an item view puts its cell editors. After Tab or Return the old editor can keep
        // the focus for a moment, so callers pass it as "before" to keep it from being taken for
        // the new one.
        QLineEdit* line = nullptr;
        waitFor([&] {
            line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            return line && line != before && line->parentWidget() == panel->webTable()->viewport();
        });
        return line;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<AddressBook> book;
    std::unique_ptr<KRSharingPanelController> panel;
};

} // namespace

TEST_F(KRSharingPanelWindowTest, KeysAndClicksOfTheWebList)
{
    KAVRO_REQUIRE_XVFB();
    QStringList rows;
    // runModalForNewShare() blocks until the panel is closed, so the steps are queued beforehand
    // and run from the panel's own event loop. The closing onShare() ends that loop with the
    // result 1 checked below.
    QTimer::singleShot(0, [&] {
        QLineEdit* line = focusedEditor();
        ASSERT_TRUE(line);
        QTest::keyClicks(line, "bo@example.com");
        QTest::keyClick(line, Qt::Key_Tab);
        line = focusedEditor(line); // editing went on in the new blank row
        ASSERT_TRUE(line);
        // The finished address stays in row 0, so the new blank row is row 1.
        EXPECT_EQ(panel->webTable()->currentIndex().row(), 1);
        QTest::keyClicks(line, "x@example.com");
        QTest::keyClick(line, Qt::Key_Return);
        line = focusedEditor(line);
        ASSERT_TRUE(line);
        // Return in a new entry moves on just as Tab did, this time to row 2.
        EXPECT_EQ(panel->webTable()->currentIndex().row(), 2);
        // Escape gives up editing but leaves the blank row in the list, which is why the collected
        // rows end with "|". The wait lets the editor close before the keys that follow go to the
        // table itself.
        QTest::keyClick(line, Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !panel->webTable()->currentEditor(); }));

        // Return on the selected first row edits its address, Tab ends there.
        panel->webTable()->selectRow(0);
        QTest::keyClick(panel->webTable(), Qt::Key_Return);
        line = focusedEditor();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text(), "bo@example.com");
        QTest::keyClick(line, Qt::Key_Tab);
        ASSERT_TRUE(waitFor([&] { return !panel->webTable()->currentEditor(); }));
        EXPECT_EQ(panel->webTable()->currentIndex().row(), 0);
        // Tab in an existing row opens no further editor, unlike Tab in a new entry, and gives the
        // focus back to the table.
        EXPECT_EQ(QApplication::focusWidget(), panel->webTable());

        // A click on the check image of the second row leaves it out.
        const QRect check = panel->webTable()->visualRect(panel->webTable()->model()->index(1, 0));
        // visualRect() answers in viewport coordinates, so the click has to be sent to the
        // viewport and not to the table.
        QTest::mouseClick(panel->webTable()->viewport(), Qt::LeftButton, {}, check.center());
        EXPECT_FALSE(panel->workingWebUsers().at(1).value("webChecked").toBool());
        screenshot(panel->window(), "KRSharingPanel-web-xvfb");

        // A click below the rows edits the blank entry row.
        QTest::mouseClick(panel->webTable()->viewport(), Qt::LeftButton, {},
                          QPoint(40, panel->webTable()->viewport()->height() - 5));
        // Three rows leave the lower part of the viewport empty, so a click 5 pixels above its
        // bottom edge hits no row. Row 2, the blank one, is then edited.
        ASSERT_TRUE(focusedEditor());
        EXPECT_EQ(panel->webTable()->currentIndex().row(), 2);
        // The rows are copied before onShare(), while the working list still holds the unchecked
        // and the blank row.
        for (const QVariantMap& row : panel->workingWebUsers())
            rows << row.value("webEmail").toString() + "|" + row.value("webName").toString();
        panel->onShare();
    });
    ASSERT_EQ(panel->runModalForNewShare(true, false, pictures()), 1);
    // Bo's name comes from his card. The second address has no card and is named by the address
    // itself.
    EXPECT_EQ(rows, QStringList({"bo@example.com|Bo Berg", "x@example.com|x@example.com", "|"}));
    // Of the three rows only the first becomes a recipient: the second was unchecked by the click
    // and the third is blank.
    EXPECT_EQ(panel->getShare()->getRemoteUsers().toStringList(), QStringList({"bo@example.com"}));
}

TEST_F(KRSharingPanelWindowTest, ScreenshotsOfTheLocalModeTheSheetAndThePicker)
{
    KAVRO_REQUIRE_XVFB();
    QTimer::singleShot(0, [&] {
        // The item rectangles and the click need a laid-out window, so the steps start once it is
        // visible.
        ASSERT_TRUE(waitFor([&] { return panel->window()->isVisible(); }));
        // The computers hang under this first top-level item in the order given to setClients(),
        // so child 1 is Study, the "c2" expected after the run.
        QTreeWidgetItem* all = panel->localTree()->topLevelItem(0);
        const QRect study = panel->localTree()->visualItemRect(all->child(1));
        QTest::mouseClick(panel->localTree()->viewport(), Qt::LeftButton, {}, study.center());
        screenshot(panel->window(), "KRSharingPanel-local-xvfb");
        panel->onShare();
    });
    ASSERT_EQ(panel->runModalForNewShare(true, true, pictures()), 1);
    EXPECT_EQ(panel->getShare()->getLocalClients().toStringList(), QStringList({"c2"}));

    std::unique_ptr<KRAddressesController> picker(KRAddressesController::controller(book.get()));
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(waitFor([&] { return picker->window()->isVisible(); }));
        picker->groupsView()->item(0)->setSelected(true);
        screenshot(picker->window(), "KRAddresses-xvfb");
        picker->onOk();
    });
    ASSERT_EQ(picker->runModal(), 1);
    // Only Bo's card carries the category Team, so choosing that group yields his address and none
    // of the second card's two.
    EXPECT_EQ(picker->getEmails(), QStringList({"bo@example.com"}));
    EXPECT_EQ(picker->getGroups(), QStringList({"Team"}));

    std::unique_ptr<KRNewChangeShareController> sheet(KRNewChangeShareController::controller());
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(waitFor([&] { return sheet->window()->isVisible(); }));
        screenshot(sheet->window(), "KRNewChangeSharePanel-change-xvfb");
        // Cancelling ends the modal run with 0, where sharing and OK above end theirs with 1.
        sheet->onCancel();
    });
    EXPECT_EQ(sheet->runModalForNewShare(false, pictures()), 0);
}
