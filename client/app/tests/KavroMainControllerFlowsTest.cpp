// The main controller's flows beyond its tab sets: the first-run wizard's hand-off and the
// answers sent once the session runs, the update reminder, the copied-installation check,
// the file manager's requests kept until their tab is awake, folders opened on the
// program, and logins and logouts. The wizard and the tabs are stand-ins here.
#include "client/shell/tests/ActivatedMainController.h"
#include "client/shell/tests/AlertRecorder.h"

#include "client/shell/KRFinderRequestTargets.h"
#include "client/shell/KRLocalizedFormat.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KRShellHooks.h"
#include "client/addfolders/KRConfirmationFolder.h"
#include "client/addfolders/KRConfirmationPanelController.h"
#include "client/addfolders/KRConfirmationPanelManager.h"
#include "client/shell/KRSetupFoldersChooser.h"
#include "client/app/KRClientStart.h"
#include "client/shell/KavroMainController.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/ServiceCallBackAccessPoint.h"
#include "client/shell/UserPreferences.h"
#include "client/testing/FakeKavroService.h"
#include "core/records/KRMonitoredFolder.h"
#include "core/records/SubscriptionInfo.h"
#include "core/util/KRComputerUtils.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Shared by the tests that look for it in the preferences file or the service's record and by
// those that check the log does not hold it, so both sides compare the same string.
const QString kPassword = QStringLiteral("Secret-42");

// Looks the key up in the translation context "KavroMainController", so the expected alerts follow
// whichever translation is installed. With none, Qt hands back the key itself and the comparisons
// still hold.
QString text(const char* key)
{
    return QCoreApplication::translate("KavroMainController", key);
}

// The identifier and serial stay S-7 whatever the name, so "Old" and "Other" differ only in their
// human name, and a request to connect to either reads connectToDromo:S-7. Leaving out the update
// version gives a null string, which stands for an appliance that offers no update.
KRKavroConfiguration appliance(const QString& name, const QString& updateVersion = QString())
{
    KRKavroConfiguration configuration;
    configuration.setUniqueId(QStringLiteral("S-7"));
    configuration.setSerialVal(QStringLiteral("S-7"));
    configuration.setHumanName(name);
    configuration.setUpdateVersion(updateVersion);
    configuration.setUpdateUrl(QStringLiteral("https://updates.example.com/kavro"));
    return configuration;
}

// Plays the wizard without a window. The getters answer from public fields that a test fills
// beforehand, and the calls from the controller are kept in delegate, alreadyAdded and runs for
// the test to read afterwards.
class StandInWizard : public KRSoftwareSetupWizard {
public:
    void setDelegate(KRSoftwareSetupDelegate* delegate) override { this->delegate = delegate; }
    void setTasksMenu(KRTasksMenu*) override {}
    void setMainWindow(QWidget*) override {}
    bool bringForward() override { return false; }
    void updateWithAlreadyAddedFolders(const QStringList& folders) override { alreadyAdded = folders; }
    // Keeps only the number of devices, one entry per run, so the list shows both how often the
    // wizard ran and how many appliances it was given.
    void runWithDevices(const QVariantList& devices) override { runs.append(devices.size()); }
    bool isSetupFinished() const override { return true; }
    QString getEmail() const override { return email; }
    QString getKavroServerName() const override { return name; }
    QString getPassword() const override { return password; }
    QStringList getRecommendedFolders() const override { return folders; }
    std::optional<KRKavroConfiguration> getSelectedConfiguration() const override { return appliance("Old"); }

    KRSoftwareSetupDelegate* delegate = nullptr;
    QStringList alreadyAdded;
    QList<int> runs;
    QString email = QStringLiteral("ann@example.com");
    QString name = QStringLiteral("Den");
    QString password = kPassword;
    QStringList folders;
};

// Writes what it is asked into the fixture's list, the same one the ownership hook and the sharing
// tab write to. That makes the order between them part of what a test compares. It stays asleep
// until a test sets awake.
class BackupTab : public KRBackupTabRequests {
public:
    // The list is borrowed, not owned, and has to outlive the tab.
    explicit BackupTab(QStringList* calls) : m_calls(calls) {}
    bool isAwake() const override { return awake; }
    void confirmBackupForFolders(const QStringList& folders) override
    {
        m_calls->append(QStringLiteral("backup confirm ") + folders.join(QLatin1Char(',')));
    }
    void handleContextualMenuViewFolder(const QString& folder, const QString& shareId,
                                        const QString& subscriptionId) override
    {
        m_calls->append(QStringLiteral("backup view %1 %2 %3").arg(folder, shareId, subscriptionId));
    }
    bool awake = false;

private:
    QStringList* m_calls;
};

