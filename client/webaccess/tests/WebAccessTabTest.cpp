/*
 * Runs the whole tab against a fake service in the same process and checks its texts, colours,
 * menu states and outgoing requests. A test fills the fake's caches with serve(), then has the tab
 * read them through refreshWebAccess(true) or by showing it with the scope fixture, which also
 * delivers service events. What the tab sends back is read from the fake's call log through
 * requests(). The connection and the help hook live in singletons, so they are set up and undone
 * around each test.
 */
#include "WebAccessTesting.h"
#include "client/testing/TabScopeFixture.h"

#include "client/controls/KRColorWell.h"
#include "client/controls/NSCatTextField.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KRShellHooks.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/testing/FakeKavroService.h"
#include "client/webaccess/KRWebAccessMenuItem.h"
#include "client/webaccess/KRWebAccountController.h"

#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace webaccess;

namespace {

class WebAccessTab : public ::testing::Test {
protected:
    // The fake must be running before the client connects to it. The hook records help topics in
    // the fixture instead of opening them.
    void SetUp() override
    {
        service = FakeKavroService::start();
        ASSERT_TRUE(service);
        ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
        KRShellHooks::getInstance()->openHelpTopic = [this](const QString& topic) { helpTopics << topic; };
    }
    void TearDown() override
    {
        // The hook captured this fixture and the singleton outlives it, so a hook left in place
        // would write into a destroyed list in a later test.
        KRShellHooks::getInstance()->openHelpTopic = nullptr;
        ServiceAccessPoint::getInstance()->unregisterCallBackObjectFromServer();
    }
    // The service's caches for a connected appliance, the web account in that state.
    void serve(const QString& state, const std::optional<KRWebUserInfo>& web, const QVariantList& shares = {})
    {
        // This changes the fake's caches only; the tab shows nothing new until it is refreshed or
        // shown. Leaving out the shares replaces those of an earlier call with an empty list.
        service->setApplianceInfo(appliance(state));
        service->setRemoteUser(web);
        service->setPresentUser(user("u1", "Ann", "c1"));
        service->setPresentClient(client("c1", "Ann's Desktop"));
        service->setClients({codableVariant(client("c1", "Ann's Desktop"))});
        service->setLocalUsers({codableVariant(user("u1", "Ann", "c1"))});
        // This user's address is the one the account sheet offers in its test.
        service->setRemoteUsers({codableVariant(user("w1", "web", "", "zed@example.com"))});
        service->setShares(shares);
    }
    // The requests the service received once it has as many as expected: one-way messages
    // arrive on the service's thread.
    QStringList requests(int expected = 0) const
    {
        // Too few after the wait show in the caller's comparison.
        (void)waitFor([&] { return sentRequests().size() >= expected; });
        // With the default of 0 the condition holds at once and the requests logged so far are
        // returned. A caller that expects some must pass their number, or it may compare too
        // early.
        return sentRequests();
    }
    QStringList sentRequests() const
    {
        QStringList sent = service->calls();
        // Reads and the client's registration also land in the call log. Dropping them leaves the
        // requests that ask the service to change something, in the order they arrived.
        sent.removeIf([](const QString& call) {
            return call.startsWith(QLatin1String("get")) || call.startsWith(QLatin1String("list"))
                || call.startsWith(QLatin1String("registerClient"));
        });
        return sent;
    }
    QAction* taskItem(int tag) const { return KRMainMenu::itemWithTag(tab.actionMenu(), tag); }
    void screenshot(const QString& name)
    {
        // A fixed size keeps the pictures comparable from run to run.
        tab.view()->resize(760, 460);
        tab.view()->show();
        saveScreenshot(tab.view(), name);
    }

    // Members are destroyed in reverse order, so the scope fixture and the tab are gone before the
    // service they talk to.
    std::unique_ptr<FakeKavroService> service;
    KRWebAccessTabController tab;
    // Shown with the events the client's link delivers.
    TabScopeFixture shown{nullptr, ServiceAccessPoint::getInstance()->events()};
    QStringList helpTopics;
};

// s1 lists the web account's address and shows as on; s2 has no address and shows as off. Several
// tests rely on Documents being row 1 and Pictures row 2.
const QVariantList kTwoBackups{codableVariant(share("s1", "Documents", "u1", 0, {kWebEmail})),
                               codableVariant(share("s2", "Pictures", "u1"))};

}

