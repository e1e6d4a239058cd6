/*
 * Stores a window's geometry in an INI settings file and brings it back. Data goes from
 * saveGeometry to the file under a key made from the autosave name, and from there to
 * restoreGeometry. While the window is visible, moves and resizes start a timer whose end calls
 * save, so a drag does not write the file at each step.
 */
#include "client/controls/KRWindowFrameAutosave.h"

#include "platform/Clock.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace {

// QSettings cannot be copied; returning it by value works because it is built directly in the
// caller's place.
QSettings userDefaults()
{
    return QSettings(Paths::userDefaultsFile(QCoreApplication::applicationName()), QSettings::IniFormat);
}

// Room left on the screen for the window manager's title bar and borders.
const QSize kDecorationRoom(16, 48);

}

KRWindowFrameAutosave* KRWindowFrameAutosave::attach(QWidget* window, const QString& autosaveName, QSize defaultSize)
{
    auto* autosave = new KRWindowFrameAutosave(window, autosaveName);
    autosave->restore(defaultSize);
    // Installed after restore, so the moves and resizes made by restoring do not pass through the
    // filter.
    window->installEventFilter(autosave);
    return autosave;
}

QString KRWindowFrameAutosave::settingsKey(const QString& autosaveName)
{
    return QStringLiteral("NSWindow Frame ") + autosaveName;
}

// The window is also the QObject parent, so it deletes this object and the plain window pointer
// needs no check.
KRWindowFrameAutosave::KRWindowFrameAutosave(QWidget* window, const QString& autosaveName)
    : QObject(window), m_window(window), m_autosaveName(autosaveName),
      m_saver(std::make_unique<ClockTimer>([this] { save(); }))
{
}

// Defined here because the header only declares ClockTimer, and the unique_ptr needs the full type
// to delete it.
KRWindowFrameAutosave::~KRWindowFrameAutosave() = default;

void KRWindowFrameAutosave::restore(QSize defaultSize)
{
    const QByteArray saved = userDefaults().value(settingsKey(m_autosaveName)).toByteArray();
    // Missing data and data that restoreGeometry refuses both lead to the default size.
    if (!saved.isEmpty() && m_window->restoreGeometry(saved))
        return;
    const QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        m_window->resize(defaultSize);
        return;
    }
    const QRect available = screen->availableGeometry();
    // On a free area of 1366 by 728, a default of 1600 by 700 is cut to 1350 by 680; a smaller
    // default is kept.
    QRect frame(QPoint(), defaultSize.boundedTo(available.size() - kDecorationRoom));
    frame.moveCenter(available.center());
    m_window->setGeometry(frame);
}

void KRWindowFrameAutosave::save()
{
    // A direct call also cancels a waiting save, which would only write the same frame again.
    m_saver->stop();
    QSettings defaults = userDefaults();
    defaults.setValue(settingsKey(m_autosaveName), m_window->saveGeometry());
    // Writes the file now instead of leaving it to the settings object's own timing.
    defaults.sync();
}

bool KRWindowFrameAutosave::eventFilter(QObject* watched, QEvent* event)
{
    // Only what the user sees: a window not on screen yet keeps what it was given.
    if (watched == m_window && m_window->isVisible() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        m_saver->start(kSaveDelaySeconds, false);
    return QObject::eventFilter(watched, event);
}
