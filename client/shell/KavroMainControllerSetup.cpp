// The main controller's first-run wizard hand-off, update reminder and copied-installation check.
#include "client/controls/ImageFactory.h"
#include "client/controls/KRAlertPanel.h"
#include "client/shell/KRLinkOpener.h"
#include "client/shell/KRLocalizedFormat.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/KRShellHooks.h"
#include "client/shell/KRStatusbarAccessPoint.h"
#include "client/shell/KavroMainController.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/UserPreferences.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "core/records/KRErrorInfo.h"
#include "core/records/KRMonitoredFolder.h"
#include "core/records/SubscriptionInfo.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/Clock.h"

#include <QAction>
#include <QDate>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

// Carries the first-run wizard's answers to the service and handles notices of newer versions.
// displaySoftwareSetupPanel starts a delayed wizard run; when the wizard closes, its answers are
// saved in the preferences and the service is told to connect. performSoftwareSetup later reads
// them back and sends them, and the processed flag tells whether that is still to be done. A
// copied installation resets the seen and processed flags, so the wizard is due again. Offered
// versions are compared with the built-in one, which drives both the reminder panel and the update
// command.
KR_DEFINE_LOGGER("KavroMainController")

namespace {

// The client's own version, part by part.
constexpr int kClientVersion[4] = {2, 2, 145, 0};
// How long after a state change the wizard comes up (the discovery finds appliances meanwhile).
constexpr double kSetupWizardDelay = 2.0;

QString clientVersionText()
{
    return QString::asprintf("%d.%d.%d.%d", kClientVersion[0], kClientVersion[1], kClientVersion[2], kClientVersion[3]);
}

// A text's leading digits as a number (0 without any).
int leadingNumber(const QString& part)
{
    // At most nine digits are read, which fits an int: 999999999 is below 2147483647. "145b3"
    // gives 145 and "beta" gives 0.
    qsizetype end = 0;
    while (end < part.size() && end < 9 && part.at(end).isDigit())
        ++end;
    return end == 0 ? 0 : part.left(end).toInt();
}

}

// --- The setup wizard ------------------------------------------------------------------

void KavroMainController::onSoftwareSetup()
{
    displaySoftwareSetupPanel(true);
}

void KavroMainController::displaySoftwareSetupPanel(bool force)
{
    KRStatusbarAccessPoint::getInstance()->clientOpened();
    // Asked for while it runs: the wizard comes forward as it is.
    if (force && m_setupController && m_setupController->bringForward())
        return;
    UserPreferences* preferences = UserPreferences::getInstance();
    // Only an unforced call asks the seen flag: once it is set, the main window is shown instead;
    // until then that window is hidden to make way for the wizard. A forced call leaves the window
    // as it is.
    if (!force) {
        if (preferences->getSoftwareSetupWasSeen()) {
            showMainWindow();
            return;
        }
        m_wndMain->hide();
    }
    // The wizard is made once and used again for later runs. Its delegate must be set, or its
    // answers would not reach controllerClosedWindow.
    if (!m_setupController) {
        const auto& make = KRShellHooks::getInstance()->softwareSetupController;
        m_setupController = make ? make() : nullptr;
        if (!m_setupController) {
            // This build has no wizard: the main window is all there is.
            showMainWindow();
            return;
        }
        m_setupController->setDelegate(this);
        m_setupController->setTasksMenu(m_mainMenu->tasksMenu());
        m_setupController->setMainWindow(m_wndMain);
    }
    // The callback uses m_setupController without a test, so the timer may be started only after
    // the wizard exists.
    if (!m_setupWizardTimer)
        m_setupWizardTimer = std::make_unique<ClockTimer>([this] { showSoftwareSetupWithKnownDevices(); });
    m_setupWizardTimer->start(kSetupWizardDelay, false);
}

void KavroMainController::showSoftwareSetupWithKnownDevices()
{
    KRServiceFailure::guard([&] {
        ServiceAccessPoint* service = ServiceAccessPoint::getInstance();
        const QVariantList devices = service->forward(&KRConnectionProtocol::getAllKnownDevices);
        // Folders already added are looked up only when a session runs and the service knows its
        // present client; otherwise the wizard starts without being told of any.
        if (service->forward(&KRConnectionProtocol::isSessionStarted)) {
            if (const std::optional<ClientInfo> client = service->forward(&KRConnectionProtocol::getPresentClient)) {
                const QVariantList subscriptions =
                    service->forward(&KRConnectionProtocol::listClientSubscriptionsFromCache, client->getId());
                m_setupController->updateWithAlreadyAddedFolders(
                    SubscriptionInfoArrayAdditions::getLocalPathsFromSubscriptions(subscriptions));
            }
        }
        // A run of the wizard starts without a chosen appliance.
        setKavroConfiguration(std::nullopt);
        m_setupController->runWithDevices(devices);
    });
}

