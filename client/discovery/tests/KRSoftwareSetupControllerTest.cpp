// The first-run setup wizard: the steps listed by how many appliances are known, each
// step's checks in both directions, the list following discovery, the end that tells the
// delegate, the Tasks menu each run holds until it ends, closing before the end, and a restore
// password that no log line holds.
#include "DiscoveryTestSupport.h"

#include "client/discovery/KRDromoListView.h"
#include "client/discovery/KRSoftwareSetupController.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KRTasksMenu.h"
#include "client/shell/KavroMainController.h"
#include "client/shell/UserPreferences.h"
#include "testing/LogRecorder.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace {

// A tab's three items in the main menu's Tasks menu, each enabled by its validator; the
// second configures.
class TabItems : public QObject {
public:
    // The items go into the menu as soon as the object exists, so a test that declares its
    // TabItems before run() has the tab's items in place when the wizard takes hold of the menu.
    TabItems() { show(); }
    // The menu is reached through the main controller's single instance and outlives this object.
    // The builder given to show() captures this, so the items must be released before the object
    // goes.
    ~TabItems() override { tasks()->release(this); }

    KRTasksMenu* tasks() const { return KavroMainController::getInstance()->mainMenu()->tasksMenu(); }
    QMenu* menu() const { return tasks()->menu(); }
    // Hands the menu a builder rather than finished items. The builder makes its actions under the
    // parent it is given, so they live and die with that parent and not with this object.
    void show()
    {
        tasks()->show(this, [this](QObject* parent) {
            QList<QAction*> items;
            for (const char* title : {"Select", "Configure", "Refresh"}) {
                items.append(new QAction(QString::fromLatin1(title), parent));
                // The validator answers true without condition, so a disabled item seen by a test
                // comes from the wizard's hold and not from the tab.
                KRMainMenu::setValidator(items.last(), [](QAction*) { return true; });
            }
            m_second = items.at(1);
            // With this as the context object, Qt drops the connection when the TabItems goes, and
            // the counter is not touched afterwards.
            QObject::connect(items.at(1), &QAction::triggered, this, [this] { ++configured; });
            return items;
        });
    }
    // Emits the signal QMenu sends just before it pops up, so whatever hangs on the opening runs
    // without a popup on screen.
    void open() const { emit menu()->aboutToShow(); }
    QStringList titles() const
    {
        QStringList shown;
        for (QAction* item : menu()->actions())
            shown.append(item->text());
        return shown;
    }
    QList<bool> enabled() const
    {
        QList<bool> states;
        for (QAction* item : menu()->actions())
            states.append(item->isEnabled());
        return states;
    }
    // Compares the action objects, not their titles: the wizard's item in the second place is also
    // called "Configure", so the titles look the same whether the menu is held or not. value(1)
    // gives null instead of failing when there is no second item.
    bool secondIsTheTabs() const { return menu()->actions().value(1) == m_second; }

    int configured = 0;

private:
    // A QPointer turns null when its action is deleted, so a new action that happens to get the
    // same address is not taken for the old one.
    QPointer<QAction> m_second;
};