TEST_F(WebAccessTab, SelectingTheTabAsksTheServiceForItsCachesInOrder)
{
    serve("ServiceOK", webUser(kWebEmail, 2), kTwoBackups);
    shown.show(tab, KRTab::WebAccess);
    QStringList queries = service->calls();
    // Other calls, such as the registration, may lie between the reads and are taken out. Only the
    // first eight reads are compared, so further reads after them do not fail the test.
    queries.removeIf([](const QString& call) { return !call.startsWith(QLatin1String("get")) && !call.startsWith(QLatin1String("list")); });
    EXPECT_EQ(queries.mid(0, 8),
              (QStringList{"getApplianceInfoFromCache", "getRemoteUser", "getPresentUser", "getPresentClient",
                           "listClientsFromCache", "listLocalUsersFromCache", "listRemoteUsersFromCache",
                           "listSharesFromCache"}));
    EXPECT_EQ(rowsOf(tab), (QStringList{"user:u1", "s1:on", "s2:off"}));
    screenshot(QStringLiteral("WebAccessTab-created"));
    shown.hide();
}

TEST_F(WebAccessTab, EachConnectionStateShowsItsTextAndColour)
{
    // The last state is one the tab does not know and must end in the text for unknown errors.
    const std::pair<const char*, const char*> states[] = {
        {"ErrorRefused", "KRWACErrorRefused"},        {"ErrorAuth", "KRWACErrorAuth"},
        {"ErrorServer", "KRWACErrorServer"},          {"ErrorDNS", "KRWACErrorDNS"},
        {"ErrorNetwork", "KRWACErrorNetwork"},        {"ServiceOK", "KRWACConnectedOK"},
        {"ErrorNone", "KRWACErrorAuthNone"},          {"ErrorPending", "KRWACErrorAuthPending"},
        {"ErrorUnverified", "KRWACErrorAuthUnverified"}, {"ErrorRejected", "KRWACErrorAuthRejected"},
        {"ErrorRevoked", "KRWACErrorAuthRevoked"},    {"ErrorDuplicated", "KRWACErrorAuthDuplicated"},
        {"ErrorIllegal", "KRWACErrorAuthIllegal"},    {"SomethingNew", "KRWACErrorUnknown"},
    };
    for (const auto& [state, key] : states) {
        // The account stays created (status 2) throughout, so the connection state alone accounts
        // for the differences between the cases.
        serve(QString::fromLatin1(state), webUser(kWebEmail, 2));
        tab.refreshWebAccess(true);
        // ServiceOK alone gives the green field and enables both account buttons. ErrorPending,
        // for example, gives the brown field and disables them, while troubleshooting stays
        // available in every state.
        const bool ok = QLatin1String(state) == QLatin1String("ServiceOK");
        EXPECT_EQ(tab.connectionTextField()->text(), textOf("KRWebAccessTabController", key)) << state;
        EXPECT_EQ(KRWebAccessTabController::backgroundOf(tab.connectionTextField()),
                  ok ? KRColorWell::darkSeaGreen() : KRColorWell::rosyBrown())
            << state;
        EXPECT_EQ(tab.changeCreateAccountButton()->isEnabled(), ok) << state;
        EXPECT_EQ(tab.resendEmailButton()->isEnabled(), ok) << state;
        EXPECT_TRUE(tab.troubleshootButton()->isEnabled());
        if (QLatin1String(state) == QLatin1String("ErrorNetwork"))
            screenshot(QStringLiteral("WebAccessTab-ErrorNetwork"));
    }
}

