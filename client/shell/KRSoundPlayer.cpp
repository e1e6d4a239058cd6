#include "client/shell/KRSoundPlayer.h"

#include <QAudioDevice>
#include <QDir>
#include <QMediaDevices>
#include <QSoundEffect>

#include <cmath>

// Outside any namespace: the macro declares the resource's registration function where it stands.
static void initSoundResources()
{
    // The sounds live in the client's static library: their resources are registered once.
    static const bool done = [] {
        Q_INIT_RESOURCE(sounds);
        return true;
    }();
    (void)done;
}

KRSoundPlayer::KRSoundPlayer() = default;

KRSoundPlayer::KRSoundPlayer(const QString& path) : m_source(urlOfPath(path))
{
    initSoundResources();
}

KRSoundPlayer::~KRSoundPlayer() = default;

QUrl KRSoundPlayer::urlOfPath(const QString& path)
{
    QString expanded = path;
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    if (expanded.startsWith(QLatin1String(":/")))
        return QUrl(QStringLiteral("qrc") + expanded);
    return QUrl::fromLocalFile(expanded);
}

QUrl KRSoundPlayer::source() const
{
    return m_source;
}

void KRSoundPlayer::setVolume(float volume)
{
    m_volume = volume > 1.0f ? 255 : int(quint16(std::max(0.0f, volume) * 255));
    if (m_musicQT)
        m_musicQT->setVolume(m_volume / 255.0f);
}

void KRSoundPlayer::start()
{
    // Without an audio output Qt's effect reports itself playing for ever: nothing plays. The
    // effect is made at the first sound, so that Qt loads no sample where none can be heard.
    if (m_source.isEmpty() || QMediaDevices::defaultAudioOutput().isNull())
        return;
    if (!m_musicQT) {
        m_musicQT = std::make_unique<QSoundEffect>();
        m_musicQT->setSource(m_source);
        m_musicQT->setVolume(m_volume / 255.0f);
    }
    m_musicQT->stop();
    m_musicQT->play();
    m_started = true;
}

void KRSoundPlayer::stop()
{
    if (m_musicQT)
        m_musicQT->stop();
    m_started = false;
}

bool KRSoundPlayer::isPlaying() const
{
    if (!m_musicQT || !m_started)
        return false;
    switch (m_musicQT->status()) {
    case QSoundEffect::Error:
    case QSoundEffect::Null:
        return false;
    case QSoundEffect::Loading:
        return true; // it plays once loaded
    case QSoundEffect::Ready:
        break;
    }
    return m_musicQT->isPlaying();
}
