// The application object: the keyboard shortcuts and Enter delivered as Return, the About
// panel with and without a session, and the user guide written out for the browser.
#include "client/shell/KRApplication.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/testing/FakeKavroService.h"
#include "client/testing/XvfbTestEnvironment.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"
#include "testing/WindowWaits.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A widget that keeps the keys it is given.
class KeyRecorder : public QWidget {
public:
    // Key code and text in order of arrival; the text tells a press passed on unchanged from one
    // the application has rebuilt.
    QList<QPair<int, QString>> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.append({event->key(), event->text()}); }
};

// Looks a panel field up by its label's accessible name. A label that isn't there gives
// "<missing>", which matches neither "Unavailable" nor a real value, so a renamed or dropped field
// fails the comparison.
QString field(QDialog* panel, const QString& name)
{
    for (QLabel* label : panel->findChildren<QLabel*>())
        if (label->accessibleName() == name)
            return label->text();
    return QStringLiteral("<missing>");
}

TEST(KRApplicationTest, ShortcutsBecomeNotificationsAndEnterBecomesReturn)
{
    KRApplication* application = KRApplication::getInstance();
    QStringList posted;
    // Kept so that the observers can be taken off again at the end of the test.
    QList<NotificationCenter::Token> tokens;
    for (const char* name : {"supportKeyPressedNotification", "switchKVBKeyPressedNotification",
                             "viewLogsKeyPressedNotification", "forceSynchronization"}) {
        tokens.append(NotificationCenter::defaultCenter()->addObserver(
            QString::fromLatin1(name), nullptr,
            [&](const NotificationCenter::Notification& n) { posted.append(n.name); }));
    }
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // A row is one key press with three results: whether the application takes it, the
    // notification posted (empty for none) and what the widget receives. The keypad Enter row is
    // the one where the press is taken and the widget still gets a key, Return with the text "\r".
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        bool consumed;
        QString notification;
        QList<QPair<int, QString>> delivered; // what the widget receives (key, text)
    } cases[] = {
        {Qt::Key_D, ctrlShift, false, true, "supportKeyPressedNotification", {}},
        {Qt::Key_R, ctrlShift, false, true, "switchKVBKeyPressedNotification", {}},
        {Qt::Key_T, Qt::ControlModifier, false, true, "viewLogsKeyPressedNotification", {}},
        {Qt::Key_M, ctrlShift, false, true, "forceSynchronization", {}},
        // Ctrl+Shift+T is no shortcut, nor a repeated Ctrl+Shift+D.
        {Qt::Key_T, ctrlShift, false, false, {}, {{Qt::Key_T, "x"}}},
        {Qt::Key_D, ctrlShift, true, false, {}, {{Qt::Key_D, "x"}}},
        {Qt::Key_D, Qt::ShiftModifier, false, false, {}, {{Qt::Key_D, "x"}}},
        // Enter arrives as Return; with Shift, or repeated, as it is.
        {Qt::Key_Enter, Qt::KeypadModifier, false, true, {}, {{Qt::Key_Return, "\r"}}},
        {Qt::Key_Enter, Qt::ShiftModifier, false, false, {}, {{Qt::Key_Enter, "x"}}},
        {Qt::Key_Enter, Qt::NoModifier, true, false, {}, {{Qt::Key_Enter, "x"}}},
    };
    for (const Case& c : cases) {
        posted.clear();
        KeyRecorder widget;
        // The text "x" belongs to none of these keys, so finding it in the widget proves that the
        // original event came through and not a new one made for the same key.
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QStringLiteral("x"), c.autoRepeat);
        const bool consumed = application->sendEvent(&widget, &event);
        // A true result means the application has dealt with the press, including any delivery of
        // its own. Sending the event again would give the widget a second key in the Enter row;
        // leaving this out would give it none in the rows that are not taken.
        if (!consumed)
            QCoreApplication::sendEvent(&widget, &event);
        EXPECT_EQ(consumed, c.consumed) << c.key;
        // The whole list is compared, so a notification posted twice fails as well as a missing
        // one.
        EXPECT_EQ(posted, c.notification.isEmpty() ? QStringList() : QStringList{c.notification}) << c.key;
        EXPECT_EQ(widget.keys, c.delivered) << c.key;
    }
    // The lambdas hold references to the local list, while the notification center outlives this
    // test. An observer left behind would write into a destroyed list at the next post of its
    // name.
    for (NotificationCenter::Token token : tokens)
        NotificationCenter::defaultCenter()->removeObserver(token);
}

