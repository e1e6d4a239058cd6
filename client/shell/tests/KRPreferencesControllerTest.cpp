// The preferences panel: each event kind's settings shown and stored as the user changes
// them, the web-access default following the service, the status item's group following
// its link, and what opening and closing register and save. Screenshots of its pages go
// under the build's artefacts.
#include "client/shell/KRPreferencesController.h"
#include "client/shell/KRAlertUserNotifier.h"
#include "client/shell/KRShellResources.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/ServiceCallBackAccessPoint.h"
#include "client/shell/UserPreferences.h"
#include "client/testing/FakeKavroService.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Finds a widget by its type and accessible name, taking the first match in the window's tree, or
// nullptr when there is none. The fixture's lookups below use the result unchecked, so a changed
// accessible name has to be changed here as well.
template <class W>
W* control(QWidget* window, const QString& name)
{
    for (W* widget : window->findChildren<W*>())
        if (widget->accessibleName() == name)
            return widget;
    return nullptr;
}

// The folder is created first because saving a pixmap does not create missing folders. The result
// of the save is not examined, so a picture that cannot be written does not fail the test.
void screenshot(QWidget* window, const char* name)
{
    QDir().mkpath(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro"));
    window->grab().save(QStringLiteral(KAVRO_ARTEFACTS_DIR "/Kavro/%1.png").arg(QLatin1String(name)));
}

// Status 2 is what the panel takes as a created account. The web-access test sets the same user to
// 1 to get one that is still awaited.
KRWebUserInfo createdWebUser()
{
    KRWebUserInfo user;
    user.setEmail(QStringLiteral("ann@example.com"));
    user.setWebUserStatus(2);
    return user;
}

// The English texts while a test runs, so that its screenshots read as the user sees them.
class EnglishTexts {
public:
    // A translator is kept only if its file loads and the application accepts it; another one is
    // destroyed at the end of its round. The application stores plain pointers, so the kept
    // objects live on the heap and do not move when the vector grows.
    EnglishTexts()
    {
        for (const QString& file : KRShellResources::textFiles()) {
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(KRShellResources::path(file)) && QCoreApplication::installTranslator(translator.get()))
                m_translators.push_back(std::move(translator));
        }
    }
    // The translators are taken out of the application here, before the member vector frees them;
    // the other way round the application would hold pointers to dead objects.
    ~EnglishTexts()
    {
        for (const auto& translator : m_translators)
            QCoreApplication::removeTranslator(translator.get());
    }

private:
    std::vector<std::unique_ptr<QTranslator>> m_translators;
};

// Joins a fake service, the shared access point connected to it, the shared preferences and a new
// panel for each test. The tests change the fake's state or the preferences, drive the panel
// through its widgets and slots, and read the result back from the widgets, the preferences or the
// fake's recorded calls.
class KRPreferencesControllerTest : public ::testing::Test {
protected:
    // The order matters: the texts are installed before the panel exists, so what it translates
    // while being built is English, and the link to the service stands before the panel can ask it
    // anything. A failed assertion skips the test body, but TearDown still runs, with a panel that
    // is null.
    void SetUp() override
    {
        texts = std::make_unique<EnglishTexts>();
        service = FakeKavroService::start();
        ASSERT_TRUE(service);
        ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
        preferences = UserPreferences::getInstance();
        // The preferences are one shared instance, so the values the first test expects for a
        // deleted share are written here. Sound value 0 is the choice "Speak text", as the clicks
        // in that test show.
        preferences->setSoundPref(0, kPrefsShareDeleted);
        preferences->setDockBounceIcon(true, kPrefsShareDeleted);
        preferences->setSpeakTextValue(QStringLiteral("A share is gone"), kPrefsShareDeleted);
        panel = KRPreferencesController::controller();
        window = panel->window();
    }
    // The panel goes first, while the texts and the service still exist. The access point is
    // shared and outlives the fixture, so the last step waits until it has noticed the service's
    // end; otherwise the next test could start with the old link still counted as connected.
    void TearDown() override
    {
        delete panel;
        texts.reset();
        service.reset();
        waitFor([] { return !ServiceAccessPoint::getInstance()->isConnected(); });
    }
    QComboBox* events() const { return control<QComboBox>(window, QStringLiteral("Event")); }
    QLineEdit* speakText() const { return control<QLineEdit>(window, QStringLiteral("Text to speak")); }
    // QAbstractButton covers push buttons, radio buttons and check boxes alike, so one lookup
    // serves every kind of button in the panel.
    QAbstractButton* button(const char* name) const
    {
        return control<QAbstractButton>(window, QString::fromLatin1(name));
    }
    QGroupBox* webAccess() const { return control<QGroupBox>(window, QStringLiteral("Web access for new backups")); }
    // Setting the index from code does not emit activated(), the signal of a user's choice, so the
    // panel's slot is called explicitly after it.
    void chooseEvent(int index)
    {
        events()->setCurrentIndex(index);
        panel->onSharePopupButton();
    }

