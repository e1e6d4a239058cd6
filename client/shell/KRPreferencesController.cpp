/*
 * Runs the preferences window and carries each choice to the place that keeps it: UserPreferences,
 * the status item or the service. The widgets are built once; showing the window registers the
 * observers and fills the controls, and closing it takes the observers down and saves. m_open
 * marks the time between the two. The event picked in the combo box is the key under which sound,
 * spoken text and bounce are read and stored. Groups that depend on the status item or the service
 * are enabled or disabled with a reason as those come and go.
 */
#include "client/shell/KRPreferencesController.h"

#include "client/controls/KRWindowPlacement.h"
#include "client/shell/KRAlertUserNotifier.h"
#include "client/shell/KRApplication.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/KRStatusbarAccessPoint.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/UserPreferences.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRConstants.h"
#include "platform/Paths.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

// The tag becomes the button's id in the group; handlers receive it and the refresh methods look
// the button up by it. The name is for accessibility and is not the visible title.
QRadioButton* addRadio(QButtonGroup* group, QLayout* layout, const QString& title, int tag, const QString& name)
{
    auto* button = new QRadioButton(title);
    button->setAccessibleName(name);
    group->addButton(button, tag);
    layout->addWidget(button);
    return button;
}

// The line under a group that says why the group cannot be changed now; outside the group,
// so that it does not read greyed out with it.
QLabel* addReason(QLayout* layout, const QString& name)
{
    auto* reason = new QLabel;
    reason->setAccessibleName(name);
    reason->setWordWrap(true);
    reason->setContentsMargins(8, 0, 8, 4);
    // Hidden until there is a reason, so that the layout keeps no room for an empty line.
    reason->hide();
    layout->addWidget(reason);
    return reason;
}

// The group takes changes without a reason, else it is disabled and its reason shows.
void setAvailability(QGroupBox* group, QLabel* reason, const QString& whyNot)
{
    // The test is for a null string, not an empty one: QString() means available, while an empty
    // but non-null text would still disable the group.
    group->setEnabled(whyNot.isNull());
    reason->setText(whyNot);
    reason->setVisible(!whyNot.isNull());
}

}

KRPreferencesController* KRPreferencesController::controller(QObject* parent)
{
    return new KRPreferencesController(parent);
}

// The action types are indexed by the row of the event combo box. The "-" stands in row 3 for the
// separator, so a new event needs its entry at the same place in both lists.
KRPreferencesController::KRPreferencesController(QObject* parent)
    : QObject(parent),
      m_popupItemIdentifiers{QStringLiteral("EventShareAvailble"), QStringLiteral("EventShareDeleted"),
                             QStringLiteral("EventShareUpdated"), QStringLiteral("EventNewAlert")},
      m_actionTypes{kPrefsShareAvailable, kPrefsShareDeleted, kPrefsShareUpdated, QStringLiteral("-"),
                    kPrefsOnNewAlert}
{
    buildWindow();
}

KRPreferencesController::~KRPreferencesController()
{
    // A window still open at this point gets the same teardown as a closed one; otherwise the
    // observers would go on calling a destroyed controller and the changes would not be saved.
    if (m_open)
        windowWillClose();
    delete m_prefWindow;
}