TEST(KRApplicationTest, TheAboutPanelShowsTheSessionsApplianceOrUnavailable)
{
    KRApplication* application = KRApplication::getInstance();
    const QStringList fields{"Appliance name", "Appliance serial", "Appliance software version",
                             "Appliance hardware version"};

    // No service at all, then a service without a session.
    application->orderFrontStandardAboutPanel();
    // Fetched once and read after each later call, so the application has to refill this same
    // panel rather than build another.
    QDialog* panel = application->aboutPanel();
    ASSERT_TRUE(panel);
    for (const QString& name : fields)
        EXPECT_EQ(field(panel, name), QStringLiteral("Unavailable")) << name.toStdString();
    // The client's own version doesn't depend on the service and is shown without it.
    EXPECT_EQ(field(panel, QStringLiteral("Client version")), QStringLiteral("2.2.145.0"));

    auto service = FakeKavroService::start();
    ASSERT_TRUE(service);
    ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
    KRKavroConfiguration dromo;
    // An appliance's name is shown as it is, never read as markup.
    dromo.setHumanName(QStringLiteral("<b>Den</b><img src=\"/etc/passwd\">"));
    dromo.setMacAddress(QStringLiteral("00:1b:63:0a:bc:de"));
    dromo.setSoftSerial(QStringLiteral("2.1.4-1187"));
    dromo.setHardVersion(QStringLiteral("HW3"));
    // An appliance is selected now but no session has started, and that alone must not fill the
    // fields.
    service->setSelectedDromo(dromo);
    application->orderFrontStandardAboutPanel();
    for (const QString& name : fields)
        EXPECT_EQ(field(panel, name), QStringLiteral("Unavailable")) << name.toStdString();

    // A session: the serial from the MAC address, the software version's parts swapped.
    service->setSessionStarted(true);
    application->orderFrontStandardAboutPanel();
    EXPECT_EQ(field(panel, fields[0]), QStringLiteral("<b>Den</b><img src=\"/etc/passwd\">"));
    // text() returns the string as it was set, whatever the format, so the comparison above can't
    // tell whether the markup is rendered. A QLabel left at its default format guesses and would
    // treat this name as rich text, hence the check of the format itself.
    for (QLabel* label : panel->findChildren<QLabel*>())
        if (label->accessibleName() != QStringLiteral("Kavro icon")) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->accessibleName().toStdString();
        }
    // The address 00:1b:63:0a:bc:de is put in upper case and gets an "S" in front.
    EXPECT_EQ(field(panel, fields[1]), QStringLiteral("S00:1B:63:0A:BC:DE"));
    // "2.1.4-1187" is split at the "-" and joined the other way round.
    EXPECT_EQ(field(panel, fields[2]), QStringLiteral("1187-2.1.4"));
    EXPECT_EQ(field(panel, fields[3]), QStringLiteral("HW3"));

    // A software version without "-" is a failure: every field unavailable.
    dromo.setSoftSerial(QStringLiteral("2.1.4"));
    service->setSelectedDromo(dromo);
    application->orderFrontStandardAboutPanel();
    // The name and the hardware version are still valid here, and the panel showed them a moment
    // ago; one bad value must clear them too.
    for (const QString& name : fields)
        EXPECT_EQ(field(panel, name), QStringLiteral("Unavailable")) << name.toStdString();
    panel->hide();
    service.reset();
    // The link is shared by the whole process and drops some time after the service goes. Waiting
    // keeps a test that expects no service from finding the old link.
    EXPECT_TRUE(waitFor([] { return !ServiceAccessPoint::getInstance()->isConnected(); }));
}