    std::unique_ptr<EnglishTexts> texts;
    std::unique_ptr<FakeKavroService> service;
    // Borrowed from the shared instance and not deleted here, unlike the panel below, which
    // TearDown deletes.
    UserPreferences* preferences = nullptr;
    KRPreferencesController* panel = nullptr;
    QWidget* window = nullptr;
};

// Goes through the events one after another in one open panel, so each check also shows that the
// widgets were reloaded and carry nothing over from the event before. What the user changes is
// read back from the preferences under that event's own key.
TEST_F(KRPreferencesControllerTest, EachEventShowsAndStoresItsOwnSettings)
{
    panel->showPreferences();
    ASSERT_TRUE(window->isVisible());
    // The separator is no event.
    const auto* model = qobject_cast<QStandardItemModel*>(events()->model());
    // The model is needed for the flags of a single row. Without it the next lines would
    // dereference null, so the test stops here.
    ASSERT_TRUE(model);
    // Five rows, with the separator at row 3, make four events. chooseEvent uses the panel's enum
    // values as row numbers, so an event placed after the separator has to count that row too.
    EXPECT_EQ(events()->count(), 5);
    EXPECT_FALSE(model->item(3)->isEnabled());

    // Speaking is offered where the build can speak; elsewhere the panel says why not.
    const bool canSpeak = KRAlertUserNotifier::desktopCanSpeak();
    auto* speechReason = control<QLabel>(window, QStringLiteral("Speech unavailable"));
    ASSERT_TRUE(speechReason);
    EXPECT_EQ(speechReason->isVisible(), !canSpeak);
    EXPECT_EQ(speechReason->text(),
              canSpeak ? QString()
                       : QStringLiteral("This copy of Kavro was built without speech, so it cannot speak a text: "
                                        "choose a sound or silence."));
    // Without speech the button is disabled, but a stored choice of speaking is still displayed:
    // for the deleted share below it is checked in both kinds of build.
    EXPECT_EQ(button("Speak text")->isEnabled(), canSpeak);

    chooseEvent(KRPreferencesController::ShareDeleted);
    EXPECT_EQ(speakText()->text(), QStringLiteral("A share is gone"));
    EXPECT_EQ(speakText()->isEnabled(), canSpeak);
    EXPECT_TRUE(button("Speak text")->isChecked());
    EXPECT_TRUE(button("Ask for attention")->isChecked());
    screenshot(window, "KRPreferencesPanel-notifications");

    // Each keystroke stores the text of the event chosen at that moment.
    if (canSpeak) {
        // A disabled line edit takes no keystrokes, so this part needs speech. The field is
        // emptied first, then "Go" is typed and one Backspace leaves "G"; the store is read after
        // each step without closing the panel, so saving does not wait for the close.
        speakText()->clear();
        QTest::keyClicks(speakText(), QStringLiteral("Go"));
        EXPECT_EQ(preferences->getSpeakTextValueForAction(kPrefsShareDeleted).toString(), QStringLiteral("Go"));
        QTest::keyClick(speakText(), Qt::Key_Backspace);
        EXPECT_EQ(preferences->getSpeakTextValueForAction(kPrefsShareDeleted).toString(), QStringLiteral("G"));
    }

    // SetUp writes nothing for this event, so the checks rest on what the preferences hold for it
    // untouched: silence and no call for attention. The text field is disabled here because of the
    // silent choice, even where speech is available.
    chooseEvent(KRPreferencesController::NewAlert);
    EXPECT_EQ(speakText()->text(), preferences->getSpeakTextValueForAction(kPrefsOnNewAlert).toString());
    EXPECT_FALSE(speakText()->isEnabled());
    EXPECT_TRUE(button("Silent")->isChecked());
    EXPECT_FALSE(button("Ask for attention")->isChecked());
    button("Play sound")->click();
    EXPECT_EQ(preferences->getSoundPrefForAction(kPrefsOnNewAlert), QVariant(1));
    button("Speak text")->click();
    // With speech the click stores 0. Without it the button is disabled, the click does nothing,
    // and the 1 stored by "Play sound" remains.
    EXPECT_EQ(preferences->getSoundPrefForAction(kPrefsOnNewAlert), QVariant(canSpeak ? 0 : 1));
    EXPECT_EQ(speakText()->isEnabled(), canSpeak);
    button("Ask for attention")->click();
    EXPECT_EQ(preferences->getDockBounceIconForAction(kPrefsOnNewAlert), QVariant(true));
    // The other event kept its own.
    EXPECT_EQ(preferences->getSoundPrefForAction(kPrefsShareDeleted), QVariant(0));

    // A stored value out of range leaves the choice as it stands.
    preferences->setSoundPref(7, kPrefsShareUpdated);
    chooseEvent(KRPreferencesController::ShareUpdated);
    // The choice that stands is the one last made for the new alert: "Speak text" with speech,
    // "Play sound" without it. The 7 matches no button and so checks none.
    EXPECT_TRUE(button(canSpeak ? "Speak text" : "Play sound")->isChecked());

    auto* reminder = control<QComboBox>(window, QStringLiteral("Update reminder"));
    // The row number itself is the stored interval: row 4 is stored as 4. The next test goes the
    // opposite way, from a stored 3 to row 3.
    reminder->setCurrentIndex(4);
    panel->onUpdateRemainderPopup();
    EXPECT_EQ(preferences->getUpdateRemainderInterval(), 4);
}