void KRPreferencesController::buildWindow()
{
    // The window has no parent widget, so the destructor deletes it.
    m_prefWindow = new QWidget(nullptr, Qt::Window);
    m_prefWindow->setObjectName(QStringLiteral("KRPreferencesPanel"));
    m_prefWindow->setAccessibleName(QStringLiteral("Preferences"));
    m_prefWindow->setWindowTitle(tr("KRPreferencesTitle"));
    // The event filter is how the controller learns that the user closes the window.
    m_prefWindow->installEventFilter(this);
    auto* layout = new QVBoxLayout(m_prefWindow);
    m_prefTab = new QTabWidget(m_prefWindow);
    m_prefTab->setAccessibleName(QStringLiteral("Preference pages"));
    layout->addWidget(m_prefTab);

    // Notifications: the event kind, then what happens for it.
    auto* notifications = new QWidget;
    auto* form = new QVBoxLayout(notifications);
    auto* eventRow = new QHBoxLayout;
    eventRow->addWidget(new QLabel(tr("KRPrefEventLabel")));
    m_sharePopupButton = new QComboBox;
    m_sharePopupButton->setAccessibleName(QStringLiteral("Event"));
    m_sharePopupButton->addItems({tr("KRPrefEventShareAvailable"), tr("KRPrefEventShareDeleted"),
                                  tr("KRPrefEventShareUpdated")});
    // The separator counts as a row of the combo box: the new alert event after it gets index 4,
    // not 3.
    m_sharePopupButton->insertSeparator(Separator);
    m_sharePopupButton->addItem(tr("KRPrefEventNewAlert"));
    eventRow->addWidget(m_sharePopupButton, 1);
    form->addLayout(eventRow);
    m_soundRadioGroup = new QButtonGroup(this);
    auto* speakRow = new QHBoxLayout;
    QRadioButton* speak = addRadio(m_soundRadioGroup, speakRow, tr("KRPrefSpeakText"), UserPreferences::SpeakText,
                                   QStringLiteral("Speak text"));
    m_prefSpeakString = new QLineEdit;
    m_prefSpeakString->setAccessibleName(QStringLiteral("Text to speak"));
    speakRow->addWidget(m_prefSpeakString, 1);
    form->addLayout(speakRow);
    // A build without speech would take the choice and stay silent: it is not offered.
    m_speechReason = addReason(form, QStringLiteral("Speech unavailable"));
    if (!KRAlertUserNotifier::desktopCanSpeak()) {
        speak->setEnabled(false);
        m_prefSpeakString->setEnabled(false);
        m_speechReason->setText(tr("KRPrefSpeechUnavailable"));
        m_speechReason->show();
    }
    addRadio(m_soundRadioGroup, form, tr("KRPrefPlaySound"), UserPreferences::PlaySound, QStringLiteral("Play sound"));
    addRadio(m_soundRadioGroup, form, tr("KRPrefSilent"), UserPreferences::Silent, QStringLiteral("Silent"));
    m_prefBounceIcon = new QCheckBox(tr("KRPrefBounceIcon"));
    m_prefBounceIcon->setAccessibleName(QStringLiteral("Ask for attention"));
    form->addWidget(m_prefBounceIcon);
    form->addStretch();
    m_prefTab->addTab(notifications, tr("KRPrefNotificationsTab"));

    // General: web access for new backups, the update reminder, the status item.
    auto* general = new QWidget;
    auto* generalLayout = new QVBoxLayout(general);
    m_autoEnableWebAccessBox = new QGroupBox(tr("KRPrefWebAccessForNewBackups"));
    m_autoEnableWebAccessBox->setAccessibleName(QStringLiteral("Web access for new backups"));
    auto* webLayout = new QVBoxLayout(m_autoEnableWebAccessBox);
    m_autoEnableWebAccessRadioGroup = new QButtonGroup(this);
    // The ids here are 0 for on and 1 for off, the reverse of the pulsation group below.
    // onWebAccess and selectWebAccessFromService both rely on this order.
    addRadio(m_autoEnableWebAccessRadioGroup, webLayout, tr("KRPrefWebAccessOn"), 0, QStringLiteral("Web access on"));
    addRadio(m_autoEnableWebAccessRadioGroup, webLayout, tr("KRPrefWebAccessOff"), 1, QStringLiteral("Web access off"));
    // The service's default until it tells its own.
    m_autoEnableWebAccessRadioGroup->button(0)->setChecked(true);
    generalLayout->addWidget(m_autoEnableWebAccessBox);
    m_webAccessReason = addReason(generalLayout, QStringLiteral("Web access unavailable"));
    auto* reminderRow = new QHBoxLayout;
    reminderRow->addWidget(new QLabel(tr("KRPrefUpdateReminder")));
    m_updateRemainderPopup = new QComboBox;
    m_updateRemainderPopup->setAccessibleName(QStringLiteral("Update reminder"));
    // The row number itself is stored as the reminder interval, from 0 for every session to 4 for
    // never. Reordering the rows would change the meaning of stored preferences.
    m_updateRemainderPopup->addItems({tr("KRPrefReminderEverySession"), tr("KRPrefReminderDaily"),
                                      tr("KRPrefReminderWeekly"), tr("KRPrefReminderMonthly"),
                                      tr("KRPrefReminderNever")});
    reminderRow->addWidget(m_updateRemainderPopup, 1);
    generalLayout->addLayout(reminderRow);
    m_statusIconPulsationBox = new QGroupBox(tr("KRPrefStatusIconPulsation"));
    m_statusIconPulsationBox->setAccessibleName(QStringLiteral("Status icon pulsation"));
    auto* pulsationLayout = new QVBoxLayout(m_statusIconPulsationBox);
    m_statusIconPulsationRadioGroup = new QButtonGroup(this);
    // These ids are the status item's pulsation states and are passed to it unchanged.
    addRadio(m_statusIconPulsationRadioGroup, pulsationLayout, tr("KRPrefPulsationOn"), 1,
             QStringLiteral("Pulsate the status icon"));
    addRadio(m_statusIconPulsationRadioGroup, pulsationLayout, tr("KRPrefPulsationOff"), 0,
             QStringLiteral("Keep the status icon still"));
    generalLayout->addWidget(m_statusIconPulsationBox);
    m_pulsationReason = addReason(generalLayout, QStringLiteral("Status icon unavailable"));
    generalLayout->addStretch();
    m_prefTab->addTab(general, tr("KRPrefGeneralTab"));

    // The signals connected here come from user actions only. The refresh methods use setChecked,
    // setText and setCurrentIndex, which do not emit them, so showing a stored value never writes
    // it back.
    connect(m_sharePopupButton, &QComboBox::activated, this, [this] { onSharePopupButton(); });
    connect(m_soundRadioGroup, &QButtonGroup::idClicked, this, [this](int tag) {
        if (tag == UserPreferences::SpeakText)
            onSpeakText();
        else if (tag == UserPreferences::PlaySound)
            onPlaySound();
        else
            onSilent();
    });
    connect(m_prefBounceIcon, &QCheckBox::clicked, this, [this] { onBounceIcon(); });
    connect(m_prefSpeakString, &QLineEdit::textEdited, this, &KRPreferencesController::controlTextDidChange);
    connect(m_updateRemainderPopup, &QComboBox::activated, this, [this] { onUpdateRemainderPopup(); });
    connect(m_autoEnableWebAccessRadioGroup, &QButtonGroup::idClicked, this, [this] { onWebAccess(); });
    connect(m_statusIconPulsationRadioGroup, &QButtonGroup::idClicked, this, [this] { onStatusIconPulsation(); });
    m_prefWindow->resize(460, 320);
}

