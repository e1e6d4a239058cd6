/*
 * Drives the two restore password panels, one for the user's own password and one for another
 * user's, against a fake service. Passwords typed into the fields go through check() or onOk() to
 * the service, whose answer becomes an alert; the recorded reply to that alert decides whether the
 * panel closes. Sheets run their own event loop, so the tests act on them from zero-delay timers
 * queued beforehand. The fixture records the log during each test and searches it for the
 * passwords at the end, so each test here also checks that none was logged.
 */
#include "DialogsTestSupport.h"

#include "client/dialogs/KROtherPrivacyPwdPanelController.h"
#include "client/dialogs/KRPrivacyPasswordPanelController.h"
#include "client/shell/KRLocalizedFormat.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/testing/FakeKavroService.h"
#include "core/records/KRErrorInfo.h"
#include "core/util/KRLoggerCfg.h"
#include "testing/LogRecorder.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

namespace {

// Three distinct, unusual strings, so a match in the log can only be the password itself and shows
// which one it was.
const QString kOld = QStringLiteral("Old-Secret-7f3a");
const QString kNew = QStringLiteral("New-Secret-91bc");
const QString kOther = QStringLiteral("Other-Secret-55de");

QString pp(const char* key)
{
    return textOf("KRPrivacyPasswordPanelController", key);
}
QString op(const char* key)
{
    return textOf("KROtherPrivacyPwdPanelController", key);
}

// Every line logged, at every level, and a fake service the client is linked to.
class RestorePasswordPanelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KRLoggerCfg::initLogger(QStringLiteral("Kavro"), true);
        m_rootLevel = log4cxx::Logger::getRootLogger()->getLevel();
        // Messages below the root level are dropped before they reach the recorder, so without
        // this a password logged at debug level would go unnoticed. The earlier level is kept for
        // TearDown.
        log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getDebug());
        m_log = std::make_unique<LogRecorder>();
        service = FakeKavroService::start();
        ASSERT_TRUE(service);
        ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
    }
    // The client unregisters while the service still runs, and the service ends before the log is
    // read, so lines from both steps are searched as well. The log must not be empty: with a
    // recorder that caught nothing, the password checks would pass without proving anything.
    void TearDown() override
    {
        ServiceAccessPoint::getInstance()->unregisterCallBackObjectFromServer();
        service.reset();
        // Whatever ran, no password reached the log.
        EXPECT_FALSE(m_log->lines().isEmpty());
        for (const QString& password : {kOld, kNew, kOther})
            EXPECT_FALSE(m_log->holds(password)) << password.toStdString();
        m_log.reset();
        log4cxx::Logger::getRootLogger()->setLevel(m_rootLevel);
    }
    // Leaves out the calls made by connecting and disconnecting, so the counts below reflect what
    // the panels sent.
    QStringList serviceCalls() const
    {
        QStringList calls = service->calls();
        calls.removeAll(QStringLiteral("registerClient:"));
        calls.removeAll(QStringLiteral("unregisterClient"));
        return calls;
    }

    std::unique_ptr<FakeKavroService> service;
    std::unique_ptr<LogRecorder> m_log;
    log4cxx::LevelPtr m_rootLevel;
};

} // namespace

