/*
 * Keeps the settings in one map that mirrors a property list file. The constructor loads the file,
 * fills in missing defaults and starts the save timer. Setters end in setValue(), which changes
 * the map and raises the dirty flag; the timer and save() write only while that flag is up,
 * synchronize() regardless. Settings that belong together, such as those of one event, sit in a
 * nested map reached through setActionEntry() and actionEntry().
 */
#include "client/shell/UserPreferences.h"

#include "core/util/KRLog.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <mutex>

KR_DEFINE_LOGGER("UserPreferences")

namespace {

// Written at most that long after a change.
constexpr double kSaveIntervalSeconds = 10.0;

// These strings are the keys in the saved file: changing one makes the value users already have
// read as missing.
const QString kSoftwareSetupWasSeen = QStringLiteral("softwareSetupWasSeen");
const QString kSoftwareSetupWasProcessed = QStringLiteral("softwareSetupWasProcessed");
const QString kEmailAddress = QStringLiteral("emailAddress");
const QString kServerName = QStringLiteral("serverName");
const QString kRecommendedFolders = QStringLiteral("recommendedFolders");
const QString kUserPassword = QStringLiteral("userPassword");
const QString kPasswordWasSet = QStringLiteral("passwordWasSet");
// The next three are entries inside an event's own map, not top-level keys.
const QString kSoundPref = QStringLiteral("soundPref");
const QString kDockBounceIcon = QStringLiteral("dockBounceIcon");
const QString kSpeakTextValue = QStringLiteral("speakTextValue");
const QString kOnLoggingLevel = QStringLiteral("onLoggingLevel");
const QString kUpdateRemainder = QStringLiteral("updateRemainder");
const QString kUpdateRemainderInterval = QStringLiteral("updateRemainderInterval");
const QString kUpdateRemainderLastDay = QStringLiteral("updateRemainderLastDay");

// The level every module starts at (warning).
constexpr int kDefaultLoggingLevel = 30;
// The reminder comes after seven days unless the user chose otherwise.
constexpr int kDefaultUpdateRemainderInterval = 2;

// The file may hold the restore password typed in the setup wizard: the user's alone.
constexpr mode_t kPrefsFileMode = 0600;

} // namespace

UserPreferences* UserPreferences::getInstance()
{
    // The lock covers only the creation of the instance; the methods called on it afterwards take
    // none. The instance is not deleted here, so no destructor can be counted on to run at exit.
    static std::mutex classLock;
    static UserPreferences* instance = nullptr;
    std::lock_guard guard(classLock);
    if (!instance)
        instance = new UserPreferences(defaultPrefsPath());
    return instance;
}

QString UserPreferences::defaultPrefsPath()
{
    return Paths::location(Paths::UserSupportFolder) + QStringLiteral("/UserPrefs.plist");
}

UserPreferences::UserPreferences(const QString& prefsPath) : m_prefsPath(prefsPath)
{
    // The permissions are set on an existing folder too, so a path given by a test has its parent
    // folder narrowed to 0700 as well.
    const QString folder = QFileInfo(m_prefsPath).absolutePath();
    // The user's own folder (0700); without it the settings live in memory only.
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        KR_LOG_ERROR(QStringLiteral("Unable to create the folder %1").arg(folder));

    // If what is read is not a map, toMap() gives an empty one and the defaults below fill it.
    m_prefs = PropertyList::readFile(m_prefsPath).toMap();
    // Done before the timer exists. When a sound, bounce, speech or log level default was missing,
    // this already writes the file, so merely constructing the object can create it.
    setMissingValuesToDefault();

    m_saveTimer = std::make_unique<ClockTimer>([this] { timerProc(); });
    m_saveTimer->start(kSaveIntervalSeconds, true);
}

// Defined here because the header only forward-declares ClockTimer and unique_ptr needs the full
// type to delete it. Pending changes are not written. The timer is the last member and so is
// destroyed first, before the map its callback uses.
UserPreferences::~UserPreferences() = default;