class ShareTab : public KRShareTabRequests {
public:
    explicit ShareTab(QStringList* calls) : m_calls(calls) {}
    bool isAwake() const override { return awake; }
    void handleContextualMenuViewFolder(const QString& folder, const QString& shareId,
                                        const QString& subscriptionId) override
    {
        m_calls->append(QStringLiteral("share view %1 %2 %3").arg(folder, shareId, subscriptionId));
    }
    void contextualMenuAddShares(const QStringList& folders, bool viaLocal) override
    {
        // The bool is formatted as a number, so a share over the local network ends in local=1 and
        // one over the web in local=0.
        m_calls->append(QStringLiteral("share add %1 local=%2").arg(folders.join(QLatin1Char(','))).arg(viaLocal));
    }
    bool awake = false;

private:
    QStringList* m_calls;
};

// Records the links the desktop would open.
class LinkRecorder : public QObject {
    Q_OBJECT
public:
    // QDesktopServices::openUrl hands https links to this object's open slot, found by its name,
    // instead of starting a browser. Qt keeps one handler per scheme, so a second recorder made
    // later takes the links over from the first.
    LinkRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    // The handler has to go with the object, otherwise Qt would keep a pointer to a destroyed
    // receiver.
    ~LinkRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QStringList links;
public slots:
    void open(const QUrl& url) { links.append(url.toString()); }
};

class KavroMainControllerFlowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // From here on time moves only when a test calls Clock::advance, so delays and day counts
        // can be checked exactly.
        Clock::useTestClock();
        preferences = UserPreferences::getInstance();
        // Both flags set means there is no wizard to show and nothing to send. A test that wants
        // either clears that flag itself. The answers below are emptied as well, since one left by
        // an earlier test would be sent by the next test that clears the processed flag.
        preferences->setSoftwareSetupWasSeen(true);
        preferences->setSoftwareSetupWasProcessed(true);
        preferences->setPasswordWasSet(false);
        preferences->setPassword(QVariant());
        preferences->setEmailAddress(QVariant());
        preferences->setKavroServerName(QVariant());
        preferences->setRecommendedFolders(QVariant());
        // The service has to be up before the access point tries to connect. Either failure stops
        // the test here, before the controller is used.
        service = FakeKavroService::start();
        ASSERT_TRUE(service);
        ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
        controller = activatedMainController();
        controller->serviceNotStarted();
        KRShellHooks* hooks = KRShellHooks::getInstance();
        // These hooks hand out the addresses of fixture members and capture this, so they are
        // valid only while the fixture lives. TearDown clears them for that reason.
        hooks->backupTabController = [this] { return &backupTab; };
        hooks->shareTabController = [this] { return &shareTab; };
        hooks->showIgnoreOwnershipDialogIfNeeded = [this](const QString& folder) {
            calls.append(QStringLiteral("ownership ") + folder);
        };
        // Records each proposed folder as path, name, priority and scan time, for example "confirm
        // /srv/Music Music 1 0".
        hooks->addMonitoredFolders = [this](const QList<KRMonitoredFolder>& folders) {
            for (const KRMonitoredFolder& folder : folders)
                calls.append(QStringLiteral("confirm %1 %2 %3 %4")
                                 .arg(folder.getPath(), folder.getName(), folder.getOriginalPriority().toString(),
                                      folder.getScanTime().toString()));
        };
    }
    void TearDown() override
    {
        // The hooks go first, so nothing the controller does while closing down can reach the tabs
        // or the locals of a finished test. The last three are set by single tests, whose lambdas
        // may capture variables of the test body that are already gone.
        KRShellHooks* hooks = KRShellHooks::getInstance();
        hooks->backupTabController = nullptr;
        hooks->shareTabController = nullptr;
        hooks->showIgnoreOwnershipDialogIfNeeded = nullptr;
        hooks->addMonitoredFolders = nullptr;
        hooks->softwareSetupController = nullptr;
        hooks->runUpgradePanel = nullptr;
        hooks->folderIsValidForBackup = nullptr;
        controller->serviceNotStarted();
        service.reset();
        // The link closes some time after the service has gone. Waiting for it keeps the next
        // SetUp from finding the old connection still open.
        waitFor([] { return !ServiceAccessPoint::getInstance()->isConnected(); });
        Clock::useSystemClock();
    }
    // A session with the appliance, as the service announces it.
    void connect(const KRKavroConfiguration& configuration = appliance(QStringLiteral("Old")))
    {
        // The service is put into its session before the controller hears of it, because the
        // controller already makes requests while it handles serviceConnectedToServer.
        service->setSessionStarted(true);
        service->setSelectedDromo(configuration);
        controller->serviceConnectedToServer(configuration);
        ASSERT_EQ(controller->serviceState(), KavroMainController::Connected);
    }
    // Reads the file afresh on each call, so a test sees what was really saved and not what the
    // preferences object holds in memory.
    QVariantMap onDisk() const { return PropertyList::readFile(preferences->prefsPath()).toMap(); }
    // The filter keeps calls that contain the text anywhere, not just at the start. Giving the
    // name with its colon keeps the match narrow.
    QStringList serviceCalls(const QString& prefix) const { return service->calls().filter(prefix); }

    KavroMainController* controller = nullptr;
    UserPreferences* preferences = nullptr;
    std::unique_ptr<FakeKavroService> service;
    QStringList calls;
    // The tabs keep the address of calls, so they are declared after it: members are built in this
    // order and destroyed in reverse.
    BackupTab backupTab{&calls};
    ShareTab shareTab{&calls};
};