TEST_F(WebAccessTab, EachAccountStateShowsItsTextAndColours)
{
    const QColor ok = KRColorWell::darkSeaGreen(), warning = KRColorWell::darkKhaki(), error = KRColorWell::rosyBrown();
    struct Case {
        const char* state;
        std::optional<KRWebUserInfo> web;
        const char* statusKey;
        QString email;
        QColor statusColor;
        QColor emailColor;
        const char* screenshot;
    };
    // The cases share one tab and run in order, which the last one depends on. While the e-mail is
    // only sent (status 1), the status field has the error colour and the address depends on the
    // connection: a warning with ServiceOK, an error with ErrorDNS. Once the account is created
    // (status 2), both fields stay green even with ErrorDNS.
    const Case cases[] = {
        {"ServiceOK", std::nullopt, "KRWACNoEmailAddress", "", error, error, "WebAccessTab-no-account"},
        {"ServiceOK", webUser(kWebEmail, 1), "KRWACEmailSent", kWebEmail, error, warning, "WebAccessTab-email-sent"},
        {"ErrorDNS", webUser(kWebEmail, 1), "KRWACEmailSent", kWebEmail, error, error, nullptr},
        {"ServiceOK", webUser(kWebEmail, 2), "KRWACCreated", kWebEmail, ok, ok, nullptr},
        {"ErrorDNS", webUser(kWebEmail, 2), "KRWACCreated", kWebEmail, ok, ok, nullptr},
        // Status 0 keeps what the fields showed (the created account of the case before).
        {"ServiceOK", webUser("other@example.com", 0), "KRWACCreated", kWebEmail, ok, ok, nullptr},
    };
    for (const Case& c : cases) {
        serve(QString::fromLatin1(c.state), c.web);
        tab.refreshWebAccess(true);
        EXPECT_EQ(tab.accountStatusTextField()->text(), textOf("KRWebAccessTabController", c.statusKey)) << c.statusKey;
        // The full value is compared because the text in the field itself may be cut short with an
        // ellipsis.
        EXPECT_EQ(NSCatTextField::fullStringValue(tab.accountTextField()), c.email) << c.statusKey;
        EXPECT_EQ(KRWebAccessTabController::backgroundOf(tab.accountStatusTextField()), c.statusColor) << c.statusKey;
        EXPECT_EQ(KRWebAccessTabController::backgroundOf(tab.accountTextField()), c.emailColor) << c.statusKey;
        if (c.screenshot)
            screenshot(QString::fromLatin1(c.screenshot));
    }
    // A state longer than its field wraps whole; an address ends in an ellipsis, the whole of
    // it still known.
    const QString longAddress = QStringLiteral("ann.with.a.rather.long.address@mail.example.com");
    serve("ServiceOK", webUser(longAddress, 1));
    tab.refreshWebAccess(true);
    tab.accountStatusTextField()->resize(120, tab.accountStatusTextField()->height());
    EXPECT_TRUE(tab.accountStatusTextField()->wordWrap());
    EXPECT_EQ(tab.accountStatusTextField()->text(), textOf("KRWebAccessTabController", "KRWACEmailSent"));
    // No refresh runs between the resize and the check, so narrowing the field is enough to
    // shorten its text.
    tab.accountTextField()->resize(120, tab.accountTextField()->height());
    EXPECT_TRUE(tab.accountTextField()->text().endsWith(QChar(0x2026))) << tab.accountTextField()->text().toStdString();
    EXPECT_EQ(NSCatTextField::fullStringValue(tab.accountTextField()), longAddress);
}