TEST_F(RestorePasswordPanelsTest, EachFailureOfTheOwnPasswordMapsToItsAlert)
{
    const QString unable = pp("KRKavroClient") + " | " + pp("KRPPPCUnableToSetPassword");
    // One row is one press of OK. An empty answer means no reply is prepared for the alert, closes
    // is what check() returns, and sent tells whether the service was called. Fault 8 is a wrong
    // old password, 0 a failed decryption, and 3 stands for the other faults. Giving up closes the
    // panel although no password was set; Retry keeps it open.
    const struct Case {
        const char* name;
        QString confirmation;
        std::optional<KRErrorInfo> error;
        QString answer;
        QString alert; // none when empty
        bool closes;
        bool sent;
    } cases[] = {
        {"accepted", kNew, std::nullopt, {}, {}, true, true},
        {"confirmation differs", kNew + "x", std::nullopt, {}, pp("KRPPPCPasswordMismatch") + " | " + pp("KRPPPCPasswordsNotMatch"), false, false},
        {"transport error", kNew, KRErrorInfo::errorInfoWithCURLErrorCode(7), {}, unable, false, true},
        {"HTTP error", kNew, KRErrorInfo::errorInfoWithHTTPErrorCode(500), {}, unable, false, true},
        {"own error", kNew, KRErrorInfo::errorInfoWithOtherError(-1), {}, unable, false, true},
        {"wrong old password, retried", kNew, KRErrorInfo::errorInfoWithXMLRPCFaultCode(8, "bad"), pp("KRRetry"),
         pp("KRKavroHomeBox") + " | " + pp("KRPPPCPreviousPasswordMismatch"), false, true},
        {"wrong old password, given up", kNew, KRErrorInfo::errorInfoWithXMLRPCFaultCode(8, "bad"), pp("KRCancel"),
         pp("KRKavroHomeBox") + " | " + pp("KRPPPCPreviousPasswordMismatch"), true, true},
        {"decryption failed", kNew, KRErrorInfo::errorInfoWithXMLRPCFaultCode(0, "x"), pp("KRRetry"),
         pp("KRKavroHomeBox") + " | " + pp("KRPPPCPasswordDecryptionFailed"), false, true},
        {"another fault", kNew, KRErrorInfo::errorInfoWithXMLRPCFaultCode(3, "x"), pp("KRRetry"),
         pp("KRKavroHomeBox") + " | " + pp("KRPPPCUnableToSetPassword"), false, true},
    };
    for (const Case& c : cases) {
        // A row without an error sets a default KRErrorInfo, which also clears the error left by
        // the row before.
        service->setRestorePasswordError(c.error.value_or(KRErrorInfo()));
        // The service's call list grows over the whole loop, so each row is judged by the
        // difference. Passwords that differ must add 0 calls: they are refused before anything is
        // sent.
        const qsizetype callsBefore = serviceCalls().size();
        AlertRecorder recorder;
        if (!c.answer.isEmpty())
            recorder.answers = {c.answer};
        auto panel = KRPrivacyPasswordPanelController::controller();
        panel->oldPasswordField()->setText(kOld);
        panel->newPasswordField()->setText(kNew);
        panel->confirmNewPasswordField()->setText(c.confirmation);
        EXPECT_EQ(panel->check(), c.closes) << c.name;
        EXPECT_EQ(recorder.alerts, c.alert.isEmpty() ? QStringList() : QStringList{c.alert}) << c.name;
        EXPECT_EQ(serviceCalls().size() - callsBefore, c.sent ? 1 : 0) << c.name;
    }
    // The new password goes first, then the old one.
    EXPECT_EQ(service->passwords().mid(0, 2), (QStringList{kNew, kOld}));
}

TEST_F(RestorePasswordPanelsTest, TheSheetStaysOpenOnRetryWithTheFocusInTheOldPassword)
{
    QWidget mainWindow;
    mainWindow.resize(700, 500);
    mainWindow.show();
    service->setRestorePasswordError(KRErrorInfo::errorInfoWithXMLRPCFaultCode(8, "bad"));
    AlertRecorder recorder;
    recorder.answers = {pp("KRRetry")};
    recorder.screenshots = {"KRPrivacyPasswordPanel-PreviousPasswordMismatch"};
    auto panel = KRPrivacyPasswordPanelController::controller();
    bool stayedOpen = false;
    // runSheetModalForWindow() does not return until the sheet closes, so the steps are queued
    // first and run inside the sheet's event loop.
    QTimer::singleShot(0, [&] {
        panel->oldPasswordField()->setText(kOld);
        panel->newPasswordField()->setText(kNew);
        panel->confirmNewPasswordField()->setText(kNew);
        saveScreenshot(panel->window(), "KRPrivacyPasswordPanel");
        // Puts the focus elsewhere first, so finding it in the old password field afterwards
        // proves that the retry moved it.
        panel->newPasswordField()->setFocus();
        panel->onOk();
        stayedOpen = panel->window()->isVisible();
        EXPECT_EQ(panel->window()->focusWidget(), panel->oldPasswordField());
        // With the error cleared the second OK succeeds and closes the sheet; otherwise the call
        // below would not return.
        service->setRestorePasswordError(KRErrorInfo());
        panel->onOk();
    });
    panel->runSheetModalForWindow(&mainWindow);
    EXPECT_TRUE(stayedOpen);
    EXPECT_FALSE(panel->window()->isVisible());
    EXPECT_EQ(recorder.alerts.size(), 1);
    // Opened again, its fields are empty.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(panel->oldPasswordField()->text().isEmpty());
        EXPECT_TRUE(panel->newPasswordField()->text().isEmpty());
        // Ends the second run of the sheet, which would otherwise wait for input.
        panel->onCancel();
    });
    panel->runSheetModalForWindow(&mainWindow);
}