TEST(KRApplicationTest, TheUserGuideIsWrittenWholeIntoTheUsersDataFolder)
{
    const QString path = KRApplication::userGuidePath();
    EXPECT_EQ(path, Paths::location(Paths::UserSupportFolder) + QStringLiteral("/Help/Kavro Manual for Macintosh 2.2.html"));
    QFile guide(path);
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
    const QByteArray text = guide.readAll();
    // The opening and the closing tag together show that the text was not cut short; trimmed()
    // lets a final line break pass.
    EXPECT_TRUE(text.startsWith("<!DOCTYPE html>"));
    EXPECT_TRUE(text.trimmed().endsWith("</html>"));
}

// Another program's window takes the focus; the client is no longer the active application.
std::unique_ptr<ChildProcess> focusElsewhere()
{
    // Starts this same test program a second time, with the variable that makes it open a window
    // and take the focus. The caller owns the process and keeps it for as long as that window is
    // needed.
    ChildProcess::Options options;
    options.environment.insert(XvfbTestEnvironment::kFocusWindowVariable, "1");
    options.output = ChildProcess::Stream::Discard;
    options.input = false;
    auto other = std::make_unique<ChildProcess>();
    // If the start fails, the wait of up to 15 seconds is skipped. ADD_FAILURE is used because the
    // ASSERT macros can't stand in a function that returns a value; the caller therefore goes on
    // after a failure.
    if (!other->start(QCoreApplication::applicationFilePath(), {}, options) ||
        !waitFor([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }, 15000))
        ADD_FAILURE() << "the other program's window did not take the focus";
    return other;
}

TEST(KRApplicationTest, ComingToTheFrontActivatesTheWindowTheUserHadInFrontOrTheOpenModalPanel)
{
    KAVRO_REQUIRE_XVFB();
    KRApplication* application = KRApplication::getInstance();
    QWidget main;
    main.setGeometry(100, 100, 400, 300);
    QWidget panel(nullptr, Qt::Window);
    panel.setGeometry(200, 200, 200, 100);
    // Nothing has been shown by this test yet, so a true answer would come from a window left open
    // elsewhere in the process.
    EXPECT_FALSE(application->hasVisibleWindows());
    main.show();
    panel.show();
    ASSERT_TRUE(waitForWindowExposed(&panel));
    EXPECT_TRUE(application->hasVisibleWindows());

    // The panel, shown last, is the front one; then the user works in the main window.
    for (QWidget* front : {&panel, &main}) {
        front->activateWindow();
        ASSERT_TRUE(waitForWindowActive(front));
        // Lives for one round: the other program is let go after the check below, and the next
        // round starts its own.
        const auto other = focusElsewhere();
        application->activateIgnoringOtherApps();
        // The width names the round that failed: 200 is the panel, 400 the main window.
        EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == front; }, 10000)) << front->geometry().width();
    }

    // An open modal panel comes first, whichever window was in front.
    QDialog modal;
    modal.setWindowModality(Qt::ApplicationModal);
    // open() returns at once, where exec() would hold the test here until the dialog closed.
    modal.open();
    ASSERT_TRUE(waitForWindowActive(&modal));
    const auto other = focusElsewhere();
    // Asks for the main window just before, so that the modal panel has to win by the rule and not
    // for being the last one asked for.
    main.activateWindow();
    application->activateIgnoringOtherApps();
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == &modal; }, 10000));
    modal.close();

    // A minimized window is not on screen.
    main.showMinimized();
    panel.hide();
    // Minimizing goes through the window manager and takes effect later, hence the wait. The panel
    // is hidden as well, which leaves the minimized window as the one in question.
    EXPECT_TRUE(waitFor([&] { return !application->hasVisibleWindows(); }, 10000));
}

} // namespace