TEST_F(WebAccessTab, TasksMenuIsEnabledAndCheckedByTheStates)
{
    struct Case {
        const char* state;
        int status;
        bool forNewBackups;
        int selectedRow;
        // tags 3, 4, 5, 6, 7, 8, 9, 10 enabled; then the checks of 7 and 8
        QList<bool> enabled;
        QList<bool> checked;
    };
    // With the network down, tags 3 to 10 are all off. A sent e-mail (status 1) enables 3 and 4,
    // and a created account adds 5 to 8. Tags 9 and 10 follow the selected row: the user's row 0
    // enables neither, row 1 (s1, on) enables 10 and row 2 (s2, off) enables 9. The check sits on
    // 7 when new backups get access and on 8 when they do not, but needs a created account.
    const Case cases[] = {
        {"ErrorNetwork", 2, true, -1, {false, false, false, false, false, false, false, false}, {false, false}},
        {"ServiceOK", 1, true, -1, {true, true, false, false, false, false, false, false}, {false, false}},
        {"ServiceOK", 2, true, 0, {true, true, true, true, true, true, false, false}, {true, false}},
        {"ServiceOK", 2, false, 1, {true, true, true, true, true, true, false, true}, {false, true}},
        {"ServiceOK", 2, false, 2, {true, true, true, true, true, true, true, false}, {false, true}},
    };
    for (const Case& c : cases) {
        serve(QString::fromLatin1(c.state), webUser(kWebEmail, c.status), kTwoBackups);
        service->setEnableWebAccessForNewBackups(c.forNewBackups);
        tab.refreshWebAccess(true);
        // The row is selected after the refresh, which rebuilds the rows, and before validate(),
        // which works out the item states for the current selection. A row of -1 stands for no
        // selection.
        tab.selectRow(c.selectedRow);
        KRMainMenu::validate(tab.actionMenu());
        QList<bool> enabled;
        for (int tag : {3, 4, 5, 6, 7, 8, 9, 10})
            enabled << taskItem(tag)->isEnabled();
        EXPECT_EQ(enabled, c.enabled) << c.state << c.status << c.selectedRow;
        EXPECT_EQ((QList<bool>{taskItem(7)->isChecked(), taskItem(8)->isChecked()}), c.checked) << c.state;
        // Tag 2 is outside the table because it stays enabled in every case, even with the network
        // down.
        EXPECT_TRUE(taskItem(2)->isEnabled());
    }
}

TEST_F(WebAccessTab, OnlyAChangedStateCodeRebuildsAndWithoutAskingTheServiceAgain)
{
    serve("ServiceOK", webUser(kWebEmail, 2), kTwoBackups);
    tab.refreshWebAccess(true);
    // The log's length here marks where the first refresh ended; what comes after it was caused by
    // the state changes below.
    const qsizetype asked = service->calls().size();
    tab.setApplianceInfo(appliance("ServiceOK"));
    EXPECT_EQ(rowsOf(tab), (QStringList{"user:u1", "s1:on", "s2:off"}));
    // The error empties the outline but not the held shares: when ServiceOK returns, the same rows
    // come back with no new query for them.
    tab.setApplianceInfo(appliance("ErrorDNS"));
    EXPECT_EQ(rowsOf(tab), QStringList());
    EXPECT_EQ(tab.connectionTextField()->text(), textOf("KRWebAccessTabController", "KRWACErrorDNS"));
    tab.setApplianceInfo(appliance("ServiceOK"));
    EXPECT_EQ(rowsOf(tab), (QStringList{"user:u1", "s1:on", "s2:off"}));
    QStringList later = service->calls().mid(asked);
    // Reading the setting for new backups is the one call allowed during a rebuild, so it is
    // removed before the comparison.
    later.removeIf([](const QString& call) { return call == QLatin1String("getEnableWebAccessForNewBackups"); });
    EXPECT_EQ(later, QStringList());
}