bool KRPreferencesController::eventFilter(QObject* watched, QEvent* event)
{
    // The m_open test keeps a further close event from running the teardown twice. The event is
    // then passed on, so the window closes as usual.
    if (watched == m_prefWindow && event->type() == QEvent::Close && m_open)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

bool KRPreferencesController::isOpen() const
{
    return m_open;
}

void KRPreferencesController::showPreferences()
{
    KRServiceFailure::guard([&] {
        // A window already showing is only brought to the front; going on would register the
        // observers a second time.
        if (m_open && m_prefWindow->isVisible()) {
            m_prefWindow->raise();
            m_prefWindow->activateWindow();
            return;
        }
        NotificationCenter* center = NotificationCenter::defaultCenter();
        // When the link to the status item opens or closes, the pulsation group has to switch
        // between the live state and the stored one.
        for (const QString& name : {kKavroConnectionToStatusItemOpened, kKavroConnectionToStatusItemClosed})
            m_linkObservers.append(center->addObserver(
                name, nullptr, [this](const NotificationCenter::Notification&) { updatePulsationSettings(); }));
        // The notification name ends in the console user's UID: for UID 1000 it is the prefix
        // followed by "1000". The token is written to m_pulsationObserver, which windowWillClose
        // needs to remove the observer.
        DistributedNotificationCenter::defaultCenter()->addObserver(
            kKavroShouldAdjustPulsationPrefsNotifPrefix + QString::number(KRComputerUtils::getCurrentConsoleUserUID()),
            [this](const DistributedNotificationCenter::Notification&) { updatePulsationSettings(); }, {::getuid()},
            &m_pulsationObserver);
        using E = KRServiceEvents;
        using C = KRPreferencesController;
        // The scope object holds the service event subscriptions together, so that windowWillClose
        // can drop them with one reset.
        m_serviceEvents = std::make_unique<KRServiceEventsScope>(ServiceAccessPoint::getInstance()->events());
        m_serviceEvents->follow(&E::serviceDidConnectToDromo, this, &C::serviceDidConnectToDromo);
        m_serviceEvents->follow(&E::webUserCreated, this, &C::webUserCreated);
        m_serviceEvents->follow(&E::serviceFailedToConnectToDromo, this, &C::serviceFailedToConnectToDromo);
        m_serviceEvents->follow(&E::sessionEnded, this, &C::sessionEnded);
        m_serviceEvents->follow(&E::connectionToServiceDidDie, this, &C::connectionToServiceDidDie);
        m_serviceEvents->follow(&E::enableWebAccessForNewBackupsChanged, this, &C::enableWebAccessForNewBackupsChanged);
        // Set once the observers are registered and before the panel is filled: if filling it
        // fails, closing or destroying the controller still takes them down.
        m_open = true;
        updatePanel();
        // The window is placed only when it is about to appear, so one that is already visible
        // stays where the user put it.
        if (!m_prefWindow->isVisible()) {
            QWidget* mainWindow = KRApplication::getInstance()->mainWindow();
            KRWindowPlacement::keepInFrontOf(m_prefWindow, mainWindow);
            KRWindowPlacement::centerOver(m_prefWindow, mainWindow);
        }
        m_prefWindow->show();
        m_prefWindow->raise();
        m_prefWindow->activateWindow();
    });
}

void KRPreferencesController::windowWillClose()
{
    KRServiceFailure::guard([&] {
        // Cleared first, so that neither another close event nor the destructor starts this
        // teardown again.
        m_open = false;
        for (NotificationCenter::Token token : std::as_const(m_linkObservers))
            NotificationCenter::defaultCenter()->removeObserver(token);
        m_linkObservers.clear();
        // 0 means that no observer is registered; the token goes back to 0 below for the next
        // opening.
        if (m_pulsationObserver)
            DistributedNotificationCenter::defaultCenter()->removeObserver(m_pulsationObserver);
        m_pulsationObserver = 0;
        m_serviceEvents.reset();
        // The handlers change preferences without calling save; it is done here, once for the
        // whole visit.
        UserPreferences::getInstance()->save();
    });
}

QString KRPreferencesController::selectedAction() const
{
    // Row 0 gives kPrefsShareAvailable and row 4 kPrefsOnNewAlert. With no row selected the index
    // is -1, and value() returns an empty string instead of failing.
    return m_actionTypes.value(m_sharePopupButton->currentIndex());
}

// --- Actions ---------------------------------------------------------------------------

void KRPreferencesController::onSharePopupButton()
{
    // Picking another event stores nothing; it loads that event's settings into the controls
    // below.
    updateNotifications();
}

void KRPreferencesController::setSoundPref(int soundPref)
{
    // The choice is stored for the selected event alone; the other events keep theirs.
    UserPreferences::getInstance()->setSoundPref(soundPref, selectedAction());
    enableSpeakString(soundPref);
}

void KRPreferencesController::enableSpeakString(int soundPref)
{
    // Speech is checked here again because this runs on each change of event or sound; without the
    // check, an event stored as spoken would enable the field on a desktop that cannot speak.
    m_prefSpeakString->setEnabled(soundPref == UserPreferences::SpeakText && KRAlertUserNotifier::desktopCanSpeak());
}

void KRPreferencesController::onSpeakText()
{
    setSoundPref(UserPreferences::SpeakText);
}

void KRPreferencesController::onPlaySound()
{
    setSoundPref(UserPreferences::PlaySound);
}

void KRPreferencesController::onSilent()
{
    setSoundPref(UserPreferences::Silent);
}

void KRPreferencesController::onBounceIcon()
{
    UserPreferences::getInstance()->setDockBounceIcon(m_prefBounceIcon->isChecked(), selectedAction());
}

void KRPreferencesController::controlTextDidChange(const QString& text)
{
    // Runs for each edit the user makes, so the text is stored under the right event even if
    // another one is picked straight after.
    UserPreferences::getInstance()->setSpeakTextValue(text, selectedAction());
}

void KRPreferencesController::onUpdateRemainderPopup()
{
    UserPreferences::getInstance()->setUpdateRemainderInterval(m_updateRemainderPopup->currentIndex());
}

void KRPreferencesController::onWebAccess()
{
    KRServiceFailure::guard([&] {
        const int tag = m_autoEnableWebAccessRadioGroup->checkedId();
        // checkedId() is -1 when no button is checked, and that must not reach the service as
        // "off". Id 0 sends true, id 1 sends false.
        if (tag == 0 || tag == 1)
            ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::enableWebAccessForNewBackups, tag == 0);
    });
}

