#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

class ClockTimer;
class QWidget;

// A window's frame kept in the program's user defaults under an autosave name: restored when
// the window is made (else the window gets its default size, centred on its screen, within
// the screen's free area), and saved half a second after the user last moved or resized it.
class KRWindowFrameAutosave : public QObject {
    Q_OBJECT
public:
    static constexpr double kSaveDelaySeconds = 0.5;

    // Owned by the window from then on.
    static KRWindowFrameAutosave* attach(QWidget* window, const QString& autosaveName, QSize defaultSize);
    // The user defaults' key of a window's frame.
    static QString settingsKey(const QString& autosaveName);

    ~KRWindowFrameAutosave() override;
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KRWindowFrameAutosave(QWidget* window, const QString& autosaveName);
    void restore(QSize defaultSize);

    QWidget* m_window;
    QString m_autosaveName;
    std::unique_ptr<ClockTimer> m_saver;
};