// Emits the service's signals directly and watches the reason text, which tells whether the panel
// is still listening: it must change while the panel is open, stay as it is after the close, and
// change again after the next opening.
TEST_F(KRPreferencesControllerTest, TheOpenPanelFollowsTheServicesEventsAndClosingSavesAndLetsGo)
{
    KRServiceEvents* events = ServiceAccessPoint::getInstance()->events();
    const QLabel* reason = control<QLabel>(window, QStringLiteral("Web access unavailable"));
    const QString needsSession = QCoreApplication::translate("KRPreferencesController", "KRPrefWebAccessNeedsSession");
    // In a session with a web account the group opens with no reason to show.
    service->setSessionStarted(true);
    service->setRemoteUser(createdWebUser());
    panel->showPreferences();
    // The second call meets a panel that is already open. One close must still end all following
    // of the events, which the signal emitted after the close checks.
    panel->showPreferences();
    ASSERT_EQ(reason->text(), QString());
    // The fake still reports a started session, so the new reason can come only from the signal
    // itself, not from asking the service again.
    emit events->sessionEnded();
    EXPECT_EQ(reason->text(), needsSession);
    // Written straight to the preferences, past the combo box, to have an unsaved change at hand.
    // The close must save it, which clears the dirty mark.
    preferences->setUpdateRemainderInterval(3);
    ASSERT_TRUE(preferences->isDirty());
    window->close();
    EXPECT_FALSE(panel->isOpen());
    EXPECT_FALSE(preferences->isDirty());
    // An open panel would now switch to the text about the missing service. The unchanged session
    // text shows that the closed one no longer hears the signal.
    emit events->connectionToServiceDidDie({});
    EXPECT_EQ(reason->text(), needsSession);
    // The next opening shows what is stored, and follows the events again.
    panel->showPreferences();
    EXPECT_EQ(control<QComboBox>(window, QStringLiteral("Update reminder"))->currentIndex(), 3);
    emit events->connectionToServiceDidDie({});
    EXPECT_EQ(reason->text(), QCoreApplication::translate("KRPreferencesController", "KRPrefWebAccessNeedsService"));
}