void KavroMainController::controllerClosedWindow(KRSoftwareSetupWizard* sender)
{
    // Compared by address: a call without a sender or from another wizard changes no preference.
    if (!sender || sender != m_setupController)
        return;
    KRServiceFailure::guard([&] {
        KR_LOG_INFO(QStringLiteral("Kavro Setup has closed its window. Sending needed data to Kavro Service."));
        UserPreferences* preferences = UserPreferences::getInstance();
        // Seen keeps an unforced call from bringing the wizard up again; processed set to false
        // marks the answers as still to be sent by performSoftwareSetup.
        preferences->setSoftwareSetupWasSeen(true);
        preferences->setSoftwareSetupWasProcessed(false);
        // A null text is stored as an invalid value and an empty one as empty text;
        // performSoftwareSetup reads both back as empty and skips that answer.
        const auto orNothing = [](const QString& text) { return text.isNull() ? QVariant() : QVariant(text); };
        preferences->setEmailAddress(orNothing(sender->getEmail()));
        preferences->setKavroServerName(orNothing(sender->getKavroServerName()));
        // Kept in the preferences file (the user's alone) until the session sends it.
        preferences->setPassword(orNothing(sender->getPassword()));
        preferences->setRecommendedFolders(sender->getRecommendedFolders());
        // The answers must outlive a crash before the session starts.
        preferences->save();
        ServiceAccessPoint* service = ServiceAccessPoint::getInstance();
        service->forward(&KRConnectionProtocol::setCanConnectToDromos, true);
        service->forward(&KRConnectionProtocol::connectToDromo, sender->getSelectedConfiguration());
        showMainWindow();
    });
}

void KavroMainController::performSoftwareSetupIfWasProcessed()
{
    // The setup runs when the flag is false, that is, while answers are still unsent; after a
    // complete run this call does nothing.
    if (!UserPreferences::getInstance()->getSoftwareSetupWasProcessed())
        performSoftwareSetup();
}

void KavroMainController::performSoftwareSetup()
{
    UserPreferences* preferences = UserPreferences::getInstance();
    // Each answer is sent only when it is there. If a call throws, the steps after it are skipped
    // and the second function leaves the flag false, so a repeat starts from the top.
    KRServiceFailure::guard(
        [&] {
            ServiceAccessPoint* service = ServiceAccessPoint::getInstance();
            const QString email = preferences->getEmailAddress().toString();
            const QString name = preferences->getKavroServerName().toString();
            const QString password = preferences->getPassword().toString();
            const QStringList folders = preferences->getRecommendedFolders().toStringList();
            KR_LOG_INFO(QStringLiteral("Data from Kavro Setup which will be sent to device: email = %1, Dromo name = %2")
                            .arg(email, name));
            KR_LOG_INFO(QStringLiteral("Data from Kavro Setup which will be sent to device: recommended folders = %1")
                            .arg(folders.join(QStringLiteral(", "))));

            // The new name goes into a copy, and only when it differs from the current one, so a
            // repeated run with the name already in place sends nothing. m_kavroConfiguration
            // itself is not changed here.
            if (!name.isEmpty() && m_kavroConfiguration && name != m_kavroConfiguration->getHumanName()) {
                KRKavroConfiguration renamed = *m_kavroConfiguration;
                renamed.setHumanName(name);
                service->forward(&KRConnectionProtocol::configureDevice, std::optional<KRKavroConfiguration>(renamed));
            }
            if (!password.isEmpty() && !preferences->getPasswordWasSet()) {
                KRErrorInfo error;
                service->forward(&KRConnectionProtocol::setRestorePassword, password, QString(), &error);
                // A refusal reported in the error record shows a panel but does not stop the
                // setup: the e-mail address and folders still follow. An exception from the call
                // would end it before the password is cleared.
                if (error.getWhatErrors() != 0)
                    RunAlertPanel(tr("KRKavroClient"), tr("KRPPPCUnableToSetPassword"), tr("KROk"), QString(), QString(),
                                  ImageFactory::getInstance()->imageFromBundle(QStringLiteral("FolderPassword_64x64")));
                // Sent once: the password leaves the preferences whatever the answer.
                preferences->setPasswordWasSet(true);
                preferences->setPassword(QString());
                // Saved at once, so the cleared password does not stay in the file if a later step
                // fails.
                preferences->save();
            }
            if (!email.isEmpty())
                service->forward(&KRConnectionProtocol::createWebUser, email, true);
            if (!folders.isEmpty()) {
                QList<KRMonitoredFolder> monitoredFolders;
                for (const QString& path : folders) {
                    KRMonitoredFolder folder = KRMonitoredFolder::monitoredFolder();
                    folder.setPath(path);
                    folder.setName(QFileInfo(path).fileName());
                    folder.setOriginalPriority(1);
                    folder.setScanTime(0);
                    monitoredFolders.append(folder);
                }
                if (const auto& add = KRShellHooks::getInstance()->addMonitoredFolders)
                    add(monitoredFolders);
                selectTab(KRTab::BackupRestore);
            }
            // Reached only when no step above threw.
            preferences->setSoftwareSetupWasProcessed(true);
        },
        [&] {
            // The next session start sends the answers again.
            preferences->setSoftwareSetupWasProcessed(false);
        });
}