// Gives each test a fresh wizard wired to recorders: pinged collects the addresses checked,
// delegate the wizards that ended, answerer the alerts shown. Tests steer the outcome through
// reachable and the answers they set.
class KRSoftwareSetupControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The preference outlives a single test. It must be false here because a wizard already
        // seen to its end closes without asking, which would change the closing test.
        UserPreferences::getInstance()->setSoftwareSetupWasSeen(false);
        wizard = KRSoftwareSetupController::controller();
        ASSERT_TRUE(wizard);
        // Takes the place of a network ping. The lambda reads reachable at the time of the call,
        // so a test can change the member between two steps and the next check sees it.
        wizard->setReachabilityCheck([this](const QString& address) {
            pinged.append(address);
            return reachable;
        });
        wizard->setDelegate(&delegate);
        wizard->setTasksMenu(KavroMainController::getInstance()->mainMenu()->tasksMenu());
    }
    // The wizard is declared first and would therefore be destroyed last, after the delegate, the
    // answerer and the list its callback writes to. Resetting it here ends it while they all still
    // exist.
    void TearDown() override { wizard.reset(); }

    // Starts a run; on a wizard that is already visible the call changes nothing, so a test
    // wanting a second run must end or hide the first. The assertion leaves only this helper, not
    // the calling test.
    void run(const QList<KRKavroConfiguration>& devices)
    {
        wizard->runWithDevices(asDevices(devices));
        ASSERT_TRUE(wizard->window()->isVisible());
    }
    // Next or Back, as the user clicks them; answers the step shown then.
    int next()
    {
        // click() does nothing on a disabled button. An unchanged step number therefore means that
        // Next was disabled, that the step's check refused, or that the last step ended the
        // wizard.
        wizard->nextButton()->click();
        return wizard->currentStep();
    }
    int back()
    {
        wizard->backButton()->click();
        return wizard->currentStep();
    }

    std::unique_ptr<KRSoftwareSetupController> wizard;
    ClosingDelegate delegate;
    AlertAnswerer answerer;
    QStringList pinged;
    bool reachable = true;
};

}

TEST_F(KRSoftwareSetupControllerTest, WithOneApplianceTheFindStepIsSkippedAndTheApplianceIsChosen)
{
    run({appliance(QStringLiteral("S-1"), QStringLiteral("Den"), QStringLiteral("127.0.0.9"))});
    // Step 1, Find, is missing because there is nothing to choose from. Step 2 is in none of the
    // lists expected here, with or without appliances.
    EXPECT_EQ(wizard->listedSteps(), (QList<int>{0, 3, 4, 5, 6, 7}));
    EXPECT_EQ(wizard->currentStep(), 0);
    EXPECT_EQ(wizard->nameField()->text(), QStringLiteral("Den"));
    EXPECT_FALSE(wizard->backButton()->isEnabled());
    EXPECT_TRUE(wizard->nextButton()->isEnabled());
    // Next follows the listed steps and does not add one to the number: from 0 it lands on 3.
    EXPECT_EQ(next(), 3);
    // Leaving Welcome needs no ping; leaving the name step does.
    EXPECT_TRUE(pinged.isEmpty());
    EXPECT_EQ(next(), 4);
    EXPECT_EQ(pinged, QStringList{QStringLiteral("127.0.0.9")});
    // No row was selected by the test; a single appliance is chosen by the run itself.
    EXPECT_EQ(wizard->getSelectedConfiguration()->getSerial(), QStringLiteral("S-1"));
    EXPECT_TRUE(answerer.alerts.isEmpty());
    // The steps done carry the check mark, the current one and those to come none.
    const auto* steps = wizard->window()->findChild<QListWidget*>();
    ASSERT_TRUE(steps);
    QList<bool> checked;
    for (int row = 0; row < steps->count(); ++row)
        checked.append(!steps->item(row)->icon().isNull());
    // The marks go by row, not by step number. The list 0, 3, 4, 5, 6, 7 puts the current step 4
    // in row 2, so rows 0 and 1 are done and carry the icon.
    EXPECT_EQ(checked, (QList<bool>{true, true, false, false, false, false}));
}