TEST(KavroMainControllerVersion, ComparesEachPartWithTheClientsOwn)
{
    const struct {
        const char* offered;
        int expected;
    } cases[] = {
        {"2.2.146.0", 1}, {"3.0.0.0", 1},    {"2.2.144.9", -1},  {"2.2.145.0", 0},   {"2.3", 1},
        {"2.2.145.1", 1}, {"2.2.145.0.9", 0}, {"2.2.145b.1", 1}, {"x.9.9.9", -1},   {"10.0.0.0", 1}, {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KavroMainController::compareCurrentWithVersion(QString::fromLatin1(c.offered)), c.expected)
            << c.offered;
    // A part it needs that is not there.
    for (const char* offered : {"2.2.145", "2.2", "2"}) {
        // The name of the exception is checked too, which needs the catch block. "2.2" throws
        // because its two parts equal the client's and a third is needed to decide, whereas "2.3"
        // in the table above never gets that far.
        try {
            KavroMainController::compareCurrentWithVersion(QString::fromLatin1(offered));
            ADD_FAILURE() << offered;
        } catch (const KRException& e) {
            EXPECT_EQ(e.name(), QStringLiteral("NSRangeException")) << offered;
        }
    }
    // Day 1 is the first of January of year 1. The 2000 years before 2001 hold 730000 days and 485
    // leap days, so the first day of 2001 is number 730486.
    EXPECT_EQ(KavroMainController::dayNumber(QDate(1, 1, 1)), 1);
    EXPECT_EQ(KavroMainController::dayNumber(QDate(2001, 1, 1)), 730486);
}

// Follows the wizard from its start without a session, through a forced start within one, to its
// closing, which stores the answers and connects to the chosen appliance.
TEST_F(KavroMainControllerFlowsTest, TheWizardRunsWithTheKnownAppliancesAndItsEndConnects)
{
    // The controller keeps its wizard for the life of the process, as the program does.
    static StandInWizard wizard;
    wizard.folders = {QStringLiteral("/home/ann/Pictures")};
    KRShellHooks::getInstance()->softwareSetupController = [&] { return &wizard; };
    preferences->setSoftwareSetupWasSeen(false);
    service->setKnownDevices({appliance("Old"), appliance("Other")});
    // The subscription's path is what the wizard should later get as an already added folder. The
    // client's id C-1 is needed as well, since the subscriptions are asked for by client.
    SubscriptionInfo subscription;
    subscription.setLocalPath(QStringLiteral("/home/ann/Documents"));
    service->setSubscriptions({codableVariant(subscription)});
    ClientInfo client;
    client.setId(QStringLiteral("C-1"));
    service->setPresentClient(client);

    // No session yet: the main window gives way to the wizard, two seconds later.
    controller->serviceNotConnectedToServer();
    EXPECT_FALSE(controller->kavroMainWindow()->isVisible());
    EXPECT_EQ(wizard.delegate, controller);
    // The two steps enclose the delay: nothing may run at 1.9 seconds, and the wizard has to run
    // once 2.0 are reached.
    Clock::advance(1.9);
    EXPECT_TRUE(wizard.runs.isEmpty());
    Clock::advance(0.1);
    EXPECT_EQ(wizard.runs, QList<int>{2});
    // The service does hold a subscription at this point, but without a session the controller
    // does not ask for it.
    EXPECT_TRUE(wizard.alreadyAdded.isEmpty());
    // Forced from the menu while a session runs: the backed-up folders come along.
    service->setSessionStarted(true);
    controller->onSoftwareSetup();
    Clock::advance(2.0);
    EXPECT_EQ(wizard.runs, (QList<int>{2, 2}));
    EXPECT_EQ(wizard.alreadyAdded, QStringList{QStringLiteral("/home/ann/Documents")});
    // A single request after two runs shows that only the run within the session asked for the
    // folders.
    EXPECT_EQ(serviceCalls("listClientSubscriptionsFromCache:"), QStringList{"listClientSubscriptionsFromCache:C-1"});

    // Another wizard's end changes nothing.
    StandInWizard stranger;
    // The controller compares the sender with its own wizard, so the flag stays false and no
    // answers are taken from a stranger.
    controller->controllerClosedWindow(&stranger);
    EXPECT_FALSE(preferences->getSoftwareSetupWasSeen());

    // Recording starts before the wizard closes, so the check at the end covers the whole time in
    // which the password is handled.
    LogRecorder log;
    controller->controllerClosedWindow(&wizard);
    EXPECT_TRUE(preferences->getSoftwareSetupWasSeen());
    // Seen but not processed is the state between the wizard and the first session: the answers
    // are stored and still have to be sent.
    EXPECT_FALSE(preferences->getSoftwareSetupWasProcessed());
    // Until the session sends it, the password is in the user's own preferences file alone.
    const QVariantMap stored = onDisk();
    EXPECT_EQ(stored.value("userPassword"), kPassword);
    EXPECT_EQ(stored.value("emailAddress"), QStringLiteral("ann@example.com"));
    EXPECT_EQ(stored.value("serverName"), QStringLiteral("Den"));
    EXPECT_EQ(stored.value("recommendedFolders").toStringList(), QStringList{QStringLiteral("/home/ann/Pictures")});
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(preferences->prefsPath()).constData(), &status), 0);
    // The mask drops the file type and keeps the permission bits together with the set-id and
    // sticky bits. 0600 means reading and writing for the owner and nothing for anyone else.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // S-7 comes from the wizard's selected configuration. Calls reach the service asynchronously,
    // hence the wait. The permission to connect is then checked without one, so it has to be there
    // by the time the connection request is seen.
    EXPECT_TRUE(waitFor([&] { return service->calls().contains(QStringLiteral("connectToDromo:S-7")); }));
    EXPECT_TRUE(service->calls().contains(QStringLiteral("setCanConnectToDromos:1")));
    EXPECT_TRUE(controller->kavroMainWindow()->isVisible());
    EXPECT_TRUE(log.holds(QStringLiteral("Kavro Setup has closed its window.")));
    EXPECT_FALSE(log.holds(kPassword));
}