QString UserPreferences::defaultSpeakText(const QString& action)
{
    if (action == kPrefsShareAvailable)
        return QCoreApplication::translate("UserPreferences", "KRPPShareAvailable");
    if (action == kPrefsShareDeleted)
        return QCoreApplication::translate("UserPreferences", "KRPPShareDeleted");
    if (action == kPrefsShareUpdated)
        return QCoreApplication::translate("UserPreferences", "KRPPShareUpdated");
    if (action == kPrefsOnNewAlert)
        return QCoreApplication::translate("UserPreferences", "KRPPNewAlert");
    return QStringLiteral("");
}

void UserPreferences::setMissingValuesToDefault()
{
    for (const QString& action : {kPrefsShareAvailable, kPrefsShareDeleted, kPrefsShareUpdated, kPrefsOnNewAlert})
        setMissingValuesToDefault(action);
    setMissingLogsValuesToDefault();
    // In memory only: it reaches the file with the next write.
    if (!m_prefs.contains(kUpdateRemainder))
        m_prefs.insert(kUpdateRemainder, QVariantMap{{kUpdateRemainderInterval, kDefaultUpdateRemainderInterval}});
    // Writes only if a setter above raised the flag. The reminder default goes straight into the
    // map without raising it, so on its own it causes no write, but on a first start it is saved
    // along with the others.
    save();
}

void UserPreferences::setMissingValuesToDefault(const QString& action)
{
    // Validity, not truth, marks a missing entry: a stored 0 (SpeakText) or false is a choice and
    // stays.
    if (!getSoundPrefForAction(action).isValid())
        setSoundPref(int(Silent), action);
    if (!getDockBounceIconForAction(action).isValid())
        setDockBounceIcon(false, action);
    if (!getSpeakTextValueForAction(action).isValid())
        setSpeakTextValue(defaultSpeakText(action), action);
}

void UserPreferences::setMissingLogsValuesToDefault()
{
    // A stored 0 cannot be told from a missing level, so it becomes 30 too.
    for (int module : {2, 0, 1})
        if (getLoggingLevel(module) == 0)
            setLoggingLevel(kDefaultLoggingLevel, module);
}

void UserPreferences::save()
{
    if (m_isDirty)
        write();
}

void UserPreferences::synchronize()
{
    // Also the way to retry after a failed write: the flag is down by then and save() would do
    // nothing.
    write();
}

void UserPreferences::timerProc()
{
    if (m_isDirty)
        save();
}

void UserPreferences::write()
{
    QString error;
    if (!PropertyList::writeFile(m_prefsPath, m_prefs, kPrefsFileMode, &error))
        KR_LOG_ERROR(QStringLiteral("Unable to write %1: %2").arg(m_prefsPath, error));
    // Cleared whether or not the write succeeded: the next change tries again.
    m_isDirty = false;
}

void UserPreferences::setValue(const QString& key, const QVariant& value)
{
    // An invalid QVariant deletes the key. An empty QString is still a valid QVariant, so it is
    // stored and the key remains.
    if (value.isValid())
        m_prefs.insert(key, value);
    else
        m_prefs.remove(key);
    // Raised even when the new value equals the old one.
    m_isDirty = true;
}

void UserPreferences::setSoftwareSetupWasSeen(bool seen)
{
    setValue(kSoftwareSetupWasSeen, seen);
}

bool UserPreferences::getSoftwareSetupWasSeen() const
{
    return m_prefs.value(kSoftwareSetupWasSeen, false).toBool();
}

void UserPreferences::setSoftwareSetupWasProcessed(bool processed)
{
    setValue(kSoftwareSetupWasProcessed, processed);
}

bool UserPreferences::getSoftwareSetupWasProcessed() const
{
    // The fallback is true, unlike the other flags: a file without this key counts as processed.
    return m_prefs.value(kSoftwareSetupWasProcessed, true).toBool();
}

