#pragma once

// The desktop client's per-user settings, one property list UserPrefs.plist in the user's
// data folder ($XDG_DATA_HOME/kavro): the setup wizard's state and answers, how the user
// is told of alerts and share events, the update reminder and log levels. Changes live in
// memory, marked dirty, and are written atomically by a 10 s timer, at quit and when the
// preferences window closes. Main thread only.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class ClockTimer;

// Notification settings, one per kind of event.
inline const QString kPrefsShareAvailable = QStringLiteral("shareAvailable");
inline const QString kPrefsShareDeleted = QStringLiteral("shareDeleted");
inline const QString kPrefsShareUpdated = QStringLiteral("shareUpdated");
inline const QString kPrefsOnNewAlert = QStringLiteral("onNewAlert");

class UserPreferences {
public:
    enum SoundPref { SpeakText = 0, PlaySound = 1, Silent = 2 };

    static UserPreferences* getInstance();
    // Tests: preferences read from (and written to) that file.
    explicit UserPreferences(const QString& prefsPath);
    ~UserPreferences();
    UserPreferences(const UserPreferences&) = delete;
    UserPreferences& operator=(const UserPreferences&) = delete;

    // $XDG_DATA_HOME/kavro/UserPrefs.plist.
    static QString defaultPrefsPath();
    QString prefsPath() const { return m_prefsPath; }
    bool isDirty() const { return m_isDirty; }

    // Writes the file when dirty; synchronize() whether dirty or not.
    void save();
    void synchronize();
    void timerProc();

    void setSoftwareSetupWasSeen(bool seen);
    bool getSoftwareSetupWasSeen() const; // NO when missing
    void setSoftwareSetupWasProcessed(bool processed);
    bool getSoftwareSetupWasProcessed() const; // YES when missing
    void setEmailAddress(const QVariant& address);
    QVariant getEmailAddress() const;
    void setKavroServerName(const QVariant& name);
    QVariant getKavroServerName() const;
    void setRecommendedFolders(const QVariant& folders);
    QVariant getRecommendedFolders() const;
    void setPassword(const QVariant& password);
    QVariant getPassword() const;
    void setPasswordWasSet(bool wasSet);
    bool getPasswordWasSet() const;

    void setSoundPref(const QVariant& soundPref, const QString& action);
    void setDockBounceIcon(const QVariant& bounce, const QString& action);
    void setSpeakTextValue(const QVariant& text, const QString& action);
    QVariant getSoundPrefForAction(const QString& action) const;
    QVariant getDockBounceIconForAction(const QString& action) const;
    QVariant getSpeakTextValueForAction(const QString& action) const;

    void setLoggingLevel(int level, int module);
    int getLoggingLevel(int module) const; // 0 when missing

    void setUpdateRemainderInterval(int interval);
    int getUpdateRemainderInterval() const; // 0 when missing
    void setUpdateRemainderLastDay(const QVariant& day);
    QVariant getUpdateRemainderLastDay() const;

    void setMissingValuesToDefault();
    void setMissingValuesToDefault(const QString& action);
    void setMissingLogsValuesToDefault();

    // The localized default text spoken for an action ("" for an unknown one).
    static QString defaultSpeakText(const QString& action);

private:
    void setValue(const QString& key, const QVariant& value);
    void setActionEntry(const QString& action, const QString& entry, const QVariant& value);
    QVariant actionEntry(const QString& action, const QString& entry) const;
    void write();

    QVariantMap m_prefs;
    QString m_prefsPath;
    bool m_isDirty = false;
    std::unique_ptr<ClockTimer> m_saveTimer;
};