TEST_F(RestorePasswordPanelsTest, TheStatusTabsCommandRunsTheSheetOverItsWindow)
{
    QWidget mainWindow;
    mainWindow.show();
    QWidget* sheetParent = nullptr;
    // The command makes its own panel and returns no handle to it, so the sheet is found as the
    // active modal widget. Its parent is noted now, while the sheet surely exists.
    QTimer::singleShot(0, [&] {
        auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(sheet, nullptr);
        sheetParent = sheet->parentWidget();
        sheet->reject();
    });
    KRPrivacyPasswordPanelController::changeRestorePassword(&mainWindow);
    EXPECT_EQ(sheetParent, &mainWindow);
    EXPECT_TRUE(serviceCalls().isEmpty()) << "cancelled: nothing sent";
}

TEST_F(RestorePasswordPanelsTest, ServiceGoneIsTheUnableToSetAlert)
{
    // Here the whole service fails, rather than answering with a password error. The user gets the
    // same alert as for a transport error, and the panel stays open.
    service->setFailing(true);
    AlertRecorder recorder;
    auto panel = KRPrivacyPasswordPanelController::controller();
    panel->oldPasswordField()->setText(kOld);
    panel->newPasswordField()->setText(kNew);
    panel->confirmNewPasswordField()->setText(kNew);
    EXPECT_FALSE(panel->check());
    EXPECT_EQ(recorder.alerts, QStringList{pp("KRKavroClient") + " | " + pp("KRPPPCUnableToSetPassword")});
}

TEST_F(RestorePasswordPanelsTest, AnotherUsersPasswordIsCheckedRetriedOrGivenUp)
{
    QWidget mainWindow;
    mainWindow.resize(700, 500);
    mainWindow.show();
    const QString refused = op("KROPPPCInvalidPassword") + " | " + op("KROPPPCPasswordDontMatchUser");
    // result is what the sheet returns: 1 when OK closed it, 0 when it stayed open and the timer
    // below cancelled it. It does not mean that the password was accepted, since giving up and an
    // unexpected failure also return 1. An empty password is refused in the panel, so its calls
    // list is empty.
    const struct Case {
        const char* name;
        QString password;
        bool accepted;
        bool failing;
        QStringList answers;
        QStringList alerts;
        int result;
        QStringList calls;
    } cases[] = {
        {"accepted", kOther, true, false, {}, {}, 1, {"applyRestorePassword:user-2"}},
        {"empty: refused here", "", true, false, {}, {op("KROPPPCInvalidPassword") + " | " + op("KROPPPCPasswordInvalid")}, 0, {}},
        {"refused, given up", kOther, false, false, {op("KRCancel")}, {refused}, 1, {"applyRestorePassword:user-2"}},
        {"refused, retried", kOther, false, false, {op("KRRetry")}, {refused}, 0, {"applyRestorePassword:user-2"}},
        {"failed", kOther, false, true, {}, {op("KROPPPCUnexpectedError") + " | " + op("KROPPPCPasswordFailedToBeSet")}, 1,
         {"applyRestorePassword:user-2"}},
    };
    for (const Case& c : cases) {
        service->setRestorePasswordAccepted(c.accepted);
        service->setFailing(c.failing);
        const qsizetype callsBefore = serviceCalls().size();
        AlertRecorder recorder;
        recorder.answers = c.answers;
        auto panel = KROtherPrivacyPwdPanelController::controller();
        bool openAfterOk = false;
        QString typedAfterOk;
        QTimer::singleShot(0, [&] {
            EXPECT_EQ(panel->messageField()->text(),
                      KRLocalizedFormat::fill(op("KROPPPCMessageFormat"), {"Ann", "Ann's laptop"}));
            // Only the accepted row meets both conditions, so one screenshot is saved, before a
            // password is typed.
            if (c.result == 1 && c.accepted)
                saveScreenshot(panel->window(), "KROtherPrivacyPwdPanel");
            panel->passwordField()->setText(c.password);
            panel->onOk();
            // Both values are read before onCancel() closes the panel. That cancel is what ends
            // the sheet in the rows where OK left it open.
            openAfterOk = panel->window()->isVisible();
            typedAfterOk = panel->passwordField()->text();
            if (openAfterOk)
                panel->onCancel();
        });
        EXPECT_EQ(panel->runSheetModalForWindow(&mainWindow, "user-2", "Ann", "Ann's laptop"), c.result) << c.name;
        EXPECT_EQ(openAfterOk, c.result == 0) << c.name;
        if (openAfterOk) {
            EXPECT_EQ(typedAfterOk, c.password) << "the password stays typed: " << c.name;
        }
        EXPECT_EQ(recorder.alerts, c.alerts) << c.name;
        // mid() skips the calls of earlier rows. The remaining entry names "user-2", so the id
        // passed to the sheet has to reach the service.
        EXPECT_EQ(serviceCalls().mid(callsBefore), c.calls) << c.name;
    }
    // The last row left the service failing; this lets the unregistering in TearDown meet a
    // working one.
    service->setFailing(false);
}