// Starts from the preferences a closed wizard leaves behind, with the processed flag cleared, and
// lets the start of a session send them.
TEST_F(KavroMainControllerFlowsTest, TheSessionSendsTheAnswersOnceAndForgetsThePassword)
{
    preferences->setSoftwareSetupWasProcessed(false);
    preferences->setEmailAddress(QStringLiteral("ann@example.com"));
    preferences->setKavroServerName(QStringLiteral("Den"));
    preferences->setPassword(kPassword);
    preferences->setRecommendedFolders(QStringList{QStringLiteral("/home/ann/Pictures"), QStringLiteral("/srv/Music")});
    LogRecorder log;
    connect();

    // Only the web account is waited for. The rename and the password have to be through by the
    // time it shows up, as the checks after it do not wait.
    EXPECT_TRUE(waitFor([&] { return !serviceCalls("createWebUser:").isEmpty(); }));
    EXPECT_EQ(service->configuredNames(), QStringList{QStringLiteral("Den")});
    EXPECT_EQ(serviceCalls("setRestorePassword:"), QStringList{"setRestorePassword:oldPassword:outError:"});
    // The new password and "" as the old one.
    EXPECT_EQ(service->passwords(), (QStringList{kPassword, ""}));
    EXPECT_EQ(serviceCalls("createWebUser:"), QStringList{"createWebUser:ann@example.com:enableBackupsForWebAccess:1"});
    // Each folder is proposed by itself, named after the last part of its path.
    EXPECT_EQ(calls, (QStringList{"confirm /home/ann/Pictures Pictures 1 0", "confirm /srv/Music Music 1 0"}));
    EXPECT_EQ(controller->selectedTab(), KRTab::BackupRestore);
    EXPECT_TRUE(preferences->getSoftwareSetupWasProcessed());
    EXPECT_TRUE(preferences->getPasswordWasSet());
    // Checked in the file, because forgetting the password in memory alone would leave it readable
    // on disk.
    EXPECT_EQ(onDisk().value("userPassword"), QString());
    EXPECT_TRUE(log.holds(QStringLiteral(
        "Data from Kavro Setup which will be sent to device: email = ann@example.com, Dromo name = Den")));
    EXPECT_FALSE(log.holds(kPassword));

    // The next session sends nothing again.
    controller->serviceNotConnectedToServer();
    connect();
    // One sending adds two entries, the new password and the old one, so two entries mean it was
    // sent once.
    EXPECT_EQ(service->passwords().size(), 2);
    EXPECT_EQ(serviceCalls("createWebUser:").size(), 1);
}