void KRPreferencesController::onStatusIconPulsation()
{
    // This choice goes to the status item and not to UserPreferences, so closing the window plays
    // no part in keeping it.
    KRStatusbarAccessPoint::getInstance()->setPulsationState(m_statusIconPulsationRadioGroup->checkedId());
}

// --- Refreshing ------------------------------------------------------------------------

void KRPreferencesController::updatePanel()
{
    // updateWebAccess catches the service's KRException itself, so the update reminder after it is
    // still filled in when the service is away.
    updatePulsationSettings();
    updateNotifications();
    updateWebAccess();
    updateUpdateReminder();
}

void KRPreferencesController::updatePulsationSettings()
{
    KRStatusbarAccessPoint* statusItem = KRStatusbarAccessPoint::getInstance();
    const bool connected = statusItem->isConnected();
    // Without the link the status item's stored choice is shown, as it will be when it runs.
    const int state = connected ? statusItem->pulsationState() : storedPulsationState();
    // A state that matches neither button gives null here, and the selection then stays as it was.
    if (QAbstractButton* cell = m_statusIconPulsationRadioGroup->button(state))
        cell->setChecked(true);
    setAvailability(m_statusIconPulsationBox, m_pulsationReason,
                    connected ? QString() : tr("KRPrefPulsationNeedsStatusItem"));
}

