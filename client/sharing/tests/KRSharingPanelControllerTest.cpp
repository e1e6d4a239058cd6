/*
 * Drives the sharing panel, and the sheet that opens it, through their widgets and checks the
 * share record that comes out. The fixture fills a panel with computers, users, backups and one
 * contact; run() queues a test's steps, enters the modal loop and presses Share, after which the
 * test reads getShare(). Steps must be queued before the loop starts, because the modal call
 * blocks until the panel ends. Alerts open loops of their own, so a test that expects them creates
 * an AlertAnswerer first, whose timer closes them and keeps their texts for comparison.
 */
#include "client/shell/KRLocalizedFormat.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/ServiceCallBackAccessPoint.h"
#include "client/sharing/KREditTableView.h"
#include "client/sharing/KRNewChangeShareController.h"
#include "client/sharing/KRSharingPanelController.h"
#include "client/testing/FakeKavroService.h"
#include "core/records/MonitorInfo.h"
#include "core/util/NSCatFileManager.h"
#include "platform/AddressBook.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QTextEdit>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Looks the text up in the panel's translation context, so expected alerts follow whatever
// translation is loaded. Without a translation Qt returns the key itself, and the comparisons
// still work.
QString panelText(const char* key)
{
    return QCoreApplication::translate("KRSharingPanelController", key);
}

// Answers the alerts that come up with the given buttons (0 the default, 1 the second),
// one after the other, and records their messages.
class AlertAnswerer {
public:
    explicit AlertAnswerer(QList<int> answers = {}) : m_answers(std::move(answers))
    {
        // An alert blocks its caller in a nested event loop, where timers still fire, so polling
        // can reach it. The sharing panel is a modal widget too; the cast to QMessageBox leaves it
        // alone.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // The text is taken before the click, which ends the alert. When the listed answers
            // run out, further alerts get button 0.
            messages << box->informativeText();
            const int answer = m_answers.isEmpty() ? 0 : m_answers.takeFirst();
            box->buttons().value(answer)->click();
        });
        m_timer.start(5);
    }
    QStringList messages;

private:
    QTimer m_timer;
    QList<int> m_answers;
};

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

// Despite its name this also builds existing shares: the tests pass type 1 for those and leave 0
// for a backup. The path is the same whatever the name, so tests that need another folder set it
// afterwards.
ShareInfo backup(const QString& id, const QString& name, const QString& monitorId, qint32 type = 0)
{
    ShareInfo share;
    share.setId(id);
    share.setName(name);
    share.setMonitorId(monitorId);
    share.setShareType(type);
    share.setRelpath(QStringLiteral("/home/ann/Pictures"));
    return share;
}

class KRSharingPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(m_contacts.path() + "/contacts");
        QFile card(m_contacts.path() + "/contacts/bo.vcf");
        card.open(QIODevice::WriteOnly);
        card.write("BEGIN:VCARD\nVERSION:3.0\nUID:bo\nN:Berg;Bo\nEMAIL:bo@example.com\nEND:VCARD\n");
        card.close();
        book = std::make_unique<AddressBook>(QStringList{m_contacts.path() + "/contacts"});
        panel.reset(KRSharingPanelController::controller(nullptr, book.get()));
        panel->setShares({codableVariant(backup("S-backup", "Pictures", "M-1")),
                          codableVariant(backup("S-other", "Other", "M-1", 1))});
        // "$web" is a computer record that the local recipients' tree must leave out; a later test
        // counts the computers to prove it.
        panel->setClients({record<ClientInfo>("c1", "Kitchen"), record<ClientInfo>("c2", "Study"),
                           record<ClientInfo>("$web", "Web")});
        // Kitchen (c1) has the present user "me" and ann, Study (c2) has bob and cy. Since the
        // present user is not offered, ann is the only user shown under Kitchen.
        panel->setLocalUsers({record<UserInfo>("u0", "me", "c1"), record<UserInfo>("u1", "ann", "c1"),
                              record<UserInfo>("u2", "bob", "c2"), record<UserInfo>("u3", "cy", "c2")});
        panel->setLocalUser(*codableFromVariant<UserInfo>(record<UserInfo>("u0", "me", "c1")));
        KRWebUserInfo web;
        // A web share is refused unless the account status is Created, so the fixture starts with
        // a usable account. Its number 77 reappears as the creator of the share.
        web.setWebUserStatus(KRWebUserInfo::Created);
        web.setServiceAccountId(77);
        panel->setWebUser(web);
    }

    // Runs the panel; work runs inside its modal loop, then Share is pressed unless work
    // ended the panel.
    int run(bool newShare, bool local, const std::optional<ShareInfo>& share, std::function<void()> work)
    {
        // Capturing by reference works because the modal call below keeps this frame alive until
        // the panel ends.
        QTimer::singleShot(0, [&] {
            work();
            // Work may have cancelled the panel already, and then Share must not be pressed. If
            // the panel is still open after Share, the share was refused; cancelling ends the
            // loop, so the test fails on the result and does not hang.
            if (panel->window()->isVisible())
                panel->onShare();
            if (panel->window()->isVisible())
                panel->onCancel();
        });
        return panel->runModalForNewShare(newShare, local, share);
    }

    // Replaces the whole text of the open editor, then ends the editing with the given key. An
    // editor must already be open, so calls in a row also check that the previous entry opened the
    // next one.
    void type(const QString& text, int key = Qt::Key_Return)
    {
        QWidget* editor = panel->webTable()->currentEditor();
        ASSERT_TRUE(editor);
        auto* line = qobject_cast<QLineEdit*>(editor);
        line->setText(text);
        QTest::keyClick(line, Qt::Key(key));
        // Return ends the editing through a queued call; the next edit is queued behind it.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Gives each row as "address|name", unchecked rows included. The blank entry row at the end
    // therefore appears as "|".
    QStringList emails() const
    {
        QStringList result;
        for (const QVariantMap& row : panel->workingWebUsers())
            result << row.value(KRSharingPanelController::kWebEmail).toString() + "|"
                    + row.value(KRSharingPanelController::kWebName).toString();
        return result;
    }

    // Saves a picture for people to look at; no test compares it.
    void screenshot(const QString& name)
    {
        QDir().mkpath(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro"));
        panel->window()->grab().save(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro/") + name + ".png");
    }

    // Members are destroyed in reverse order: the panel goes before the address book it points to,
    // and the book before the folder it was built over. Keep this order when adding members.
    QTemporaryDir m_contacts;
    std::unique_ptr<AddressBook> book;
    std::unique_ptr<KRSharingPanelController> panel;
};

} // namespace

TEST(KRSharingPanel, PermissionMasksComeFromTheTwoCheckBoxes)
{
    // Each box adds its own bits to the base 0x40098: writing adds 0x80007 and full-size images
    // add 0x20. Both together give 0x40098 + 0x80007 + 0x20 = 0xc00bf.
    const struct {
        bool write, fullSize;
        qint32 mask;
    } cases[] = {{true, true, 0xc00bf}, {true, false, 0xc009f}, {false, true, 0x400b8}, {false, false, 0x40098}};
    for (const auto& c : cases)
        EXPECT_EQ(KRSharingPanelController::permissionMask(c.write, c.fullSize), c.mask) << c.write << c.fullSize;
}

TEST(KRSharingPanel, LongShareNamesAreCutToTheirWindowsLegalLimit)
{
    const QString plain(256, 'a');
    EXPECT_EQ(KRSharingPanelController::storedShareName(plain), QString(255, 'a'));
    EXPECT_EQ(KRSharingPanelController::storedShareName(""), "");
    EXPECT_EQ(KRSharingPanelController::storedShareName("a:b"), "a:b"); // short names are taken as typed
    // These 300 characters are over the limit, so the name is stored in its converted form and the
    // 255 counts converted characters.
    const QString escaped = QString(200, 'a') + QString(100, ':');
    const QString stored = KRSharingPanelController::storedShareName(escaped);
    EXPECT_LE(stored.size(), 255);
    // Converting back must give a beginning of the typed name, which would fail if the cut fell
    // inside the converted form of a colon.
    const QString decoded = NSCatFileManager::convertFromWindowsLegalPath(stored);
    EXPECT_TRUE(escaped.startsWith(decoded)) << decoded.toStdString();
    // One more character would not have fitted.
    EXPECT_GT(NSCatFileManager::convertToWindowsLegalPath(escaped.left(decoded.size() + 1)).size(), 255);
}

TEST_F(KRSharingPanelTest, AWebShareTakesTheTypedAddressesAndTheExactMask)
{
    const ShareInfo folder = backup("S-backup", "Pictures", "M-1");
    const int result = run(true, false, folder, [&] {
        screenshot("KRSharingPanel-web");
        EXPECT_EQ(panel->webTable()->currentIndex().row(), 0); // editing starts in the blank entry row
        // The address belongs to the contact in the fixture, so the row takes the contact's name.
        // The second address has no contact and serves as its own name.
        type("bo@example.com");
        ASSERT_TRUE(panel->webTable()->currentEditor()); // editing moved to the new blank row
        EXPECT_EQ(panel->webTable()->currentIndex().row(), 1);
        // Share pressed while typing stores the address where it is.
        qobject_cast<QLineEdit*>(panel->webTable()->currentEditor())->setText("new@example.com");
        // Cell 0 is the writing box and cell 2 the full-size one, as the mask shows: writing
        // without full size is 0xc009f.
        panel->permissionCell(0)->setChecked(true);
        panel->permissionCell(2)->setChecked(false);
        panel->messageField()->setPlainText("Look");
        screenshot("KRSharingPanel-web-filled");
    });
    ASSERT_EQ(result, 1);
    // The trailing "|" is the fresh entry row. It is part of the working list but must not turn up
    // among the share's remote users.
    EXPECT_EQ(emails(), QStringList({"bo@example.com|Bo Berg", "new@example.com|new@example.com", "|"}));
    const ShareInfo share = *panel->getShare();
    EXPECT_EQ(share.getAction(), 1);
    EXPECT_EQ(share.getShareType(), 1);
    EXPECT_EQ(share.getSharePermission(), 0xc009f);
    EXPECT_EQ(share.getRemoteUsers().toStringList(), QStringList({"bo@example.com", "new@example.com"}));
    EXPECT_EQ(share.getLocalCreatorId(), "u0");
    // The two creators come from different places: the local one is the present user's id, this
    // one the web account's number.
    EXPECT_EQ(share.getCreator(), QVariant(77));
    EXPECT_EQ(share.getMessage(), "Look");
    EXPECT_EQ(share.getMonitorId(), "M-1");
    EXPECT_EQ(share.getRelpath(), "/home/ann/Pictures");
    EXPECT_EQ(share.getName(), "Pictures");
    // A new share gets an id of its own, 36 characters long, and the chosen folder's id becomes
    // the parent id.
    EXPECT_EQ(share.getId().size(), 36);
    EXPECT_EQ(panel->getParentShareId(), "S-backup");

    // The caller posts it; the service receives the same record.
    auto service = FakeKavroService::start();
    ASSERT_TRUE(service);
    // This access point is separate from the shared instance and has its own callback object. The
    // fake service must be running before it connects.
    auto callBack = std::make_shared<ServiceCallBackAccessPoint>();
    ServiceAccessPoint accessPoint(callBack);
    ASSERT_TRUE(accessPoint.tryConnectToServer());
    accessPoint.forward(&KRConnectionProtocol::postShare, panel->getParentShareId(), panel->getShare());
    ASSERT_TRUE(waitFor([&] { return service->postedShares().size() == 1; }));
    const auto posted = service->postedShares();
    EXPECT_EQ(posted.at(0).first, "S-backup");
    EXPECT_EQ(posted.at(0).second->getSharePermission(), 0xc009f);
    EXPECT_EQ(posted.at(0).second->getRemoteUsers().toStringList(), QStringList({"bo@example.com", "new@example.com"}));
}

TEST_F(KRSharingPanelTest, TheWebListsEditingRules)
{
    // The answers in order: 1 cancels the duplicate address, 0 chooses Retry for the invalid one,
    // and 1 cancels that same address when editing is ended again.
    AlertAnswerer alerts({1, 0, 1});
    const int result = run(true, false, backup("S-backup", "Pictures", "M-1"), [&] {
        type("a@example.com");
        // Tab in the entry row also leads to a new blank row in editing, as the next call needs an
        // open editor.
        type("b@example.com", Qt::Key_Tab);
        type("c@example.com");
        EXPECT_EQ(emails(), QStringList({"a@example.com|a@example.com", "b@example.com|b@example.com",
                                         "c@example.com|c@example.com", "|"}));
        // Return on a selected row edits it in place; clearing a middle row removes it.
        panel->webTable()->endEditing();
        panel->webTable()->selectRow(1);
        panel->webTable()->setFocus();
        QTest::keyClick(panel->webTable(), Qt::Key_Return);
        // Editing starts through the event queue, so the editor exists only after the events have
        // run.
        QCoreApplication::processEvents();
        ASSERT_TRUE(panel->webTable()->currentEditor());
        EXPECT_EQ(qobject_cast<QLineEdit*>(panel->webTable()->currentEditor())->text(), "b@example.com");
        type("", Qt::Key_Tab);
        EXPECT_EQ(emails(), QStringList({"a@example.com|a@example.com", "c@example.com|c@example.com", "|"}));
        EXPECT_FALSE(panel->webTable()->currentEditor()); // Tab did not move editing on
        EXPECT_EQ(panel->webTable()->currentIndex().row(), 1);

        // A duplicate in other case: Cancel discards the entry (blank row emptied).
        panel->webTable()->editAddressOfRow(2);
        type("A@EXAMPLE.COM");
        EXPECT_EQ(emails(), QStringList({"a@example.com|a@example.com", "c@example.com|c@example.com", "|"}));
        // An invalid address: Retry keeps editing, then Cancel discards it.
        panel->webTable()->editAddressOfRow(2);
        type("not an address");
        EXPECT_TRUE(panel->webTable()->currentEditor());
        // Retry left the bad text in the editor, so ending the editing checks it again and raises
        // the second identical alert.
        panel->webTable()->endEditing();
        EXPECT_EQ(emails(), QStringList({"a@example.com|a@example.com", "c@example.com|c@example.com", "|"}));
        // Clearing the blank entry row keeps it.
        panel->webTable()->editAddressOfRow(2);
        type("");
        EXPECT_EQ(panel->numberOfRows(), 3);
        // Unchecking a row leaves its address out.
        panel->onTableViewClicked(0, 0);
        EXPECT_FALSE(panel->workingWebUsers().at(0).value("webChecked").toBool());
    });
    ASSERT_EQ(result, 1);
    const QString invalid = KRLocalizedFormat::fill(panelText("KRSPCEditInvalidEmail"), {"not an address"});
    EXPECT_EQ(alerts.messages,
              QStringList({panelText("KRSPCEmailAlreadyExists"), invalid, invalid}));
    EXPECT_EQ(panel->getShare()->getRemoteUsers().toStringList(), QStringList({"c@example.com"}));
}

TEST_F(KRSharingPanelTest, WebSharingNeedsACreatedAccountAndAnAddress)
{
    AlertAnswerer alerts;
    // The appliance's web service down: refused before the account is even looked at.
    ApplianceInfo appliance;
    appliance.setServiceState(SERVICESTATE_ERROR_DNS);
    panel->setApplianceInfo(appliance);
    // A refusal returns 0 without entering the modal loop, which is why these calls have no queued
    // steps to close the panel.
    EXPECT_EQ(panel->runModalForNewShare(true, false, std::nullopt), 0);
    appliance.setServiceState(SERVICESTATE_ERROR_OK);
    panel->setApplianceInfo(appliance);
    panel->setWebUser(std::nullopt);
    EXPECT_EQ(panel->runModalForNewShare(true, false, std::nullopt), 0);
    EXPECT_FALSE(panel->window()->isVisible());
    KRWebUserInfo web;
    // An account that exists but still awaits completion is refused with the same message as no
    // account at all.
    web.setWebUserStatus(KRWebUserInfo::Awaiting);
    panel->setWebUser(web);
    EXPECT_EQ(panel->runModalForNewShare(true, false, std::nullopt), 0);
    web.setWebUserStatus(KRWebUserInfo::Created);
    panel->setWebUser(web);
    // No folder chosen, then no address: the panel stays open at each.
    const int result = run(true, false, std::nullopt, [&] {
        panel->onShare();
        EXPECT_TRUE(panel->window()->isVisible());
        // Choosing a folder while the panel is open clears the first obstacle, so the next press
        // of Share gets as far as the missing address.
        panel->setSelectedShare(backup("S-backup", "Pictures", "M-1"));
        panel->onShare();
        EXPECT_TRUE(panel->window()->isVisible());
        panel->onCancel();
    });
    EXPECT_EQ(result, 0);
    // One message per refusal, in order: service down, no account, account awaiting, no folder, no
    // address. The fixed order shows which condition is checked first.
    EXPECT_EQ(alerts.messages,
              QStringList({panelText("KRNCSCCannotContactKavroSite"), panelText("KRNCSCMustCreateAccount"),
                           panelText("KRNCSCMustCreateAccount"), panelText("KRSPCSelectFolder"),
                           panelText("KRSPCSelectEmail")}));
}

TEST_F(KRSharingPanelTest, LocalSharesListComputersOrTheirCheckedUsers)
{
    // A fully ticked computer is listed by its own id and its users are left out; a partly ticked
    // one is replaced by its ticked users. In the last case everything is ticked and then bob is
    // cleared, so Study (c2) gives way to cy (u3) while Kitchen stays c1.
    const struct {
        const char* name;
        QList<QStringList> clicks; // paths of labels from the top
        QStringList clients, users;
    } cases[] = {
        { "all local network: every computer, no user", { { "All Local Network" } }, { "c1", "c2" }, {} },
        { "one computer and one user of another",
            { { "All Local Network", "Kitchen" }, { "All Local Network", "Study", "cy" } }, { "c1" }, { "u3" } },
        { "all, then one user cleared: its computer and the whole network cleared",
            { { "All Local Network" }, { "All Local Network", "Study", "bob" } }, { "c1" }, { "u3" } },
    };
    for (const auto& c : cases) {
        const int result = run(true, true, backup("S-backup", "Pictures", "M-1"), [&] {
            for (const QStringList& path : c.clicks) {
                // The first label of a path names the root, so the search starts at the second. A
                // label that is not found leaves the item where it was, and the text check below
                // catches that.
                QTreeWidgetItem* item = panel->localTree()->topLevelItem(0);
                for (int i = 1; i < path.size(); ++i)
                    for (int j = 0; j < item->childCount(); ++j)
                        if (item->child(j)->text(0) == path.at(i)) {
                            item = item->child(j);
                            break;
                        }
                ASSERT_EQ(item->text(0), path.last());
                // Emitting the signal reaches rows that may be collapsed, where a mouse click
                // would need a visible rectangle.
                emit panel->localTree()->itemClicked(item, 0);
            }
            screenshot("KRSharingPanel-local");
        });
        ASSERT_EQ(result, 1) << c.name;
        EXPECT_EQ(panel->getShare()->getLocalClients().toStringList(), c.clients) << c.name;
        EXPECT_EQ(panel->getShare()->getLocalUsers().toStringList(), c.users) << c.name;
        // The boxes are not touched here, so the mask is the panel's default: full-size images
        // without writing.
        EXPECT_EQ(panel->getShare()->getSharePermission(), 0x400b8) << c.name;
    }
    // The local user and the web pseudo-computer are not offered.
    run(true, true, std::nullopt, [&] {
        QTreeWidgetItem* all = panel->localTree()->topLevelItem(0);
        ASSERT_EQ(all->childCount(), 2);
        EXPECT_EQ(all->child(0)->childCount(), 1);
        EXPECT_EQ(all->child(0)->child(0)->text(0), "ann");
        panel->onCancel();
    });
}

TEST_F(KRSharingPanelTest, ChangingAShareShowsItsRecipientsAndKeepsOnlyTheCheckBoxBits)
{
    ShareInfo share = backup("S-shared", "Pictures", "M-1", 1);
    // All twenty bits are set, so both boxes come up ticked. Saving gives 0xc00bf: the mask is
    // built anew from the boxes and the other bits are lost.
    share.setSharePermission(0xfffff);
    share.setLocalClients(QStringList{"c2"});
    share.setLocalUsers(QStringList{"u1"});
    share.setMessage("Old message");
    run(false, true, share, [&] {
        QTreeWidgetItem* all = panel->localTree()->topLevelItem(0);
        // The first user of the first computer is ann (u1), one of the share's recipients; a row
        // shows its tick as an icon.
        EXPECT_FALSE(all->child(0)->child(0)->icon(0).isNull());
        EXPECT_TRUE(panel->permissionCell(0)->isChecked());
        screenshot("KRSharingPanel-local-change");
    });
    // Action 2 marks a changed share, where a new one has 1. The share also keeps its id, while a
    // new share would get a fresh one.
    EXPECT_EQ(panel->getShare()->getAction(), 2);
    EXPECT_EQ(panel->getShare()->getId(), "S-shared");
    EXPECT_EQ(panel->getShare()->getSharePermission(), 0xc00bf);
    EXPECT_EQ(panel->getShare()->getLocalClients().toStringList(), QStringList({"c2"}));
    EXPECT_EQ(panel->getShare()->getLocalUsers().toStringList(), QStringList({"u1"}));
    EXPECT_EQ(panel->getShare()->getMessage(), "Old message");

    ShareInfo web = backup("S-web", "Pictures", "M-1", 1);
    web.setRemoteUsers(QStringList{"BO@example.com", "x@example.com", "not valid"});
    web.setSharePermission(0x40098);
    AlertAnswerer alerts;
    run(false, false, web, [&] {
        EXPECT_EQ(emails(), QStringList({"BO@example.com|Bo Berg", "x@example.com|x@example.com",
                                         "not valid|not valid", "|"}));
        // With 0x40098, the bare base mask, neither box is ticked, and saving gives the same value
        // back.
        EXPECT_FALSE(panel->permissionCell(0)->isChecked());
        EXPECT_FALSE(panel->permissionCell(2)->isChecked());
        // An invalid address may be left out, but not checked again.
        panel->onTableViewClicked(2, 0);
        panel->onTableViewClicked(2, 0);
        EXPECT_FALSE(panel->workingWebUsers().at(2).value("webChecked").toBool());
        panel->onTableViewClicked(2, 1); // only the check column acts
        EXPECT_FALSE(panel->workingWebUsers().at(2).value("webChecked").toBool());
    });
    // Two clicks on the check column raise a single alert: clearing the invalid address is silent,
    // ticking it again is refused.
    EXPECT_EQ(
        alerts.messages, QStringList({ KRLocalizedFormat::fill(panelText("KRSPCEditInvalidEmail"), { "not valid" }) }));
    EXPECT_EQ(panel->getShare()->getSharePermission(), 0x40098);
    EXPECT_EQ(panel->getShare()->getRemoteUsers().toStringList(), QStringList({"BO@example.com", "x@example.com"}));
}

TEST(KRNewChangeShare, TheChosenModeOpensThePanelAndARefusalKeepsTheSheetOpen)
{
    AlertAnswerer alerts;
    // The sheet is made without a web account, which is what makes its first, web, attempt fail.
    std::unique_ptr<KRNewChangeShareController> sheet(KRNewChangeShareController::controller());
    sheet->setShares({codableVariant(backup("S-backup", "Pictures", "M-1"))});
    sheet->setClients({record<ClientInfo>("c1", "Kitchen")});
    bool panelWasLocal = false;
    QTimer::singleShot(0, [&] {
        QDir().mkpath(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro"));
        sheet->window()->grab().save(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro/KRNewChangeSharePanel.png"));
        sheet->onShare(); // web, without an account: refused, the sheet stays
        EXPECT_TRUE(sheet->window()->isVisible());
        // Button 1 is the local mode; the sheet starts in web mode, as the refusal just before
        // shows.
        sheet->shareMatrix()->button(1)->click();
        // The panel runs in a modal loop inside the sheet's own, so its steps are queued again
        // when it starts. The visible tree has to be read before Share closes the panel.
        sheet->setPanelStarted([&](KRSharingPanelController* panel) {
            QTimer::singleShot(0, [panel, &panelWasLocal] {
                panelWasLocal = panel->localTree()->isVisible();
                emit panel->localTree()->itemClicked(panel->localTree()->topLevelItem(0), 0);
                panel->onShare();
            });
        });
        sheet->onShare();
    });
    EXPECT_EQ(sheet->runModalForNewShare(true, backup("S-backup", "Pictures", "M-1")), 1);
    EXPECT_TRUE(panelWasLocal);
    EXPECT_EQ(alerts.messages, QStringList({panelText("KRNCSCMustCreateAccount")}));
    // The sheet hands on the share that the panel built. Ticking the root gives c1, the only
    // computer it was told of.
    EXPECT_EQ(sheet->getShare()->getLocalClients().toStringList(), QStringList({"c1"}));
    EXPECT_EQ(sheet->getParentShareId(), "S-backup");
}

TEST_F(KRSharingPanelTest, BrowseChoosesTheFolderOfANewShareAndKeepsATypedName)
{
    ShareInfo chosen = backup("S-backup", "Pictures", "M-1");
    chosen.setRelpath("/home/ann/Pictures/Trips");
    bool offered = true;
    // The chooser returns the share with the chosen path and the text to show after its name; no
    // value stands for a cancelled choice. Both variables are captured by reference, so the steps
    // below change what the next Browse returns.
    panel->setFolderChooser([&]() -> std::optional<std::pair<ShareInfo, QString>> {
        if (!offered)
            return std::nullopt;
        return std::make_pair(chosen, QStringLiteral("/Trips"));
    });
    const int result = run(true, true, std::nullopt, [&] {
        EXPECT_EQ(panel->folderText(), "None Selected");
        offered = false;
        panel->onBrowse();
        EXPECT_EQ(panel->folderText(), "None Selected");
        offered = true;
        panel->onBrowse();
        // The label joins the backup's name in brackets with the chooser's text. The share name
        // comes from the last part of the path instead, which is why it later becomes "Walks"
        // although the chooser's text is still "/Trips".
        EXPECT_EQ(panel->folderText(), "[Pictures]/Trips");
        EXPECT_EQ(panel->shareNameField()->text(), "Trips");
        // A name the panel filled in gives way to the next folder's; one the user typed stays,
        // until the user empties the field.
        chosen.setRelpath("/home/ann/Pictures/Walks");
        panel->onBrowse();
        EXPECT_EQ(panel->shareNameField()->text(), "Walks");
        // These keys go after the filled-in name and make it the user's own, so the next Browse
        // changes the folder but not the name.
        QTest::keyClicks(panel->shareNameField(), " with Bo");
        chosen.setRelpath("/home/ann/Pictures/Trips");
        panel->onBrowse();
        EXPECT_EQ(panel->folderText(), "[Pictures]/Trips");
        EXPECT_EQ(panel->shareNameField()->text(), "Walks with Bo");
        panel->shareNameField()->clear();
        panel->onBrowse();
        EXPECT_EQ(panel->shareNameField()->text(), "Trips");
        QTest::keyClicks(panel->shareNameField(), " 2024");
        // A local share needs a recipient as well, so the whole network is ticked before run()
        // presses Share.
        emit panel->localTree()->itemClicked(panel->localTree()->topLevelItem(0), 0);
    });
    ASSERT_EQ(result, 1);
    EXPECT_EQ(panel->getShare()->getRelpath(), "/home/ann/Pictures/Trips");
    EXPECT_EQ(panel->getShare()->getName(), "Trips 2024");
    EXPECT_EQ(panel->getParentShareId(), "S-backup");
}
