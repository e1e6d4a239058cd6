// The notification of a new alert: what each kind of alert asks for from the settings, in
// which order, the sound once, and the shipped sound's player.
#include "client/shell/KRAlertUserNotifier.h"
#include "client/shell/KRSoundPlayer.h"
#include "client/shell/UserPreferences.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <QFile>
#include <QSoundEffect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every output asked for, in order.
class RecordingOutputs : public KRAlertUserNotifier::Outputs {
public:
    // The list belongs to the caller and must outlive the notifier that owns this object, since
    // each output is written straight into it.
    explicit RecordingOutputs(QStringList* calls, bool someoneSpeaks = false)
        : m_calls(calls), m_someoneSpeaks(someoneSpeaks)
    {
    }
    void requestAttention() override { m_calls->append(QStringLiteral("attention")); }
    void playSound(const QString& path, float volume) override
    {
        // The volume is written in Qt's default short form, so the float 0.99 reads "0.99" and can
        // be compared as text.
        m_calls->append(QStringLiteral("sound %1 %2").arg(path).arg(volume));
    }
    // The answer is fixed when the object is made, and the question itself is not recorded, so a
    // list of calls shows only what the user would have noticed.
    bool isSpeaking() override { return m_someoneSpeaks; }
    void speak(const QString& text) override { m_calls->append(QStringLiteral("speak ") + text); }

private:
    QStringList* m_calls;
    bool m_someoneSpeaks;
};

// One stored setting of a case. In the cases below a soundPref of 1 leads to the sound, 0 to the
// spoken text and 2 to neither, while bounce asks for attention independently of it.
struct Setting {
    QString action;
    int soundPref;
    bool bounce;
};

AlertInfo alertOfClass(const QString& classId)
{
    AlertInfo alert;
    alert.setClassId(classId);
    return alert;
}

TEST(KRAlertUserNotifier, EachKindOfAlertMergesItsSettingAfterTheNewAlertOne)
{
    // The same form as RecordingOutputs writes: the path, then the volume the notifier is expected
    // to pass.
    const QString sound = QStringLiteral("sound :/shell/sounds/Purr.wav 0.99");
    struct Case {
        const char* name;
        QList<Setting> settings;
        QString classId;
        bool someoneSpeaks;
        QStringList calls;
    };
    // The calls are compared in order, so the cases fix the sequence as well as the choice. With
    // new-alert {1, true} and shareDeleted {0, false}, the notifier asks for attention, then the
    // sound, then "shareDeleted text". The class "FileSharing.ShareUpdatedLater" begins like a
    // known one on purpose: matching by prefix would bring in the ShareUpdated setting and fail
    // that case.
    const Case cases[] = {
        {"defaults: nothing at all", {}, "FileSharing.ShareDeleted", false, {}},
        {"two sound settings: one sound",
         {{kPrefsOnNewAlert, 1, false}, {kPrefsShareAvailable, 1, false}},
         "FileSharing.ShareAvailableLocally",
         false,
         {sound}},
        {"two texts, the new-alert one first",
         {{kPrefsOnNewAlert, 0, false}, {kPrefsShareDeleted, 0, false}},
         "FileSharing.ShareDeleted",
         false,
         {"speak new alert text", "speak shareDeleted text"}},
        {"attention from the share setting alone",
         {{kPrefsShareUpdated, 2, true}},
         "FileSharing.ShareUpdated",
         false,
         {"attention"}},
        {"another class takes no share setting",
         {{kPrefsShareUpdated, 0, true}, {kPrefsShareAvailable, 1, true}},
         "FileSharing.ShareUpdatedLater",
         false,
         {}},
        {"web and local availability alike",
         {{kPrefsShareAvailable, 0, false}},
         "FileSharing.ShareAvailableOnWeb",
         false,
         {"speak shareAvailable text"}},
        {"another voice speaking: the text is skipped", {{kPrefsOnNewAlert, 0, false}}, "Any", true, {}},
        {"attention before the sound, the sound before the text",
         {{kPrefsOnNewAlert, 1, true}, {kPrefsShareDeleted, 0, false}},
         "FileSharing.ShareDeleted",
         false,
         {"attention", sound, "speak shareDeleted text"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case starts the preferences from an absent file, so no setting
        // leaks from one case into the next.
        QTemporaryDir folder;
        UserPreferences preferences(folder.path() + QStringLiteral("/UserPrefs.plist"));
        // Each action gets a text of its own even where the case never speaks: an empty list of
        // calls then comes from the settings or the other voice, not from a missing text, and a
        // spoken text tells which action it came from.
        for (const QString& action : {kPrefsOnNewAlert, kPrefsShareAvailable, kPrefsShareDeleted, kPrefsShareUpdated})
            preferences.setSpeakTextValue(action == kPrefsOnNewAlert ? QStringLiteral("new alert text")
                                                                     : action + QStringLiteral(" text"),
                                          action);
        for (const Setting& setting : c.settings) {
            preferences.setSoundPref(setting.soundPref, setting.action);
            preferences.setDockBounceIcon(setting.bounce, setting.action);
        }
        QStringList calls;
        // The notifier owns the outputs, but the list stays here, declared before it and so
        // destroyed after it.
        KRAlertUserNotifier notifier(std::make_unique<RecordingOutputs>(&calls, c.someoneSpeaks), &preferences);
        notifier.notifyUser(alertOfClass(c.classId));
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(KRSoundPlayer, PlaysTheShippedSoundAtItsVolumeAndEnds)
{
    // The stored volume is the fraction of 255, cut down to a whole number and held at 255: 0.5
    // gives 127.5 and so 127, 0.99 gives 252.45 and so 252, and 2.0 ends at 255 like 1.0.
    const struct {
        float volume;
        int stored;
    } volumes[] = {{0.5f, 127}, {2.0f, 255}, {1.0f, 255}, {0.99f, 252}, {0.0f, 0}};
    for (const auto& v : volumes) {
        KRSoundPlayer player(QString::fromLatin1(KRSoundPlayer::kAlertSound));
        player.setVolume(v.volume);
        EXPECT_EQ(player.volume(), v.stored) << v.volume;
    }
    EXPECT_EQ(KRSoundPlayer::urlOfPath(QStringLiteral("~/Sounds/a.wav")),
              QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Sounds/a.wav")));
    EXPECT_EQ(KRSoundPlayer::urlOfPath(QStringLiteral("/usr/share/sounds/b.wav")),
              QUrl::fromLocalFile(QStringLiteral("/usr/share/sounds/b.wav")));

    KRSoundPlayer player(QString::fromLatin1(KRSoundPlayer::kAlertSound));
    // The constant is a resource path, which QFile opens as it is, while the player's source is a
    // URL and needs the qrc scheme.
    EXPECT_EQ(player.source(), QUrl(QStringLiteral("qrc:/shell/sounds/Purr.wav")));
    EXPECT_TRUE(QFile::exists(QString::fromLatin1(KRSoundPlayer::kAlertSound)));
    EXPECT_FALSE(player.isPlaying());
    // With a sound card it plays for a third of a second, without one it cannot play:
    // either way it ends.
    player.start();
    EXPECT_TRUE(waitFor([&] { return !player.isPlaying(); }));

    // A file that is not there plays nothing and keeps no one waiting.
    KRSoundPlayer missing(QStringLiteral("/nonexistent/sound.wav"));
    missing.start();
    EXPECT_TRUE(waitFor([&] { return !missing.isPlaying(); }));
    KRSoundPlayer none;
    none.start();
    // Without a source there is nothing to load, so this is checked at once rather than waited
    // for.
    EXPECT_FALSE(none.isPlaying());
}

}