TEST_F(KRSoftwareSetupControllerTest, WithoutApplianceNextWaitsForOneToAppearAndBeChosen)
{
    run({});
    EXPECT_EQ(wizard->listedSteps(), (QList<int>{0, 1, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(wizard->noKavroTextField()->isHidden());
    EXPECT_TRUE(wizard->outlineView()->isHidden());
    EXPECT_FALSE(wizard->advancedButton()->isEnabled());
    // Welcome can be left without an appliance; it is the Find step that holds the user back, by a
    // disabled Next instead of an alert.
    EXPECT_EQ(next(), 1);
    EXPECT_FALSE(wizard->nextButton()->isEnabled());
    EXPECT_FALSE(wizard->advancedButton()->isHidden());

    wizard->newDeviceDetected(appliance(QStringLiteral("S-2"), QStringLiteral("Loft")));
    EXPECT_FALSE(wizard->outlineView()->isHidden());
    EXPECT_TRUE(wizard->noKavroTextField()->isHidden());
    EXPECT_TRUE(wizard->advancedButton()->isEnabled());
    // An appliance that turns up during the run is listed but not chosen, unlike one known at the
    // start, so Next stays disabled until a row is selected.
    EXPECT_FALSE(wizard->nextButton()->isEnabled());
    wizard->outlineView()->selectRow(0);
    EXPECT_TRUE(wizard->nextButton()->isEnabled());
    EXPECT_EQ(wizard->nameField()->text(), QStringLiteral("Loft"));

    // A changed record of the chosen appliance renames it in the name field.
    wizard->newDeviceDetected(appliance(QStringLiteral("S-2"), QStringLiteral("Attic")));
    EXPECT_EQ(wizard->nameField()->text(), QStringLiteral("Attic"));

    // A discovery restart empties the list and puts the Find step back after Welcome.
    run({}); // visible: nothing happens
    // One row proves two things: the second record of S-2 added no row, and the empty list passed
    // to the visible wizard was not taken over.
    EXPECT_EQ(wizard->outlineView()->numberOfRows(), 1);
    wizard->deviceDiscovery();
    EXPECT_EQ(wizard->outlineView()->numberOfRows(), 0);
    // The restart drops the choice along with the rows, which is why Next is disabled again just
    // below.
    EXPECT_FALSE(wizard->getSelectedConfiguration());
    EXPECT_FALSE(wizard->nextButton()->isEnabled());
    EXPECT_FALSE(wizard->noKavroTextField()->isHidden());
    EXPECT_EQ(wizard->listedSteps(), (QList<int>{0, 1, 3, 4, 5, 6, 7}));
}

TEST_F(KRSoftwareSetupControllerTest, EachStepChecksItsFieldsInBothDirections)
{
    run({appliance(QStringLiteral("S-1"), QStringLiteral("Den")), appliance(QStringLiteral("S-2"), QStringLiteral("Loft"))});
    const QString unreachable = QStringLiteral("Kavro Setup|The appliance does not answer. Make sure it is turned on and connected to your network.");
    // Each row is one call of the check. Forward from steps 1, 3, 4, 5 and 6 needs an answering
    // appliance; going back passes without one. Steps 4 and 5 check their fields in both
    // directions. Steps -1, 2 and 8 lie outside the listed ones: -1 passes forward only, 2 and 8
    // are refused forward, all silently.
    const struct {
        int step;
        bool increasing;
        QString name, password, confirmation, email;
        // What the reachability check answers for this row. At step 3 an empty name with no answer
        // gives the unreachable alert and not the one about the name, so the ping comes before the
        // name check.
        bool reachable;
        bool allowed;
        // Title and text joined by a bar, as the answerer records them. Empty means that no alert
        // may appear, even where the move is refused.
        QString alert;
    } cases[] = {
        {-1, true, "Den", "", "", "", true, true, {}},
        {-1, false, "Den", "", "", "", true, false, {}},
        {0, true, "Den", "", "", "", false, true, {}},
        {0, false, "Den", "", "", "", true, false, {}},
        {1, true, "Den", "", "", "", true, true, {}},
        {1, true, "Den", "", "", "", false, false, unreachable},
        {1, false, "Den", "", "", "", false, true, {}},
        {2, true, "Den", "", "", "", true, false, {}},
        {3, true, "", "", "", "", true, false, "The settings are not complete|Please give the appliance a name."},
        {3, true, "", "", "", "", false, false, unreachable},
        {3, true, "Den", "", "", "", true, true, {}},
        {3, false, "", "", "", "", false, true, {}},
        {4, true, "Den", "secret", "Secret", "", true, false, "Kavro Setup|The two passwords are not the same. Please type them again."},
        {4, false, "Den", "secret", "secret ", "", true, false, "Kavro Setup|The two passwords are not the same. Please type them again."},
        {4, true, "Den", "secret", "secret", "", false, false, unreachable},
        {4, true, "Den", "secret", "secret", "", true, true, {}},
        {4, true, "Den", "", "", "", true, true, {}}, // the password is optional
        {4, false, "Den", "s", "s", "", false, true, {}},
        {5, true, "Den", "", "", "ann@", true, false, "Kavro Setup|This is not a valid e-mail address."},
        {5, false, "Den", "", "", "ann at example.com", true, false, "Kavro Setup|This is not a valid e-mail address."},
        {5, true, "Den", "", "", "ann@example.com", false, false, unreachable},
        {5, true, "Den", "", "", "ann@example.com", true, true, {}},
        {5, true, "Den", "", "", "", true, true, {}},
        {6, true, "Den", "", "", "", false, false, unreachable},
        {6, false, "Den", "", "", "", false, true, {}},
        {7, true, "Den", "", "", "", true, false, {}},
        {7, false, "Den", "", "", "", true, true, {}},
        {8, true, "Den", "", "", "", true, false, {}},
    };
    for (const auto& c : cases) {
        // All four fields are written for every row, so nothing typed for the row before can
        // decide this one.
        wizard->nameField()->setText(c.name);
        wizard->passwordField()->setText(c.password);
        wizard->confirmPasswordField()->setText(c.confirmation);
        wizard->emailField()->setText(c.email);
        reachable = c.reachable;
        answerer.alerts.clear();
        // Calls the check directly instead of clicking, so the wizard does not move and the rows
        // do not depend on each other's order.
        EXPECT_EQ(wizard->validateSelectionForTab(c.step, c.increasing), c.allowed) << c.step << c.increasing;
        EXPECT_EQ(answerer.alerts, c.alert.isEmpty() ? QStringList() : QStringList{c.alert}) << c.step << c.increasing;
    }

    // Without a chosen appliance the ping is not tried, and nothing is said.
    wizard->outlineView()->selectRow(-1);
    answerer.alerts.clear();
    pinged.clear();
    EXPECT_FALSE(wizard->validateSelectionForTab(1, true));
    EXPECT_TRUE(answerer.alerts.isEmpty());
    EXPECT_TRUE(pinged.isEmpty());
}

TEST_F(KRSoftwareSetupControllerTest, TheLastNextEndsTheWizardAndTellsTheDelegateWhichReadsTheAnswers)
{
    TabItems tab;
    run({appliance(QStringLiteral("S-1"), QStringLiteral("Den")), appliance(QStringLiteral("S-2"), QStringLiteral("Loft"))});
    // The wizard holds the Tasks menu: all disabled, Advanced settings in the second place.
    EXPECT_EQ(tab.titles(), (QStringList{"Select", "Configure", "Refresh"}));
    EXPECT_EQ(tab.enabled(), (QList<bool>{false, false, false}));
    // The titles are unchanged, yet the second action is no longer the tab's: the wizard has put
    // its own in that place.
    EXPECT_FALSE(tab.secondIsTheTabs());
    EXPECT_EQ(next(), 1);
    // On the Find step the items from the second on are enabled.
    EXPECT_EQ(tab.enabled(), (QList<bool>{false, true, true}));
    wizard->outlineView()->selectRow(1);
    EXPECT_EQ(next(), 3);
    EXPECT_EQ(tab.enabled(), (QList<bool>{false, false, false}));
    EXPECT_EQ(next(), 4);
    EXPECT_TRUE(wizard->helpButton()->isHidden());
    EXPECT_EQ(next(), 5);
    EXPECT_FALSE(wizard->helpButton()->isHidden());
    EXPECT_EQ(back(), 4);
    EXPECT_EQ(next(), 5);
    EXPECT_EQ(next(), 6);
    EXPECT_EQ(next(), 7);
    EXPECT_EQ(wizard->nextButton()->text(), QStringLiteral("Finish"));
    EXPECT_TRUE(wizard->advancedButton()->isHidden());
    EXPECT_TRUE(delegate.closed.isEmpty());
    // The step number stays 7 because no step follows. The end shows in the delegate, which was
    // still empty one click earlier and now holds this wizard exactly once.
    EXPECT_EQ(next(), 7);
    EXPECT_EQ(delegate.closed, QList<KRSoftwareSetupWizard*>{wizard.get()});
    EXPECT_FALSE(wizard->window()->isVisible());
    EXPECT_TRUE(wizard->isSetupFinished());
    // Empty fields answer nothing.
    EXPECT_TRUE(wizard->getPassword().isNull());
    EXPECT_TRUE(wizard->getEmail().isNull());
    EXPECT_EQ(wizard->getKavroServerName(), QStringLiteral("Loft"));
    EXPECT_EQ(wizard->getSelectedConfiguration()->getSerial(), QStringLiteral("S-2"));
    EXPECT_TRUE(wizard->getRecommendedFolders().isEmpty());

    // The Tasks menu is given back, with its own validation again.
    EXPECT_TRUE(tab.secondIsTheTabs());
    // Triggering the item shows that it is still connected to the tab and not merely back in its
    // place.
    tab.menu()->actions().at(1)->trigger();
    EXPECT_EQ(tab.configured, 1);
    // The menu is opened before the states are read, so that they come from the tab's validators,
    // which all answer true.
    tab.open();
    EXPECT_EQ(tab.enabled(), (QList<bool>{true, true, true}));

    // A new run starts over at Welcome with empty fields.
    wizard->passwordField()->setText(QStringLiteral("x"));
    run({appliance(QStringLiteral("S-1"), QStringLiteral("Den"))});
    EXPECT_EQ(wizard->currentStep(), 0);
    EXPECT_TRUE(wizard->passwordField()->text().isEmpty());
}

TEST_F(KRSoftwareSetupControllerTest, EveryRunHoldsTheTasksMenuUntilItEndsOrTheServiceGoes)
{
    TabItems tab;
    // The second pass shows that the hold is taken again for each run and not just once when the
    // wizard was given the menu.
    for (int runs = 1; runs <= 2; ++runs) {
        run({appliance(QStringLiteral("S-1"), QStringLiteral("Den"))});
        // Held: opening the menu enables nothing, and the second item is the wizard's.
        tab.open();
        EXPECT_EQ(tab.enabled(), (QList<bool>{false, false, false})) << runs;
        EXPECT_FALSE(tab.secondIsTheTabs()) << runs;
        // The tab shows its items again meanwhile: they are held the same way.
        tab.show();
        EXPECT_EQ(tab.enabled(), (QList<bool>{false, false, false})) << runs;
        EXPECT_FALSE(tab.secondIsTheTabs()) << runs;
        // One appliance lists the steps 0, 3, 4, 5, 6, 7: five clicks reach step 7 and the sixth
        // ends the wizard.
        for (int steps = 0; steps < 6; ++steps)
            next();
        ASSERT_FALSE(wizard->window()->isVisible()) << runs;
        EXPECT_TRUE(tab.secondIsTheTabs()) << runs;
    }

    // The service dies in the middle of a run: the menu is the tab's again.
    run({appliance(QStringLiteral("S-1"), QStringLiteral("Den"))});
    EXPECT_FALSE(tab.secondIsTheTabs());
    wizard->connectionToServiceDidDie({});
    EXPECT_FALSE(wizard->window()->isVisible());
    EXPECT_TRUE(tab.secondIsTheTabs());
    tab.open();
    EXPECT_EQ(tab.enabled(), (QList<bool>{true, true, true}));
}

TEST_F(KRSoftwareSetupControllerTest, ClosingBeforeTheEndAsksAndOnlyYesQuits)
{
    int quits = 0;
    // Replaces the quitting of the application by a counter, so that answering Yes does not end
    // the test process.
    wizard->setTerminate([&] { ++quits; });
    run({appliance(QStringLiteral("S-1"), QStringLiteral("Den"))});
    // The answer is set beforehand because the question comes up inside close().
    answerer.answerWith(0); // No
    // QWidget::close() returns false when the window refuses the close event, as it must after No.
    EXPECT_FALSE(wizard->window()->close());
    EXPECT_TRUE(wizard->window()->isVisible());
    EXPECT_EQ(answerer.alerts, QStringList{QStringLiteral("Quit Kavro Setup?|Kavro cannot back up your files until its setup is complete. Do you want to quit?")});
    answerer.answerWith(1); // Yes
    wizard->window()->close();
    // A count of one also shows that the earlier No did not quit.
    EXPECT_EQ(quits, 1);

    // Once the wizard was seen to its end, the window closes without asking.
    answerer.alerts.clear();
    UserPreferences::getInstance()->setSoftwareSetupWasSeen(true);
    // hide() sends no close event and so raises no question. The window has to be hidden because
    // run() is ignored while the wizard is visible.
    wizard->window()->hide();
    run({appliance(QStringLiteral("S-1"), QStringLiteral("Den"))});
    EXPECT_TRUE(wizard->window()->close());
    EXPECT_TRUE(answerer.alerts.isEmpty());
    // Put back because the preference is shared by the whole process.
    UserPreferences::getInstance()->setSoftwareSetupWasSeen(false);
}

TEST_F(KRSoftwareSetupControllerTest, TheRestorePasswordIsNeitherShownNorLogged)
{
    const QString password = QStringLiteral("Tr0ub4dor&3");
    // The recorder and the debug level are set up before the run starts, so the lines of the whole
    // run are looked at, including the most detailed ones.
    LogRecorder log;
    DebugLevel verbose("KRSoftwareSetupController");
    run({appliance(QStringLiteral("S-1"), QStringLiteral("Den"))});
    EXPECT_EQ(next(), 3);
    EXPECT_EQ(next(), 4);
    wizard->passwordField()->setText(password);
    wizard->confirmPasswordField()->setText(password + QStringLiteral("x"));
    // Two different passwords keep the wizard on step 4, so the path that refuses a password is
    // covered by the log check too.
    EXPECT_EQ(next(), 4);
    wizard->confirmPasswordField()->setText(password);
    EXPECT_EQ(next(), 5);
    EXPECT_EQ(wizard->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(wizard->confirmPasswordField()->echoMode(), QLineEdit::Password);
    // displayText() is what the field draws; it must differ from the text that getPassword() hands
    // out.
    EXPECT_NE(wizard->passwordField()->displayText(), password);
    EXPECT_EQ(wizard->getPassword(), password);
    // Proves that the wizard's lines reached the recorder. With an empty log the loop below would
    // pass without checking anything.
    EXPECT_TRUE(log.holds(QStringLiteral("nextSelection = 5")));
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
}

TEST_F(KRSoftwareSetupControllerTest, AdvancedSettingsOpensTheNetworkSheetOfTheChosenApplianceAndHelpThePrivacyPage)
{
    run({appliance(QStringLiteral("S-1"), QStringLiteral("Den")), appliance(QStringLiteral("S-2"), QStringLiteral("Loft"))});
    wizard->outlineView()->selectRow(1);
    QStringList sheets;
    // Queued before the click because the click does not return while the modal sheet is open. The
    // timer fires in the sheet's own event loop, reads it and rejects it, which lets the click
    // return.
    QTimer::singleShot(0, [&] {
        auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(sheet);
        sheets << sheet->findChild<QLineEdit*>()->text();
        EXPECT_EQ(sheet->parentWidget(), wizard->window());
        sheet->reject();
    });
    wizard->advancedButton()->click();
    // Exactly one entry shows that the timer found a sheet, and "Loft" that it belongs to the
    // selected second row and not to the first.
    EXPECT_EQ(sheets, QStringList{QStringLiteral("Loft")});

    // Created before the click so that the link is recorded when the help button opens it.
    OpenedLinks opened;
    wizard->helpButton()->click();
    EXPECT_EQ(opened.urls, QStringList{QStringLiteral("http://kavro.example.com/pcRedir.jsp?code=privacy-policy")});
}
