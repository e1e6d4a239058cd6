#include "client/shell/KRAlertUserNotifier.h"

#include "client/shell/KRSoundPlayer.h"
#include "client/shell/UserPreferences.h"

#include <QApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#ifdef KAVRO_HAVE_TEXTTOSPEECH
#include <QTextToSpeech>
#endif

#include <functional>

namespace {

// How long one wait of the polls lasts, and the longest a sound or a text may hold the
// client (a player that never reports its end must not keep it waiting for ever).
constexpr int kPollMilliseconds = 500;
constexpr int kLongestWaitPolls = 120;
// An informational request: the window asks for attention for a while, not until it is active.
constexpr int kAttentionMilliseconds = 2000;

// Waits while the condition holds, handling everything but the user's input meanwhile:
// the players report their progress through the event loop.
void waitWhile(const std::function<bool()>& condition)
{
    for (int polls = 0; condition() && polls < kLongestWaitPolls; ++polls) {
        QEventLoop loop;
        QTimer::singleShot(kPollMilliseconds, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

class DesktopOutputs : public KRAlertUserNotifier::Outputs {
public:
    void requestAttention() override
    {
        QWidget* window = nullptr;
        for (QWidget* candidate : QApplication::topLevelWidgets())
            if (candidate->objectName() == QLatin1String("KavroMainWindow"))
                window = candidate;
        if (window)
            QApplication::alert(window, kAttentionMilliseconds);
    }
    void playSound(const QString& path, float volume) override
    {
        KRSoundPlayer player(path);
        player.setVolume(volume);
        player.start();
        waitWhile([&] { return player.isPlaying(); });
    }
#ifdef KAVRO_HAVE_TEXTTOSPEECH
    bool isSpeaking() override { return m_speech && m_speech->state() == QTextToSpeech::Speaking; }
    void speak(const QString& text) override
    {
        if (!m_speech)
            m_speech = std::make_unique<QTextToSpeech>();
        m_speech->say(text);
        waitWhile([&] { return m_speech->state() == QTextToSpeech::Speaking; });
    }

private:
    std::unique_ptr<QTextToSpeech> m_speech;
#else
    bool isSpeaking() override { return false; }
    void speak(const QString&) override {}
#endif
};

}

std::unique_ptr<KRAlertUserNotifier::Outputs> KRAlertUserNotifier::desktopOutputs()
{
    return std::make_unique<DesktopOutputs>();
}

bool KRAlertUserNotifier::desktopCanSpeak()
{
#ifdef KAVRO_HAVE_TEXTTOSPEECH
    return true;
#else
    return false;
#endif
}

KRAlertUserNotifier::KRAlertUserNotifier(std::unique_ptr<Outputs> outputs, UserPreferences* preferences)
    : m_outputs(std::move(outputs)), m_preferences(preferences)
{
}

KRAlertUserNotifier::~KRAlertUserNotifier() = default;

void KRAlertUserNotifier::notifyUser(const AlertInfo& alert)
{
    UserPreferences* preferences = m_preferences ? m_preferences : UserPreferences::getInstance();
    bool attention = false;
    bool sound = false;
    QStringList texts;
    const auto merge = [&](const QString& action) {
        if (preferences->getDockBounceIconForAction(action).toBool())
            attention = true;
        const QVariant soundPref = preferences->getSoundPrefForAction(action);
        if (soundPref.toInt() == UserPreferences::PlaySound)
            sound = true;
        else if (soundPref.isValid() && soundPref.toInt() == UserPreferences::SpeakText)
            texts.append(preferences->getSpeakTextValueForAction(action).toString());
    };
    merge(kPrefsOnNewAlert);
    const QString classId = alert.getClassId();
    if (classId == QLatin1String("FileSharing.ShareAvailableOnWeb")
        || classId == QLatin1String("FileSharing.ShareAvailableLocally"))
        merge(kPrefsShareAvailable);
    else if (classId == QLatin1String("FileSharing.ShareDeleted"))
        merge(kPrefsShareDeleted);
    else if (classId == QLatin1String("FileSharing.ShareUpdated"))
        merge(kPrefsShareUpdated);

    if (attention)
        m_outputs->requestAttention();
    if (sound)
        m_outputs->playSound(QString::fromLatin1(KRSoundPlayer::kAlertSound), kSoundVolume);
    for (const QString& text : std::as_const(texts)) {
        // Speaking over another voice helps nobody: the text is left out.
        if (m_outputs->isSpeaking())
            continue;
        m_outputs->speak(text);
    }
}