TEST_F(WebAccessTab, EveryRequestGoesToTheService)
{
    serve("ServiceOK", webUser(kWebEmail, 2), kTwoBackups);
    tab.refreshWebAccess(true);
    // Both commands send one request per backup without looking at its present state: s1 already
    // has access and is still asked for again.
    tab.onEnableAll();
    tab.onDisableAll();
    tab.onEnableBackups();
    tab.onDisableBackups();
    // Row 2 is s2, so the two commands for the selection go out for that share alone.
    tab.selectRow(2);
    tab.onMainEnableAccess();
    tab.onMainDisableAccess();
    // On the user's row the command sends nothing: in the expected list, the requests for s9
    // follow directly on those for s2.
    tab.selectRow(0);
    tab.onMainEnableAccess();
    // s9 is not among the tab's shares, which shows that the items act on the share they were
    // built for and not on the selection.
    const QList<QAction*> perShare = tab.buildMenuItemsForShare(share("s9", "X", "u1"), false, &tab);
    for (QAction* item : perShare)
        item->trigger();
    // With an account present, resending is a request to create the same web user again, with no
    // sheet in between.
    tab.onResendEmail();
    tab.troubleshootButton()->click();
    // Eleven requests are due: two for enabling all, two for disabling all, two for new backups,
    // two for s2, two for s9 and one for the e-mail. The troubleshoot button adds none, as it goes
    // to the help hook.
    EXPECT_EQ(requests(11),
              (QStringList{"enableWebAccessForShare:s1:enable:1", "enableWebAccessForShare:s2:enable:1",
                           "enableWebAccessForShare:s1:enable:0", "enableWebAccessForShare:s2:enable:0",
                           "enableWebAccessForNewBackups:1", "enableWebAccessForNewBackups:0",
                           "enableWebAccessForShare:s2:enable:1", "enableWebAccessForShare:s2:enable:0",
                           "enableWebAccessForShare:s9:enable:1", "enableWebAccessForShare:s9:enable:0",
                           "createWebUser:" + kWebEmail + ":enableBackupsForWebAccess:0"}));
    EXPECT_EQ(helpTopics, QStringList{"connectionDown"});
    // Nothing changed the rows by itself.
    EXPECT_EQ(rowsOf(tab), (QStringList{"user:u1", "s1:on", "s2:off"}));
}

TEST_F(WebAccessTab, TheAccountSheetCreatesTheWebUserOnOkOnly)
{
    serve("ServiceOK", std::nullopt);
    tab.refreshWebAccess(true);
    QStringList offered;
    int answer = 0;
    // The runner takes the place of the modal sheet, which would otherwise wait for a user. It
    // captures answer by reference, so the same runner cancels the first time and accepts the
    // second. prepare() comes first, before the offered addresses are read and the new one is
    // typed in.
    tab.setSheetRunner([&](KRWebAccountController& sheet) {
        sheet.prepare();
        offered = sheet.offeredEmails();
        sheet.emailAddress()->setEditText(QStringLiteral("new@example.com"));
        if (answer == 1)
            sheet.onOk();
        else
            sheet.onCancel();
        return sheet.result();
    });
    tab.onCreateAccount();
    EXPECT_EQ(requests(), QStringList());
    answer = 1;
    // Without an account, Resend E-mail opens the sheet.
    tab.onResendEmail();
    EXPECT_EQ(offered, QStringList{"zed@example.com"});
    // The single entry also shows that the cancelled sheet sent nothing, not even late.
    EXPECT_EQ(requests(1), QStringList{"createWebUser:new@example.com:enableBackupsForWebAccess:0"});
}

TEST_F(WebAccessTab, ServiceEventsReachTheSelectedTab)
{
    serve("ServiceOK", webUser(kWebEmail, 1), kTwoBackups);
    // Showing the tab through the scope fixture is what connects it to the service's events. The
    // shares are already served, but status 1 keeps the outline empty.
    shown.show(tab, KRTab::WebAccess);
    EXPECT_EQ(rowsOf(tab), QStringList());
    // The event raises the status to 2, and the user's row and both backups appear. Events arrive
    // asynchronously, so the row count is waited for before the rows are compared.
    FakeKavroService::postEvent(QStringLiteral("webUserCreated:"),
                                {{QStringLiteral("webUserInfo"), webUser(kWebEmail, 2).hashtable()}});
    ASSERT_TRUE(waitFor([&] { return rowsOf(tab).size() == 3; }));
    FakeKavroService::postEvent(QStringLiteral("setShareInfo:"),
                                {{QStringLiteral("info"), share("s3", "Music", "u1", 0, {kWebEmail}).hashtable()}});
    ASSERT_TRUE(waitFor([&] { return rowsOf(tab).size() == 4; }));
    // Music lands between Documents and Pictures by name, and is on because its share carries the
    // web account's address.
    EXPECT_EQ(rowsOf(tab), (QStringList{"user:u1", "s1:on", "s3:on", "s2:off"}));
    screenshot(QStringLiteral("WebAccessTab-after-events"));
    shown.hide();
}
