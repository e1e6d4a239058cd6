/*
 * Takes a balloon through waiting, fading and closing. Text and control are set first, because
 * show reads the text field's size and the control's place; it then resets the fade and starts the
 * one-shot delay timer. The end of the delay starts the repeating animation timer, whose ticks
 * hand one counter to both the view and the text field. The last tick, a mouse press, an event of
 * the control's window and a change of the application's state all end in stop, which drops both
 * timers and hides the window.
 */
#include "client/controls/KRToolTipPanelController.h"

#include "client/controls/KRToolTipTextField.h"
#include "client/controls/KRToolTipView.h"
#include "client/controls/KRTransparentWindow.h"
#include "platform/Clock.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <cmath>

// The window has no parent, so the destructor deletes it; the view is its child and the text field
// the view's child, so both go with it.
KRToolTipPanelController::KRToolTipPanelController(QObject* parent) : QObject(parent)
{
    m_window = new KRTransparentWindow;
    m_view = new KRToolTipView(m_window);
    m_textField = new KRToolTipTextField(m_view);
    m_mouseDownToken = NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("ToolTipMouseDown"), m_window.data(), [this](const NotificationCenter::Notification&) {
            stop();
        });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            stop();
    });
}

// The observer's callback and the timers' callbacks use this object and its widgets, so they are
// taken away before the window is deleted.
KRToolTipPanelController::~KRToolTipPanelController()
{
    NotificationCenter::defaultCenter()->removeObserver(m_mouseDownToken);
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_delayTimer.reset();
    m_animationTimer.reset();
    delete m_window.data();
}

KRToolTipPanelController* KRToolTipPanelController::controller(QObject* parent)
{
    return new KRToolTipPanelController(parent);
}

// A text of 100 by 15 gives 120 by 55; one of 50 by 0 gives the least size, 80 by 40.
QSize KRToolTipPanelController::panelSizeForTextSize(QSize textSize)
{
    return QSize(std::max(80, textSize.width() + 20), std::max(40, textSize.height() + 40));
}

void KRToolTipPanelController::setToolTipText(const QString& text)
{
    // A null text becomes an empty one. The field must then be resized, since show lays the panel
    // out from the field's size.
    m_textField->setText(text.isNull() ? QStringLiteral("") : text);
    m_textField->adjustSize();
}

void KRToolTipPanelController::setAttachedControl(QWidget* control)
{
    m_attachedControl = control;
    watchControlWindow();
}

// Moves the event filter to the control's present top-level window. It runs again in show because
// the control may have changed windows since it was attached; without a control the filter is just
// removed.
void KRToolTipPanelController::watchControlWindow()
{
    QWidget* current = m_attachedControl ? m_attachedControl->window() : nullptr;
    if (current == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = current;
    if (current)
        current->installEventFilter(this);
}

bool KRToolTipPanelController::isFading() const
{
    return m_animationTimer && m_animationTimer->isActive();
}

bool KRToolTipPanelController::isWaiting() const
{
    return m_delayTimer && m_delayTimer->isActive();
}

void KRToolTipPanelController::show()
{
    watchControlWindow();
    const QSize text = m_textField->size();
    const QSize panel = panelSizeForTextSize(text);
    // Without a control the panel stays where it was.
    QPoint origin = m_window->pos();
    if (m_attachedControl) {
        // The control's lower-left corner on the screen; the panel's top edge lies 25
        // below it, its pointer about a quarter of the way along the control.
        const QPoint corner = m_attachedControl->mapToGlobal(QPoint(0, m_attachedControl->height()));
        // For a control at x 200 and 100 wide the panel starts at 200 + 25 - 30 = 195. The 30
        // makes up for the pointer's distance from the panel's left edge: its tip lies 26.5 in, at
        // about 221, near the control's quarter at 225.
        origin = QPoint(int(std::floor(corner.x() + 0.25 * m_attachedControl->width() - 30)), corner.y() + 25);
    }
    m_window->setGeometry(QRect(origin, panel));
    m_view->setGeometry(0, 0, panel.width(), panel.height());
    // Centred a little below the middle of the whole panel, under the pointer's band.
    const int x = std::abs(panel.width() - text.width()) / 2;
    // Counted from the panel's bottom, then turned into a y from the top: a text 20 high has a
    // panel 60 high, yUp is 20 - 10 = 10, and the field's top is at 60 - 10 - 20 = 30.
    const int yUp = std::abs(panel.height() - text.height()) / 2 - 10;
    m_textField->setGeometry(x, panel.height() - yUp - text.height(), text.width(), text.height());

    // A call during a wait or a fade starts over, so both timers go before the counters return to
    // step 0.
    stopTimer(m_animationTimer);
    stopTimer(m_delayTimer);
    m_view->setMaxAlphaValue(0.9);
    m_view->setMaxAlphaCount(10);
    m_view->setAlphaCounter(0);
    // The text field computes its colour inside setAlphaCounter, so its maximum and count have to
    // be set before the counter.
    m_textField->setMaxAlphaValue(0.9);
    m_textField->setMaxAlphaCount(10);
    m_textField->setAlphaCounter(0);
    m_view->update();
    m_textField->update();
    m_window->show();
    m_window->raise();
    m_delayTimer = std::make_unique<ClockTimer>([this] { delayDidEnd(); });
    m_delayTimer->start(m_delay, false);
}

void KRToolTipPanelController::delayDidEnd()
{
    m_animationCounter = 0;
    m_animationTimer = std::make_unique<ClockTimer>([this] { animationTick(); });
    m_animationTimer->start(0.03, true);
}

// Runs for the counters 0 to 10, eleven ticks in all. Step 0 repeats full opacity, step 10 reaches
// zero and closes the panel in the same tick.
void KRToolTipPanelController::animationTick()
{
    m_view->setAlphaCounter(m_animationCounter);
    m_textField->setAlphaCounter(m_animationCounter);
    m_view->update();
    m_textField->update();
    if (m_animationCounter > 9)
        stop();
    else
        ++m_animationCounter;
}

// Leaves the pointer empty, so isWaiting and isFading turn false at once, even while the timer
// object still awaits its deletion.
void KRToolTipPanelController::stopTimer(std::unique_ptr<ClockTimer>& timer)
{
    if (!timer)
        return;
    timer->stop();
    // It may be the timer whose tick runs now: it goes once that tick is over.
    timer.release()->deleteLater();
}

// May be called at any stage and more than once: absent timers are skipped, and the window is
// checked because its pointer clears itself if the window is deleted elsewhere.
void KRToolTipPanelController::stop()
{
    stopTimer(m_animationTimer);
    stopTimer(m_delayTimer);
    if (m_window)
        m_window->hide();
}

bool KRToolTipPanelController::eventFilter(QObject* watched, QEvent* event)
{
    // The control may have moved to another window since the filter was installed; events of the
    // old window then no longer close the panel.
    if (watched == m_watchedWindow && m_attachedControl && watched == m_attachedControl->window()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Close:
        case QEvent::WindowDeactivate:
            stop();
            break;
        default:
            break;
        }
    }
    // The event is only observed and still reaches the window.
    return QObject::eventFilter(watched, event);
}