int KRPreferencesController::storedPulsationState()
{
    // The status item keeps 1 until its menu changes it.
    const QSettings defaults(Paths::userDefaultsFile(kKavroStatusItemName), QSettings::IniFormat);
    return defaults.value(kKavroStatusItemPulsationKey, 1).toInt();
}

void KRPreferencesController::updateNotifications()
{
    updateSpeakText();
    updateSounds();
    updateBounceIcon();
}

void KRPreferencesController::updateSpeakText()
{
    // An event without a stored text converts to an empty string, which clears the previous
    // event's text from the field.
    m_prefSpeakString->setText(UserPreferences::getInstance()->getSpeakTextValueForAction(selectedAction()).toString());
}

void KRPreferencesController::updateSounds()
{
    const QVariant stored = UserPreferences::getInstance()->getSoundPrefForAction(selectedAction());
    // An event without a stored choice becomes -1 and leaves the buttons and the text field as
    // they are. Values above 2 are turned away too, since button() returns null for an unknown id;
    // the three sound ids must therefore cover 0 to 2.
    const int soundPref = stored.isValid() ? stored.toInt() : -1;
    if (soundPref < 0 || soundPref > 2)
        return;
    // Called directly because checking the button from code emits no idClicked, so setSoundPref
    // does not run.
    enableSpeakString(soundPref);
    m_soundRadioGroup->button(soundPref)->setChecked(true);
}