void KavroMainController::checkIfKavroWasRestoredFromAnotherComputer()
{
    KRServiceFailure::guard(
        [&] {
            ServiceAccessPoint* service = ServiceAccessPoint::getInstance();
            if (!service->forward(&KRConnectionProtocol::wasKavroRestoredFromAnotherComputer))
                return;
            m_kavroRestoredPanelIsVisible = true;
            UserPreferences* preferences = UserPreferences::getInstance();
            // Both flags are saved before the panel opens, so the wizard is due again even if the
            // program ends while the panel is up.
            preferences->setSoftwareSetupWasProcessed(false);
            preferences->setSoftwareSetupWasSeen(false);
            preferences->save();
            RunAlertPanel(tr("KRKavroWasCopiedErrorTitle"), tr("KRKavroWasCopiedErrorBody"), tr("KROk"), QString(),
                          QString(), ImageFactory::getInstance()->imageFromBundle(QStringLiteral("Genie.icns")));
            m_kavroRestoredPanelIsVisible = false;
            service->forward(&KRConnectionProtocol::resetKavroRestoredFlag);
        },
        [&] {
            // Needed when a step throws while the panel is marked visible; otherwise the flag
            // would stay true with no panel shown.
            m_kavroRestoredPanelIsVisible = false;
        });
}

// --- Client version and update reminder --------------------------------------------------

int KavroMainController::compareCurrentWithVersion(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    // Parts are compared from the left and the first difference decides. "2.10" is newer at once,
    // as 10 is above 2, and its missing parts are not needed; "2.2.145" matches the client up to
    // there and raises at part 3.
    for (int i = 0; i < 4; ++i) {
        if (i >= parts.size())
            throw KRException(QStringLiteral("NSRangeException"),
                              QStringLiteral("The version %1 has no part %2").arg(version).arg(i));
        const int offered = leadingNumber(parts.at(i));
        if (offered != kClientVersion[i])
            return offered > kClientVersion[i] ? 1 : -1;
    }
    return 0;
}

qint64 KavroMainController::dayNumber(const QDate& date)
{
    // The added one makes the count start at 1: for 2 January of year 1 the difference is 1 and
    // the result 2. Subtracting two results gives whole calendar days.
    return date.toJulianDay() - QDate(1, 1, 1).toJulianDay() + 1;
}

void KavroMainController::runSoftwareUpdateReminder(const KRKavroConfiguration& configuration)
{
    KRServiceFailure::guard([&] {
        UserPreferences* preferences = UserPreferences::getInstance();
        const int interval = preferences->getUpdateRemainderInterval();
        const qint64 today = dayNumber(Clock::now().toLocalTime().date());
        // Interval 4 turns the reminder off, and 0 makes it due on every call. The others count
        // days from the last recorded day; without such a day the reminder is due at once.
        bool remind = interval != 4;
        const QVariant lastDay = preferences->getUpdateRemainderLastDay();
        if (remind && interval != 0 && lastDay.isValid()) {
            // With interval 2 and day 738000 recorded, day 738006 gives 6, below 7, so nothing is
            // shown; day 738007 is due. Values other than 0, 1, 2 and 4 wait 30 days.
            const int days = interval == 1 ? 1 : interval == 2 ? 7 : 30;
            remind = today - lastDay.toLongLong() >= days;
        }
        const QString offered = configuration.getUpdateVersion();
        if (remind && !offered.isEmpty() && compareCurrentWithVersion(offered) > 0) {
            const QString text = KRLocalizedFormat::fill(tr("KRDCUpgradePanelTextOne"), {clientVersionText(), offered});
            const auto& panel = KRShellHooks::getInstance()->runUpgradePanel;
            const int answer = panel ? panel(text) : 0;
            // Opening the page does not record the day, so the next call may remind again. Any
            // other answer records it, and so does a build without the panel, where the answer is
            // 0.
            if (answer == 1)
                KRLinkOpener::openWebPage(QUrl(configuration.getUpdateUrl(), QUrl::StrictMode));
            else
                preferences->setUpdateRemainderLastDay(today);
        }
    });
    // Stands outside the guarded block, so the menu command is brought up to date even when no
    // reminder was due.
    updateSoftwareUpdateCommand(configuration);
}

void KavroMainController::updateSoftwareUpdateCommand(const std::optional<KRKavroConfiguration>& configuration)
{
    bool newer = false;
    try {
        newer = configuration && !configuration->getUpdateVersion().isEmpty()
            && compareCurrentWithVersion(configuration->getUpdateVersion()) > 0;
    } catch (const KRException&) {
        // A version the client cannot read offers no update.
    }
    // The command follows the version alone, not the reminder interval; without a configuration or
    // an offered version it is disabled.
    setItemAction(KRMainMenu::itemWithTag(m_mainMenu->submenuWithTag(KRMainMenu::ApplicationMenu),
                                          KRMainMenu::SoftwareUpdateItem),
                  newer);
}

void KavroMainController::onUpdateKavro()
{
    // The link comes from the appliance: only a web page is opened.
    if (m_kavroConfiguration && !m_kavroConfiguration->getUpdateUrl().isEmpty())
        KRLinkOpener::openWebPage(QUrl(m_kavroConfiguration->getUpdateUrl(), QUrl::StrictMode));
}