// Takes the same path as the test before, but with the client's own folder hooks in place of the
// recording one, so the proposal ends in a real confirmation panel.
TEST_F(KavroMainControllerFlowsTest, TheWizardsFoldersReachTheConfirmationPanelsOfTheClient)
{
    // Has to come after SetUp, which installs a recorder for the proposed folders that would
    // otherwise keep them from the panels.
    KRClientStart::installFolderHooks();
    KRSetupFoldersChooser::factory() = nullptr;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString pictures = home.path() + QStringLiteral("/Pictures");
    ASSERT_TRUE(QDir().mkpath(pictures));
    // SetUp left the e-mail, name and password empty, so the folder is the only answer there is to
    // send.
    preferences->setSoftwareSetupWasProcessed(false);
    preferences->setRecommendedFolders(QStringList{pictures});
    connect();

    KRConfirmationPanelManager* manager = KRConfirmationPanelManager::confirmationPanelManager();
    ASSERT_TRUE(waitFor([&] { return manager->openControllers().size() == 1; }));
    // This refers into the open panel, so its values are read before onCancel closes it.
    const KRMonitoredFolder& proposed = manager->openControllers().at(0)->getConfirmationFolder()->getMonitoredFolder();
    EXPECT_EQ(proposed.getPath(), pictures);
    EXPECT_EQ(proposed.getName(), QStringLiteral("Pictures"));
    EXPECT_EQ(controller->selectedTab(), KRTab::BackupRestore);
    manager->openControllers().at(0)->onCancel();
    EXPECT_TRUE(waitFor([&] { return manager->openControllers().isEmpty(); }));
    // The cancelled panel goes with its folder scan's thread, joined, before the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A refusal is shown to the user, yet the password counts as set and is wiped, and the setup
// counts as processed. It is therefore not tried again in a later session.
TEST_F(KavroMainControllerFlowsTest, ARefusedPasswordIsToldAndStillForgotten)
{
    AlertRecorder alerts;
    preferences->setSoftwareSetupWasProcessed(false);
    preferences->setPassword(kPassword);
    // The same name as the appliance's: no rename; no e-mail: no web account.
    preferences->setKavroServerName(QStringLiteral("Old"));
    service->setRestorePasswordError(KRErrorInfo::errorInfoWithXMLRPCFaultCode(3, QStringLiteral("refused")));
    connect();
    EXPECT_EQ(alerts.alerts(), QStringList{text("KRKavroClient") + "|" + text("KRPPPCUnableToSetPassword") + "|"
                                           + text("KROk")});
    EXPECT_TRUE(preferences->getPasswordWasSet());
    EXPECT_EQ(onDisk().value("userPassword"), QString());
    EXPECT_TRUE(preferences->getSoftwareSetupWasProcessed());
    EXPECT_TRUE(service->configuredNames().isEmpty());
    EXPECT_TRUE(serviceCalls("createWebUser:").isEmpty());

    // A password stored once one was set is not sent, and stays.
    preferences->setPassword(QStringLiteral("another"));
    preferences->setSoftwareSetupWasProcessed(false);
    controller->performSoftwareSetup();
    // Still the pair from the refused attempt, so nothing was added.
    EXPECT_EQ(service->passwords().size(), 2);
    EXPECT_EQ(preferences->getPassword(), QStringLiteral("another"));
}

// The session starts with nothing to send. The answers are stored only afterwards and the service
// is then taken away, so the failure happens inside performSoftwareSetup and not during connect.
TEST_F(KavroMainControllerFlowsTest, AFailureWhileSendingLeavesTheAnswersToTheNextSession)
{
    connect();
    preferences->setSoftwareSetupWasProcessed(false);
    preferences->setEmailAddress(QStringLiteral("ann@example.com"));
    service.reset();
    ASSERT_TRUE(waitFor([] { return !ServiceAccessPoint::getInstance()->isConnected(); }));
    LogRecorder log;
    controller->performSoftwareSetup();
    // The flag is still false after the exception was caught, and that is what makes the next
    // session try again.
    EXPECT_FALSE(preferences->getSoftwareSetupWasProcessed());
    EXPECT_TRUE(log.holds(QStringLiteral("Exception caught. Exception name = NSInvalidArgumentException.")));
    EXPECT_EQ(preferences->getEmailAddress(), QStringLiteral("ann@example.com"));
}

// Each row is a new session with its own interval, last reminder and offered version. It checks
// whether the panel appears, which day is stored afterwards, whether the link opens and whether
// the menu command is enabled.
TEST_F(KavroMainControllerFlowsTest, TheReminderFollowsItsIntervalAndTheOfferedVersion)
{
    // Taken from the test clock in local time. The rows count back from it, so they do not depend
    // on the day the tests run.
    const qint64 today = KavroMainController::dayNumber(Clock::now().toLocalTime().date());
    struct Case {
        const char* name;
        int interval;
        QVariant lastDay;
        QString offered;
        int answer;
        bool panel;
        QVariant lastDayAfter;
    };
    // The intervals are 0 for each session, 1 daily, 2 weekly, 3 monthly and 4 never, and an
    // invalid day means not reminded yet. Weekly shows the boundary: after 6 days there is no
    // panel and today - 6 stays stored, after 7 the panel comes and today is stored.
    const Case cases[] = {
        {"daily, reminded today", 1, today, "2.2.146.0", 0, false, today},
        {"daily, reminded yesterday", 1, today - 1, "2.2.146.0", 0, true, today},
        {"weekly, six days ago", 2, today - 6, "3.0.0.0", 0, false, today - 6},
        {"weekly, seven days ago", 2, today - 7, "3.0.0.0", 0, true, today},
        {"monthly, never reminded", 3, QVariant(), "3.0.0.0", 0, true, today},
        {"never", 4, QVariant(), "3.0.0.0", 0, false, QVariant()},
        {"every session", 0, today, "3.0.0.0", 0, true, today},
        {"an older version", 0, QVariant(), "2.2.144.0", 0, false, QVariant()},
        {"no version offered", 0, QVariant(), QString(), 0, false, QVariant()},
        {"upgrading stores nothing", 0, QVariant(), "3.0.0.0", 1, true, QVariant()},
    };
    LinkRecorder links;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preferences->setUpdateRemainderInterval(c.interval);
        preferences->setUpdateRemainderLastDay(c.lastDay);
        QStringList panels;
        // Refers to this round's panels and row, so it is set anew in each round before the
        // session starts.
        KRShellHooks::getInstance()->runUpgradePanel = [&](const QString& panelText) {
            panels.append(panelText);
            return c.answer;
        };
        links.links.clear();
        // Ends the session of the round before, so that connect is a real change of state and the
        // reminder is considered again.
        controller->serviceNotConnectedToServer();
        connect(appliance(QStringLiteral("Old"), c.offered));
        EXPECT_EQ(panels, c.panel ? QStringList{KRLocalizedFormat::fill(QCoreApplication::translate(
                                                                            "KavroMainController", "KRDCUpgradePanelTextOne"),
                                                                        {"2.2.145.0", c.offered})}
                                  : QStringList{});
        EXPECT_EQ(preferences->getUpdateRemainderLastDay(), c.lastDayAfter);
        // The answer 1 opens the appliance's update address and leaves the last day alone. With 0
        // nothing opens and a panel that was shown stores today.
        EXPECT_EQ(links.links, c.answer == 1 ? QStringList{"https://updates.example.com/kavro"} : QStringList{});
        // The update command is there exactly while a newer version is offered.
        QAction* update = KRMainMenu::itemWithTag(
            controller->mainMenu()->submenuWithTag(KRMainMenu::ApplicationMenu), KRMainMenu::SoftwareUpdateItem);
        // The interval plays no part here: in the row "never" no panel appears, but the command is
        // still enabled.
        const bool newer = !c.offered.isEmpty() && KavroMainController::compareCurrentWithVersion(c.offered) > 0;
        EXPECT_EQ(update->isEnabled(), newer);
    }
}

