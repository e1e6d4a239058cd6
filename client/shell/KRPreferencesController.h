#pragma once

#include "client/shell/KRServiceEventsScope.h"
#include "core/records/KRActivityInfo.h"
#include "core/records/KRKavroConfiguration.h"
#include "core/records/KRWebUserInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/ipc/DistributedNotificationCenter.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QWidget;

// The preferences panel: for each kind of event, speak a text, play the alert sound or stay
// silent, and ask for attention; web access for new backups (kept by the service); how often
// to remind of a newer client; whether the status item pulses its icon. The client's own
// settings go to the user preferences, which are saved when the panel closes. While open the
// panel follows the service's events and the status item's link. Main thread only.
class KRPreferencesController : public QObject {
    Q_OBJECT
public:
    // Pop-up indexes of the event kinds; 3 is a separator.
    enum EventIndex { ShareAvailable = 0, ShareDeleted = 1, ShareUpdated = 2, Separator = 3, NewAlert = 4 };

    static KRPreferencesController* controller(QObject* parent = nullptr);
    ~KRPreferencesController() override;

    void showPreferences();
    bool isOpen() const;
    QWidget* window() const { return m_prefWindow; }

    // The controls' actions.
    void onSharePopupButton();
    void onSpeakText();
    void onPlaySound();
    void onSilent();
    void onBounceIcon();
    void onWebAccess();
    void onUpdateRemainderPopup();
    void onStatusIconPulsation();
    void controlTextDidChange(const QString& text);

    void updatePanel();
    void updatePulsationSettings();
    void updateNotifications();
    void updateSpeakText();
    void updateSounds();
    void updateBounceIcon();
    void updateUpdateReminder();
    void updateWebAccess();

    // Service events while the panel is open.
    void serviceDidConnectToDromo(const KRKavroConfiguration& configuration);
    void webUserCreated(const KRWebUserInfo& webUser);
    void serviceFailedToConnectToDromo(const KRKavroConfiguration& configuration, const KRActivityInfo& reason);
    void sessionEnded();
    void connectionToServiceDidDie(const NotificationCenter::Notification& notification);
    void enableWebAccessForNewBackupsChanged(const QVariant& enabled);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KRPreferencesController(QObject* parent);
    void buildWindow();
    void windowWillClose();
    QString selectedAction() const;
    void setSoundPref(int soundPref);
    void selectWebAccessFromService();
    // The status item's stored choice, read from its user defaults.
    static int storedPulsationState();

    QWidget* m_prefWindow = nullptr;
    QTabWidget* m_prefTab = nullptr;
    QComboBox* m_sharePopupButton = nullptr;
    QCheckBox* m_prefBounceIcon = nullptr;
    QLineEdit* m_prefSpeakString = nullptr;
    QComboBox* m_updateRemainderPopup = nullptr;
    QGroupBox* m_autoEnableWebAccessBox = nullptr;
    QButtonGroup* m_autoEnableWebAccessRadioGroup = nullptr;
    QLabel* m_webAccessReason = nullptr;
    QButtonGroup* m_soundRadioGroup = nullptr;
    QGroupBox* m_statusIconPulsationBox = nullptr;
    QButtonGroup* m_statusIconPulsationRadioGroup = nullptr;
    QLabel* m_pulsationReason = nullptr;
    QStringList m_popupItemIdentifiers;
    QStringList m_actionTypes;

    bool m_open = false;
    std::unique_ptr<KRServiceEventsScope> m_serviceEvents;
    QList<NotificationCenter::Token> m_linkObservers;
    DistributedNotificationCenter::Token m_pulsationObserver = 0;
};
