// The network configuration sheet: what it shows of a configuration, the order and
// messages of its checks, what OK writes into its copy, and the name field's limits.
#include "DiscoveryTestSupport.h"

#include "client/controls/KRFormatter.h"
#include "client/discovery/KRQuickSetupController.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

// Gives a record with manual addressing and manual DNS. The tests use it as input and also as the
// base of the expected result, so a changed value here has to be followed in both.
KRKavroConfiguration staticAppliance()
{
    KRKavroConfiguration configuration = appliance(QStringLiteral("S-1"), QStringLiteral("Den"), QStringLiteral("10.0.0.9"));
    configuration.setAddrType(QStringLiteral("Static IP"));
    configuration.setNetMask(QStringLiteral("255.255.255.0"));
    configuration.setGateway(QStringLiteral("10.0.0.1"));
    configuration.setDnsViaDhcp(QStringLiteral("false"));
    configuration.setDnsServerList(QStringLiteral("10.0.0.1,"));
    configuration.setDnsDomainName(QStringLiteral("home.lan"));
    configuration.setMacAddress(QStringLiteral("00:11:22:33:44:55"));
    return configuration;
}

// Googletest builds a new fixture object for each test, so each one starts with its own sheet and
// no state is carried over.
class KRQuickSetupControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sheet = KRQuickSetupController::controller();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // sheet without checking it again.
        ASSERT_TRUE(sheet);
    }
    // The configuration has to be set first, as prepare() fills the controls from it. Calling both
    // again puts a used sheet back to the given record.
    void prepare(const KRKavroConfiguration& configuration)
    {
        sheet->setConfiguration(configuration);
        sheet->prepare();
    }
    // click() emits the button's clicked signal like a user's press, which setChecked() would not.
    // The tag must be an id in the group, since button() returns null for others.
    void choose(QButtonGroup* matrix, int tag)
    {
        matrix->button(tag)->click();
    }
    std::unique_ptr<KRQuickSetupController> sheet;
};

}

