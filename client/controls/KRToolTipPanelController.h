#pragma once

#include "platform/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QSize>

#include <memory>

class ClockTimer;
class KRToolTipTextField;
class KRToolTipView;
class KRTransparentWindow;
class QWidget;

// A small yellow balloon below a control that says why a keystroke was refused. It stays
// for a delay (3 s), fades out in steps 0 to 10 (0.03 s each) and closes; it closes at once
// on a click in it, when the control's window moves, resizes, closes or stops being
// active, and when the application stops being active. Main thread only.
class KRToolTipPanelController : public QObject {
    Q_OBJECT
public:
    explicit KRToolTipPanelController(QObject* parent = nullptr);
    ~KRToolTipPanelController() override;
    static KRToolTipPanelController* controller(QObject* parent = nullptr);

    void setToolTipText(const QString& text);
    void setAttachedControl(QWidget* control);
    // Places the panel below the control and (re)starts the delay at full opacity.
    void show();
    void stop();

    // The panel for a text of that size: 20 wider and 40 higher, at least 80 by 40.
    static QSize panelSizeForTextSize(QSize textSize);

    KRTransparentWindow* window() const { return m_window; }
    KRToolTipView* view() const { return m_view; }
    KRToolTipTextField* textField() const { return m_textField; }
    int animationCounter() const { return m_animationCounter; }
    bool isFading() const;
    bool isWaiting() const;
    double delay() const { return m_delay; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void delayDidEnd();
    void animationTick();
    void stopTimer(std::unique_ptr<ClockTimer>& timer);
    void watchControlWindow();

    QPointer<KRToolTipView> m_view;
    QPointer<KRTransparentWindow> m_window;
    QPointer<KRToolTipTextField> m_textField;
    std::unique_ptr<ClockTimer> m_animationTimer;
    std::unique_ptr<ClockTimer> m_delayTimer;
    int m_animationCounter = 5;
    double m_delay = 3.0;
    QPointer<QWidget> m_attachedControl;
    QPointer<QWidget> m_watchedWindow;
    NotificationCenter::Token m_mouseDownToken = 0;
};
