/*
 * Shows the product name and version in a frameless window until two seconds pass or the user
 * clicks it. Both ways end in closeSplash(), which emits didClose().
 */
#include "installer/ui/SplashWindow.h"

#include "core/util/KRComputerUtils.h"

#include <QGuiApplication>
#include <QScreen>

SplashWindow::SplashWindow()
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAlignment(Qt::AlignCenter);
    setFixedSize(420, 220);
    setStyleSheet(QStringLiteral("background: #20406a; color: white;"));
    setText(QStringLiteral("<div style='font-size:28pt'><b>Kavro</b></div><div>Installer %1</div>")
                .arg(KRComputerUtils::getSoftwareVersion()));
    m_timer.setSingleShot(true);
    m_timer.setInterval(2000);
    connect(&m_timer, &QTimer::timeout, this, &SplashWindow::closeSplash);
}

void SplashWindow::showSplash()
{
    // Without a primary screen the window is shown wherever the system puts it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    show();
    raise();
    m_timer.start();
}

void SplashWindow::mousePressEvent(QMouseEvent*)
{
    closeSplash();
}

void SplashWindow::closeSplash()
{
    // A second call finds the window hidden, so one showing emits didClose() once.
    if (!isVisible())
        return;
    m_timer.stop();
    hide();
    emit didClose();
}