void UserPreferences::setEmailAddress(const QVariant& address)
{
    setValue(kEmailAddress, address);
}

QVariant UserPreferences::getEmailAddress() const
{
    return m_prefs.value(kEmailAddress);
}

void UserPreferences::setKavroServerName(const QVariant& name)
{
    setValue(kServerName, name);
}

QVariant UserPreferences::getKavroServerName() const
{
    return m_prefs.value(kServerName);
}

void UserPreferences::setRecommendedFolders(const QVariant& folders)
{
    setValue(kRecommendedFolders, folders);
}

QVariant UserPreferences::getRecommendedFolders() const
{
    return m_prefs.value(kRecommendedFolders);
}

void UserPreferences::setPassword(const QVariant& password)
{
    setValue(kUserPassword, password);
}

QVariant UserPreferences::getPassword() const
{
    return m_prefs.value(kUserPassword);
}

void UserPreferences::setPasswordWasSet(bool wasSet)
{
    setValue(kPasswordWasSet, wasSet);
}

bool UserPreferences::getPasswordWasSet() const
{
    return m_prefs.value(kPasswordWasSet, false).toBool();
}

void UserPreferences::setActionEntry(const QString& action, const QString& entry, const QVariant& value)
{
    // This is a copy, so the edit counts only once setValue() puts it back. With action
    // "shareDeleted", entry "soundPref" and value 1, the file gets shareDeleted = {soundPref: 1},
    // and the map's other entries survive. Removing the last entry leaves an empty map under the
    // action.
    QVariantMap setting = m_prefs.value(action).toMap();
    if (value.isValid())
        setting.insert(entry, value);
    else
        setting.remove(entry);
    setValue(action, setting);
}

QVariant UserPreferences::actionEntry(const QString& action, const QString& entry) const
{
    // A missing action or entry gives an invalid QVariant, which the default filling relies on;
    // reading adds no key.
    return m_prefs.value(action).toMap().value(entry);
}

void UserPreferences::setSoundPref(const QVariant& soundPref, const QString& action)
{
    setActionEntry(action, kSoundPref, soundPref);
}

void UserPreferences::setDockBounceIcon(const QVariant& bounce, const QString& action)
{
    setActionEntry(action, kDockBounceIcon, bounce);
}

void UserPreferences::setSpeakTextValue(const QVariant& text, const QString& action)
{
    setActionEntry(action, kSpeakTextValue, text);
}

QVariant UserPreferences::getSoundPrefForAction(const QString& action) const
{
    return actionEntry(action, kSoundPref);
}

QVariant UserPreferences::getDockBounceIconForAction(const QString& action) const
{
    return actionEntry(action, kDockBounceIcon);
}

QVariant UserPreferences::getSpeakTextValueForAction(const QString& action) const
{
    return actionEntry(action, kSpeakTextValue);
}

void UserPreferences::setLoggingLevel(int level, int module)
{
    // Map keys are strings, so module 2 at level 30 is stored as onLoggingLevel = {"2": 30}.
    setActionEntry(kOnLoggingLevel, QString::number(module), level);
}

int UserPreferences::getLoggingLevel(int module) const
{
    return actionEntry(kOnLoggingLevel, QString::number(module)).toInt();
}

void UserPreferences::setUpdateRemainderInterval(int interval)
{
    setActionEntry(kUpdateRemainder, kUpdateRemainderInterval, interval);
}

int UserPreferences::getUpdateRemainderInterval() const
{
    // The default of 2 is put in only when the whole reminder map is absent, so a map holding just
    // the last day gives 0 here.
    return actionEntry(kUpdateRemainder, kUpdateRemainderInterval).toInt();
}

void UserPreferences::setUpdateRemainderLastDay(const QVariant& day)
{
    setActionEntry(kUpdateRemainder, kUpdateRemainderLastDay, day);
}

QVariant UserPreferences::getUpdateRemainderLastDay() const
{
    return actionEntry(kUpdateRemainder, kUpdateRemainderLastDay);
}