// Shows a manual record, switches both radios by hand, then loads an automatic record into the
// same sheet. In both groups id 0 is automatic and id 1 manual.
TEST_F(KRQuickSetupControllerTest, TheSheetShowsTheConfigurationAndEnablesTheManualCells)
{
    prepare(staticAppliance());
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Den"));
    EXPECT_EQ(sheet->ipSelectMatrix()->checkedId(), 1);
    EXPECT_EQ(sheet->dnsSelectMatrix()->checkedId(), 1);
    EXPECT_EQ(sheet->ipCell(0)->text(), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(sheet->ipCell(1)->text(), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(sheet->ipCell(2)->text(), QStringLiteral("10.0.0.1"));
    // "10.0.0.1," is a preferred server without an alternate.
    EXPECT_EQ(sheet->dnsCell(0)->text(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(sheet->dnsCell(1)->text(), QString());
    EXPECT_EQ(sheet->dnsCell(2)->text(), QStringLiteral("home.lan"));
    EXPECT_TRUE(sheet->ipCell(0)->isEnabled());
    EXPECT_TRUE(sheet->dnsCell(2)->isEnabled());

    // The cells follow the radios at once; no second prepare() is needed to disable them.
    choose(sheet->ipSelectMatrix(), 0);
    choose(sheet->dnsSelectMatrix(), 0);
    EXPECT_FALSE(sheet->ipCell(0)->isEnabled());
    EXPECT_FALSE(sheet->dnsCell(2)->isEnabled());

    // A DHCP appliance with automatic DNS: both radios on their first button.
    prepare(appliance(QStringLiteral("S-2"), QStringLiteral("Loft")));
    EXPECT_EQ(sheet->ipSelectMatrix()->checkedId(), 0);
    EXPECT_EQ(sheet->dnsSelectMatrix()->checkedId(), 0);
    EXPECT_FALSE(sheet->ipCell(1)->isEnabled());
}

// Each row breaks one check and leaves the earlier ones satisfied, apart from the first, where
// everything is bad and only the name is reported. The rows therefore fix the order: name,
// address, mask, router, preferred server, alternate, domain.
TEST_F(KRQuickSetupControllerTest, ChecksStopAtTheFirstBadFieldWithItsMessage)
{
    AlertAnswerer answerer;
    const struct {
        int ipMode, dnsMode;
        QString name, ip, mask, gateway, preferred, alternate, domain, message;
    } cases[] = {
        {1, 1, "", "bad", "bad", "bad", "bad", "bad", "-", "Please give the appliance a name."},
        {1, 0, "Den", "256.1.1.1", "255.0.0.0", "", "", "", "", "The IP address is not valid. Type four numbers from 0 to 255 separated by dots."},
        {1, 0, "Den", "10.0.0.2", "", "", "", "", "", "The subnet mask is not valid. Type four numbers from 0 to 255 separated by dots."},
        {1, 0, "Den", "10.0.0.2", "255.0.0.0", "10.0.0", "", "", "", "The router address is not valid. Type four numbers from 0 to 255 separated by dots, or leave it empty."},
        {0, 1, "Den", "garbage", "", "", "1..2.3", "", "", "The preferred DNS server is not a valid address."},
        {0, 1, "Den", "", "", "", "1.2.3.4", "1.2.3.4 ", "", "The alternate DNS server is not a valid address."},
        {0, 1, "Den", "", "", "", "", "", "bad domain", "The search domain is not a valid domain name."},
        {0, 1, "Den", "", "", "", "", "", "-home.lan", "The search domain is not a valid domain name."},
        {0, 1, "Den", "", "", "", "", "", "a..b", "The search domain is not a valid domain name."},
    };
    for (const auto& c : cases) {
        // The sheet is shared by all rows, so it is reloaded to keep one row's input out of the
        // next.
        prepare(staticAppliance());
        answerer.alerts.clear();
        choose(sheet->ipSelectMatrix(), c.ipMode);
        choose(sheet->dnsSelectMatrix(), c.dnsMode);
        sheet->nameField()->setText(c.name);
        const QStringList ipValues{c.ip, c.mask, c.gateway};
        const QStringList dnsValues{c.preferred, c.alternate, c.domain};
        for (int tag = 0; tag < 3; ++tag) {
            // Text is set in disabled cells too. With ipMode 0 the address "garbage" raises no
            // message, and the check goes on to complain about the preferred server 1..2.3.
            sheet->ipCell(tag)->setText(ipValues.at(tag));
            sheet->dnsCell(tag)->setText(dnsValues.at(tag));
        }
        EXPECT_FALSE(sheet->check()) << c.message.toStdString();
        // An alert is recorded as its title and message joined by a bar. Comparing with a list of
        // one also proves that no second alert followed.
        EXPECT_EQ(answerer.alerts, QStringList{QStringLiteral("The settings are not complete|") + c.message});
        // Nothing was written.
        EXPECT_TRUE(sheet->getConfiguration().isEqual(staticAppliance())) << c.message.toStdString();
    }
}

// Accepts two mixed setups, each with unusable text in a group whose mode is automatic, and
// compares the entire record afterwards.
TEST_F(KRQuickSetupControllerTest, OkWritesOnlyTheFieldsOfTheChosenModes)
{
    AlertAnswerer answerer;
    // DHCP with garbage in the disabled cells, manual DNS with both servers and the domain empty.
    prepare(staticAppliance());
    choose(sheet->ipSelectMatrix(), 0);
    sheet->ipCell(0)->setText(QStringLiteral("garbage"));
    sheet->dnsCell(0)->clear();
    sheet->dnsCell(2)->clear();
    sheet->nameField()->setText(QStringLiteral("Attic"));
    ASSERT_TRUE(sheet->check());
    KRKavroConfiguration expected = staticAppliance();
    expected.setHumanName(QStringLiteral("Attic"));
    expected.setAddrType(QStringLiteral("DHCP Client"));
    expected.setDnsViaDhcp(QStringLiteral("false"));
    // The list is preferred, comma, alternate, so two empty servers leave the comma alone. The
    // alternate was already empty in the original.
    expected.setDnsServerList(QStringLiteral(","));
    expected.setDnsDomainName(QStringLiteral(""));
    EXPECT_TRUE(sheet->getConfiguration().isEqual(expected)) << sheet->getConfiguration().description().toStdString();

    // Static with an empty gateway, automatic DNS: the servers and domain stay as they were.
    prepare(staticAppliance());
    choose(sheet->dnsSelectMatrix(), 0);
    sheet->ipCell(0)->setText(QStringLiteral("192.168.7.7"));
    sheet->ipCell(1)->setText(QStringLiteral("255.255.0.0"));
    sheet->ipCell(2)->clear();
    sheet->dnsCell(0)->setText(QStringLiteral("not looked at"));
    ASSERT_TRUE(sheet->check());
    expected = staticAppliance();
    expected.setIpAddress(QStringLiteral("192.168.7.7"));
    expected.setNetMask(QStringLiteral("255.255.0.0"));
    // An emptied router field is written as empty and does not fall back to the old 10.0.0.1.
    expected.setGateway(QStringLiteral(""));
    expected.setDnsViaDhcp(QStringLiteral("true"));
    EXPECT_TRUE(sheet->getConfiguration().isEqual(expected)) << sheet->getConfiguration().description().toStdString();
    EXPECT_TRUE(answerer.alerts.isEmpty());
}

// Asks the field's validator directly, at the limit and one past it, and counts the beeps that go
// with a refusal.
TEST_F(KRQuickSetupControllerTest, TheNameTakesFiftyCharactersAndNoNewline)
{
    int beeps = 0;
    KRFormatter::setBeepHandler([&] { ++beeps; });
    const QValidator* validator = sheet->nameField()->validator();
    ASSERT_TRUE(validator);
    QString fifty(50, QLatin1Char('n'));
    // validate() takes the text and the cursor position by reference, so both need variables; the
    // position is set to the end of each text, as after typing it.
    int position = 50;
    EXPECT_EQ(validator->validate(fifty, position), QValidator::Acceptable);
    QString fiftyOne(51, QLatin1Char('n'));
    position = 51;
    EXPECT_EQ(validator->validate(fiftyOne, position), QValidator::Invalid);
    // Four characters are far below the limit, so only the newline can be the cause of the
    // refusal.
    QString newline = QStringLiteral("Den\n");
    position = 4;
    EXPECT_EQ(validator->validate(newline, position), QValidator::Invalid);
    EXPECT_EQ(beeps, 2);
    // The handler is shared by the whole class and holds a reference to the local counter, so it
    // is taken out before the counter goes.
    KRFormatter::setBeepHandler(nullptr);
}

// Runs the sheet twice over the same record, typing the same new name and ending once with OK and
// once with Cancel.
TEST_F(KRQuickSetupControllerTest, ASheetEndsWithOneOnOkAndZeroOnCancelAndTheCallersRecordStaysUntouched)
{
    QWidget window;
    window.resize(600, 400);
    window.show();
    const KRKavroConfiguration original = staticAppliance();
    QList<int> codes;
    for (const bool ok : {true, false}) {
        sheet = KRQuickSetupController::controller();
        sheet->setConfiguration(original);
        // The user's answer is queued before the sheet opens and runs when events are next
        // processed. That has to happen within the two calls below, because the outcome is read
        // straight after them.
        QTimer::singleShot(0, [&, ok] {
            sheet->nameField()->setText(QStringLiteral("Renamed"));
            ok ? sheet->onOk() : sheet->onCancel();
        });
        sheet->beginSheetModalForWindow(&window, [&](int code) { codes.append(code); });
        sheet->endSheet();
        // Cancel leaves Den in the sheet's own copy although the field already said Renamed:
        // typing alone writes nothing.
        EXPECT_EQ(sheet->getConfiguration().getHumanName(), ok ? QStringLiteral("Renamed") : QStringLiteral("Den"));
    }
    // One code per sheet, so endSheet() does not report a second time.
    EXPECT_EQ(codes, (QList<int>{1, 0}));
    EXPECT_EQ(original.getHumanName(), QStringLiteral("Den"));
}