TEST_F(KavroMainControllerFlowsTest, TheUpdateCommandOpensOnlyAWebPageTheApplianceOffers)
{
    AlertRecorder alerts;
    // What the desktop would open for another scheme; web pages go to the second recorder.
    LinkRecorder fileLinks;
    // Made second on purpose, as it takes over https from fileLinks, which is left with the three
    // schemes registered below.
    LinkRecorder links;
    for (const char* scheme : {"file", "smb", "ftp"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &fileLinks, "open");
    // The interval 4 keeps the reminder away, so any link recorded comes from the update command
    // itself.
    preferences->setUpdateRemainderInterval(4);
    for (const char* offered : {"file:///etc/passwd", "smb://nas/kavro-update", "ftp://updates.example.com/kavro",
                                "https://updates.example.com/kavro"}) {
        SCOPED_TRACE(offered);
        KRKavroConfiguration configuration = appliance(QStringLiteral("Old"), QStringLiteral("3.0.0.0"));
        configuration.setUpdateUrl(QLatin1String(offered));
        controller->serviceNotConnectedToServer();
        connect(configuration);
        controller->onUpdateKavro();
    }
    // The recorder's destructor releases only https, so these schemes have to be released here
    // while fileLinks still exists.
    for (const char* scheme : {"file", "smb", "ftp"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    EXPECT_EQ(fileLinks.links, QStringList());
    EXPECT_EQ(links.links, QStringList{"https://updates.example.com/kavro"});
    // The three other addresses are passed over silently: no link is opened and no alert tells the
    // user.
    EXPECT_EQ(alerts.alerts(), QStringList());
}

// The service reports that its data came from another computer. The controller tells the user,
// clears both setup flags that SetUp had set, in memory and on disk, and has the service reset its
// mark.
TEST_F(KavroMainControllerFlowsTest, ACopiedInstallationStartsTheSetupAfresh)
{
    AlertRecorder alerts;
    service->setKavroRestoredFromAnotherComputer(true);
    controller->serviceNotConnectedToServer();
    EXPECT_EQ(alerts.alerts(), QStringList{text("KRKavroWasCopiedErrorTitle") + "|" + text("KRKavroWasCopiedErrorBody")
                                           + "|" + text("KROk")});
    EXPECT_FALSE(preferences->getSoftwareSetupWasSeen());
    EXPECT_FALSE(preferences->getSoftwareSetupWasProcessed());
    EXPECT_EQ(onDisk().value("softwareSetupWasSeen"), false);
    EXPECT_TRUE(waitFor([&] { return service->calls().contains(QStringLiteral("resetKavroRestoredFlag")); }));
    // Once reset, the next change of state asks no more.
    alerts.clear();
    controller->serviceNotConnectedToServer();
    EXPECT_TRUE(alerts.alerts().isEmpty());
}

// The steps build on one another: the tabs' awake state and the waiting request carry over from
// row to row, so their order matters. There is room for one waiting request, and a newer one
// replaces it.
TEST_F(KavroMainControllerFlowsTest, FileManagerRequestsWaitForTheirTabUntilItIsAwake)
{
    const QVariant none;
    const QVariantList folders{QStringLiteral("/home/ann/A"), QStringLiteral("/home/ann/B")};
    connect();
    struct Step {
        const char* name;
        std::function<void()> act;
        QStringList calls;
        int option; // the waiting request's option afterwards, 0 for none
    };
    // Adding folders asks about ownership for the first folder only, once when the request arrives
    // and again when a waiting one is delivered. That is why the wake-up of the backup tab lists
    // /home/ann/C in two calls. A request to an awake tab asks once.
    const Step steps[] = {
        {"add, tab asleep", [&] { controller->contextualMenuAddFoldersToBackup(folders); },
         {"ownership /home/ann/A"}, 1},
        {"a second add replaces the first",
         [&] { controller->contextualMenuAddFoldersToBackup(QStringList{QStringLiteral("/home/ann/C")}); },
         {"ownership /home/ann/C"}, 1},
        {"the sharing tab wakes: not its request", [&] {
             shareTab.awake = true;
             NotificationCenter::defaultCenter()->postNotification(kShareControllerDidAwake, nullptr);
         }, {}, 1},
        {"the backup tab wakes", [&] {
             // The flag and the notification belong together: the flag answers isAwake for later
             // requests, the notification releases the one that is waiting.
             backupTab.awake = true;
             NotificationCenter::defaultCenter()->postNotification(kBackupControllerDidAwake, nullptr);
         }, {"ownership /home/ann/C", "backup confirm /home/ann/C"}, 0},
        {"add, tab awake", [&] { controller->contextualMenuAddFoldersToBackup(folders); },
         {"ownership /home/ann/A", "backup confirm /home/ann/A,/home/ann/B"}, 0},
        {"view a backup", [&] {
             controller->contextualMenuViewFolder(QStringLiteral("/home/ann/A"), QStringLiteral("SH-1"),
                                                  QStringLiteral("SU-1"), 0);
         }, {"backup view /home/ann/A SH-1 SU-1"}, 0},
        {"view a share", [&] {
             controller->contextualMenuViewFolder(QStringLiteral("/srv/S"), QStringLiteral("SH-2"),
                                                  QStringLiteral("SU-2"), 1);
         }, {"share view /srv/S SH-2 SU-2"}, 0},
        {"view without a share type", [&] {
             controller->contextualMenuViewFolder(QStringLiteral("/srv/S"), QStringLiteral("SH-2"),
                                                  QStringLiteral("SU-2"), none);
         }, {}, 0},
        {"view a share of another type waits for no tab", [&] {
             // Type 0 goes to the backup tab and 1 to the sharing tab, but 2 belongs to neither.
             // Both notifications leave the request in place with option 2, until the web share in
             // the next row replaces it with option 3.
             controller->contextualMenuViewFolder(QStringLiteral("/srv/T"), QStringLiteral("SH-3"),
                                                  QStringLiteral("SU-3"), 2);
             NotificationCenter::defaultCenter()->postNotification(kBackupControllerDidAwake, nullptr);
             NotificationCenter::defaultCenter()->postNotification(kShareControllerDidAwake, nullptr);
         }, {}, 2},
        {"share via the web, tab asleep", [&] {
             shareTab.awake = false;
             controller->contextualMenuAddSharesViaWeb(folders);
         }, {}, 3},
        {"the sharing tab wakes", [&] {
             shareTab.awake = true;
             NotificationCenter::defaultCenter()->postNotification(kShareControllerDidAwake, nullptr);
         }, {"share add /home/ann/A,/home/ann/B local=0"}, 0},
        {"share via the local network, tab asleep, then awake", [&] {
             shareTab.awake = false;
             controller->contextualMenuAddSharesViaLAN(folders);
             shareTab.awake = true;
             NotificationCenter::defaultCenter()->postNotification(kShareControllerDidAwake, nullptr);
         }, {"share add /home/ann/A,/home/ann/B local=1"}, 0},
        {"share via the local network, tab awake", [&] { controller->contextualMenuAddSharesViaLAN(folders); },
         {"share add /home/ann/A,/home/ann/B local=1"}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        calls.clear();
        step.act();
        EXPECT_EQ(calls, step.calls);
        // A context without a waiting request has no option, and toInt turns the missing value
        // into 0.
        EXPECT_EQ(controller->finderOptionContext().value(QStringLiteral("option")).toInt(), step.option);
    }
}

// Folders opened on the program are filtered first, then collected until a session starts, or
// passed on at once if one is running.
TEST_F(KavroMainControllerFlowsTest, FoldersOpenedOnTheProgramAreOfferedForBackupInASession)
{
    QTemporaryDir home;
    const QString kept = home.path() + QStringLiteral("/Kept");
    const QString refused = home.path() + QStringLiteral("/Refused");
    const QString file = home.path() + QStringLiteral("/file.txt");
    QDir().mkpath(kept);
    QDir().mkpath(refused);
    QFile(file).open(QIODevice::WriteOnly);
    // Of the four paths only one passes: this hook turns down the refused folder, while the text
    // file is no directory and the last path does not exist.
    KRShellHooks::getInstance()->folderIsValidForBackup = [&](const QString& folder) { return folder != refused; };
    backupTab.awake = true;
    const QStringList opened{kept, refused, file, home.path() + QStringLiteral("/missing")};
    EXPECT_EQ(controller->validateFolders(opened), QStringList{kept});

    // Outside a session they wait; an empty list is dropped without a request.
    controller->serviceNotConnectedToServer();
    controller->applicationOpenFiles({file});
    // The text file is filtered out, which leaves a list that is present but empty. That differs
    // from having no list at all, which is what the check after connect expects.
    EXPECT_EQ(controller->newFoldersToBackup(), QStringList());
    connect();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(controller->newFoldersToBackup());
    controller->serviceNotConnectedToServer();
    // The two openings add up: the first leaves only the kept folder and the second appends it
    // again. The tab gets it twice, as duplicates are not removed, while ownership is asked once,
    // for the first entry.
    controller->applicationOpenFiles(opened);
    controller->applicationOpenFiles({kept});
    EXPECT_TRUE(calls.isEmpty());
    connect();
    EXPECT_EQ(calls, (QStringList{"ownership " + kept, "backup confirm " + kept + "," + kept}));
    EXPECT_FALSE(controller->newFoldersToBackup());

    // In a session they go at once.
    calls.clear();
    controller->applicationOpenFiles(opened);
    EXPECT_EQ(calls, (QStringList{"ownership " + kept, "backup confirm " + kept}));
}

// A login by another user ends the session and is remembered by its user id. The own user's login
// registers the client again, and a logout ends the session and unregisters it.
TEST_F(KavroMainControllerFlowsTest, AnotherUsersLoginDisconnectsAndTheOwnUsersRegistersAgain)
{
    connect();
    controller->loginFunction(QStringLiteral("somebody-else"), 4242);
    EXPECT_EQ(controller->serviceState(), KavroMainController::NotConnected);
    EXPECT_EQ(ServiceCallBackAccessPoint::getInstance()->currentUserUID(), 4242u);

    // The registration and the permission to connect each come once more, in either order: the
    // registration travels on the access point's own link.
    const QStringList before = service->calls();
    const auto onceMore = [&](const QString& call) {
        return service->calls().count(call) == before.count(call) + 1;
    };
    controller->loginFunction(controller->getUserName(), uint(::getuid()));
    EXPECT_EQ(ServiceCallBackAccessPoint::getInstance()->currentUserUID(), ::getuid());
    EXPECT_TRUE(waitFor([&] { return onceMore("registerClient:") && onceMore("setCanConnectToDromos:1"); }))
        << service->calls().join(' ').toStdString();

    // The own user's login only permits a connection, so a session has to be started before the
    // logout has one to end.
    connect();
    controller->logoutFunction();
    EXPECT_EQ(controller->serviceState(), KavroMainController::NotConnected);
    EXPECT_TRUE(waitFor([&] { return service->calls().contains(QStringLiteral("unregisterClient")); }));
}

}

#include "KavroMainControllerFlowsTest.moc"