// Each service event the open panel follows changes what its web-access group shows: the
// service's state is set as it is after the event, and the event then tells the panel.
TEST_F(KRPreferencesControllerTest, TheOpenPanelFollowsEachOfTheServicesEvents)
{
    KRServiceEvents* events = ServiceAccessPoint::getInstance()->events();
    // Sums up the group as three strings: enabled or not, the checked choice, and the reason or an
    // empty string when the label is hidden. Comparing the whole list finds a wrong part even when
    // the other two are right.
    const auto shown = [&] {
        const QLabel* reason = control<QLabel>(window, QStringLiteral("Web access unavailable"));
        return QStringList{webAccess()->isEnabled() ? "enabled" : "disabled",
                           button("Web access on")->isChecked() ? "on" : button("Web access off")->isChecked() ? "off" : "none",
                           reason->isVisibleTo(window) ? reason->text() : QString()};
    };
    const QString needsSession = QStringLiteral("You can change this while Kavro is connected to your appliance.");
    const QString needsService = QStringLiteral("You can change this while the Kavro service is running.");
    // Each case gives the state before the panel opens, the event, and the display expected
    // afterwards. The failed connection, the session's end and the service's end leave the fake's
    // state alone, so there the disabled group follows from the signal; the other cases change the
    // fake first.
    const struct {
        const char* event;
        bool sessionBefore;
        bool webAccountBefore;
        std::function<void()> happen;
        QStringList expected;
    } cases[] = {
        {"the session starts", false, true,
         [&] {
             service->setSessionStarted(true);
             emit events->serviceDidConnectToDromo(KRKavroConfiguration());
         },
         {"enabled", "off", ""}},
        {"the web account is made", true, false,
         [&] {
             service->setRemoteUser(createdWebUser());
             emit events->webUserCreated(createdWebUser());
         },
         {"enabled", "off", ""}},
        {"the connection fails", true, true,
         [&] { emit events->serviceFailedToConnectToDromo(KRKavroConfiguration(), KRActivityInfo()); },
         {"disabled", "off", needsSession}},
        {"the session ends", true, true, [&] { emit events->sessionEnded(); }, {"disabled", "off", needsSession}},
        {"the service ends", true, true, [&] { emit events->connectionToServiceDidDie({}); },
         {"disabled", "off", needsService}},
        {"the setting changes elsewhere", true, true,
         [&] {
             service->setEnableWebAccessForNewBackups(true);
             emit events->enableWebAccessForNewBackupsChanged(QVariant(true));
         },
         {"enabled", "on", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        service->setSessionStarted(c.sessionBefore);
        service->setRemoteUser(c.webAccountBefore ? std::optional(createdWebUser()) : std::nullopt);
        // Every round starts with the setting off, so the "on" expected in the last case can come
        // only from its event.
        service->setEnableWebAccessForNewBackups(false);
        panel->showPreferences();
        // A label on a tab page that is not selected counts as hidden, since the page itself is
        // hidden. Without choosing this page the reason would always read as empty.
        control<QTabWidget>(window, QStringLiteral("Preference pages"))->setCurrentIndex(1);
        const QStringList before = shown();
        c.happen();
        // Guards against a case that passes without any effect. When the session starts, for
        // example, the group goes from disabled with a reason to enabled without one.
        EXPECT_NE(shown(), before);
        EXPECT_EQ(shown(), c.expected);
        // Closing ends the panel's following, so the next round can set the fake's state and open
        // the panel afresh. If it stayed open, the later rounds would mean nothing, hence the
        // assertion.
        window->close();
        ASSERT_FALSE(panel->isOpen());
    }
}

// First takes the three states in which the setting cannot be changed, then a created account, and
// finally the loss of the session and of the service. The panel stays open throughout, so each
// step starts from what the previous one displayed.
TEST_F(KRPreferencesControllerTest, WebAccessForNewBackupsNeedsASessionAndACreatedWebAccount)
{
    // What the group shows: enabled, the choice checked, and why it cannot be changed.
    const auto shown = [&] {
        const QLabel* reason = control<QLabel>(window, QStringLiteral("Web access unavailable"));
        return QStringList{webAccess()->isEnabled() ? "enabled" : "disabled",
                           button("Web access on")->isChecked() ? "on" : button("Web access off")->isChecked() ? "off" : "none",
                           reason->isVisibleTo(window) ? reason->text() : QString()};
    };
    KRWebUserInfo awaiting = createdWebUser();
    awaiting.setWebUserStatus(1);
    // The setting differs between the rows: without a web account it is on, and the disabled group
    // must still show "on". Being disabled hides neither the service's value nor the reason.
    const struct {
        const char* what;
        bool session;
        std::optional<KRWebUserInfo> webUser;
        bool setting;
        QStringList expected;
    } states[] = {
        {"no session", false, createdWebUser(), false,
         {"disabled", "off", "You can change this while Kavro is connected to your appliance."}},
        {"no web account", true, std::nullopt, true,
         {"disabled", "on", "You can change this once you have a web account: create it in the Web Access tab."}},
        {"an awaited web account", true, awaiting, false,
         {"disabled", "off", "You can change this once the appliance has created your web account."}},
    };
    panel->showPreferences();
    control<QTabWidget>(window, QStringLiteral("Preference pages"))->setCurrentIndex(1);
    for (const auto& state : states) {
        SCOPED_TRACE(state.what);
        service->setSessionStarted(state.session);
        service->setRemoteUser(state.webUser);
        service->setEnableWebAccessForNewBackups(state.setting);
        // Called directly, so the display is refreshed from the fake's present state without any
        // event being involved.
        panel->updateWebAccess();
        EXPECT_EQ(shown(), state.expected);
    }

    // Created: enabled, showing the service's setting; choosing sends it.
    service->setRemoteUser(createdWebUser());
    service->setEnableWebAccessForNewBackups(true);
    panel->updateWebAccess();
    EXPECT_TRUE(webAccess()->isEnabled());
    EXPECT_TRUE(button("Web access on")->isChecked());
    screenshot(window, "KRPreferencesPanel-general");
    button("Web access off")->click();
    // The click reaches the fake over the connection, so its list of calls is polled until the
    // entry appears. The 0 at its end is the "off" just chosen.
    EXPECT_TRUE(waitFor([&] { return service->calls().contains(QStringLiteral("enableWebAccessForNewBackups:0")); }));

    // The session's end disables it; the service's change comes back with its value.
    panel->sessionEnded();
    EXPECT_FALSE(webAccess()->isEnabled());
    service->setEnableWebAccessForNewBackups(false);
    // The signal says true while the service holds false, and the panel must show "off": it asks
    // the service and does not trust the argument. The group is enabled again as well, because the
    // fake's session was never ended, only the panel's slot called.
    panel->enableWebAccessForNewBackupsChanged(QVariant(true));
    EXPECT_TRUE(webAccess()->isEnabled());
    EXPECT_TRUE(button("Web access off")->isChecked());

    // Without the service it is disabled, keeping the last choice it showed.
    service->setFailing(true);
    panel->updateWebAccess();
    EXPECT_EQ(shown(), (QStringList{"disabled", "off", "You can change this while the Kavro service is running."}));
    // The status item is not running here: its group is disabled and shows its stored choice.
    EXPECT_FALSE(control<QGroupBox>(window, QStringLiteral("Status icon pulsation"))->isEnabled());
    EXPECT_TRUE(button("Pulsate the status icon")->isChecked());
    EXPECT_EQ(control<QLabel>(window, QStringLiteral("Status icon unavailable"))->text(),
              QStringLiteral("You can change this while the Kavro status icon is running."));
}

}
