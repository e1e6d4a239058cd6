#pragma once

#include "core/records/AlertInfo.h"

#include <QString>

#include <memory>

class UserPreferences;

// Draws the user's attention to a new alert the ways the preferences choose, per kind of
// alert: a request for attention, the alert sound, spoken texts. Each step waits for the
// one before it to end (the sound, then each text in turn); the sound plays at most once.
class KRAlertUserNotifier {
public:
    // What the notification does on the desktop; tests give a recording one.
    class Outputs {
    public:
        virtual ~Outputs() = default;
        virtual void requestAttention() = 0;
        // Plays the file at a volume of 0.0 to 1.0 and returns when it has ended.
        virtual void playSound(const QString& path, float volume) = 0;
        // Whether something is being spoken now.
        virtual bool isSpeaking() = 0;
        // Speaks the text and returns when it has been spoken.
        virtual void speak(const QString& text) = 0;
    };

    static constexpr float kSoundVolume = 0.99f;

    // The desktop's outputs: QApplication::alert on the main window, the sound through Qt
    // Multimedia, speech through Qt's text-to-speech when the build has it (silence otherwise).
    static std::unique_ptr<Outputs> desktopOutputs();
    // Whether this build can speak at all (Qt's text-to-speech at build time).
    static bool desktopCanSpeak();

    explicit KRAlertUserNotifier(std::unique_ptr<Outputs> outputs = desktopOutputs(),
                                 UserPreferences* preferences = nullptr);
    ~KRAlertUserNotifier();

    void notifyUser(const AlertInfo& alert);

private:
    std::unique_ptr<Outputs> m_outputs;
    UserPreferences* m_preferences;
};
