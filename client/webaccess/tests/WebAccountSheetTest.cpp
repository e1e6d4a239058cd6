/*
 * Exercises the sheet that asks for the web account's address: what its combo box offers, what its
 * validator refuses, and what OK and Cancel leave behind. A sheet is filled through its setters,
 * prepared, edited through the combo box as a user would, and ended by calling its button handlers
 * directly. Two outcomes are then read back: the result code, 1 for OK and 0 for Cancel, and the
 * stored address, which follows the edited text once OK has accepted it.
 */
#include "WebAccessTesting.h"

#include "client/webaccess/KRWebAccountController.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

using namespace webaccess;

namespace {

QStringList comboItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Sets the address and the web users before prepare(), since the combo box is checked against
// both. The records differ in their email alone; id and name are fillers.
std::unique_ptr<KRWebAccountController> sheetWith(const QString& email, const QStringList& remoteEmails)
{
    auto sheet = KRWebAccountController::controller();
    QList<UserInfo> remote;
    for (const QString& address : remoteEmails)
        remote << user("r", "web", "", address);
    sheet->setEmail(email);
    sheet->setRemoteUsers(remote);
    sheet->prepare();
    return sheet;
}

}

TEST(WebAccountSheet, OffersTheWebUsersAndTheCurrentAddressInPlainOrder)
{
    struct Case {
        QString email;
        QStringList remote;
        QStringList offered;
        QString shown;
    };
    // The second row has the current address among the web users too, and it is offered once. In
    // the third the current address is empty, so it adds no entry and the edit field stays blank.
    const Case cases[] = {
        {"me@home.org", {"zoe@x.com", "Bob@x.com"}, {"Bob@x.com", "me@home.org", "zoe@x.com"}, "me@home.org"},
        {"zoe@x.com", {"zoe@x.com", "amy@x.com"}, {"amy@x.com", "zoe@x.com"}, "zoe@x.com"},
        {"", {"b@x.com", "a@x.com"}, {"a@x.com", "b@x.com"}, ""},
        {QString(), {}, {}, ""},
    };
    for (const Case& c : cases) {
        const auto sheet = sheetWith(c.email, c.remote);
        EXPECT_EQ(sheet->offeredEmails(), c.offered) << c.email.toStdString();
        EXPECT_EQ(comboItems(sheet->emailAddress()), c.offered) << c.email.toStdString();
        EXPECT_EQ(sheet->emailAddress()->currentText(), c.shown) << c.email.toStdString();
    }
}

TEST(WebAccountSheet, OkAcceptsOnlyAValidAddress)
{
    AlertRecorder recorder;
    recorder.screenshots << QStringLiteral("WebAccountSheet-invalid-email-alert");
    const auto sheet = sheetWith("old@home.org", {});
    sheet->show();
    saveScreenshot(sheet.get(), QStringLiteral("WebAccountSheet"));
    sheet->emailAddress()->setEditText(QStringLiteral("ann@nodomain"));
    // Neither button ends with -1, so finding it unchanged after onOk() shows that the refused
    // address did not end the sheet.
    sheet->setResult(-1);
    sheet->onOk();
    EXPECT_EQ(recorder.alerts,
              QStringList{textOf("KRWebAccountController", "KRWebAccess") + " | "
                          + textOf("KRWebAccountController", "KRWACCInvalidEmail")});
    EXPECT_EQ(sheet->result(), -1);
    // The refused text stays in the field for correction, while getEmail() still gives the address
    // set at the start.
    EXPECT_EQ(sheet->emailAddress()->currentText(), QStringLiteral("ann@nodomain"));
    EXPECT_EQ(sheet->getEmail(), QStringLiteral("old@home.org"));

    sheet->emailAddress()->setEditText(QStringLiteral("ann@example.com"));
    sheet->onOk();
    EXPECT_EQ(sheet->result(), 1);
    EXPECT_EQ(sheet->getEmail(), QStringLiteral("ann@example.com"));
}

TEST(WebAccountSheet, CancelEndsWithZeroAndKeepsTheAddress)
{
    const auto sheet = sheetWith("old@home.org", {});
    sheet->emailAddress()->setEditText(QStringLiteral("new@home.org"));
    sheet->onCancel();
    EXPECT_EQ(sheet->result(), 0);
    EXPECT_EQ(sheet->getEmail(), QStringLiteral("old@home.org"));
}

TEST(WebAccountSheet, RefusesOverlongAddressesAndLineBreaks)
{
    const auto sheet = sheetWith("", {});
    const QValidator* validator = sheet->emailAddress()->lineEdit()->validator();
    ASSERT_TRUE(validator);
    // The limit lies between the first two rows: 255 characters pass and 256 do not. The first row
    // has no "@", so the validator judges length and line breaks, and the address form is left to
    // onOk().
    const std::pair<QString, QValidator::State> cases[] = {
        {QString(255, u'a'), QValidator::Acceptable},
        {QString(256, u'a'), QValidator::Invalid},
        {QStringLiteral("a@b.com\nc"), QValidator::Invalid},
    };
    for (auto [text, state] : cases) {
        int position = 0;
        EXPECT_EQ(validator->validate(text, position), state) << text.size();
    }
}

TEST(WebAccountSheet, RunsAsASheetAndEndsWithTheButtonsCode)
{
    QWidget window;
    window.resize(500, 300);
    window.show();
    const auto sheet = sheetWith("", {"web@x.com"});
    // beginSheetModalForWindow() returns once the sheet has ended, so the answer must be queued
    // beforehand; the zero timer fires when events are next processed.
    QTimer::singleShot(0, sheet.get(), [&] {
        sheet->emailAddress()->setEditText(QStringLiteral("web@x.com"));
        sheet->onOk();
    });
    EXPECT_EQ(sheet->beginSheetModalForWindow(&window), 1);
    EXPECT_EQ(sheet->getEmail(), QStringLiteral("web@x.com"));
}