void KRPreferencesController::updateBounceIcon()
{
    m_prefBounceIcon->setChecked(UserPreferences::getInstance()->getDockBounceIconForAction(selectedAction()).toBool());
}

void KRPreferencesController::updateUpdateReminder()
{
    m_updateRemainderPopup->setCurrentIndex(UserPreferences::getInstance()->getUpdateRemainderInterval());
}

void KRPreferencesController::selectWebAccessFromService()
{
    // The call to the service can throw, so callers run this inside a try block or a guard.
    const bool enabled = ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::getEnableWebAccessForNewBackups);
    m_autoEnableWebAccessRadioGroup->button(enabled ? 0 : 1)->setChecked(true);
}

void KRPreferencesController::updateWebAccess()
{
    // Starts from the disabled state: if one of the service calls below throws, the group already
    // shows the right reason and the handler has nothing to do.
    setAvailability(m_autoEnableWebAccessBox, m_webAccessReason, tr("KRPrefWebAccessNeedsService"));
    try {
        ServiceAccessPoint* service = ServiceAccessPoint::getInstance();
        const std::optional<KRWebUserInfo> webUser = service->forward(&KRConnectionProtocol::getRemoteUser);
        const bool sessionStarted = service->forward(&KRConnectionProtocol::isSessionStarted);
        // The service keeps the setting whatever the state: it is shown even while it cannot change.
        selectWebAccessFromService();
        // The first obstacle found is the one shown: no session, then no account, then an account
        // not yet created. With a session and the status Created the string stays null, and the
        // group is enabled.
        QString whyNot;
        if (!sessionStarted)
            whyNot = tr("KRPrefWebAccessNeedsSession");
        else if (!webUser || webUser->getWebUserStatus() == KRWebUserInfo::None)
            whyNot = tr("KRPrefWebAccessNeedsAccount");
        else if (webUser->getWebUserStatus() != KRWebUserInfo::Created)
            whyNot = tr("KRPrefWebAccessAwaitsAccount");
        setAvailability(m_autoEnableWebAccessBox, m_webAccessReason, whyNot);
    } catch (const KRException&) {
        // Without the service the group stays disabled.
    }
}

// --- Service events --------------------------------------------------------------------

void KRPreferencesController::serviceDidConnectToDromo(const KRKavroConfiguration&)
{
    // A session alone does not open the group, as the account may still be missing, so all
    // conditions are asked again.
    updateWebAccess();
}

void KRPreferencesController::webUserCreated(const KRWebUserInfo&)
{
    updateWebAccess();
}

void KRPreferencesController::serviceFailedToConnectToDromo(const KRKavroConfiguration&, const KRActivityInfo&)
{
    // The reason is already known from the event, so the service is not asked; the choice shown
    // stays as it was.
    setAvailability(m_autoEnableWebAccessBox, m_webAccessReason, tr("KRPrefWebAccessNeedsSession"));
}

void KRPreferencesController::sessionEnded()
{
    setAvailability(m_autoEnableWebAccessBox, m_webAccessReason, tr("KRPrefWebAccessNeedsSession"));
}

void KRPreferencesController::connectionToServiceDidDie(const NotificationCenter::Notification&)
{
    // The link is gone, so the group is disabled without a call to the service.
    setAvailability(m_autoEnableWebAccessBox, m_webAccessReason, tr("KRPrefWebAccessNeedsService"));
}

void KRPreferencesController::enableWebAccessForNewBackupsChanged(const QVariant&)
{
    KRServiceFailure::guard([&] {
        // A change of the setting also opens a group that was disabled. The value sent with the
        // event is not used: the current one is read from the service below.
        if (!m_autoEnableWebAccessBox->isEnabled())
            setAvailability(m_autoEnableWebAccessBox, m_webAccessReason, QString());
        selectWebAccessFromService();
    });
}
