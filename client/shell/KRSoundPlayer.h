#pragma once

#include <QString>
#include <QUrl>

#include <memory>

class QSoundEffect;

// Plays one sound file (a WAV file, or one of the client's resources as ":/..."), through
// Qt Multimedia's default audio output. Without an audio output (no sound card), or with a
// file that cannot be read, nothing plays and isPlaying is false at once. Main thread only.
class KRSoundPlayer {
public:
    // The alert sound the client ships.
    static constexpr const char* kAlertSound = ":/shell/sounds/Purr.wav";

    KRSoundPlayer();
    // A leading "~" stands for the home folder.
    explicit KRSoundPlayer(const QString& path);
    ~KRSoundPlayer();
    KRSoundPlayer(const KRSoundPlayer&) = delete;
    KRSoundPlayer& operator=(const KRSoundPlayer&) = delete;

    // 0.0 to 1.0, kept as 0 to 255 (truncated; anything above 1.0 is 255).
    void setVolume(float volume);
    int volume() const { return m_volume; }
    QUrl source() const;

    // From the beginning; returns at once.
    void start();
    void stop();
    // True from start until the sound has played to its end or could not be played.
    bool isPlaying() const;

    // The URL a path is played from.
    static QUrl urlOfPath(const QString& path);

private:
    QUrl m_source;
    std::unique_ptr<QSoundEffect> m_musicQT;
    int m_volume = 255;
    bool m_started = false;
};
